// The bulk scan engine of every maintenance run: the walk over the WP files,
// the checks every stored line goes through, the rejection of lines to
// KORNDALE.REJ, the stop prompt between lines and the closing summary.
#include "korndale/bulk_scan.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db_lock.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/seam.h"
#include "platform/stop_points.h"
#include "platform/stop_signal.h"
#include "ui/error_report.h"
#include "ui/prompt_line.h"
#include "wp/dates.h"
#include "wp/kept_files.h"
#include "wp/lines.h"
#include "wp/numbers.h"
#include "wp/text.h"
#include "wp/wp_record.h"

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

// Takes the run's hold of the database lock; its wait message scrolls with
// the run, and a key that gives it up says so (false, nothing held). A lock
// that cannot be had ends the run with its report, which names the lock file.
bool TakeScanLock(Korndale& k, ScanRun& run) {
  try {
    run.lockHold.emplace(DatabaseLockOf(k),
                          ConsoleLockTake(k, [&](const std::string& text) { k.screen.PrintLine(text); }));
  } catch (const platform::LockError& e) {
    k.lastFileName = e.file();
    throw;
  }
  if (run.lockHold->held()) return true;
  run.lockHold.reset();
  k.screen.PrintLine(kGaveUpWaiting);
  return false;
}

// Makes the removals still pending in the text of the file in hand, in one pass.
void MakePendingCuts(ScanRun& run) {
  if (run.pendingCuts.empty()) return;
  std::string text;
  text.reserve(run.fileText.size());
  size_t kept = 0;
  for (const auto& [from, resume] : run.pendingCuts) {
    text.append(run.fileText, kept, from - kept);
    kept = resume;
  }
  text.append(run.fileText, kept);
  run.fileText = std::move(text);
  run.pendingCuts.clear();
}

// The bytes of the pending cuts, which all stand in front of the line in hand.
size_t PendingBytes(const ScanRun& run) {
  size_t bytes = 0;
  for (const auto& [from, resume] : run.pendingCuts) bytes += resume - from;
  return bytes;
}

// True when cutting [from, resume), after the pending cuts, only takes those
// bytes out, as common::CutTextIn does unless the cut joins a CR to an LF or
// takes the text's last CR; those cuts are made at once, the text made first.
bool PlainCut(const ScanRun& run, size_t from, size_t resume) {
  const std::string& text = run.fileText;
  // The byte in front of the cut once the pending cuts are made (adjacent cuts are one).
  size_t before = from;
  if (!run.pendingCuts.empty() && run.pendingCuts.back().second == before) before = run.pendingCuts.back().first;
  if (before > 0 && resume < text.size() && text[before - 1] == '\r' && text[resume] == '\n') return false;
  return text.find('\r', resume) != std::string::npos;
}

// The file in hand as the run holds it, read afresh when it was let go.
void EnsureFileInHand(ScanRun& run) {
  if (run.fileRead) return;
  run.pendingCuts.clear();
  run.fileText = platform::files::ReadOrCreate(run.fileName);
  run.fileRead = true;
  run.fileChanged = false;
  run.tailAsRead = false;
}

// The rewrite's line ends, as every change of a file makes them.
void CrLfFileInHand(ScanRun& run) {
  if (common::MakeCrLfLineEnds(run.fileText)) run.tailAsRead = false;
}

// Where the line in hand starts in the file's text in memory, told from the
// lines after it, which the run has not changed: the line there is the one read,
// whole, after a CR LF. Npos when that cannot be told; a search decides then.
size_t LineInHandAt(const ScanRun& run) {
  if (!run.tailAsRead) return std::string::npos;
  const std::string& text = run.fileText;
  const size_t after = run.fileAsRead.size() - run.line.storedNext;
  const size_t length = run.line.storedNext - run.line.storedStart;
  if (text.size() < after + length) return std::string::npos;
  const size_t at = text.size() - after - length;
  if (at != 0 && !(at >= 2 && text[at - 2] == '\r' && text[at - 1] == '\n')) return std::string::npos;
  const size_t end = run.line.storedLine.size();
  if (end >= length || run.fileAsRead[run.line.storedStart + end] != '\r') return std::string::npos;
  if (text.compare(at, length, run.fileAsRead, run.line.storedStart, length) != 0) return std::string::npos;
  return at;
}

