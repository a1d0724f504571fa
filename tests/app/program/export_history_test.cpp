// `vantrel --export-history` as a user runs it: no display, the history under
// XDG_DATA_HOME, the watch numbers of the current watch file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/history/history_store.h"
#include "support/child_process.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using testing::ChildProcess;
using testing::ReadFile;
using testing::TempFolder;

// Runs the built program as a child process inside a temporary folder, with the program's standard
// output and standard error captured to files there.
class ExportHistoryTest : public ::testing::Test {
 protected:
  // Runs the program with `arguments`; returns its exit status.
  int run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{VANTREL_PROGRAM_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // TZ "CST-8" is the POSIX form of UTC+8, which gives the +08:00 offsets in the expected
    // output. The display variables are unset so the program must run without a display.
    ChildProcess program(argv, {.environment = {{"XDG_DATA_HOME", folder_.path() + "/data"},
                                                {"XDG_CONFIG_HOME", folder_.path() + "/config"},
                                                {"HOME", folder_.path()},
                                                {"TZ", "CST-8"}},
                                .unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                                .stdoutFile = folder_.path() + "/out",
                                .stderrFile = folder_.path() + "/err"});
    return program.wait();
  }
  std::string out() const { return ReadFile(folder_.path() + "/out"); }
  std::string err() const { return ReadFile(folder_.path() + "/err"); }

  TempFolder folder_;
};

// Besides printing only the header line, an export must not create the history database.
TEST_F(ExportHistoryTest, NoHistoryGivesTheHeaderWithoutADisplay) {
  EXPECT_EQ(run({"--export-history"}), 0);
  EXPECT_EQ(out(), "time,watch,category,suffix,price\n");
  EXPECT_EQ(err(), "");
  EXPECT_FALSE(std::filesystem::exists(folder_.path() + "/data/vantrel/history.sqlite3"));
}

TEST_F(ExportHistoryTest, NumbersWatchesByTheCurrentWatchFile) {
  const std::string ring = R"({"query":{"type":"戒指"}})";
  const std::string helmet = R"({"query":{"type":"头盔"}})";
  {
    // The block ends the store's lifetime before the program is run against the same file.
    HistoryStore::Opened opened =
        HistoryStore::OpenForWriting(folder_.path() + "/data/vantrel/history.sqlite3");
    ASSERT_TRUE(opened.store) << opened.problem;
    // The helmet check is written first and the ring check one second later, so the ring's
    // timestamp ends in 1000.
    const std::vector<PriceCheck> checks{
        {fromUtf8(helmet), fromUtf8("头盔"), 1797069600000LL, 120, true},
        {fromUtf8(ring), fromUtf8("戒指"), 1797069601000LL, 30.5, true},
    };
    // An empty string from Write means every check was stored.
    ASSERT_EQ(opened.store->Write(checks), "");
  }
  std::filesystem::create_directories(folder_.path() + "/config/vantrel");
  // The ring comes first in the watch file and the helmet second. The export numbers them 1 and 2
  // by this order, not by the order the checks were written.
  std::ofstream(folder_.path() + "/config/vantrel/watches.json")
      << R"({"league":"S11赛季","watches":[)"
      << R"({"category":"戒指","suffix":"镶嵌","below":40,"query":)" << ring << "},"
      << R"({"category":"头盔","suffix":"","below":100,"query":)" << helmet << "}]}";

  EXPECT_EQ(run({"--export-history"}), 0) << err();
  EXPECT_EQ(out(),
            "time,watch,category,suffix,price\n"
            "2026-12-12T18:00:00+08:00,2,头盔,,120\n"
            "2026-12-12T18:00:01+08:00,1,戒指,镶嵌,30.5\n");
  EXPECT_EQ(run({"--export-history", "--watch", "1"}), 0) << err();
  EXPECT_EQ(out(),
            "time,watch,category,suffix,price\n2026-12-12T18:00:01+08:00,1,戒指,镶嵌,30.5\n");
  // Only two watches exist, so asking for watch 3 exits with status 2, prints nothing to standard
  // output, and names the option in the error.
  EXPECT_EQ(run({"--export-history", "--watch=3"}), 2);
  EXPECT_EQ(out(), "");
  EXPECT_NE(err().find("--watch 3"), std::string::npos) << err();
}

}  // namespace
}  // namespace vantrel
