// The bulk scan engine of every maintenance run: the walk over the WP files,
// the checks every stored line goes through, the rejection of lines to
// KORNDALE.REJ, the stop prompt between lines and the closing summary.
#include "editor/bulk_scan.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/dates.h"
#include "common/lines.h"
#include "common/numbers.h"
#include "common/prompt_line.h"
#include "common/text.h"
#include "common/wp_record.h"
#include "platform/db_lock.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace editor {
namespace {

constexpr const char* kHitAnyKeyToStopFirst = "  Hit any key to stop                   ";
constexpr const char* kHitAnyKeyToStop = "  Hit any key to stop                  ";
constexpr const char* kHitAnyKeyToContinue = "  Hit any key to continue or <Q>uit   ";
constexpr const char* kRejectedBadFormatting = " Rejected bad formatting ";
constexpr const char* kRejectedShortFile = " Rejected short file ";
constexpr const char* kNotFoundLeftUnchanged = " Not found again, left unchanged ";
constexpr const char* kChangedLeftUnchanged = " Changed by another program meanwhile, left unchanged ";
constexpr const char* kGaveUpWaiting = " Gave up waiting for the database, run ended ";
constexpr const char* kBadOneMark = "~BADONE ";
constexpr const char* kFillQuestion =
    "  ************    Fill blanks  <Y>es <N>o <A>ll <D>ont ask again <Q>uit ? ";
constexpr size_t kPadding = 3;    // blanks added behind the file text
constexpr size_t kLeastLeft = 20; // fewer characters left end the file

bool BlanksAndLineEndsOnly(std::string_view text) {
  return text.find_first_not_of(" \r\n") == std::string_view::npos;
}

bool HasDigit(std::string_view text) { return text.find_first_of("0123456789") != std::string_view::npos; }

bool HasTilde(std::string_view text) { return text.find('~') != std::string_view::npos; }

// Cuts off and returns what stands in front of "C~"; a line that reaches "Q~"
// first is marked. The cut is found first and made once, so that a long line
// costs one pass.
std::string TakeFront(std::string& line) {
  size_t from = 0;
  while (line.compare(from, 2, "C~") != 0) {
    if (line.compare(from, 2, "Q~") == 0) {
      std::string front = line.substr(0, from);
      line = kBadOneMark + line.substr(from);
      return front;
    }
    if (line.size() - from < 4) break;
    ++from;
  }
  std::string front = line.substr(0, from);
  line.erase(0, from);
  return front;
}

// The whole line of a text equal to `stored` that has `sameAfter` lines of its
// text after it. A run changes only the lines up to the one in hand, so the
// lines after it are those it read: of two lines of one text, this finds the
// one the scan is at, and never another.
std::optional<common::LineSpan> FindWholeLine(const std::string& text, const std::string& stored, size_t sameAfter) {
  std::vector<common::LineSpan> matches;
  for (const common::LineSpan& line : common::SplitLineSpans(text))
    if (std::string_view(text).substr(line.start, line.end - line.start) == stored) matches.push_back(line);
  if (matches.size() <= sameAfter) return std::nullopt;
  return matches[matches.size() - 1 - sameAfter];
}

// A scan's take of the database lock; its wait message scrolls with the run.
bool TakeScanLock(Korndale& k) {
  if (TakeDatabaseLock(k, [&](const std::string& text) { k.screen.PrintLine(text); })) return true;
  k.screen.PrintLine(kGaveUpWaiting);
  return false;
}

// Appends a rejected line to KORNDALE.REJ and removes it from its file, under
// the database lock. A line that another program removed meanwhile is left.
void RejectUnderLock(Korndale& k, const ScanLine& line) {
  platform::LockHold hold(DatabaseLockOf(k));
  const std::string entry = line.currentLine + "\r\n";
  if (!line.exactLine && line.currentLine.starts_with(kBadOneMark)) {
    // A marked line has no callsign: it stays, to be rejected again next run.
    platform::files::Append(kRejectFile, entry);
  } else {
    // The line goes from its file by its own text: a removal by the record's
    // first word would take the first line of that callsign, which need not be
    // this one. What stood in front of "C~" stays, as a line of its own.
    const size_t keep = line.textBeforeCall.size();
    const std::string text = common::WithCrLfLineEnds(platform::files::ReadOrCreate(line.fileName));
    if (const auto found = FindWholeLine(text, line.storedLine, line.sameTextAfter)) {
      platform::files::Append(kRejectFile, entry);
      const size_t resume = keep == 0 ? found->next : found->end;
      platform::files::ReplaceAll(line.fileName, common::CutText(text, found->start + keep, resume));
    }
  }
}

LineOutcome NextLineStep(Korndale& k) {
  if (!k.console.TakeWaitingKey()) return LineOutcome::NextLine;
  k.screen.PrintAt(25, 10, kHitAnyKeyToContinue);
  if (k.console.ReadKeyUpper() == 'Q') return LineOutcome::Quit;
  k.screen.PrintAt(25, 10, kHitAnyKeyToStop);
  k.screen.Locate(24, 1);
  return LineOutcome::NextLine;
}

LineOutcome SaveForScan(Korndale& k, ScanLine& line) { return WriteForScan(k, line, true); }

// Offers to fill empty name, zip code and location from the callbook.
LineOutcome FillAttempt(Korndale& k, ScanLine& line) {
  auto& s = k.screen;
  CallbookFill(k);
  if (CallbookEligible(k.record.callsign)) {
    s.PrintLine("CBlup " + k.recordLineText);
    s.Print("N~" + k.record.name + " Z~" + k.record.zipCode + " L~" + k.record.location);
  }
  if (k.scan.fillAll) {
    ++line.cleanedCount;
    s.NewLine();
    return SaveForScan(k, line);
  }
  s.PrintLine(kFillQuestion);
  for (;;) {
    switch (k.console.ReadKeyUpper()) {
      case 'A': k.scan.fillAll = true; [[fallthrough]];
      case 'Y': ++line.cleanedCount; return SaveForScan(k, line);
      case 'D': k.scan.noFillAsk = true; [[fallthrough]];
      case 'N': return LineOutcome::Continue;
      case 'Q': return LineOutcome::Quit;
      default: break;
    }
  }
}

// The checks of a found record: callsign and home BBS tests, the address repair, the fill
// attempt and the Ok line.
LineOutcome LineChecks(Korndale& k, ScanLine& line) {
  auto& s = k.screen;
  auto& r = k.record;
  if (!HasDigit(r.callsign)) {
    s.PrintLine("Rejected " + line.currentLine + " Bad callsign");
    return RejectLine(k, line);
  }
  if (!HasDigit(r.homeBbs)) {
    s.PrintLine("Rejected " + line.currentLine + " Bad QTH data");
    return RejectLine(k, line);
  }
  if (r.homeBbs.find('.') == std::string::npos) {
    if (common::HierLookupAvailable(k.hier))
      common::LookupHierAddress(k.hier, s, common::LookupForm::Korndale, r.homeBbs);
    if (r.homeBbs.find('.') == std::string::npos) {
      s.PrintLine("Rejected Bad QTH data");
      s.PrintLine(line.currentLine);
      return RejectLine(k, line);
    }
    s.PrintLine("Repaired Bad QTH data " + r.homeBbs);
    return SaveForScan(k, line);
  }
  if ((r.name.empty() || r.zipCode.empty() || r.location.empty()) && k.settings.samPresent && !k.scan.noFillAsk) {
    const LineOutcome filled = FillAttempt(k, line);
    if (filled != LineOutcome::Continue) return filled;
  }
  s.PrintLine("Ok " + common::NumberForm(k.listingTotal + 1) + " ");
  s.PrintLine(std::string(1, line.fileDigit) + k.recordLineText);
  ++k.listingTotal;
  return LineOutcome::NextLine;
}

// Everything a bulk run does with the stored line in `line`: its front cut,
// its callsign, its record found again, the run's own test and the checks.
LineOutcome ExamineLine(Korndale& k, ScanLine& line) {
  auto& s = k.screen;
  line.exactLine = false;
  line.decidingSelection.clear();
  line.currentLine = line.storedLine + "\r";
  line.textBeforeCall = TakeFront(line.currentLine);

  const bool badOne = line.currentLine.starts_with(kBadOneMark);
  const size_t blank = line.currentLine.find(' ', 2);
  if (!badOne && blank == std::string::npos) {
    // No word to take a callsign from: the stored line goes as it stands.
    line.currentLine = line.storedLine + "\r";
    line.textBeforeCall.clear();
    line.exactLine = true;
    s.PrintLine(kRejectedBadFormatting);
    return RejectLine(k, line);
  }
  const std::string word = common::TrimLeft(std::string_view(line.currentLine).substr(0, blank + 1));
  const std::string callsign = common::TrimRight(word.size() > 2 ? std::string_view(word).substr(2) : "");
  if (badOne || HasTilde(callsign)) {
    s.PrintLine(kRejectedBadFormatting);
    return RejectLine(k, line);
  }

  bool found = false;
  try {
    found = platform::FailuresAs<platform::InputFileError>([&] { return FindRecord(k, callsign, line.fileName); });
  } catch (const platform::NextFileTrap&) {
    return LineOutcome::SkipFile;
  }
  if (!found) {
    k.console.Tone(1000, 1);
    s.PrintLine(kNotFoundLeftUnchanged);
    s.PrintLine(line.currentLine);
    return LineOutcome::NextLine;
  }
  const auto& r = k.record;
  for (const std::string* field : {&r.homeBbs, &r.lastOn, &r.expiresOn, &r.name, &r.zipCode, &r.location}) {
    if (HasTilde(*field)) {
      s.PrintLine(kRejectedBadFormatting);
      return RejectLine(k, line);
    }
  }

  LineOutcome mode = LineOutcome::Continue;
  switch (k.scan.scanMode) {
    case ScanMode::BadLines: break;
    case ScanMode::DatePurge: mode = DateStep(k, line); break;
    case ScanMode::Filter: mode = FilterStep(k, line); break;
    case ScanMode::HomeChange: mode = HomeStep(k, line); break;
  }
  if (mode == LineOutcome::Remove) return k.scan.askEach ? RemovalQuestion(k, line) : RejectLine(k, line);
  if (mode != LineOutcome::Continue) return mode;
  return LineChecks(k, line);
}

// A file too short to be scanned that holds more than blanks: its lines go to
// the reject file before the file is deleted, so that nothing is lost.
void RejectShortFile(Korndale& k, ScanLine& line, const std::string& content) {
  for (const std::string& text : common::SplitLines(content)) {
    ++k.scanTotals.examined;
    if (BlanksAndLineEndsOnly(text)) continue;
    ++k.scanTotals.removed;
    k.screen.PrintLine(kRejectedShortFile);
    k.screen.PrintLine(text + "\r");
    ++line.cleanedCount;
    platform::files::Append(kRejectFile, text + "\r\r\n");
  }
  platform::files::Remove(line.fileName);
}

LineOutcome ScanFile(Korndale& k, ScanLine& line) {
  if (!platform::files::Exists(line.fileName)) return LineOutcome::NextLine;
  k.recordFileName = line.fileName;
  std::string content;
  try {
    content = platform::FailuresAs<platform::InputFileError>([&] { return platform::files::ReadAll(line.fileName); });
  } catch (const platform::NextFileTrap& e) {
    if (e.number() == platform::kDeviceIoError) throw;  // opened, but not readable
    return LineOutcome::NextLine;                       // could not be opened: next file
  }
  if (BlanksAndLineEndsOnly(content) || content.size() < kLeastLeft) {
    if (k.scan.dryRun) {
      for (const std::string& text : common::SplitLines(content)) {
        ++k.scanTotals.examined;
        if (!BlanksAndLineEndsOnly(text)) ++k.scanTotals.removed;
      }
      return LineOutcome::NextLine;
    }
    if (!TakeScanLock(k)) return LineOutcome::Quit;
    {
      platform::LockHold hold(DatabaseLockOf(k));
      // Another program may have written to the file since it was read.
      if (platform::files::ReadAll(line.fileName) != content) return LineOutcome::NextLine;
      if (BlanksAndLineEndsOnly(content)) {
        platform::files::Remove(line.fileName);
        return LineOutcome::NextLine;
      }
      RejectShortFile(k, line, content);
    }
    k.console.PauseOneSecond();
    return NextLineStep(k);
  }
  // Lines closer than kLeastLeft characters to the end (the padding counted)
  // are not examined.
  const size_t padded = content.size() + kPadding;
  const auto spans = common::SplitLineSpans(content);
  const auto textOf = [&](const common::LineSpan& s) { return std::string_view(content).substr(s.start, s.end - s.start); };
  // How many lines of each text are still to come.
  std::unordered_map<std::string_view, size_t> toCome;
  for (const auto& span : spans) ++toCome[textOf(span)];
  for (const common::LineSpan& span : spans) {
    if (padded - span.start < kLeastLeft) break;
    line.storedLine.assign(content, span.start, span.end - span.start);
    line.sameTextAfter = --toCome[textOf(span)];
    ++k.scanTotals.examined;
    const LineOutcome outcome = ExamineLine(k, line);
    if (outcome == LineOutcome::Quit) return outcome;
    if (outcome == LineOutcome::SkipFile) break;
    if (NextLineStep(k) == LineOutcome::Quit) return LineOutcome::Quit;
  }
  return LineOutcome::NextLine;
}

void ShowSummary(Korndale& k, int64_t cleanedCount) {
  k.screen.Clear();
  k.console.Bell();
  ShowBoxMessage(k.screen, " Found & cleaned up" + common::NumberForm(cleanedCount) + " lines , You have" +
                               common::NumberForm(k.listingTotal) + " Vexor files");
  common::ShowPromptLine(k.screen, "Hit any key to proceed");
  k.console.PauseFor(2000);
  k.console.TakeWaitingKey();
}

}  // namespace

