// The command lines of the WP server and of the daily update: every option
// once, each value checked before anything is touched.
#include <map>

#include "fallowby/cli.h"
#include "fallowby/options.h"
#include "platform/ascii.h"
#include "server/route_line.h"
#include "wp/callsign.h"
#include "wp/command_line.h"
#include "wp/dates.h"
#include "wp/text.h"

namespace merge {
namespace {

// What may follow the "@" of a bulletin: 1 to 40 letters, digits, dots or "#" signs.
bool IsArea(std::string_view text) {
  if (text.empty() || text.size() > 40) return false;
  for (char c : text)
    if (!platform::IsLetterOrDigit(c) && c != '.' && c != '#') return false;
  return true;
}

// Sets the message and gives the empty result together, so that each failed check is a single
// return.
std::optional<CommandLine> Refuse(std::string& error, std::string text) {
  error = std::move(text);
  return std::nullopt;
}

}  // namespace

// --export alone does not decide, because the merge's command line has it too. What follows "--"
// is not looked at.
bool IsServerCommandLine(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--serve" || a == "--since-last") return true;
  }
  return false;
}

// Works in two passes: the loop collects options and inboxes in any order, then the checks run on
// the whole set. `error` is written only when the line is refused.
std::optional<CommandLine> ParseServerCommandLine(const std::vector<std::string>& args, std::string& error) {
  CommandLine line;
  ServeOptions& o = line.serve;
  std::map<std::string, std::string> given;
  common::OptionsGiven once;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only the first "--" ends the options; anything after it is an inbox, even with a leading
    // "-". A lone "-" is an inbox as well.
    if (options && a == "--") {
      options = false;
    } else if (options && a.size() > 1 && a[0] == '-') {
      const OptionRule* r = FindOption(a, kServerCommands);
      if (!r) return Refuse(error, "unknown option " + a);
      const bool hasValue = r->hasValue;
      if (std::string twice = once.Repeated(a); !twice.empty()) return Refuse(error, std::move(twice));
      if (hasValue && i + 1 >= args.size()) return Refuse(error, a + " needs a value");
      // Stepping `i` keeps the value from being read as an argument of its own, even when it
      // begins with "-". An option without a value is stored as an empty text, so count() tells
      // whether it was given.
      given[a] = hasValue ? args[++i] : std::string();
    } else {
      o.inboxes.push_back(a);
    }
  }
  const bool serve = given.count("--serve") > 0;
  if (serve && (given.count("--export") || given.count("--since-last")))
    return Refuse(error, "--serve and --export go apart");
  if (!serve && !(given.count("--export") && given.count("--since-last")))
    return Refuse(error, "--since-last goes with --export");
  line.command = serve ? Command::Serve : Command::DailyUpdate;
  for (const auto& [name, value] : given) {
    // FindOption cannot give nullptr here, since each name in `given` was found in the same family
    // above. The map is sorted, so of several misplaced options the first by name is reported.
    if (!GoesWith(*FindOption(name, kServerCommands), line.command))
      return Refuse(error, name + (serve ? " goes with --export --since-last" : " goes with --serve"));
  }
  if (!given.count("--station")) return Refuse(error, "--station CALL.HIER is needed");
  if (!given.count("--outbox")) return Refuse(error, "--outbox FILE is needed");
  const std::string station = common::Upper(given["--station"]);
  if (!IsHierAddress(station)) return Refuse(error, "--station needs the station's callsign and address, CALL.HIER");
  o.stationAddress = station;
  // "k1abc.ma.usa" becomes the address "K1ABC.MA.USA" and the station "K1ABC".
  o.station = station.substr(0, station.find('.'));
  o.outbox = given["--outbox"];
  // An empty argument counts as a given value, so it has to be refused separately.
  if (o.outbox.empty()) return Refuse(error, "--outbox FILE is needed");
  if (given.count("--routes")) {
    o.routes = given["--routes"];
    if (o.routes.empty()) return Refuse(error, "--routes needs a file");
  }
  if (given.count("--wait")) {
    const auto seconds = common::ReadSeconds(given["--wait"]);
    if (!seconds) return Refuse(error, "--wait needs a number of seconds");
    line.waitSeconds = *seconds;
  }
  line.verbose = given.count("--verbose") > 0;
  if (serve) {
    if (o.inboxes.empty()) return Refuse(error, "--serve needs at least one inbox file or directory");
    return line;
  }
  // Only the daily update gets this far; the server's line was returned above.
  if (!o.inboxes.empty()) return Refuse(error, "an inbox goes with --serve");
  if (!given.count("--to")) return Refuse(error, "--to WP@PARTNER.HIER is needed");
  const std::string to = common::Upper(given["--to"]);
  const size_t at = to.find('@');
  // Read before the check of --to, because it decides which form the part after "@" must have.
  o.bulletin = given.count("--bulletin") > 0;
  // The name before "@" (WP, ALL ...) has a callsign's form.
  if (at == std::string::npos || !common::IsCallsign(to.substr(0, at)) ||
      !(o.bulletin ? IsArea(to.substr(at + 1)) : IsHierAddress(to.substr(at + 1))))
    return Refuse(error, o.bulletin ? "--to needs NAME@AREA" : "--to needs WP@PARTNER.HIER, the partner's full address");
  // With --bulletin, "wp@allus" gives the name "WP" and the area "ALLUS".
  o.to = to.substr(0, at);
  o.toAt = to.substr(at + 1);
  if (given.count("--type")) {
    const std::string type = common::Upper(given["--type"]);
    if (type != "G" && type != "U") return Refuse(error, "--type needs the letter G or U");
    line.type = type[0];
  }
  if (given.count("--since")) {
    o.since = given["--since"];
    if (!common::IsCalendarDate(o.since)) return Refuse(error, "--since needs a date YYMMDD");
  }
  return line;
}

}  // namespace merge