// The first place the file's text holds `key` ("C~" + callsign + " "). When the
// line in hand holds the only word of that callsign the file had as read, and no
// written line brought another one, that is the key of the line in hand.
// A search takes the text with its pending cuts made.
size_t FirstKeyAt(ScanRun& run, const std::string& key) {
  if (!run.foreignKeys && !run.line.exactLine) {
    const size_t at = LineInHandAt(run);
    const auto known = run.keysAsRead.find(std::string_view(key).substr(0, key.size() - 1));
    if (at != std::string::npos && known != run.keysAsRead.end() && known->second == 1) {
      const size_t keyAt = at + run.line.textBeforeCall.size();
      if (run.fileText.compare(keyAt, key.size(), key) == 0) return keyAt;
    }
  }
  MakePendingCuts(run);
  return common::FindFirst(run.fileText, key);
}

// Counts the words beginning with "C~" of the file as read.
void CountKeysAsRead(ScanRun& run) {
  run.keysAsRead.clear();
  const std::string_view text = run.fileAsRead;
  for (size_t at = text.find("C~"); at != std::string_view::npos; at = text.find("C~", at + 2)) {
    const size_t blank = text.find(' ', at);
    ++run.keysAsRead[text.substr(at, (blank == std::string_view::npos ? text.size() : blank) - at)];
  }
}

// Removes a rejected line from the file in hand by its own text, its entry kept
// for KORNDALE.REJ: a removal by the record's first word would take the first
// line of that callsign, which need not be this one. What stood in front of
// "C~" stays, as a line of its own. A line that is no longer there is left.
void RejectInMemory(ScanRun& run) {
  const std::string entry = run.line.currentLine + "\r\n";
  if (!run.line.exactLine && run.line.currentLine.starts_with(kBadOneMark)) {
    // A marked line has no callsign: it stays, to be rejected again next run.
    run.rejectEntries += entry;
    return;
  }
  const size_t keep = run.line.textBeforeCall.size();
  EnsureFileInHand(run);
  // What follows the last pending cut is the text as the run holds it: when
  // it has a CR and an LF, so has the whole text, and its line ends stay.
  if (!run.pendingCuts.empty()) {
    const size_t tail = run.pendingCuts.back().second;
    if (run.fileText.find('\r', tail) == std::string::npos || run.fileText.find('\n', tail) == std::string::npos)
      MakePendingCuts(run);
  }
  if (run.pendingCuts.empty()) CrLfFileInHand(run);
  std::optional<common::LineSpan> found;
  if (const size_t at = LineInHandAt(run); at != std::string::npos) {
    found = common::LineSpan{at, at + run.line.storedLine.size(), at + (run.line.storedNext - run.line.storedStart)};
  } else {
    MakePendingCuts(run);
    found = FindWholeLine(run.fileText, run.line.storedLine, run.line.sameTextAfter);
  }
  if (!found) return;
  run.rejectEntries += entry;
  size_t from = found->start + keep;
  size_t resume = keep == 0 ? found->next : found->end;
  run.fileChanged = true;
  // A run of lines removed one after another costs one pass over the text,
  // not a move of its rest for each: the cut waits until the text is needed.
  if (PlainCut(run, from, resume)) {
    if (!run.pendingCuts.empty() && run.pendingCuts.back().second == from) run.pendingCuts.back().second = resume;
    else run.pendingCuts.emplace_back(from, resume);
    return;
  }
  const size_t shift = PendingBytes(run);
  MakePendingCuts(run);
  from -= shift;
  resume -= shift;
  const size_t expected = run.fileText.size() - (resume - from);
  common::CutTextIn(run.fileText, from, resume);
  if (run.fileText.size() != expected) run.tailAsRead = false;
}

