// The new database: checks first (the help file installed, the directory free
// of a database), then the directories, the help and lookup files, and the
// configuration last, so that a database is only ever found whole.
#include "korndale/new_database.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/run_error.h"
#include "wp/kept_files.h"
#include "wp/settings.h"
#include "wp/wp_record.h"

namespace editor {
namespace {

namespace fs = std::filesystem;

// Builds a station's starting database on disk and prints how to use it. MakeNewDatabase reads the
// help text and looks for an existing database through DatabaseIn before it touches the disk. From
// then on it notes what it creates, so that a failed step can be rolled back in reverse order.
// Configuration supplies the text of the settings file, and CrontabWord quotes the paths that go
// into the printed schedule. The paths written into the configuration are relative, which is why
// the printed commands first change to the database directory.
constexpr const char* kLookupName = "HIERLOOK.TXT";
constexpr const char* kWpDirName = "WP";
// The parts of the printed crontab lines that the operator fills in.
constexpr const char* kStationExample = "YOURBBS.#HIER";
constexpr const char* kOutboxExample = "MAIL/WP.IN";
constexpr const char* kInboxExample = "MAIL/WP.OUT";

// A path as one word of a crontab's command: as it is when it holds only
// characters the shell leaves alone, otherwise in single quotes; a "%", which
// cron would turn into a line end, escaped in either form.
std::string CrontabWord(const std::string& path) {
  // An empty path is not plain, so it comes out as '' and still counts as one word for the shell.
  const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("/._-+,:@=").find(c) != std::string_view::npos;
  });
  std::string word = plain ? "" : "'";
  // A single quote cannot stand inside single quotes, so the quoted text is closed, an escaped
  // quote added and the text opened again: /home/o'neil becomes '/home/o'\''neil'.
  for (const char c : path) word += c == '\'' ? std::string("'\\''") : c == '%' ? std::string("\\%") : std::string(1, c);
  return plain ? word : word + "'";
}

// Compares without regard to case, so korndale.cfg copied from a DOS disk still counts as
// KORNDALE.CFG. The sizes are compared first because std::equal reads as many characters of b as a
// has.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// What in `dir` makes it a database already: a KORNDALE.CFG, or a WP file in
// it or in its WP directory; empty when nothing does.
std::string DatabaseIn(const fs::path& dir) {
  std::error_code ec;
  for (const auto& place : {dir, dir / kWpDirName}) {
    // A directory that does not exist is passed over, so a target still to be made gives the empty
    // answer.
    if (!fs::is_directory(place, ec)) continue;
    for (const auto& entry : fs::directory_iterator(place, ec)) {
      const std::string name = entry.path().filename().string();
      // The configuration's name counts in the directory itself but not in WP, while a WP file's
      // name counts in both.
      if ((place == dir && SameName(name, common::kConfigFileName)) || common::IsWpFileName(name)) return entry.path().string();
    }
  }
  return {};
}

// The format's enum value is the letter written: WpFormat::Small gives "WP_FILE_TYPE = S".
// Changing those values would change the file.
std::string Configuration(WpFormat format) {
  return std::string("MERIVN_DIR = ") + kWpDirName + "/\r\nWP_FILE_TYPE = " + static_cast<char>(format) +
         "\r\nWP_FILE_SIZE = 32000\r\nH_LOOKUP_FILE = " + kLookupName + "\r\n";
}

}  // namespace

std::string ProgramDirectory() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // For /usr/local/bin/korndale this gives /usr/local/bin.
  return ec || self.empty() ? std::string(".") : self.parent_path().string();
}

