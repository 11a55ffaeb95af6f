// Reading the rows of a screen dump (rows end with '\n', row 1 first) and
// finding a recorded screen by what it shows rather than by its place in the
// list, so that a test does not depend on how many keys a program reads.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/scripted_console.h"

namespace testsupport {

using Screens = std::vector<std::string>;

// The rows of a screen dump; element 0 is row 1.
inline std::vector<std::string> DumpRows(const std::string& dump) {
  std::vector<std::string> rows(1);
  for (char c : dump) {
    if (c == '\n') rows.emplace_back();
    else rows.back() += c;
  }
  return rows;
}

// Row `row` (1 to 25) of a screen dump; empty past its end.
inline std::string DumpRow(const std::string& dump, int row) {
  const auto rows = DumpRows(dump);
  return row >= 1 && static_cast<size_t>(row) <= rows.size() ? rows[static_cast<size_t>(row - 1)] : "";
}

// Rows 1 to 24 of a screen dump, blank ones included.
inline std::vector<std::string> TextArea(const std::string& dump) {
  auto rows = DumpRows(dump);
  rows.resize(24);
  return rows;
}

// The non-empty rows of a screen dump from row 1 to `lastRow`, in order from the top.
inline std::vector<std::string> ShownRows(const std::string& dump, int lastRow = 24) {
  std::vector<std::string> shown;
  const auto rows = DumpRows(dump);
  for (size_t i = 0; i < rows.size() && i < static_cast<size_t>(lastRow); ++i)
    if (!rows[i].empty()) shown.push_back(rows[i]);
  return shown;
}

// Whether a screen dump shows `text`: on row `row` when given, anywhere when 0.
inline bool Shows(const std::string& dump, std::string_view text, int row = 0) {
  return (row == 0 ? dump : DumpRow(dump, row)).find(text) != std::string::npos;
}

// The first and the last screen that shows `text` (on `row` when given); empty when none does.
inline std::string FirstScreenWith(const Screens& screens, std::string_view text, int row = 0) {
  for (const auto& s : screens)
    if (Shows(s, text, row)) return s;
  return {};
}
inline std::string LastScreenWith(const Screens& screens, std::string_view text, int row = 0) {
  for (auto it = screens.rbegin(); it != screens.rend(); ++it)
    if (Shows(*it, text, row)) return *it;
  return {};
}
// Every screen that shows `text` (on `row` when given), in order.
inline Screens AllScreensWith(const Screens& screens, std::string_view text, int row = 0) {
  Screens found;
  for (const auto& s : screens)
    if (Shows(s, text, row)) found.push_back(s);
  return found;
}
// How many screens show `text` (on `row` when given).
inline size_t ScreensWith(const Screens& screens, std::string_view text, int row = 0) {
  size_t n = 0;
  for (const auto& s : screens) n += Shows(s, text, row);
  return n;
}

// The same over the screens a scripted console saw each time the program waited for a key.
inline std::string FirstScreenWith(const platform::ScriptedConsole& con, std::string_view text, int row = 0) {
  return FirstScreenWith(con.snapshots, text, row);
}
inline std::string LastScreenWith(const platform::ScriptedConsole& con, std::string_view text, int row = 0) {
  return LastScreenWith(con.snapshots, text, row);
}
inline Screens AllScreensWith(const platform::ScriptedConsole& con, std::string_view text, int row = 0) {
  return AllScreensWith(con.snapshots, text, row);
}
inline size_t ScreensWith(const platform::ScriptedConsole& con, std::string_view text, int row = 0) {
  return ScreensWith(con.snapshots, text, row);
}

// A walk forward through recorded screens: each step finds the first screen
// after the one found before that shows a text. A step that finds none fails
// the test, gives an empty screen and leaves the walk where it was.
class ScreenWalk {
 public:
  explicit ScreenWalk(const Screens& screens) : screens_(screens) {}
  explicit ScreenWalk(const platform::ScriptedConsole& con) : screens_(con.snapshots) {}

  // The next screen that shows `text` (on `row` when given).
  std::string Next(std::string_view text, int row = 0) {
    for (size_t i = next_; i < screens_.size(); ++i) {
      if (Shows(screens_[i], text, row)) {
        next_ = i + 1;
        return screens_[i];
      }
    }
    ADD_FAILURE() << "no screen after screen " << next_ << " of " << screens_.size() << " shows \"" << text << "\""
                  << (row ? " on row " + std::to_string(row) : "");
    return {};
  }

 private:
  const Screens& screens_;
  size_t next_ = 0;  // where the next step starts looking
};

}  // namespace testsupport
