// The merge: the walk over the input names, the checks of each incoming line
// and its filing into the WP file of its callsign, newest entry winning.
#include <algorithm>

#include "common/lines.h"
#include "common/dates.h"
#include "common/numbers.h"
#include "common/prompt_line.h"
#include "common/wp_record.h"
#include "merge/fallowby.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace merge {
namespace {

constexpr const char* kRejected = "Rejected ";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first `count` characters of a text (all of it when shorter).
std::string Left(std::string_view text, size_t count) { return std::string(text.substr(0, count)); }

// The last `count` characters of a text (all of it when shorter).
std::string Right(std::string_view text, size_t count) {
  return std::string(text.size() <= count ? text : text.substr(text.size() - count));
}

// A "~" at the field's third character or later: a tag's text inside another field.
bool StrayTilde(const std::string& field) { return field.find('~', 2) != std::string::npos; }

// A tagged field of the line: from the first occurrence of the tag, found at
// the 4th character or later, to the next blank; with `toEnd`, to the end of
// the line. Trailing characters up to code 32 removed, one blank added.
std::string TaggedField(std::string_view line, std::string_view tag, bool trim, bool toEnd) {
  const size_t at = line.find(tag);
  if (at == std::string_view::npos || at < 3) return {};
  const size_t stop = toEnd ? line.size() - 1 : std::min(line.find(' ', at), line.size());
  std::string text(line.substr(at, stop - at));
  if (trim) text = common::TrimControlRight(text);
  return text + " ";
}

// Row 25 texts of a merge leave the messages' own cursor where it was.
void ShowStatus(platform::Screen& screen, int col, const std::string& text) {
  const int row = screen.row();
  const int column = screen.col();
  screen.PrintAt(25, col, text);
  screen.Locate(row, column);
}

std::string FilingReport(const std::string& target, int64_t length, int64_t runCount) {
  return "Filed in < " + target + " > Filesize is <" + common::NumberForm(length) + " " + " > Run count <" +
         common::NumberForm(runCount) + " " + ">";
}

// The incoming line's date against the stored line's: the last 7 characters of
// the last-on field, and the 7 characters after the stored line's "O~" (after
// its first character when it has none).
bool IncomingIsNewer(const IncomingFields& in, const std::string& stored) {
  const double incoming = common::DateValue(common::TrimControlRight(Right(in.lastOn, 7)));
  const size_t tag = stored.find("O~");
  const std::string storedText = tag == std::string::npos ? stored.substr(std::min<size_t>(1, stored.size()), 7)
                                                          : stored.substr(tag + 2, 7);
  return incoming > common::DateValue(common::TrimControlRight(storedText));
}

enum class Filing { Done, OverCapacity };

// A write of the filing that the disk or the device refused: it ends the run
// through the general error trap instead of dropping the line.
struct FilingWriteFailed {
  platform::RunError error;
};

bool EndsTheRun(int number) { return number == platform::kDiskFull || number == platform::kDeviceIoError; }

// Rewrites the target file. A full disk and a device fault end the run; every
// other failure (a file or directory that may not be written) drops the line.
void WriteTarget(const std::string& target, std::string_view content) {
  try {
    platform::files::ReplaceAll(target, content);
  } catch (const platform::RunError& e) {
    if (EndsTheRun(e.number())) throw FilingWriteFailed{e};
    throw;
  }
}

// Files the line into its target file. Every failure of the file layer or of
// the lookup is thrown to the caller, which drops the line.
Filing FileIntoTarget(Fallowby& f, IncomingFields& in, const std::string& target) {
  namespace files = platform::files;
  const uint64_t length = files::Length(target).value_or(0);
  if (length < 5) {
    const std::string record = BuildIncomingRecord(in);
    WriteTarget(target, record);
    PrintRow(f.screen, "Add " + record.substr(0, record.size() - 3) + "    ");
    PrintRow(f.screen, FilingReport(target, static_cast<int64_t>(record.size()), f.runCount));
    return Filing::Done;
  }
  if (static_cast<double>(length) > f.settings.fileSizeLimit) return Filing::OverCapacity;

  const std::string text = common::WithCrLfLineEnds(files::ReadAll(target));
  const size_t at = text.find(in.callsign);
  const bool lookupPresent = common::HierLookupAvailable(f.hier);
  if (at != std::string::npos) {
    const common::LineSpan line = common::RecordSpan(text, at);
    if (!IncomingIsNewer(in, text.substr(at, line.end - at))) return Filing::Done;
    if (lookupPresent && in.homeBbs.find('.') == std::string::npos)
      common::LookupHierAddress(f.hier, f.screen, common::LookupForm::Fallowby, in.homeBbs);
    if (in.homeBbs.empty()) return Filing::Done;
    const std::string record = BuildIncomingRecord(in);
    WriteTarget(target, common::ReplaceRecord(text, at, record));
    PrintRow(f.screen, "Edit " + record.substr(2) + "    ");
    PrintRow(f.screen, FilingReport(target, static_cast<int64_t>(length), f.runCount));
    return Filing::Done;
  }

  if (lookupPresent) common::LookupHierAddress(f.hier, f.screen, common::LookupForm::Fallowby, in.homeBbs);
  if (in.homeBbs.empty()) return Filing::Done;
  const std::string record = BuildIncomingRecord(in);
  const std::string content = common::AppendLine(text, record);
  WriteTarget(target, content);
  PrintRow(f.screen, "Add " + record.substr(2) + "    ");
  PrintRow(f.screen, FilingReport(target, static_cast<int64_t>(content.size()), f.runCount));
  return Filing::Done;
}

void MergeLine(Fallowby& f, std::string_view line) {
  auto fields = CheckIncomingLine(f, line);
  if (fields) FileIncomingLine(f, *fields);
}

}  // namespace

