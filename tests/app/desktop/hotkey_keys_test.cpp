#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "app/desktop/hotkey_thread.h"
#include "app/desktop/x11_keys.h"
#include "support/child_process.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::FindProgram;
using testing::RunCommand;
using testing::VirtualDisplay;

using enum HotKey;

// The keys of a private X server, pressed by xdotool (through XTEST, as a keyboard would).
class X11KeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new VirtualDisplay; }
  static void TearDownTestSuite() { delete display_; }

  void SetUp() override {
    ASSERT_TRUE(display_->error().empty()) << display_->error();
    ASSERT_FALSE(FindProgram("xdotool").empty()) << "xdotool is not installed";
    std::string error;
    keys_ = X11HotKeys::Open(display_->name().c_str(), &error);
    ASSERT_TRUE(keys_) << error;
    ASSERT_TRUE(keys_->seesEveryPress());
  }

  // Runs xdotool on the private display and waits for it to finish. xdotool's own
  // round trip to the server returns after the server has sent the raw events, but they
  // may still be on their way; waitForPresses reads them.
  static void Xdotool(const std::string& arguments) {
    auto [output, code] = RunCommand("DISPLAY=" + display_->name() + " xdotool " + arguments);
    ASSERT_EQ(code, 0) << output;
  }

  // Which of F1, F2, F3 were pressed since the last ask: waits twice for presses, at
  // most 100 ms each, so that events still on their way come in.
  std::set<HotKey> pressed() {
    std::set<HotKey> keys;
    for (int round = 0; round < 2; ++round) {
      WaitAtMost(*keys_, 100ms);
      for (HotKey key : {F1, F2, F3}) {
        if (keys_->wasPressed(key)) keys.insert(key);
      }
    }
    return keys;
  }

  // waitForPresses with a deadline: a helper thread requests the stop when it passes.
  static void WaitAtMost(HotKeySource& keys, std::chrono::milliseconds limit) {
    std::stop_source deadline;
    std::jthread timer([&](std::stop_token waitEnded) {
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      if (!never.wait_for(lock, waitEnded, limit, [] { return false; })) deadline.request_stop();
    });
    keys.waitForPresses(deadline.get_token());
  }

  static VirtualDisplay* display_;
  std::unique_ptr<X11HotKeys> keys_;
};

VirtualDisplay* X11KeysTest::display_ = nullptr;

TEST_F(X11KeysTest, EveryQuickPressCountsOnce) {
  const std::pair<HotKey, const char*> keys[] = {{F1, "F1"}, {F2, "F2"}, {F3, "F3"}};
  for (const auto& [key, name] : keys) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pressed(), std::set<HotKey>{});
    // Press and release with no delay: far shorter than any sampling period.
    for (int press = 0; press < 10; ++press) {
      Xdotool(std::string("key --delay 0 ") + name);
      EXPECT_EQ(pressed(), std::set<HotKey>{key}) << "press " << press;
    }
  }
}

TEST_F(X11KeysTest, AHeldKeyCountsOncePerPress) {
  Xdotool("keydown F2");
  EXPECT_EQ(pressed(), std::set<HotKey>{F2});
  // The server may repeat a held key; none of it is a new press.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(pressed(), std::set<HotKey>{});
  Xdotool("keyup F2");
  EXPECT_EQ(pressed(), std::set<HotKey>{});
  Xdotool("keydown F2 keyup F2");
  EXPECT_EQ(pressed(), std::set<HotKey>{F2});
}

TEST_F(X11KeysTest, KeysInOneBurstEachCountAndOtherKeysDoNot) {
  Xdotool("key --delay 0 F1+F3");
  EXPECT_EQ(pressed(), (std::set<HotKey>{F1, F3}));
  Xdotool("key --delay 0 F3 F2 F1");
  EXPECT_EQ(pressed(), (std::set<HotKey>{F1, F2, F3}));
  Xdotool("key --delay 0 F4 a shift+F5");
  EXPECT_EQ(pressed(), std::set<HotKey>{});
}

TEST_F(X11KeysTest, AStopRequestWakesTheWaitAtOnce) {
  std::stop_source stop;
  const auto start = std::chrono::steady_clock::now();
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  keys_->waitForPresses(stop.get_token());  // nothing is pressed: only the stop wakes it
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 90ms);
  EXPECT_LT(waited, 1s);
  keys_->waitForPresses(stop.get_token());  // already stopped: returns at once
}

TEST(X11Keys, ADisplayThatCannotBeOpenedGivesItsReason) {
  std::string error;
  EXPECT_FALSE(X11HotKeys::Open(":9876", &error));
  EXPECT_NE(error.find(":9876"), std::string::npos) << error;
}

TEST(X11Keys, WithoutADisplayTheThreadWritesOneLineAndEnds) {
  class NoWindow : public WindowPort {
   public:
    void appendRow(const ListRow&) override {}
    Text editBoxText(int) const override { return {}; }
    void setClipboardText(const Text&) override { ADD_FAILURE() << "nothing can be copied"; }
  } window;
  const char* saved = std::getenv("DISPLAY");
  std::string savedDisplay = saved ? saved : "";
  unsetenv("DISPLAY");
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  auto start = std::chrono::steady_clock::now();
  HotkeyThread(window, std::stop_token());  // returns instead of waiting forever
  auto elapsed = std::chrono::steady_clock::now() - start;
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  if (saved) setenv("DISPLAY", savedDisplay.c_str(), 1);
  EXPECT_LT(elapsed, 1s);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find("no X display"), std::string::npos) << errors;
}

}  // namespace
}  // namespace vantrel
