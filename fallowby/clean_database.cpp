// The clean-up before a merge: every WP file rewritten without the lines that
// lack a home BBS field, stray LFs taken out of the lines that are kept.
#include <algorithm>

#include "fallowby/fallowby.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "ui/prompt_line.h"
#include "wp/lines.h"
#include "wp/numbers.h"
#include "wp/wp_record.h"

namespace merge {
namespace {

struct Counts {
  int64_t done = 0;
  int64_t fixed = 0;
  int64_t removed = 0;
};

std::string Totals(const Fallowby& f) {
  return "Total done " + common::NumberForm(f.doneCount) + " " + "    Total fixed " +
         common::NumberForm(f.fixedCount) + " " + "    Total bad lines removed " +
         common::NumberForm(f.removedCount) + " ";
}

// The rewrite of a file in hand whose open for writing is refused (70, 75)
// gives up that file; a full disk or a device fault is every file's concern.
void ReplaceFileInHand(const std::string& name, const std::string& text) {
  try {
    platform::files::ReplaceAll(name, text);
  } catch (const platform::RunError& e) {
    if (e.number() != platform::kPermissionDenied && e.number() != platform::kPathFileAccessError) throw;
    throw platform::InputFileError(e.number(), e.file());
  }
}

// Rewrites one WP file. False for a missing file, which is passed over. Its
// counts and its totals line follow only once the file is safely rewritten, so
// a file left as it was by a failure adds nothing. A failure to open or read
// the file is thrown as an InputFileError; any other failure as it is.
bool CleanFile(Fallowby& f, const std::string& name, const std::string& bareName) {
  if (platform::files::FindName(name) != bareName) return false;
  const std::string text =
      platform::FailuresAs<platform::InputFileError>([&] { return platform::files::ReadAll(name); });
  std::string cleaned;
  Counts counts;
  for (std::string line : common::SplitLines(text)) {
    const size_t tag = line.find("Q~");
    if (tag == std::string::npos || tag < 5) {
      ++counts.removed;
      continue;
    }
    if (line.find('\n') != std::string::npos) {
      line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
      PrintRow(f.screen, "Fixed bad format ");
      ++counts.fixed;
    }
    cleaned += line + "\r\n";
    PrintRow(f.screen, bareName.substr(0, 1) + line);
    ++counts.done;
  }
  ReplaceFileInHand(name, cleaned);
  f.doneCount += counts.done;
  f.fixedCount += counts.fixed;
  f.removedCount += counts.removed;
  PrintRow(f.screen, Totals(f));
  return true;
}

}  // namespace

State CleanDatabase(Fallowby& f) {
  ui::ShowPromptLine(f.screen, kStopPrompt);
  // The messages scroll up from the bottom of the text area, over the start screen.
  f.screen.Locate(24, 1);
  HoldDatabaseLock(f);
  for (const auto& file : common::WpFileWalk(f.settings.databaseDir, f.settings.Small())) {
    if (f.console.TakeWaitingKey()) StopCheck(f);
    const std::string bareName = common::WpFileNameOf("", file.digit, file.letter);
    platform::StopOnSignal();
    try {
      if (!CleanFile(f, file.name, bareName)) continue;
    } catch (const platform::NextFileTrap&) {
      continue;  // the file stays as it was; the clean-up goes on with the next one
    }
    if (f.console.TakeWaitingKey()) StopCheck(f);
  }
  return State::StartScreen;
}

}  // namespace merge
