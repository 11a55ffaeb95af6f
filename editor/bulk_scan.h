// What the tests of the date purge, the filter and the home change share with
// the bulk scan engine: the state of the line being examined, and the removal
// and the pause check between lines that they end in.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/korndale.h"

namespace editor {

// Where one part of a line's examination leads.
enum class LineOutcome {
  Continue,  // on with the rest of the line's examination
  Remove,    // the line is to be removed (asked first when askEach is set)
  NextLine,  // done with this line
  SkipFile,  // the rest of the file is not examined
  Quit,      // the run ends in the main menu
};

struct ScanLine {
  std::string fileName;      // the WP file being scanned
  char fileDigit = '0';      // its group digit, shown in front of Ok records
  std::string storedLine;    // the line as it stands in the file, without its line end
  size_t sameTextAfter = 0;  // lines after this one in the file as read that have its text
  std::string currentLine;   // the line from its "C~" on (or "~BADONE " + "Q~..."), ended by CR
  std::string textBeforeCall;  // what stood in front of currentLine's start on the stored line; stays in
                               // the file, as a line of its own, when the line is removed
  bool exactLine = false;    // the current line is the stored line as a whole: it gives no first word
  std::string decidingSelection;  // the filter selection that removed the line
  int64_t cleanedCount = 0;       // rejected lines and filled entries of the run
};

inline constexpr const char* kHitAnyKeyAndWait = "  Hit any key & wait to stop     ";
inline constexpr const char* kRejectFile = "KORNDALE.REJ";

// The dialogs' line input: row 24 blanked, the text read at its column 20, upper case.
std::string ReadDialogLine(Korndale& k, bool questionMark);
// The question that starts a bulk run, shown on the prompt line: "A" starts
// it asking before each change, "Y" without asking; true for either, with
// the run's mode set. Any other key starts nothing.
bool ConfirmBulkRun(Korndale& k, ScanMode mode, std::string_view question);

// Prints the rejection, appends the line to KORNDALE.REJ and then removes that
// same line from its WP file, pausing one second. Always leads on to the next line.
LineOutcome RejectLine(Korndale& k, ScanLine& line);

// Writes the current record for a bulk run, under the database lock. With
// `lineBack` recordLineText receives the written line, otherwise a one-second
// pause follows. An entry that another program changed since it was read is
// left alone and said so; a key that gives up the wait for the lock ends the run.
LineOutcome WriteForScan(Korndale& k, ScanLine& line, bool lineBack);

// Asks whether to delete or keep the line that the date purge or the filter
// would remove; ends in RejectLine, the next line or the main menu.
LineOutcome RemovalQuestion(Korndale& k, ScanLine& line);

// Each run's own test of a found entry (the date purge, the filter, the home
// change): Continue, Remove, NextLine or Quit.
LineOutcome DateStep(Korndale& k, ScanLine& line);
LineOutcome FilterStep(Korndale& k, ScanLine& line);
LineOutcome HomeStep(Korndale& k, ScanLine& line);

// True when the date reads as older than the purge date (four-digit years).
bool OlderThanPurgeDate(const Korndale& k, std::string_view lastOn);

}  // namespace editor