LineOutcome NextLineStep(Korndale& k, ScanRun& run) {
  // A stop signal ends the run between two lines, each line done whole.
  if (platform::StopSignal()) return LineOutcome::Quit;
  if (!k.console.TakeWaitingKey()) return LineOutcome::NextLine;
  k.screen.PrintAt(25, 10, kHitAnyKeyToContinue);
  const auto key = ReadScanAnswer(k, run);
  if (!key || *key == 'Q') return LineOutcome::Quit;
  k.screen.PrintAt(25, 10, kHitAnyKeyToStop);
  k.screen.Locate(24, 1);
  return LineOutcome::NextLine;
}

LineOutcome SaveForScan(Korndale& k, ScanRun& run) { return WriteForScan(k, run, true); }

// Offers to fill empty name, zip code and location from the callbook.
LineOutcome FillAttempt(Korndale& k, ScanRun& run) {
  auto& s = k.screen;
  CallbookFill(k);
  if (CallbookEligible(k.record.callsign)) {
    s.PrintLine("CBlup " + k.recordLineText);
    s.Print("N~" + k.record.name + " Z~" + k.record.zipCode + " L~" + k.record.location);
  }
  if (k.scan.fillAll) {
    ++run.cleanedCount;
    s.NewLine();
    return SaveForScan(k, run);
  }
  s.PrintLine(kFillQuestion);
  for (;;) {
    const auto key = ReadScanAnswer(k, run);
    if (!key) return LineOutcome::Quit;
    switch (*key) {
      case 'A': k.scan.fillAll = true; [[fallthrough]];
      case 'Y': ++run.cleanedCount; return SaveForScan(k, run);
      case 'D': k.scan.noFillAsk = true; [[fallthrough]];
      case 'N': return LineOutcome::Continue;
      case 'Q': return LineOutcome::Quit;
      default: break;
    }
  }
}

// The checks of a found record: callsign and home BBS tests, the address repair, the fill
// attempt and the Ok line.
LineOutcome LineChecks(Korndale& k, ScanRun& run) {
  auto& s = k.screen;
  auto& r = k.record;
  if (!HasDigit(r.callsign)) {
    s.PrintLine("Rejected " + run.line.currentLine + " Bad callsign");
    return RejectLine(k, run);
  }
  if (!HasDigit(r.homeBbs)) {
    s.PrintLine("Rejected " + run.line.currentLine + " Bad QTH data");
    return RejectLine(k, run);
  }
  if (r.homeBbs.find('.') == std::string::npos) {
    if (common::HierLookupAvailable(k.hier))
      common::LookupHierAddress(
          k.hier, [&s](std::string_view line) { s.PrintLine(line); }, common::LookupForm::Korndale, r.homeBbs);
    if (r.homeBbs.find('.') == std::string::npos) {
      s.PrintLine("Rejected Bad QTH data");
      s.PrintLine(run.line.currentLine);
      return RejectLine(k, run);
    }
    s.PrintLine("Repaired Bad QTH data " + r.homeBbs);
    return SaveForScan(k, run);
  }
  if ((r.name.empty() || r.zipCode.empty() || r.location.empty()) && k.settings.samPresent && !k.scan.noFillAsk) {
    const LineOutcome filled = FillAttempt(k, run);
    if (filled != LineOutcome::Continue) return filled;
  }
  // A run nobody sees (the scheduled purge) does not even make the lines.
  if (!s.muted()) {
    s.PrintLine("Ok " + common::NumberForm(k.listingTotal + 1) + " ");
    s.PrintLine(std::string(1, run.fileDigit) + k.recordLineText);
  }
  ++k.listingTotal;
  return LineOutcome::NextLine;
}