LineOutcome WriteForScan(Korndale& k, ScanLine& line, bool lineBack) {
  const std::string written = common::BuildRecordLine(k.record);
  if (k.scan.dryRun) {
    common::ClearRecord(k.record);
    if (lineBack) k.recordLineText = written;
    return LineOutcome::NextLine;
  }
  switch (WriteCurrentRecord(k, common::WriteMode::Save, [&](const std::string& text) { k.screen.PrintLine(text); })) {
    case WriteOutcome::Written:
      if (lineBack) k.recordLineText = written;
      else k.console.PauseOneSecond();
      return LineOutcome::NextLine;
    case WriteOutcome::Changed:
      k.screen.PrintLine(kChangedLeftUnchanged);
      k.screen.PrintLine(line.currentLine);
      return LineOutcome::NextLine;
    case WriteOutcome::GaveUp: k.screen.PrintLine(kGaveUpWaiting); return LineOutcome::Quit;
  }
  return LineOutcome::NextLine;
}

bool OlderThanPurgeDate(const Korndale& k, std::string_view lastOn) {
  return common::DateValue(lastOn) < common::DateValue(k.scan.purgeDate);
}

LineOutcome RejectLine(Korndale& k, ScanLine& line) {
  auto& s = k.screen;
  if (OlderThanPurgeDate(k, k.record.lastOn)) s.PrintLine("Rejected as old");
  if (k.scan.scanMode == ScanMode::Filter) s.PrintLine("Rejected " + line.decidingSelection);
  s.PrintLine(line.currentLine);
  ++line.cleanedCount;
  ++k.scanTotals.removed;
  if (!k.scan.dryRun) {
    if (!TakeScanLock(k)) return LineOutcome::Quit;
    RejectUnderLock(k, line);
  }
  common::ClearRecord(k.record);
  k.console.PauseOneSecond();
  return LineOutcome::NextLine;
}

Step BulkScan(Korndale& k) {
  k.scanTotals = ScanTotals{};
  k.pageLines = 0;
  k.listingTotal = 0;
  ScanLine line;
  k.screen.Clear();
  k.screen.PrintAt(25, 10, kHitAnyKeyToStopFirst);
  k.screen.Locate(24, 1);

  int first = k.scan.scanMode == ScanMode::BadLines ? k.scan.startLetter : 'A';
  if (first < 'A' || first > 'Z') first = 'A';
  for (const auto& file : common::WpFileWalk(k.settings.databaseDir, k.settings.Small(), static_cast<char>(first))) {
    line.fileDigit = file.digit;
    line.fileName = file.name;
    if (ScanFile(k, line) == LineOutcome::Quit) return {State::MainMenu};
  }
  ShowSummary(k, line.cleanedCount);
  return {State::MainMenu};
}

}  // namespace editor
