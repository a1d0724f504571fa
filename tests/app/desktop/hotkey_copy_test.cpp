#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop/hotkey_thread.h"
#include "app/desktop/key_thread.h"
#include "support/child_process.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

using enum HotKey;

// Keys reported pressed since the previous ask; records which keys were asked, in order.
class ScriptedKeys : public HotKeySource {
 public:
  std::set<HotKey> pressed;
  std::vector<HotKey> asked;
  bool wasPressed(HotKey key) override {
    asked.push_back(key);
    return pressed.count(key) > 0;
  }
  void waitForPresses(std::stop_token) override {}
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
  std::vector<std::set<HotKey>> polls;  // keys pressed since the previous poll
  std::vector<int> copiedBoxes;         // whose texts reach the clipboard, in order
};

class HotkeyCopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(HotkeyCopyTest, CopiesTheBoxesOfThePressedKeysInTableOrder) {
  const CopyCase& c = GetParam();
  ScriptedKeys keys;
  RecordingWindow window;
  window.boxes = {"崇高石 Chaos"_t, "神圣石"_t, "卖家备注：价格可议"_t};
  for (const auto& poll : c.polls) {
    keys.pressed = poll;
    PollHotkeys(keys, window);
  }
  std::vector<Text> expected;
  for (int box : c.copiedBoxes) expected.push_back(window.boxes[box - 1]);
  EXPECT_EQ(window.copies, expected);
  // Every poll asks F1, F2, F3 in that order.
  std::vector<HotKey> asked;
  for (size_t i = 0; i < c.polls.size(); ++i) asked.insert(asked.end(), {F1, F2, F3});
  EXPECT_EQ(keys.asked, asked);
}

INSTANTIATE_TEST_SUITE_P(
    Polls, HotkeyCopyTest,
    ::testing::Values(CopyCase{"NoKey", {{}, {}}, {}},
                      CopyCase{"EachKeyItsBox", {{F1}, {F2}, {F3}}, {1, 2, 3}},
                      CopyCase{"PressAgainAfterAQuietPoll", {{F2}, {}, {F2}}, {2, 2}},
                      CopyCase{"F1WithF3EndsWithBox3", {{F3, F1}}, {1, 3}},
                      CopyCase{"AllThreeInTableOrder", {{F3, F2, F1}}, {1, 2, 3}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(HotkeyCopy, CopiesTheTextOfThatMomentWhole) {
  ScriptedKeys keys;
  RecordingWindow window;
  keys.pressed = {F3};
  PollHotkeys(keys, window);  // empty box: empty text on the clipboard
  window.boxes[2] = "typed"_t;
  PollHotkeys(keys, window);
  Text longText;
  for (int i = 0; i < 5000; ++i) longText += "价格€ \"a\"\t"_t;
  window.boxes[2] = longText;
  PollHotkeys(keys, window);
  EXPECT_EQ(window.copies, (std::vector<Text>{Text(), "typed"_t, longText}));
}

// Presses handed over one burst at a time, as a desktop would deliver them; the waiting
// thread blocks until a burst comes or it is told to stop. Counts its waits.
class QueuedKeys : public HotKeySource {
 public:
  void press(std::set<HotKey> keys) {
    {
      std::lock_guard lock(mutex_);
      pending_.insert(keys.begin(), keys.end());
    }
    ready_.notify_all();
  }
  int waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  bool wasPressed(HotKey key) override {
    std::lock_guard lock(mutex_);
    return pending_.erase(key) > 0;
  }
  void waitForPresses(std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    ++waits_;
    ready_.wait(lock, stop, [this] { return !pending_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::set<HotKey> pending_;
  int waits_ = 0;
};

// Hands the key thread a source that the test keeps.
std::unique_ptr<HotKeySource> Borrow(QueuedKeys& keys) {
  struct Borrowed : HotKeySource {
    explicit Borrowed(QueuedKeys& k) : keys(k) {}
    bool wasPressed(HotKey key) override { return keys.wasPressed(key); }
    void waitForPresses(std::stop_token stop) override { keys.waitForPresses(stop); }
    QueuedKeys& keys;
  };
  return std::make_unique<Borrowed>(keys);
}

// Edit boxes with fixed texts and a clipboard that any thread may write.
class SharedWindow : public WindowPort {
 public:
  void appendRow(const ListRow&) override {}
  Text editBoxText(int box) const override { return fromUtf8("box " + std::to_string(box)); }
  void setClipboardText(const Text& text) override {
    std::lock_guard lock(mutex_);
    copies_.push_back(toUtf8(text));
  }
  std::vector<std::string> copies() {
    std::lock_guard lock(mutex_);
    return copies_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> copies_;
};

TEST(KeyThread, CopiesEachPressOnceAndSleepsBetweenThem) {
  QueuedKeys keys;
  SharedWindow window;
  KeyThread thread(window, [&keys] { return Borrow(keys); });
  ASSERT_TRUE(testing::WaitUntil([&] { return keys.waits() == 1; }));
  keys.press({F2});
  ASSERT_TRUE(testing::WaitUntil([&] { return keys.waits() == 2; }));
  keys.press({F3, F1});  // two keys in one burst
  ASSERT_TRUE(testing::WaitUntil([&] { return window.copies().size() == 3; }));
  // With nothing pressed the thread waits instead of polling.
  ASSERT_TRUE(testing::WaitUntil([&] { return keys.waits() == 3; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(keys.waits(), 3);
  EXPECT_EQ(window.copies(), (std::vector<std::string>{"box 2", "box 1", "box 3"}));
}

TEST(KeyThread, StopWakesTheWaitingThreadAndJoinsIt) {
  QueuedKeys keys;
  SharedWindow window;
  KeyThread thread(window, [&keys] { return Borrow(keys); });
  ASSERT_TRUE(testing::WaitUntil([&] { return keys.waits() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  thread.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  keys.press({F1});
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(window.copies().empty()) << "a stopped thread copies nothing";
  thread.stop();  // a second stop, and the destructor's, are harmless
}

TEST(KeyThread, WithoutAKeySourceTheThreadEndsAndStopsCleanly) {
  SharedWindow window;
  KeyThread thread(window, [] { return std::unique_ptr<HotKeySource>(); });
  thread.stop();
  EXPECT_TRUE(window.copies().empty());
}

}  // namespace
}  // namespace vantrel
