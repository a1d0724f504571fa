// F1, F2 and F3 end to end: the main window with the hot-key thread runs under a private
// X server, a row is clicked, another program has the focus, xdotool presses the keys
// and xclip reads the clipboard.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "support/child_process.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using namespace testing;

const std::string kCategory = "通货";
const std::string kItem = "崇高石 Exalted Orb";

// A note far longer than an edit box shows (and within what a list cell holds),
// Chinese and punctuation included.
std::string LongNote() {
  std::string note;
  for (int i = 0; i < 20; ++i) note += "卖家备注：价格可议，\"quoted\" & 'single' € ";
  return note + "结束";
}

class HotkeysEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.error().empty()) GTEST_FAIL() << display_.error();
    for (const char* tool : {"xdotool", "xclip"}) {
      if (FindProgram(tool).empty()) GTEST_FAIL() << tool << " is not installed";
    }
    ChildProcess::Options options;
    options.environment = {{"DISPLAY", display_.name()}, {"QT_QPA_PLATFORM", "xcb"}};
    options.unset = {"WAYLAND_DISPLAY"};
    options.stdoutFile = folder_.path() + "/window.log";
    options.stderrFile = folder_.path() + "/window.err";
    window_ = ChildProcess({std::string(E2E_BIN_DIR) + "/hotkey_window", kCategory, kItem, note_},
                           options);
    windowId_ = waitForWindowId(options.stdoutFile);
    ASSERT_FALSE(windowId_.empty()) << ReadFile(options.stderrFile);

    // A left click on the first row fills the three edit boxes.
    Xdotool("mousemove --window " + windowId_ + " 100 45 click 1");

    options.stdoutFile = folder_.path() + "/sink.log";
    options.stderrFile = folder_.path() + "/sink.err";
    sink_ = ChildProcess({std::string(E2E_BIN_DIR) + "/key_sink"}, options);
    sinkId_ = waitForWindowId(options.stdoutFile);
    ASSERT_FALSE(sinkId_.empty()) << ReadFile(options.stderrFile);
    ASSERT_EQ(focusedWindow(), sinkId_);
  }

  std::string waitForWindowId(const std::string& log) {
    std::string id;
    WaitUntil(
        [&] {
          std::string text = ReadFile(log);
          size_t at = text.find("window ");
          size_t end = text.find('\n', at);
          if (at == std::string::npos || end == std::string::npos) return false;
          id = text.substr(at + 7, end - at - 7);
          return true;
        },
        10s);
    return id;
  }

  std::string run(const std::string& command) {
    return RunCommand("DISPLAY=" + display_.name() + " " + command).first;
  }
  void Xdotool(const std::string& arguments) {
    auto [output, code] = RunCommand("DISPLAY=" + display_.name() + " xdotool " + arguments);
    ASSERT_EQ(code, 0) << arguments << ": " << output;
  }
  std::string clipboard() { return run("xclip -o -selection clipboard 2>/dev/null"); }
  std::string focusedWindow() {
    std::string id = run("xdotool getwindowfocus");
    return id.substr(0, id.find('\n'));
  }

  // Waits until the clipboard holds `expected`; what it holds then.
  std::string waitForClipboard(const std::string& expected) {
    std::string now;
    WaitUntil([&] { return (now = clipboard()) == expected; }, 3s);
    return now;
  }

  static int countLines(const std::string& file, const std::string& line) {
    std::string text = ReadFile(file);
    int count = 0;
    for (size_t at = 0; (at = text.find(line, at)) != std::string::npos; at += line.size()) {
      count += at == 0 || text[at - 1] == '\n';
    }
    return count;
  }
  int copies() { return countLines(folder_.path() + "/window.log", "copy "); }
  int keysReceived(const std::string& key) {
    return countLines(folder_.path() + "/sink.log", "key " + key + "\n");
  }

  // Waits for the copies to settle: no new one within 100 ms.
  int settledCopies() {
    int before = -1;
    while (before != copies()) {
      before = copies();
      std::this_thread::sleep_for(100ms);
    }
    return before;
  }

  VirtualDisplay display_;
  TempFolder folder_;
  std::string note_ = LongNote();
  ChildProcess window_;
  ChildProcess sink_;
  std::string windowId_;
  std::string sinkId_;
};

