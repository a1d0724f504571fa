#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/desktop/hotkey_thread.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

constexpr int F1 = 0x70, F2 = 0x71, F3 = 0x72, F4 = 0x73, KeyA = 0x41;

// Keys reported down at the current poll; records which keys were asked, in order.
class ScriptedKeys : public KeyStateSource {
 public:
  std::set<int> down;
  std::vector<int> asked;
  bool GetAsyncKeyState(int virtualKey) override {
    asked.push_back(virtualKey);
    return down.count(virtualKey) > 0;
  }
};

// Three edit boxes and a clipboard that remembers every text put on it.
class RecordingWindow : public WindowPort {
 public:
  std::array<Text, 3> boxes;
  std::vector<Text> copies;
  void appendRow(const ListRow&) override {}
  Text editBoxText(int box) const override {
    return box >= 1 && box <= 3 ? boxes[box - 1] : Text();
  }
  void setClipboardText(const Text& text) override { copies.push_back(text); }
};

struct CopyCase {
  const char* name;
  std::vector<std::set<int>> polls;  // keys down at each poll
  std::vector<int> copiedBoxes;      // whose texts reach the clipboard, in order
};

class HotkeyCopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(HotkeyCopyTest, CopiesTheBoxesOfTheKeysDownInTableOrder) {
  const CopyCase& c = GetParam();
  ScriptedKeys keys;
  RecordingWindow window;
  window.boxes = {"崇高石 Chaos"_t, "神圣石"_t, "卖家备注：价格可议"_t};
  for (const auto& poll : c.polls) {
    keys.down = poll;
    PollHotkeys(keys, window);
  }
  std::vector<Text> expected;
  for (int box : c.copiedBoxes) expected.push_back(window.boxes[box - 1]);
  EXPECT_EQ(window.copies, expected);
  // Every poll asks F1, F2, F3 in that order.
  std::vector<int> asked;
  for (size_t i = 0; i < c.polls.size(); ++i) asked.insert(asked.end(), {F1, F2, F3});
  EXPECT_EQ(keys.asked, asked);
}

INSTANTIATE_TEST_SUITE_P(
    Polls, HotkeyCopyTest,
    ::testing::Values(CopyCase{"NoKey", {{}, {}}, {}},
                      CopyCase{"EachKeyItsBox", {{F1}, {F2}, {F3}}, {1, 2, 3}},
                      CopyCase{"HeldKeyCopiesAtEveryPoll", {{F2}, {F2}, {F2}, {}, {}}, {2, 2, 2}},
                      CopyCase{"PressAfterRelease", {{F1}, {}, {F1}}, {1, 1}},
                      CopyCase{"F1WithF3EndsWithBox3", {{F3, F1}}, {1, 3}},
                      CopyCase{"AllThreeInTableOrder", {{F3, F2, F1}}, {1, 2, 3}},
                      CopyCase{"OtherKeysCopyNothing", {{F4, KeyA}, {F4}}, {}},
                      CopyCase{"OtherKeysBesideF2", {{F4, F2, KeyA}}, {2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HotkeyCopy, CopiesTheTextOfThatMomentWhole) {
  ScriptedKeys keys;
  RecordingWindow window;
  keys.down = {F3};
  PollHotkeys(keys, window);  // empty box: empty text on the clipboard
  window.boxes[2] = "typed"_t;
  PollHotkeys(keys, window);
  Text longText;
  for (int i = 0; i < 5000; ++i) longText += "价格€ \"a\"\t"_t;
  window.boxes[2] = longText;
  PollHotkeys(keys, window);
  EXPECT_EQ(window.copies, (std::vector<Text>{Text(), "typed"_t, longText}));
}

// A key held throughout: the thread copies at every poll, about every 10 ms, and stops
// when asked.
TEST(HotkeyCopy, ThreadPollsAboutEveryTenMilliseconds) {
  class HeldF1 : public KeyStateSource {
   public:
    std::atomic<int> polls{0};
    bool GetAsyncKeyState(int virtualKey) override {
      if (virtualKey == F1) ++polls;
      return virtualKey == F1;
    }
  } keys;
  class CountingWindow : public WindowPort {
   public:
    std::atomic<int> copies{0};
    void appendRow(const ListRow&) override {}
    Text editBoxText(int) const override { return "x"_t; }
    void setClipboardText(const Text&) override { ++copies; }
  } window;
  std::jthread thread([&](std::stop_token stop) { HotkeyThread(window, keys, stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  thread.request_stop();
  thread.join();
  EXPECT_EQ(window.copies.load(), keys.polls.load());
  EXPECT_GE(window.copies.load(), 15);  // 50 at 10 ms; slack for a loaded machine
  EXPECT_LE(window.copies.load(), 51);
}

}  // namespace
}  // namespace vantrel
