#pragma once

// The real program in a desktop session of a test's own: a private X server, the trade
// simulator, private folders (home, configuration, data, runtime) and, when the test
// wants one, a private session bus. Starts the program and reads what a person would see
// of it: its window, which window has the keyboard focus and which is on top.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/session_bus.h"
#include "support/trade_simulator.h"

namespace vantrel {

class DesktopSession : public ::testing::Test {
 protected:
  // The built-in watches' limits, in the order of the watch file.
  static constexpr int kLimits[] = {140, 300, 21, 300, 100, 300, 95};

  void SetUp() override {
    for (const char* tool : {"xdotool", "xclip", "xwininfo"}) {
      if (testing::FindProgram(tool).empty()) GTEST_FAIL() << tool << " is not installed";
    }
    if (display_.name().empty()) GTEST_FAIL() << display_.error();
    ASSERT_FALSE(simulator_.host().empty()) << "the trade simulator did not start";
    // The server says it is ready before it may take clients on a loaded machine.
    ASSERT_TRUE(testing::WaitUntil([&] { return !X("xdotool getdisplaygeometry").empty(); },
                                   std::chrono::seconds(10)));
    // Every watch at its limit: no hit unless a test gives one.
    for (int watch = 1; watch <= 7; ++watch) Scenario(watch, Listing(kLimits[watch - 1]));
  }

  // A command with this session's display; its standard output.
  std::string X(const std::string& command) {
    return testing::RunCommand("DISPLAY=" + display_.name() + " " + command + " 2>/dev/null").first;
  }

  std::string Folder(const std::string& name) const { return folder_.path() + "/" + name; }
  std::string SettingsFile() const { return Folder("config") + "/vantrel/settings.ini"; }

  // The program's environment: this session's display, simulator and folders; a session
  // bus only when `bus` is given, else an address where none listens.
  std::map<std::string, std::string> Environment(const testing::PrivateSessionBus* bus) const {
    return {{"DISPLAY", display_.name()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"VANTREL_TRADE_HOST", simulator_.host()},
            {"VANTREL_CA_FILE", simulator_.caFile()},
            {"HOME", folder_.path()},
            {"XDG_RUNTIME_DIR", folder_.path()},
            {"XDG_CONFIG_HOME", Folder("config")},
            {"XDG_DATA_HOME", Folder("data")},
            {"DBUS_SESSION_BUS_ADDRESS",
             bus != nullptr ? bus->address() : "unix:path=" + Folder("no-bus")}};
  }

  testing::ChildProcess Run(std::vector<std::string> arguments,
                            std::map<std::string, std::string> environment,
                            const std::string& stdoutFile = "",
                            const std::string& stderrFile = "") {
    arguments.insert(arguments.begin(), VANTREL_PROGRAM_PATH);
    return testing::ChildProcess(arguments, {.environment = std::move(environment),
                                             .stdoutFile = stdoutFile,
                                             .stderrFile = stderrFile});
  }

  // Starts the program and waits for its window; the window's id, empty when none came.
  std::string StartProgram(const testing::PrivateSessionBus* bus = nullptr) {
    program_ = Run({}, Environment(bus), "", Folder("vantrel.err"));
    const bool shown =
        testing::WaitUntil([&] { return !VisibleWindows().empty(); }, std::chrono::seconds(20));
    EXPECT_TRUE(shown) << "the program: " << program_.describe()
                       << "its standard error: " << Stderr();
    return shown ? VisibleWindows().front() : std::string();
  }

  std::string Stderr() const { return testing::ReadFile(Folder("vantrel.err")); }

  // The program's visible top-level windows (decimal ids).
  std::vector<std::string> VisibleWindows() {
    std::vector<std::string> ids;
    std::istringstream lines(X("xdotool search --onlyvisible --name '^Vantrel$'"));
    for (std::string id; std::getline(lines, id);) {
      if (!id.empty()) ids.push_back(id);
    }
    return ids;
  }

  std::string FocusedWindow() {
    std::string id = X("xdotool getwindowfocus");
    return id.substr(0, id.find('\n'));
  }

  // Whether `upper` is stacked above `lower` among the screen's top-level windows.
  bool Above(const std::string& upper, const std::string& lower) {
    // xwininfo lists the root's children from the top down, by id in hexadecimal.
    std::istringstream lines(X("xwininfo -root -children"));
    std::vector<unsigned long> order;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t at = line.find("0x");
      if (at != std::string::npos && line.find('"') != std::string::npos) {
        order.push_back(std::stoul(line.substr(at), nullptr, 16));
      }
    }
    const auto upperAt = std::find(order.begin(), order.end(), std::stoul(upper));
    const auto lowerAt = std::find(order.begin(), order.end(), std::stoul(lower));
    return upperAt != order.end() && lowerAt != order.end() && upperAt < lowerAt;
  }

  // Whether `window` has the keyboard focus and is above `other`.
  bool InFront(const std::string& window, const std::string& other) {
    return FocusedWindow() == window && Above(window, other);
  }

  // Starts another program's small window, which takes the focus on top of the others;
  // its id.
  std::string CoverWithAnotherWindow() {
    const std::string output = Folder("key_sink.out");
    keySink_ = testing::ChildProcess(
        {KEY_SINK_PATH}, {.environment = {{"DISPLAY", display_.name()}}, .stdoutFile = output});
    EXPECT_TRUE(testing::WaitUntil(
        [&] { return testing::ReadFile(output).find('\n') != std::string::npos; },
        std::chrono::seconds(10)));
    const std::string line = testing::ReadFile(output);
    const std::string id = line.substr(7, line.find('\n') - 7);  // "window <id>"
    EXPECT_TRUE(testing::WaitUntil([&] { return FocusedWindow() == id; }));
    return id;
  }

  // Presses the key and waits until the clipboard holds `expected`; what it holds then.
  std::string PressAndPaste(const char* key, const std::string& expected) {
    X(std::string("xdotool key ") + key);
    std::string pasted;
    testing::WaitUntil([&] {
      pasted = X("xclip -o -selection clipboard");
      return pasted == expected;
    });
    return pasted;
  }

  static nlohmann::json Listing(nlohmann::json price, const char* name = "崇高石",
                                const char* note = "~价格 135 金币") {
    return {{"price", std::move(price)}, {"typeLine", name}, {"value", "5/20"}, {"note", note}};
  }

  // The watch's search finds three listings like `listing`: the last one's price counts.
  void Scenario(int watch, const nlohmann::json& listing, bool alternate = false) {
    const nlohmann::json listings = nlohmann::json::array({listing, listing, listing});
    simulator_.Post("/control/scenario",
                    {{"watch", watch}, {"listings", listings}, {"alternate", alternate}});
  }

  // The fetches of `watch` the simulator has answered so far.
  int Fetches(int watch) {
    int n = 0;
    for (const nlohmann::json& entry : simulator_.Log()) {
      n += entry["endpoint"] == "fetch" && entry["watch"] == watch && entry["status"] == 200;
    }
    return n;
  }

  // Waits until the simulator has answered `count` more fetches of `watch` than now.
  bool WaitForFetches(int watch, int count) {
    const int target = Fetches(watch) + count;
    return testing::WaitUntil([&] { return Fetches(watch) >= target; }, std::chrono::seconds(20));
  }

  testing::VirtualDisplay display_;
  testing::TradeSimulator simulator_;
  testing::TempFolder folder_;
  testing::ChildProcess program_;
  testing::ChildProcess keySink_;
};

}  // namespace vantrel