// Everything a bulk run does with the stored line in `line`: its front cut,
// its callsign, its record found again, the run's own test and the checks.
LineOutcome ExamineLine(Korndale& k, ScanRun& run) {
  auto& s = k.screen;
  run.line.exactLine = false;
  run.line.decidingSelection.clear();
  run.line.currentLine = run.line.storedLine + "\r";
  run.line.textBeforeCall = TakeFront(run.line.currentLine);

  const bool badOne = run.line.currentLine.starts_with(kBadOneMark);
  const size_t blank = run.line.currentLine.find(' ', 2);
  if (!badOne && blank == std::string::npos) {
    // No word to take a callsign from: the stored line goes as it stands.
    run.line.currentLine = run.line.storedLine + "\r";
    run.line.textBeforeCall.clear();
    run.line.exactLine = true;
    s.PrintLine(kRejectedBadFormatting);
    return RejectLine(k, run);
  }
  const std::string word = common::TrimLeft(std::string_view(run.line.currentLine).substr(0, blank + 1));
  const std::string callsign = common::TrimRight(word.size() > 2 ? std::string_view(word).substr(2) : "");
  if (badOne || HasTilde(callsign)) {
    s.PrintLine(kRejectedBadFormatting);
    return RejectLine(k, run);
  }

  bool found = false;
  try {
    platform::FailuresAs<platform::InputFileError>([&] { EnsureFileInHand(run); });
    // Found first: the search may make the pending cuts, which gives the text a new buffer.
    const size_t at = FirstKeyAt(run, "C~" + callsign + " ");
    found = TakeFoundRecord(k, common::RecordAt(run.fileText, at));
  } catch (const platform::NextFileTrap&) {
    return LineOutcome::SkipFile;
  }
  if (!found) {
    k.console.Tone(1000, 1);
    s.PrintLine(kNotFoundLeftUnchanged);
    s.PrintLine(run.line.currentLine);
    return LineOutcome::NextLine;
  }
  const auto& r = k.record;
  for (const std::string* field : {&r.homeBbs, &r.lastOn, &r.expiresOn, &r.name, &r.zipCode, &r.location}) {
    if (HasTilde(*field)) {
      s.PrintLine(kRejectedBadFormatting);
      return RejectLine(k, run);
    }
  }

  LineOutcome mode = LineOutcome::Continue;
  switch (k.scan.scanMode) {
    case ScanMode::BadLines: break;
    case ScanMode::DatePurge: mode = DateStep(k, run); break;
    case ScanMode::Filter: mode = FilterStep(k, run); break;
    case ScanMode::HomeChange: mode = HomeStep(k, run); break;
  }
  if (mode == LineOutcome::Remove) return k.scan.askEach ? RemovalQuestion(k, run) : RejectLine(k, run);
  if (mode != LineOutcome::Continue) return mode;
  return LineChecks(k, run);
}

// A file too short to be scanned that holds more than blanks: its lines go to
// the reject file before the file is deleted, so that nothing is lost.
void RejectShortFile(Korndale& k, ScanRun& run, const std::string& content) {
  for (const std::string& text : common::SplitLines(content)) {
    ++k.scanTotals.examined;
    if (BlanksAndLineEndsOnly(text)) continue;
    ++k.scanTotals.removed;
    k.screen.PrintLine(kRejectedShortFile);
    k.screen.PrintLine(text + "\r");
    ++run.cleanedCount;
    platform::files::AppendSideFile(kRejectFile, text + "\r\r\n", k.keptFiles);
  }
  platform::files::Remove(run.fileName);
}

// The lines of the file in hand, as read. Lines closer than kLeastLeft
// characters to the end (the padding counted) are not examined.
LineOutcome ScanLines(Korndale& k, ScanRun& run) {
  const std::string& content = run.fileAsRead;
  const size_t padded = content.size() + kPadding;
  const auto spans = common::SplitLineSpans(content);
  const auto textOf = [&](const common::LineSpan& s) { return std::string_view(content).substr(s.start, s.end - s.start); };
  // How many lines of each text are still to come, and each line's count
  // there (a map's entries stay where they are), so that each text is hashed once.
  std::unordered_map<std::string_view, size_t> toCome;
  toCome.reserve(spans.size());
  std::vector<size_t*> countOf;
  countOf.reserve(spans.size());
  for (const auto& span : spans) {
    size_t& count = toCome[textOf(span)];
    ++count;
    countOf.push_back(&count);
  }
  for (size_t i = 0; i < spans.size(); ++i) {
    const common::LineSpan& span = spans[i];
    if (padded - span.start < kLeastLeft) break;
    run.line.storedLine.assign(content, span.start, span.end - span.start);
    run.line.storedStart = span.start;
    run.line.storedNext = span.next;
    run.line.sameTextAfter = --*countOf[i];
    ++k.scanTotals.examined;
    const LineOutcome outcome = ExamineLine(k, run);
    if (outcome == LineOutcome::Quit) return outcome;
    if (outcome == LineOutcome::SkipFile) break;
    if (NextLineStep(k, run) == LineOutcome::Quit) return LineOutcome::Quit;
  }
  return LineOutcome::NextLine;
}

