// Property: a bulk scan (bad-line mode with a lookup file, and the keep or delete
// filter) over random WP files never loses, joins or repeats a line. Every line
// of a file, by the reading rule, is afterwards in its file or in KORNDALE.REJ
// exactly once: as it was, rejected (the text in front of its C~ staying a line of
// its own), or repaired; every line of the file and every reject entry is one.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "korndale/korndale.h"
#include "support/random_wp.h"
#include "support/scan_account.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"
#include "wp/hier_lookup.h"
#include "wp/wp_record.h"

namespace {

using testsupport::ReadLines;

constexpr const char* kLookupName = "HIER.TXT";
using testsupport::Fates;
using testsupport::LineAccount;
using testsupport::Printable;
using testsupport::RejectEntries;

struct ScanSetup {
  editor::ScanMode mode = editor::ScanMode::BadLines;
  bool keep = false;
  std::string selection;
};

// Scans the files in a fresh directory; the files afterwards (nullopt: deleted)
// and the reject file.
std::pair<std::map<std::string, std::optional<std::string>>, std::string> RunScan(
    const std::map<std::string, std::string>& files, const ScanSetup& setup) {
  testsupport::TempDir dir;
  for (const auto& [name, text] : files) dir.Write(name, text);
  dir.Write(kLookupName, testsupport::LookupFileText());
  platform::ScriptedConsole con;
  editor::Korndale k(con);
  k.settings.databaseDir = "";
  k.settings.fileType = "S";
  k.settings.lookupFile = kLookupName;
  common::SetLookupFile(k.hier, kLookupName);
  k.scan.scanMode = setup.mode;
  k.scan.keepMode = setup.keep;
  k.scan.selections[0] = setup.selection;
  try {
    EXPECT_EQ(editor::BulkScan(k).state, editor::State::MainMenu);
  } catch (const platform::ScriptExhausted&) {
    ADD_FAILURE() << "the scan asked for a key. Screen:\n" << con.screen().Dump();
  }
  std::map<std::string, std::optional<std::string>> after;
  for (const auto& [name, text] : files) after[name] = dir.Has(name) ? std::optional(dir.Read(name)) : std::nullopt;
  return {after, dir.Has("KORNDALE.REJ") ? dir.Read("KORNDALE.REJ") : ""};
}

// Checks one scan: every file's lines against what it holds afterwards, the
// reject entries taken in the order of the files scanned.
void CheckScan(const std::map<std::string, std::string>& files, const ScanSetup& setup, Fates& fates,
               const std::string& label) {
  const auto scanned = RunScan(files, setup);
  const auto& after = scanned.first;
  const auto& rejectText = scanned.second;
  const auto entries = RejectEntries(rejectText);
  ASSERT_TRUE(entries) << label << ": a reject entry without its line end:\n" << Printable(rejectText);
  // A scan visits 0A.WP ... 0Z.WP in order, which is the map's order here;
  // each file's entries follow those of the file before. Every split is tried.
  std::vector<std::pair<std::string, std::string>> order(files.begin(), files.end());
  std::function<bool(size_t, size_t, Fates&)> account = [&](size_t n, size_t from, Fates& sum) {
    if (n == order.size()) return from == entries->size();
    const auto& now = after.at(order[n].first);
    const std::vector<std::string> w = now ? ReadLines(*now) : std::vector<std::string>{};
    for (size_t to = from; to <= entries->size(); ++to) {
      const std::vector<std::string> part(entries->begin() + static_cast<long>(from),
                                          entries->begin() + static_cast<long>(to));
      Fates found = sum;
      if (LineAccount(order[n].second, w, part, !now).Solve(found) && account(n + 1, to, found)) {
        sum = found;
        return true;
      }
    }
    return false;
  };
  std::string shown;
  for (const auto& [name, before] : files) {
    const auto& now = after.at(name);
    shown += name + " before:\n" + Printable(before) + "\n" + name + " after:\n" + (now ? Printable(*now) : "(deleted)") +
             "\n";
  }
  EXPECT_TRUE(account(0, 0, fates)) << label << ": a line was lost, joined or repeated.\n"
                                    << shown << "KORNDALE.REJ:\n"
                                    << Printable(rejectText);
}

// The random files of one case: 0A.WP and 0M.WP, now and then a short file.
std::map<std::string, std::string> RandomFiles(testsupport::Rng& rng, testsupport::LayoutSeen& seen, int& shortFiles) {
  testsupport::WpGenerator gen(rng);
  std::map<std::string, std::string> files;
  for (const char* name : {"0A.WP", "0M.WP"}) {
    std::string text;
    if (rng.Chance(5)) {
      text = rng.Pick(std::vector<std::string>{"C~K1A\nxy\n\n", "C~K1A Q~K1B.NA \r\n", "  \r\n \r\n", "xy \rab\n"});
      ++shortFiles;
    } else {
      text = gen.Join(gen.StoredLines(1 + rng.Below(14), "AM"));
    }
    // A file whose lines hold a stray LF keeps one CR the scan never reaches
    // (a short last line): a file that loses its last CR reads its stray LFs
    // as line ends, the known fault of RemovalLeavesNoCr below.
    if (testsupport::SeeLayout(text).strayLf) {
      const bool ctrlZ = text.ends_with("\x1a");
      if (ctrlZ) text.pop_back();
      if (!text.ends_with("\r") && !text.ends_with("\r\n")) text += "\r\n";
      text += std::string("/EX\r\n") + (ctrlZ ? "\x1a" : "");
    }
    const auto s = testsupport::SeeLayout(text);
    seen.crLf |= s.crLf, seen.lfOnly |= s.lfOnly, seen.crOnly |= s.crOnly;
    seen.loneCrAmongCrLf |= s.loneCrAmongCrLf, seen.strayLf |= s.strayLf, seen.noFinalEnd |= s.noFinalEnd;
    seen.ctrlZAtEnd |= s.ctrlZAtEnd;
    files[name] = text;
  }
  return files;
}

void ExpectAllLayouts(const testsupport::LayoutSeen& seen, int shortFiles) {
  EXPECT_TRUE(seen.crLf && seen.lfOnly && seen.crOnly && seen.loneCrAmongCrLf && seen.strayLf && seen.noFinalEnd &&
              seen.ctrlZAtEnd)
      << "the generator missed a layout";
  EXPECT_GT(shortFiles, 0);
}

TEST(ScanNeverLosesALine, BadLineScanWithRepairs) {
  Fates fates;
  testsupport::LayoutSeen seen;
  int shortFiles = 0;
  for (uint32_t seed = 1; seed <= 250; ++seed) {
    testsupport::Rng rng(seed);
    const auto files = RandomFiles(rng, seen, shortFiles);
    CheckScan(files, {}, fates, "seed " + std::to_string(seed));
    if (HasFailure()) return;
  }
  ExpectAllLayouts(seen, shortFiles);
  // The runs must have done each thing whose lines could be lost.
  EXPECT_GT(fates.kept, 100);
  EXPECT_GT(fates.rejected, 50);
  EXPECT_GT(fates.rejectedFront, 5);
  EXPECT_GT(fates.repaired, 20);
  EXPECT_GT(fates.repairedSplit, 0);
  EXPECT_GT(fates.repairedBeforeLoneCr, 0);
  EXPECT_GT(fates.rejectedBeforeLoneCr, 0);
  EXPECT_GT(fates.marked, 0);
}

TEST(ScanNeverLosesALine, FilterKeepsOrDeletesByText) {
  const std::vector<std::string> selections = {".NA", "K1BBS", "NEWARK", "N~ANN", "O~91"};
  Fates fates;
  testsupport::LayoutSeen seen;
  int shortFiles = 0;
  for (uint32_t seed = 1001; seed <= 1150; ++seed) {
    testsupport::Rng rng(seed);
    const auto files = RandomFiles(rng, seen, shortFiles);
    ScanSetup setup{editor::ScanMode::Filter, rng.Chance(50), rng.Pick(selections)};
    CheckScan(files, setup, fates, "seed " + std::to_string(seed) + (setup.keep ? " keep " : " delete ") + setup.selection);
    if (HasFailure()) return;
  }
  ExpectAllLayouts(seen, shortFiles);
  EXPECT_GT(fates.kept, 50);
  EXPECT_GT(fates.rejected, 50);
  EXPECT_GT(fates.rejectedFront, 5);
  EXPECT_GT(fates.repaired, 5);
  EXPECT_GT(fates.rejectedGoodRecord, 20) << "the filter removed no sound record";
}

// A rejection that removes the last CR from a file must not leave a text
// without CR, whose stray LFs the reading rule would take as line ends: the
// next rejected line, read with its stray LF, would no longer be found whole
// and go to KORNDALE.REJ while staying in the file as well.
TEST(ScanNeverLosesALine, RemovalLeavesNoCr) {
  const std::string before = "C~KABC Q~K1BBS.NA \r\nC~KABD Q~K1BBS.NA \nXYZW1234567890";
  const auto [after, rejects] = RunScan({{"0A.WP", before}}, {});
  EXPECT_EQ(rejects, "C~KABC Q~K1BBS.NA \r\r\nC~KABD Q~K1BBS.NA \nXYZW1234567890\r\r\n");
  EXPECT_EQ(after.at("0A.WP").value_or("(deleted)"), "");
}

// Removing a line between a lone CR and a line that begins with a stray LF
// must not pair the two into one CR LF, which would take the next line's LF.
TEST(ScanNeverLosesALine, RemovalPairsALoneCrWithTheNextLf) {
  const std::string kept = "C~K1AB Q~K1BBS.NA O~910101 \r";
  const std::string before = kept + "C~KABC Q~K1BBS.NA \r\n\nXYZ\r\n";
  const auto [after, rejects] = RunScan({{"0A.WP", before}}, {});
  EXPECT_EQ(rejects, "C~KABC Q~K1BBS.NA \r\r\n");
  EXPECT_EQ(ReadLines(after.at("0A.WP").value_or("")), (std::vector<std::string>{kept.substr(0, kept.size() - 1), "\nXYZ"}));
}

// The checker itself: each way a scan could lose, join or repeat a line is caught.
TEST(ScanNeverLosesALine, CheckerCatchesLossJoinAndRepeat) {
  const std::string before = "C~K1AB Q~K1BBS.NA \r\nXX C~KABC Q~K1BBS.NA \r\nC~K2AB Q~W2XYZ \rC~K3AB Q~K1BBS.NA \r\n";
  const std::vector<std::string> sound = {"C~K1AB Q~K1BBS.NA ", "XX ", "C~K2AB Q~W2XYZ.#NNJ.NJ.USA.NA ",
                                          "C~K3AB Q~K1BBS.NA "};
  const std::vector<std::string> rejects = {"C~KABC Q~K1BBS.NA "};
  Fates fates;
  EXPECT_TRUE(LineAccount(before, sound, rejects, false).Solve(fates));
  EXPECT_EQ(fates.rejectedFront, 1);
  EXPECT_EQ(fates.repairedBeforeLoneCr, 1);
  const struct {
    const char* name;
    std::vector<std::string> after, rejects;
  } faults[] = {
      {"line lost", {sound[0], sound[1], sound[2]}, rejects},
      {"front joined to the next line", {sound[0], "XX C~K2AB Q~W2XYZ.#NNJ.NJ.USA.NA ", sound[3]}, rejects},
      {"front lost", {sound[0], sound[2], sound[3]}, rejects},
      {"repair swallowed the next line", {sound[0], sound[1], sound[2]}, rejects},
      {"line repeated", {sound[0], sound[1], sound[2], sound[3], sound[3]}, rejects},
      {"reject entry repeated", sound, {rejects[0], rejects[0]}},
      {"rejected line still there", {sound[0], "XX C~KABC Q~K1BBS.NA ", sound[2], sound[3]}, rejects},
  };
  for (const auto& f : faults) {
    Fates ignored;
    EXPECT_FALSE(LineAccount(before, f.after, f.rejects, false).Solve(ignored)) << f.name;
  }
}

}  // namespace
