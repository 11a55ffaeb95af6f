// What the date purge, the filter and the home change share with the bulk
// scan engine: the state of the run and of the line being examined, and the removal
// and the pause check between lines that they end in.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korndale/korndale.h"
#include "platform/db_lock.h"

namespace editor {

// Where one part of a line's examination leads.
enum class LineOutcome {
  Continue,  // on with the rest of the line's examination
  Remove,    // the line is to be removed (asked first when askEach is set)
  NextLine,  // done with this line
  SkipFile,  // the rest of the file is not examined
  Quit,      // the run ends in the main menu
};

// The line in hand of a bulk run: where it stands in the file as read, and
// what the run's examination made of it; each line's examination sets what it uses.
struct ScanLine {
  std::string storedLine;    // the line as it stands in the file, without its line end
  size_t storedStart = 0;    // where it starts in the file as read
  size_t storedNext = 0;     // and where the line after it starts there
  size_t sameTextAfter = 0;  // lines after this one in the file as read that have its text
  std::string currentLine;   // the line from its "C~" on (or "~BADONE " + "Q~..."), ended by CR
  std::string textBeforeCall;  // what stood in front of currentLine's start on the stored line; stays in
                               // the file, as a line of its own, when the line is removed
  bool exactLine = false;    // the current line is the stored line as a whole: it gives no first word
  std::string decidingSelection;  // the filter selection that removed the line
};

// A bulk run (scan, purge, filter, home change): the file in hand, its reject
// buffer, the run's take of the lock and its counters, and the line in hand.
struct ScanRun {
  std::string fileName;      // the WP file being scanned
  char fileDigit = '0';      // its group digit, shown in front of Ok records
  int64_t cleanedCount = 0;  // rejected lines and filled entries of the run

  // The file in hand, held in memory: read once, changed there, and written
  // once when the run leaves it, before a key is awaited and before an error report.
  std::string fileAsRead;     // its text as the scan read it; the lines examined come from here
  std::string fileText;       // its text with the run's changes, as its rewrite would hold it
  bool fileRead = false;      // fileText holds the file (false after a wait: it is read afresh)
  bool fileChanged = false;   // fileText differs from the disk
  bool tailAsRead = false;    // the text from the line in hand on is the file's as read
  bool foreignKeys = false;   // a written line holds "C~" after its start
  std::string rejectEntries;  // the file's removed lines, not yet appended to KORNDALE.REJ
  // Removals not yet made in fileText: its bytes [from, resume), in order, all
  // in front of the line in hand; made before the text is searched or written.
  std::vector<std::pair<size_t, size_t>> pendingCuts;
  bool writing = false;       // the file's write is under way (a failure there is not retried)
  bool swept = false;         // the run cleared the WP directory of leftover temporary files
  std::string unflushedPath;  // a file replaced since its directory was last flushed, or empty
  // How often each word that begins with "C~" occurs in the file as read.
  std::unordered_map<std::string_view, uint32_t> keysAsRead;
  // The run's take of the database lock: from its first file to its end, let
  // go while a question or pause waits for a key (empty then, and in a dry run).
  std::optional<platform::LockHold> lockHold;

  ScanLine line;  // the line in hand
};

// Writes the file in hand: its removed lines appended to KORNDALE.REJ and
// flushed first (a side file that may not lead to one of k.keptFiles), then
// the file replaced atomically when it changed.
void WriteFileInHand(Korndale& k, ScanRun& run);

// Flushes the directory of the files replaced since the last flush.
void FlushScanDirectory(ScanRun& run);

// The answer to a question or the pause prompt of a bulk run: the file in hand
// is written and the lock let go while the key is awaited, then taken again
// and the file read afresh. Nullopt when a key gave up the wait for the lock.
std::optional<int> ReadScanAnswer(Korndale& k, ScanRun& run);

inline constexpr const char* kHitAnyKeyAndWait = "  Hit any key & wait to stop     ";
inline constexpr const char* kRejectFile = "KORNDALE.REJ";

// The dialogs' line input: row 24 blanked, the text read at its column 20, upper case.
std::string ReadDialogLine(Korndale& k, bool questionMark);
// The question that starts a bulk run, shown on the prompt line: "A" starts
// it asking before each change, "Y" without asking; true for either, with
// the run's mode set. Any other key starts nothing.
bool ConfirmBulkRun(Korndale& k, ScanMode mode, std::string_view question);

// Prints the rejection and removes the line from the file in hand, its entry
// for KORNDALE.REJ kept to be appended before the file is written; pauses one
// second. Always leads on to the next line.
LineOutcome RejectLine(Korndale& k, ScanRun& run);

// Writes the current record into the file in hand for a bulk run. With
// `lineBack` recordLineText receives the written line, otherwise a one-second
// pause follows. An entry that another program changed since it was read is
// left alone and said so.
LineOutcome WriteForScan(Korndale& k, ScanRun& run, bool lineBack);

// Asks whether to delete or keep the line that the date purge or the filter
// would remove; ends in RejectLine, the next line or the main menu.
LineOutcome RemovalQuestion(Korndale& k, ScanRun& run);

// Each run's own test of a found entry (the date purge, the filter, the home
// change): Continue, Remove, NextLine or Quit.
LineOutcome DateStep(Korndale& k, ScanRun& run);
LineOutcome FilterStep(Korndale& k, ScanRun& run);
LineOutcome HomeStep(Korndale& k, ScanRun& run);

// True when the date reads as older than the purge date (four-digit years).
bool OlderThanPurgeDate(const Korndale& k, std::string_view lastOn);

}  // namespace editor
