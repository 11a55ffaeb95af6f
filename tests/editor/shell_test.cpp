// The banner, the main menu, the dispatch and the screen routines.
#include <gtest/gtest.h>

#include "editor/korndale.h"
#include "korndale_run.h"
#include "platform/scripted_console.h"
#include "support/temp_dir.h"

namespace {

TEST(Banner, RowsAndColumns) {
  platform::ScriptedConsole con;
  editor::Korndale k(con);
  k.settings.databaseDir = "WP\\";
  editor::ShowBanner(k);
  EXPECT_EQ(con.screen().RowTrimmed(1), std::string(9, ' ') + "Korndale V2.13A: White Pages Generic DOS Editor/Reader");
  EXPECT_EQ(con.screen().RowTrimmed(4), std::string(24, ' ') + "Working with WP\\");
}

}  // namespace