LineOutcome ScanFile(Korndale& k, ScanRun& run) {
  if (!platform::files::Exists(run.fileName)) return LineOutcome::NextLine;
  // The run holds the lock from its first file to its end; a dry run writes nothing.
  if (!k.scan.dryRun && !run.lockHold && !TakeScanLock(k, run)) return LineOutcome::Quit;
  k.recordFileName = run.fileName;
  std::string content;
  try {
    content = platform::FailuresAs<platform::InputFileError>([&] { return platform::files::ReadAll(run.fileName); });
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
    // The run holds the lock, so the file is as it was read.
    if (BlanksAndLineEndsOnly(content)) {
      platform::files::Remove(run.fileName);
      return LineOutcome::NextLine;
    }
    RejectShortFile(k, run, content);
    k.console.PauseOneSecond();
    return NextLineStep(k, run);
  }
  run.fileAsRead = std::move(content);
  run.fileText = run.fileAsRead;
  run.pendingCuts.clear();
  run.fileRead = true;
  run.fileChanged = false;
  run.tailAsRead = true;
  run.foreignKeys = false;
  run.rejectEntries.clear();
  CountKeysAsRead(run);
  const LineOutcome outcome = ScanLines(k, run);
  WriteFileInHand(k, run);
  return outcome;
}
void ShowSummary(Korndale& k, int64_t cleanedCount) {
  k.screen.Clear();
  k.console.Bell();
  ShowBoxMessage(k.screen, " Found & cleaned up" + common::NumberForm(cleanedCount) + " lines , You have" +
                               common::NumberForm(k.listingTotal) + " Vexor files");
  ui::ShowPromptLine(k.screen, "Hit any key to proceed");
  k.console.PauseFor(2000);
  k.console.TakeWaitingKey();
}

}  // namespace

LineOutcome WriteForScan(Korndale& k, ScanRun& run, bool lineBack) {
  const std::string written = common::BuildRecordLine(k.record);
  if (k.scan.dryRun) {
    common::ClearRecord(k.record);
    if (lineBack) k.recordLineText = written;
    return LineOutcome::NextLine;
  }
  EnsureFileInHand(run);
  MakePendingCuts(run);
  const std::string key = "C~" + k.record.callsign + " ";
  const size_t storedAt = FirstKeyAt(run, key);
  const auto stored = common::RecordAt(run.fileText, storedAt);
  if (stored.found ? stored.lineText != k.recordLineText : !k.recordLineText.empty()) {
    k.screen.PrintLine(kChangedLeftUnchanged);
    k.screen.PrintLine(run.line.currentLine);
    return LineOutcome::NextLine;
  }
  common::ClearRecord(k.record);
  CrLfFileInHand(run);
  const size_t at = FirstKeyAt(run, key);
  if (at == std::string::npos) run.tailAsRead = false;  // appended at the end
  if (written.find("C~", 2) != std::string::npos) run.foreignKeys = true;
  run.fileChanged |= common::WriteRecordIn(common::WriteMode::Save, written, run.fileText, at);
  if (lineBack) k.recordLineText = written;
  else k.console.PauseOneSecond();
  return LineOutcome::NextLine;
}

bool OlderThanPurgeDate(const Korndale& k, std::string_view lastOn) {
  return common::DateValue(lastOn) < common::DateValue(k.scan.purgeDate);
}

