#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

constexpr int F1 = 0x70, F2 = 0x71, F3 = 0x72, F4 = 0x73;

// The key state of a private X server, with keys pressed by xdotool (through XTEST, as
// a keyboard would).
class X11KeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new VirtualDisplay; }
  static void TearDownTestSuite() { delete display_; }

  void SetUp() override {
    if (!display_->error().empty()) GTEST_SKIP() << display_->error();
    if (FindProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    std::string error;
    keys_ = X11KeyState::Open(display_->name().c_str(), &error);
    ASSERT_TRUE(keys_) << error;
    ASSERT_TRUE(keys_->seesEveryPress());
  }

  // Runs xdotool on the private display and waits for it to finish.
  static void Xdotool(const std::string& arguments) {
    auto [output, code] = RunCommand("DISPLAY=" + display_->name() + " xdotool " + arguments);
    ASSERT_EQ(code, 0) << output;
  }

  // Queries the key once per 10 ms, `times` times; how many queries said "down".
  int countDown(int virtualKey, int times) {
    int down = 0;
    for (int i = 0; i < times; ++i) {
      down += keys_->GetAsyncKeyState(virtualKey);
      std::this_thread::sleep_for(10ms);
    }
    return down;
  }

  static VirtualDisplay* display_;
  std::unique_ptr<X11KeyState> keys_;
};

VirtualDisplay* X11KeysTest::display_ = nullptr;

TEST_F(X11KeysTest, AQuickPressBetweenTwoQueriesCountsOnce) {
  for (int key : {F1, F2, F3}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(keys_->GetAsyncKeyState(key));
    const char* name = key == F1 ? "F1" : key == F2 ? "F2" : "F3";
    // Press and release with no delay: far shorter than one poll.
    for (int press = 0; press < 10; ++press) {
      Xdotool(std::string("key --delay 0 ") + name);
      EXPECT_TRUE(keys_->GetAsyncKeyState(key)) << "press " << press << " was missed";
      EXPECT_FALSE(keys_->GetAsyncKeyState(key)) << "press " << press << " counted twice";
    }
  }
}

TEST_F(X11KeysTest, AHeldKeyIsDownAtEveryQueryUntilReleased) {
  Xdotool("keydown F2");
  EXPECT_EQ(countDown(F2, 20), 20);
  EXPECT_FALSE(keys_->GetAsyncKeyState(F1));
  Xdotool("keyup F2");
  // The press was counted while the key was held: after the release it is not down.
  EXPECT_EQ(countDown(F2, 5), 0);
}

TEST_F(X11KeysTest, KeysTogetherAreEachDownAndOtherKeysDoNotCount) {
  Xdotool("key --delay 0 F1+F3");
  EXPECT_TRUE(keys_->GetAsyncKeyState(F1));
  EXPECT_FALSE(keys_->GetAsyncKeyState(F2));
  EXPECT_TRUE(keys_->GetAsyncKeyState(F3));
  Xdotool("key --delay 0 F4 a");
  EXPECT_FALSE(keys_->GetAsyncKeyState(F1));
  EXPECT_FALSE(keys_->GetAsyncKeyState(F2));
  EXPECT_FALSE(keys_->GetAsyncKeyState(F3));
  EXPECT_TRUE(keys_->GetAsyncKeyState(F4));
}

TEST(X11Keys, ADisplayThatCannotBeOpenedGivesItsReason) {
  std::string error;
  EXPECT_FALSE(X11KeyState::Open(":9876", &error));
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
  HotkeyThread(window);  // returns instead of polling forever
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
