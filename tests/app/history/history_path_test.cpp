// Where the history file goes for the data-folder settings a user may have.

#include "app/history/history_path.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(HistoryPathTest, FollowsXdgDataHomeElseTheHomeFolder) {
  struct Case {
    const char* xdgDataHome;
    const char* home;
    const char* path;
  };
  const Case cases[]{
      {"/data", "/home/li", "/data/vantrel/history.sqlite3"},
      {nullptr, "/home/li", "/home/li/.local/share/vantrel/history.sqlite3"},
      {"", "/home/li", "/home/li/.local/share/vantrel/history.sqlite3"},
      {"relative/data", "/home/li", "/home/li/.local/share/vantrel/history.sqlite3"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HistoryFilePath(c.xdgDataHome, c.home).string(), c.path)
        << (c.xdgDataHome ? c.xdgDataHome : "(unset)");
  }
}

}  // namespace
}  // namespace vantrel