TEST_F(HotkeysEndToEnd, EachKeyCopiesItsBoxWhileTheFocusedProgramStillGetsTheKey) {
  const std::pair<const char*, std::string> presses[] = {
      {"F1", kCategory}, {"F2", kItem}, {"F3", note_}, {"F1", kCategory}};
  for (const auto& [key, text] : presses) {
    SCOPED_TRACE(key);
    Xdotool(std::string("key ") + key);
    EXPECT_EQ(waitForClipboard(text), text);
  }
  EXPECT_TRUE(WaitUntil([&] { return keysReceived("F1") == 2; })) << keysReceived("F1");
  EXPECT_EQ(keysReceived("F2"), 1);
  EXPECT_EQ(keysReceived("F3"), 1);
  EXPECT_EQ(focusedWindow(), sinkId_);
  EXPECT_TRUE(window_.running());
}

TEST_F(HotkeysEndToEnd, QuickPressesAreNeitherMissedNorCountedTwice) {
  for (int press = 0; press < 20; ++press) {
    SCOPED_TRACE(press);
    bool first = press % 2 == 0;
    int before = settledCopies();
    Xdotool(std::string("key --delay 0 ") + (first ? "F1" : "F2"));
    EXPECT_EQ(waitForClipboard(first ? kCategory : kItem), first ? kCategory : kItem);
    EXPECT_EQ(settledCopies(), before + 1);
  }
}

TEST_F(HotkeysEndToEnd, AHeldKeyCopiesOncePerPress) {
  int before = settledCopies();
  Xdotool("keydown F3");
  EXPECT_EQ(waitForClipboard(note_), note_);
  std::this_thread::sleep_for(500ms);
  Xdotool("keyup F3");
  EXPECT_EQ(settledCopies(), before + 1);
  Xdotool("keydown F3 keyup F3");
  EXPECT_TRUE(WaitUntil([&] { return copies() == before + 2; }, 3s)) << copies() - before;
  EXPECT_EQ(settledCopies(), before + 2);
}

// Keys that arrive together copy in table order, keys that arrive apart in the order
// pressed: either way a burst ending with F3 leaves 编辑框3. The same key pressed again
// before the copy of its first press is one copy or several, never more than presses.
TEST_F(HotkeysEndToEnd, KeysInOneBurstEachCopy) {
  struct Burst {
    const char* keys;
    int fewestCopies;
    int mostCopies;
    std::string last;
  };
  const Burst bursts[] = {
      {"F1+F3", 2, 2, note_}, {"F1 F2 F3", 3, 3, note_}, {"F2 F2 F2", 1, 3, kItem}};
  for (const Burst& burst : bursts) {
    SCOPED_TRACE(burst.keys);
    int before = settledCopies();
    Xdotool(std::string("key --delay 0 ") + burst.keys);
    EXPECT_EQ(waitForClipboard(burst.last), burst.last);
    EXPECT_TRUE(WaitUntil([&] { return copies() >= before + burst.fewestCopies; }, 3s));
    EXPECT_LE(settledCopies(), before + burst.mostCopies);
  }
  EXPECT_EQ(focusedWindow(), sinkId_);
}

TEST_F(HotkeysEndToEnd, TypedTextAndAnEmptyBoxAreWhatTheKeysCopy) {
  // Type into 编辑框2 (client rectangle 8, 507, 112 × 40) and empty 编辑框1 (8, 467).
  Xdotool("windowfocus --sync " + windowId_);
  Xdotool("mousemove --window " + windowId_ + " 60 527 click 1");
  Xdotool("key ctrl+a");
  Xdotool("type --delay 5 'typed text 42'");
  Xdotool("mousemove --window " + windowId_ + " 60 485 click 1");
  Xdotool("key ctrl+a BackSpace");
  Xdotool("windowfocus --sync " + sinkId_);

  Xdotool("key F2");
  EXPECT_EQ(waitForClipboard("typed text 42"), "typed text 42");
  Xdotool("key F1");
  EXPECT_EQ(waitForClipboard(""), "");
}

}  // namespace
}  // namespace vantrel
