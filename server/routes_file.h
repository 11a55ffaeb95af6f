// The routes the server learns from R: lines, kept in a file of the lookup
// file's format: "CALLSIGN .ROUTING" and CR LF, one line per BBS. Lines
// already in the file stay byte for byte; new BBSs are added at its end.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/route_line.h"

namespace merge {

class RoutesKeeper {
 public:
  // A BBS whose address in the file differs from the one an R: line gave.
  struct Change {
    std::string bbs;
    std::string inFile;  // the routing part in the file (empty: the line has none)
    std::string seen;    // the routing part of the R: line
    std::string date;    // that line's date
  };

  // `fileName` empty: routes are counted, nothing is kept.
  explicit RoutesKeeper(std::string fileName) : fileName_(std::move(fileName)) {}

  // Reads the file (a missing one is empty). Throws its RunError.
  void Load();
  // Takes the route of one R: line: a BBS new to the file is learned (of two
  // addresses for it the one with the newer date wins); a BBS the file holds
  // with another address is noted once as a change.
  void Learn(const RouteMark& mark);
  // The file's text with the BBSs learned since the last save appended, in
  // the order first seen; empty when none is new (or there is no file). Saved
  // then notes it as on disk.
  std::string TextToSave() const;
  void Saved();
  const std::string& fileName() const { return fileName_; }

  // The routing part known for `bbs` (upper case): learned in this run, else
  // the file's; nullopt when neither holds it.
  std::optional<std::string> RoutingOf(const std::string& bbs) const;

  // BBSs new to the file since Load, saved or not.
  long learned() const { return learned_; }
  const std::vector<Change>& changes() const { return changes_; }
  // Changes noted since the last call, for the run's messages.
  std::vector<Change> TakeNewChanges();

 private:
  struct Learned {
    std::string routing;
    std::string date;
  };
  std::string fileName_;                     // the routes file, or empty
  std::string text_;                         // its content as read or last written
  std::map<std::string, std::string> known_; // BBS -> routing part, of the file's lines (first line wins)
  std::map<std::string, Learned> fresh_;     // BBSs learned and not yet saved
  std::vector<std::string> freshOrder_;      // their callsigns in the order first seen
  std::vector<Change> changes_;              // changes noted in this run
  std::set<std::pair<std::string, std::string>> noted_;  // their BBS and routing part, each noted once
  size_t changesTaken_ = 0;                  // changes already handed out by TakeNewChanges
  long learned_ = 0;                         // BBSs added to the file since Load
};

}  // namespace merge