LineOutcome RejectLine(Korndale& k, ScanRun& run) {
  auto& s = k.screen;
  // Only the date purge removes a line for its date; its other removals are the bad-line checks'.
  if (OlderThanPurgeDate(k, k.record.lastOn)) {
    s.PrintLine("Rejected as old");
    if (k.scan.scanMode == ScanMode::DatePurge) ++k.scanTotals.removedAsOld;
  }
  if (k.scan.scanMode == ScanMode::Filter) s.PrintLine("Rejected " + run.line.decidingSelection);
  s.PrintLine(run.line.currentLine);
  ++run.cleanedCount;
  ++k.scanTotals.removed;
  if (!k.scan.dryRun) RejectInMemory(run);
  common::ClearRecord(k.record);
  k.console.PauseOneSecond();
  return LineOutcome::NextLine;
}

void WriteFileInHand(Korndale& k, ScanRun& run) {
  MakePendingCuts(run);
  run.writing = true;
  if (!run.rejectEntries.empty()) {
    platform::files::AppendSideFile(kRejectFile, run.rejectEntries, k.keptFiles);
    run.rejectEntries.clear();
    platform::seam::Reached(platform::stop::kScanRejectsAppended);
  }
  if (run.fileChanged) {
    // Leftovers of killed runs are cleared once a run; the directory is
    // flushed once for the renames of many files, by FlushScanDirectory.
    const std::string path = platform::files::WritePath(run.fileName);
    if (!run.swept) platform::files::SweepTemporaryFiles(path);
    run.swept = true;
    platform::files::ReplaceAtPath(path, run.fileName, run.fileText);
    run.fileChanged = false;
    run.unflushedPath = path;
    platform::seam::Reached(platform::stop::kScanFileReplaced);
  }
  run.writing = false;
}

void FlushScanDirectory(ScanRun& run) {
  if (run.unflushedPath.empty()) return;
  run.writing = true;
  platform::files::SyncDirectory(run.unflushedPath);
  run.unflushedPath.clear();
  run.writing = false;
}

std::optional<int> ReadScanAnswer(Korndale& k, ScanRun& run) {
  WriteFileInHand(k, run);
  FlushScanDirectory(run);
  const bool held = run.lockHold.has_value();
  run.lockHold.reset();
  const int key = k.console.ReadKeyUpper();
  if (held) {
    if (!TakeScanLock(k, run)) return std::nullopt;
    // Another program may have written the file meanwhile.
    run.fileRead = false;
  }
  return key;
}

Step BulkScan(Korndale& k) {
  k.scanTotals = ScanTotals{};
  k.pageLines = 0;
  k.listingTotal = 0;
  ScanRun run;
  k.screen.Clear();
  k.screen.PrintAt(25, 10, kHitAnyKeyToStopFirst);
  k.screen.Locate(24, 1);

  int first = k.scan.scanMode == ScanMode::BadLines ? k.scan.startLetter : 'A';
  if (first < 'A' || first > 'Z') first = 'A';
  // No line is removed unless its reject entry, and a report, can be written;
  // with the callbook, FIND.NOT takes the callsigns it does not know.
  if (!k.scan.dryRun) {
    k.keptFiles = common::KeptFilesOf(k.settings);
    for (const char* side : {kRejectFile, ui::kErrorLogName}) platform::files::CheckSideFile(side, k.keptFiles);
    if (k.settings.samPresent) platform::files::CheckSideFile(kFindNotFile, k.keptFiles);
  }
  try {
    for (const auto& file : common::WpFileWalk(k.settings.databaseDir, k.settings.Small(), static_cast<char>(first))) {
      run.fileDigit = file.digit;
      run.fileName = file.name;
      if (ScanFile(k, run) == LineOutcome::Quit) {
        FlushScanDirectory(run);
        return {State::MainMenu};
      }
    }
    FlushScanDirectory(run);
  } catch (const platform::RunError&) {
    // What the file in hand holds is written before the report, unless its
    // write is what failed.
    if (!run.writing && !k.scan.dryRun) {
      try {
        WriteFileInHand(k, run);
        FlushScanDirectory(run);
      } catch (const platform::RunError&) {
        // The first error is the one reported.
      }
    }
    throw;
  }
  // The summary waits for a key: the lock goes first.
  run.lockHold.reset();
  ShowSummary(k, run.cleanedCount);
  return {State::MainMenu};
}

}  // namespace editor
