// `korndale --search`: the configuration read, the search, the matches printed.
#include "korndale/search_command.h"

#include "platform/cp437.h"
#include "platform/run_error.h"
#include "ui/error_report.h"
#include "wp/kept_files.h"
#include "wp/settings.h"

namespace editor {

std::string SearchResultLine(const common::WpRecord& record) {
  std::string line = common::BuildRecordLine(record);
  line.resize(line.size() - 2);  // its CR LF
  return platform::cp437::ToUtf8(line);
}

SearchOutcome RunSearchCommand(platform::Console& console, const common::SearchCriteria& criteria, std::FILE* out) {
  common::Settings settings;
  std::string lastFileName;
  std::vector<common::WpRecord> found;
  try {
    common::ReadConfiguration(settings, lastFileName);
    found = common::Search(settings, criteria);
  } catch (const platform::FatalErrorTrap& e) {
    // The kept files, which ERROR.LOG may not lead to, are found only when the log is written.
    ui::ReportFatalError(console, ui::ProgramName::Korndale, e, lastFileName, common::KeptFilesOf(settings));
    return SearchOutcome::Reported;
  }
  for (const common::WpRecord& record : found) {
    const std::string line = SearchResultLine(record) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) return SearchOutcome::OutputFailed;
  }
  if (std::fflush(out) != 0 || std::ferror(out)) return SearchOutcome::OutputFailed;
  return found.empty() ? SearchOutcome::NoneFound : SearchOutcome::Found;
}

}  // namespace editor
