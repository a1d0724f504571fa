// One Vantrel per session, with the real program: a second start brings the first one's
// window to the front and ends at once with status 0, before it reads its watch file or
// touches the history; a start after the first one crashed takes its place; and the
// options that open no window run beside a running one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop_session.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ReadFile;
using testing::WaitUntil;

class OneInstance : public DesktopSession {
 protected:
  // A later start in the same session (the same runtime folder); with a configuration
  // and a data folder of its own when `ownFolders`.
  ChildProcess StartAgain(std::vector<std::string> arguments, const std::string& name,
                          bool ownFolders = false) {
    std::map<std::string, std::string> environment = Environment(nullptr);
    if (ownFolders) {
      environment["XDG_CONFIG_HOME"] = Folder(name + "-config");
      environment["XDG_DATA_HOME"] = Folder(name + "-data");
    }
    return Run(std::move(arguments), environment, Folder(name + ".out"), Folder(name + ".err"));
  }
};

TEST_F(OneInstance, ASecondStartShowsTheFirstAndEndsAtOnce) {
  const std::string window = StartProgram();
  const std::string other = CoverWithAnotherWindow();
  ASSERT_FALSE(InFront(window, other));

  // Its own watch file is broken and its history folder empty: it reads neither.
  std::filesystem::create_directories(Folder("second-config/vantrel"));
  std::ofstream(Folder("second-config/vantrel/watches.json")) << "{ not json";
  ChildProcess second = StartAgain({}, "second", true);
  EXPECT_EQ(second.wait(10s), 0) << ReadFile(Folder("second.err"));
  EXPECT_EQ(ReadFile(Folder("second.err")), "");
  EXPECT_EQ(ReadFile(Folder("second.out")), "");
  EXPECT_FALSE(std::filesystem::exists(Folder("second-data/vantrel")));

  EXPECT_TRUE(WaitUntil([&] { return InFront(window, other); }))
      << "focus on " << FocusedWindow() << ", the window is " << window;
  EXPECT_EQ(VisibleWindows(), std::vector<std::string>{window});
  EXPECT_TRUE(program_.running());
}

TEST_F(OneInstance, AStartAfterTheFirstCrashedTakesItsPlace) {
  StartProgram();
  program_.stop(SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(Folder("vantrel.socket")));
  ASSERT_TRUE(WaitUntil([&] { return VisibleWindows().empty(); }));

  const std::string window = StartProgram();
  ASSERT_FALSE(window.empty());
  // It listens where the crashed one did: a further start is answered by it.
  ChildProcess third = StartAgain({}, "third");
  EXPECT_EQ(third.wait(10s), 0) << ReadFile(Folder("third.err"));
  EXPECT_EQ(VisibleWindows(), std::vector<std::string>{window});
  EXPECT_EQ(ReadFile(Folder("vantrel.err")).find("vantrel.socket"), std::string::npos);
}

TEST_F(OneInstance, OptionsThatOpenNoWindowRunBesideARunningOne) {
  const std::string window = StartProgram();
  struct Case {
    std::vector<std::string> arguments;
    std::string startsWith;
  };
  const Case cases[] = {
      {{"--version"}, "vantrel "},
      {{"--help"}, "Usage: vantrel"},
      {{"--print-watches"}, "{"},
      {{"--export-history"}, "time,watch,category,suffix,price\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    ChildProcess beside = StartAgain(c.arguments, "beside");
    EXPECT_EQ(beside.wait(10s), 0) << ReadFile(Folder("beside.err"));
    EXPECT_TRUE(ReadFile(Folder("beside.out")).starts_with(c.startsWith))
        << ReadFile(Folder("beside.out"));
  }
  EXPECT_EQ(VisibleWindows(), std::vector<std::string>{window});
  EXPECT_TRUE(program_.running());
}

}  // namespace
}  // namespace vantrel
