// Desktop notifications of the real program's hits against the trade simulator, received
// by a notification service of the test's own on a private session bus: what they say,
// their action bringing the window to the front with the hit's row selected, none while
// the settings say no (and some as soon as a save says yes), and nothing said or waited
// for where no service or no bus is there.

#include <gtest/gtest.h>

#include <sstream>

#include "app/desktop/settings.h"
#include "desktop_session.h"

namespace vantrel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::PrivateSessionBus;
using testing::ReadFile;
using testing::WaitUntil;

// A session with a notification service on its bus.
class Notifications : public DesktopSession {
 protected:
  void SetUp() override {
    DesktopSession::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(bus_.error().empty()) << bus_.error();
    service_ = ChildProcess({NOTIFICATION_SINK_PATH},
                            {.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}},
                             .stdoutFile = Folder("notifications"),
                             .stderrFile = Folder("notifications.err")});
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(Folder("notifications")) == "ready\n"; }, 10s))
        << ReadFile(Folder("notifications.err"));
  }

  // What the service has received so far.
  std::vector<json> Received() {
    std::vector<json> received;
    std::istringstream lines(ReadFile(Folder("notifications")));
    for (std::string line; std::getline(lines, line);) {
      if (line != "ready") received.push_back(json::parse(line));
    }
    return received;
  }

  bool WaitForNotifications(std::size_t count) {
    return WaitUntil([&] { return Received().size() >= count; }, 20s);
  }

  // Clicks the notification, as far as the program can tell.
  void Invoke(const json& notification) {
    ChildProcess click({NOTIFICATION_SINK_PATH, "--invoke", notification["id"].dump()},
                       {.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}}});
    ASSERT_EQ(click.wait(), 0);
  }

  PrivateSessionBus bus_;
  ChildProcess service_;
};

TEST_F(Notifications, AHitIsNotifiedAndItsActionShowsItsRow) {
  Scenario(1, Listing(120, "崇高石", "~价格 <120> & 金币"));
  Scenario(3, Listing(20, "硫磺药剂", "~价格 20"));
  const std::string window = StartProgram(&bus_);
  ASSERT_TRUE(WaitForNotifications(2)) << Stderr();
  const std::vector<json> received = Received();
  ASSERT_EQ(received.size(), 2u);
  std::map<std::string, json> byCategory;
  for (const json& notification : received) {
    byCategory[notification["summary"]] = notification;
    EXPECT_EQ(notification["app_name"], "Vantrel");
    EXPECT_EQ(notification["app_icon"], "vantrel");
    EXPECT_EQ(notification["replaces_id"], 0);
    EXPECT_EQ(notification["actions"], json({"default", "显示"}));
    EXPECT_EQ(notification["hints"]["desktop-entry"], "io.github.vantrel.Vantrel");
  }
  ASSERT_EQ(byCategory.count("通货"), 1u);
  ASSERT_EQ(byCategory.count("功能药剂"), 1u);
  // The service reads markup: the note's own "<", ">" and "&" are escaped.
  EXPECT_EQ(byCategory["通货"]["body"], "崇高石\n\"~价格 &lt;120&gt; &amp; 金币\"");
  EXPECT_EQ(byCategory["功能药剂"]["body"], "硫磺药剂\n\"~价格 20\"");

  // Another program has the focus and is on top; the click brings the window back with
  // the hit's row selected (F1 copies the selected row's category), whichever row it is.
  const std::string other = CoverWithAnotherWindow();
  ASSERT_FALSE(InFront(window, other));
  for (const char* category : {"通货", "功能药剂", "通货"}) {
    SCOPED_TRACE(category);
    Invoke(byCategory[category]);
    EXPECT_TRUE(WaitUntil([&] { return InFront(window, other); }))
        << "focus on " << FocusedWindow() << ", the window is " << window;
    EXPECT_EQ(PressAndPaste("F1", category), category);
    // The other program in front again, for the next click.
    X("xdotool windowraise " + other + " windowfocus " + other);
    ASSERT_TRUE(WaitUntil([&] { return InFront(other, window); }));
  }
  EXPECT_EQ(VisibleWindows().size(), 1u);
}

TEST_F(Notifications, NoneWhileTheSettingIsOffAndSomeOnceASaveTurnsItOn) {
  ASSERT_EQ(WriteSettings(SettingsFile(), {.notifications = false}), "");
  // Each fetch of watch 1 changes its price: a hit every time.
  Scenario(1, Listing(120, "崇高石", "关时"), true);
  StartProgram(&bus_);
  ASSERT_TRUE(WaitForFetches(1, 2)) << Stderr();

  // The hits from now on say so, and those while the setting was off have all come.
  Scenario(1, Listing(120, "崇高石", "开时"), true);
  ASSERT_TRUE(WaitForFetches(1, 2));
  ASSERT_EQ(WriteSettings(SettingsFile(), {.notifications = true}), "");
  ASSERT_TRUE(WaitForNotifications(1)) << Stderr();
  // The program's calls reach the service in order: a notification of a hit while the
  // setting was off would have come first.
  for (const json& notification : Received()) {
    EXPECT_EQ(notification["body"], "崇高石\n\"开时\"");
  }
}

// Without a notification service, or without a session bus at all, hits come as ever, and
// nothing is said of the notifications that went nowhere.
class WithoutNotifications : public DesktopSession {
 protected:
  void HitAndClose(const PrivateSessionBus* bus) {
    // The tone is off too, so that nothing at all should be said.
    ASSERT_EQ(WriteSettings(SettingsFile(), {.tone = false}), "");
    Scenario(1, Listing(120), true);
    const std::string window = StartProgram(bus);
    ASSERT_TRUE(WaitForFetches(1, 2)) << Stderr();
    // The rows are there: a click on the first copies its category.
    X("xdotool mousemove --window " + window + " 60 36 click 1");
    EXPECT_EQ(PressAndPaste("F1", "通货"), "通货");
    testing::RunCommand("DISPLAY=" + display_.name() + " " + CLOSE_WINDOW_PATH + " " + window);
    EXPECT_EQ(program_.wait(5s), 0);
    EXPECT_EQ(Stderr(), "");
  }
};

TEST_F(WithoutNotifications, NoServiceOnTheBus) {
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.error().empty()) << bus.error();
  HitAndClose(&bus);
}

TEST_F(WithoutNotifications, NoBusAtAll) { HitAndClose(nullptr); }

}  // namespace
}  // namespace vantrel