int MakeNewDatabase(const std::string& dir, WpFormat format, const std::string& installedDataDir,
                    const std::string& programDir, std::FILE* out, std::FILE* err) {
  // Returns the exit code 1 so that a caller can report and leave in one statement. Its message
  // says nothing was made, so after anything has been created undo must run first.
  auto refuse = [err](const std::string& why) {
    std::fprintf(err, "korndale: %s; nothing was made\n", why.c_str());
    return 1;
  };
  std::error_code ec;
  const fs::path helpSource = fs::path(installedDataDir) / common::kHelpFileName;
  std::string help;
  try {
    // Read into memory before any directory is made, so a missing installation is found while
    // there is nothing to take back.
    help = platform::files::ReadAll(helpSource.string());
  } catch (const platform::RunError&) {
    return refuse("the help file " + helpSource.string() + " cannot be read (is Korndale installed?)");
  }
  // Made absolute because the path is printed in the crontab lines, where a path relative to the
  // operator's current directory would mean nothing.
  const fs::path target = fs::absolute(dir, ec).lexically_normal();
  if (ec) return refuse(dir + ": " + ec.message());
  if (fs::exists(target, ec) && !fs::is_directory(target, ec)) return refuse(dir + " is not a directory");
  if (const std::string found = DatabaseIn(target); !found.empty())
    return refuse(dir + " already holds a database (" + found + ")");

  // What this run made, to take away again after a fault.
  std::vector<fs::path> made;
  auto undo = [&made] {
    std::error_code ignored;
    // Goes backwards so that files go before the directories holding them. fs::remove does not
    // delete a directory that still has something in it, so a file put there by someone else
    // survives.
    for (auto at = made.rbegin(); at != made.rend(); ++at) fs::remove(*at, ignored);
  };
  auto makeDirectory = [&](const fs::path& path) {
    // A directory that was already there is a success but is not noted in made, so undo leaves it
    // alone.
    if (fs::is_directory(path, ec)) return true;
    if (!fs::create_directory(path, ec)) return false;
    made.push_back(path);
    return true;
  };
  std::vector<std::string> kept;  // files that were there already and stay as they are
  auto writeFile = [&](const fs::path& path, const std::string& content) {
    // An existing file is never overwritten, so a lookup file the operator has already filled in
    // keeps its addresses. Its name is kept relative to the target, such as WP/KORNDALE.HLP, for
    // the closing report.
    if (fs::exists(path, ec)) {
      kept.push_back(path.lexically_relative(target).string());
      return;
    }
    platform::files::ReplaceAll(path.string(), content);
    made.push_back(path);
  };
  // create_directory makes one level: for /srv/bbs/wp, /srv/bbs has to exist already.
  if (!fs::is_directory(target.parent_path(), ec)) return refuse("the directory " + target.parent_path().string() + " is not there");
  // Needs no undo, since this is the first thing made.
  if (!makeDirectory(target)) return refuse(dir + ": " + ec.message());
  if (!makeDirectory(target / kWpDirName)) {
    const std::string why = (target / kWpDirName).string() + ": " + ec.message();
    undo();
    return refuse(why);
  }
  try {
    writeFile(target / kWpDirName / common::kHelpFileName, help);
    writeFile(target / kLookupName, "");
    writeFile(target / common::kConfigFileName, Configuration(format));
  } catch (const platform::RunError& e) {
    undo();
    // An error that carries no file name is reported against the database directory instead.
    return refuse("cannot write " + (e.file().empty() ? target.string() : e.file()) + " (error " +
                  std::to_string(e.number()) + ")");
  }

  const std::string d = target.string();
  const std::string bin = fs::path(programDir).lexically_normal().string();
  std::fprintf(out, "korndale: a new database in %s\n", d.c_str());
  std::fprintf(out, "  KORNDALE.CFG      the configuration: WP files in WP/, %s\n",
               format == WpFormat::Small ? "SMALL format (0A.WP to 0Z.WP)" : "MASTER/LARGE format (0A.WP to 9Z.WP)");
  std::fprintf(out, "  WP/               the WP files, made as entries are added or merged\n");
  std::fprintf(out, "  WP/KORNDALE.HLP   the help text\n");
  std::fprintf(out, "  HIERLOOK.TXT      the lookup file of BBS addresses, empty (an example: %s)\n",
               (fs::path(installedDataDir) / kLookupName).lexically_normal().c_str());
  for (const auto& name : kept) std::fprintf(out, "  (%s was there already and is kept as it was)\n", name.c_str());
  std::fprintf(out, "Next steps:\n");
  std::fprintf(out, "  cd %s && %s/korndale\n", d.c_str(), bin.c_str());
  std::fprintf(out, "      add or edit entries (with a callbook: SAMDATA=FILE, see korndale-callbook(1))\n");
  std::fprintf(out, "  cd %s && %s/fallowby --merge INCOMING/\n", d.c_str(), bin.c_str());
  std::fprintf(out, "      merge incoming WP files\n");
  std::fprintf(out, "A crontab for the station (crontab -e), with the full paths that cron needs; write your\n"
                    "station's address, its WP partner and the BBS's mail files in place of the capitals:\n");
  // Cron starts a job in the user's home directory, so without this the relative names INCOMING/,
  // WP/ and merge.out would point to the wrong place.
  const std::string cd = "cd " + CrontabWord(d) + " && ";
  const std::string korndale = CrontabWord(bin + "/korndale"), fallowby = CrontabWord(bin + "/fallowby");
  // The five leading fields are minute, hour, day of month, month and weekday: "45 2 1 * *" is
  // 02:45 on the first, a quarter of an hour after the nightly merge starts. The percent signs of
  // the date format are printed as \% because cron ends the command at a bare one.
  for (const std::string& line :
       {"30 2 * * *    " + cd + fallowby + " --merge --wait 600 INCOMING/ >>merge.out 2>&1",
        "*/15 * * * *  " + cd + fallowby + " --serve --station " + kStationExample + " --outbox " + kOutboxExample +
            " --routes " + kLookupName + " --wait 300 " + kInboxExample + " >>serve.out 2>&1",
        "10 3 * * *    " + cd + fallowby + " --export --since-last --station " + kStationExample + " --outbox " +
            kOutboxExample + " --to WP@PARTNER.#HIER --wait 600 >>serve.out 2>&1",
        "45 2 1 * *    " + cd + korndale + " --purge-before $(date -d '2 years ago' +\\%y\\%m\\%d) >>purge.out 2>&1"})
    std::fprintf(out, "  %s\n", line.c_str());
  std::fprintf(out, "      the merge nightly, the WP server every 15 minutes, the daily update at 03:10, and\n"
                    "      on the first of each month a purge of entries not heard of for two years\n");
  return 0;
}

}  // namespace editor
