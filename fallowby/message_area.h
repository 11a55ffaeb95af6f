// Fallowby's screen during a merge or clean-up: messages that scroll in rows 1
// to 24 at their own cursor, and the status and prompt texts of row 25, which
// never move that cursor.
#pragma once
#include <string_view>

#include "platform/screen.h"

namespace merge {

// The messages' cursor is the screen's cursor, except while a dialog's text
// on row 25 waits for a key: then the message area keeps it until Resume. A
// dialog that ends the run (its "Q") needs no Resume: the start screen that
// follows clears the screen.
class MessageArea {
 public:
  explicit MessageArea(platform::Screen& screen) : screen_(screen) {}

  // A status text on row 25 from column `col`; the messages go on where they were.
  void ShowStatus(int col, std::string_view text);
  // A dialog's text on row 25 from column `col`, or centred there as the
  // prompt line is: the screen's cursor stays after it for the dialog's key,
  // and the messages' cursor is kept for Resume.
  void ShowDialog(int col, std::string_view text);
  void ShowDialogCentred(std::string_view text);
  // The messages go on at their cursor, `rowsUp` rows higher (row 1 at the most).
  void Resume(int rowsUp = 0);

 private:
  // Keeps the messages' cursor, where the screen's stands now.
  void Keep();

  platform::Screen& screen_;
  bool kept_ = false;  // a dialog's text has the screen's cursor; row_ and col_ hold the messages'
  int row_ = 1;        // the messages' cursor while kept_
  int col_ = 1;
};

}  // namespace merge