std::string BuildIncomingRecord(const IncomingFields& in) {
  return in.callsign + in.homeBbs + in.lastOn + in.expiresOn + in.name + in.zipCode + in.location + "\r\n";
}

std::optional<IncomingFields> CheckIncomingLine(Fallowby& f, std::string_view incoming) {
  if (incoming.substr(0, 2) != "C~") return std::nullopt;
  auto& s = f.screen;
  bool bad = false;
  const std::string line = std::string(incoming) + " ";
  IncomingFields in;

  in.callsign = line.substr(0, line.find(' ')) + " ";
  if (in.callsign.size() > 9) bad = true;
  if (StrayTilde(in.callsign)) bad = true;
  bool digit = false;
  for (char c : in.callsign) digit |= IsDigit(c);
  if (!digit) {
    PrintRow(s, std::string(kRejected) + " Bad callsign");
    bad = true;
  }

  in.homeBbs = TaggedField(line, "Q~", false, false);
  if (StrayTilde(in.homeBbs)) bad = true;
  bool homeDigit = false;
  for (size_t i = 0; i < in.homeBbs.size() && i < 8 && !homeDigit; ++i) homeDigit = IsDigit(in.homeBbs[i]);
  if (!homeDigit) {
    PrintRow(s, std::string(kRejected) + " Bad QTH");
    bad = true;
  }

  std::string* const tagged[] = {&in.lastOn, &in.expiresOn, &in.name, &in.zipCode};
  const char* const tags[] = {"O~", "E~", "N~", "Z~"};
  for (int i = 0; i < 4; ++i) {
    *tagged[i] = TaggedField(line, tags[i], true, false);
    if (StrayTilde(*tagged[i])) bad = true;
  }
  in.location = TaggedField(line, "L~", true, true);
  if (StrayTilde(in.location)) bad = true;

  if (bad) {
    s.Print("Bad format" + Left(line, 20));
    return std::nullopt;
  }
  s.NewLine();
  PrintRow(s, "Checking " + in.callsign);
  ++f.runCount;
  return in;
}

void FileIncomingLine(Fallowby& f, IncomingFields& in) {
  // The callsign as it came; a one-character callsign has no group digit.
  const std::string callsign = in.callsign.substr(2, in.callsign.size() - 3);
  const auto target = callsign.size() >= 2 ? common::WpFileName(callsign, f.settings) : std::nullopt;
  if (!target) {
    FinishLine(f, in);
    return;
  }
  ShowStatus(f.screen, 50, Left(" To > " + *target + std::string(20, ' '), 29));
  Filing filing = Filing::Done;
  try {
    filing = FileIntoTarget(f, in, *target);
  } catch (const FilingWriteFailed& failed) {
    // The WP file stays whole as it was; the report names it.
    f.lastFileName = *target;
    throw failed.error;
  } catch (const platform::RunError&) {
    // The line is dropped; the merge goes on with the next one.
  }
  if (filing == Filing::OverCapacity) {
    f.capacityFile = *target;
    throw platform::RunError(platform::kCapacityExceeded, *target);
  }
  FinishLine(f, in);
}

void FinishLine(Fallowby& f, IncomingFields& fields) {
  fields = IncomingFields{};
  LineStopCheck(f);
}

State RunMerge(Fallowby& f) {
  auto& s = f.screen;
  s.Clear();
  common::ShowPromptLine(s, kStopPrompt);
  s.Locate(1, 1);
  DatabaseHold hold(f);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    for (char digit = '0'; digit <= '9'; ++digit) {
      const std::string name = f.inputPath + digit + letter + ".WP";
      f.lastFileName = name;
      ShowStatus(s, 1, Left("Fm > " + name + std::string(20, ' '), 27));
      if (f.console.TakeWaitingKey()) StopCheck(f);
      // Only a plain file is read: a pipe or a device of that name would never end.
      if (!platform::files::Exists(name)) continue;
      std::string text;
      try {
        text = platform::files::ReadAll(name);
      } catch (const platform::RunError&) {
        continue;  // no such input file, or one that cannot be read
      }
      for (const std::string& line : common::SplitLines(text, common::LineRule::MergeInput)) MergeLine(f, line);
    }
  }
  f.console.Tone(1000, 2);
  f.endOfRun = true;
  StopCheck(f);
  return State::StartScreen;
}

}  // namespace merge
