// Writing the database as WP update lines: the walk over the WP files, the
// date test, and the one line of each entry.
#include "server/export.h"

#include <ostream>
#include <set>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "wp/dates.h"
#include "wp/lines.h"
#include "wp/text.h"

namespace merge {
namespace {

using platform::IsDigit;
using platform::IsLetter;


// No "~" (read as a tag on the way back) and no control byte (it would end or
// garble the line).
bool Safe(std::string_view text) {
  for (char c : text)
    if (c == '~' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

std::string OrUnknown(std::string_view value) { return value.empty() ? "?" : std::string(value); }

}  // namespace

// The type is written as given: the caller checks it and puts it in upper case. The callsign and
// the date have stricter tests of their own, so `Safe` is run on the other fields alone.
std::optional<std::string> UpdateLineFromRecord(const common::WpRecord& r, char type) {
  const std::string location = common::TrimLeft(r.location);
  if (r.callsign.empty() || r.callsign.size() > 6) return std::nullopt;
  for (char c : r.callsign)
    if (!IsDigit(c) && !IsLetter(c)) return std::nullopt;
  if (!r.lastOn.empty() && !common::IsCalendarDate(r.lastOn)) return std::nullopt;
  for (const std::string* field : {&r.homeBbs, &r.name, &r.zipCode, &location})
    if (!Safe(*field)) return std::nullopt;
  // An entry with just a callsign and a date becomes "On 930512 N0CALL/G @ ? zip ? ? ?": the "?"
  // keeps each field in its place.
  return "On " + OrUnknown(r.lastOn) + " " + common::Upper(r.callsign) + "/" + type + " @ " +
         OrUnknown(common::Upper(r.homeBbs)) + " zip " + OrUnknown(r.zipCode) + " " + OrUnknown(r.name) + " " +
         OrUnknown(location);
}

ExportResult ExportUpdateLines(const common::Settings& settings, std::string_view since, char type,
                               std::ostream& out, common::HomeBbsCompleter* completer) {
  ExportResult result;
  // Both arguments are tested before any file is touched, the date first: when both are bad,
  // BadSince is reported.
  if (!common::IsCalendarDate(since)) {
    result.status = ExportStatus::BadSince;
    return result;
  }
  const std::string typeText = common::Upper(std::string_view(&type, 1));
  if (typeText != "G" && typeText != "U") {
    result.status = ExportStatus::BadType;
    return result;
  }
  // An empty setting skips this test, since there is no directory name to look for. Without the
  // test a wrong directory would look like a database whose files are all missing.
  if (!settings.databaseDir.empty() && !platform::files::DirectoryExists(settings.databaseDir))
    throw platform::RunError(platform::kPathNotFound, settings.databaseDir);

  const double sinceValue = common::DateValue(since);
  for (const auto& file : common::WpFileWalk(settings.databaseDir, settings.Small())) {
    const std::string& fileName = file.name;
    if (!platform::files::Exists(fileName)) continue;
    const auto lines = common::SplitLines(platform::files::ReadAll(fileName));
    std::set<std::string> seen;  // callsigns of this file already taken
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto at = lines[i].find("C~");
      if (at == std::string::npos) continue;
      common::WpRecord record = common::ExtractFields(lines[i].substr(at) + " ");
      // The callsign is noted before the date test, so an old first line still hides a newer
      // second one. With `since` 930101, lines dated 900101 and then 950101 for one callsign write
      // nothing.
      if (record.callsign.empty() || !seen.insert(record.callsign).second) continue;
      if (common::DateValue(record.lastOn) < sinceValue) continue;
      // Completion comes before the line is built, so the full address goes through the same
      // character test and upper-casing as a stored one.
      if (completer) record.homeBbs = completer->Complete(record.homeBbs);
      const auto update = UpdateLineFromRecord(record, typeText[0]);
      if (!update) {
        result.skipped.push_back({fileName, i + 1});
        continue;
      }
      out << *update << '\n';
      // The stream is tested after each line, so `written` leaves out the line that failed.
      if (!out) {
        result.status = ExportStatus::OutputFailed;
        return result;
      }
      ++result.written;
    }
  }
  return result;
}

}  // namespace merge
