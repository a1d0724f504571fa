#pragma once

// Reading the running program as a screen reader does: a private session bus with the
// accessibility bus beside it (what a desktop session starts), and screen_reader.py,
// which finds the program's widgets on it by role and name, acts on them and says what
// its windows show. The program must run with DBUS_SESSION_BUS_ADDRESS set to the bus's
// address and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace vantrel::testing {

// A session bus on a socket of its own and the accessibility bus launcher on it; both end
// with the object.
class AccessibilityBus {
 public:
  static constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

  explicit AccessibilityBus(const std::string& display) {
    if (FindProgram("dbus-daemon").empty() || FindProgram("dbus-send").empty()) {
      error_ = "dbus-daemon or dbus-send is not installed (packages dbus-daemon, dbus-bin)";
      return;
    }
    if (!std::filesystem::exists(kLauncher)) {
      error_ = std::string(kLauncher) + " is not installed (package at-spi2-core)";
      return;
    }
    const std::string socket = folder_.path() + "/bus";
    std::filesystem::create_directories(folder_.path() + "/run");
    std::filesystem::permissions(folder_.path() + "/run", std::filesystem::perms::owner_all);
    daemon_ = ChildProcess({FindProgram("dbus-daemon"), "--session", "--nofork", "--nopidfile",
                            "--address=unix:path=" + socket},
                           {.stderrFile = folder_.path() + "/dbus.log"});
    if (!WaitUntil([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10))) {
      error_ = "dbus-daemon did not start: " + ReadFile(folder_.path() + "/dbus.log");
      return;
    }
    address_ = "unix:path=" + socket;
    launcher_ = ChildProcess({kLauncher, "--launch-immediately"},
                             {.environment = {{"DBUS_SESSION_BUS_ADDRESS", address_},
                                              {"DISPLAY", display},
                                              {"XDG_RUNTIME_DIR", folder_.path() + "/run"}},
                              .stderrFile = folder_.path() + "/launcher.log"});
    const std::string ask = "DBUS_SESSION_BUS_ADDRESS=" + address_ +
                            " dbus-send --session --print-reply --dest=org.a11y.Bus "
                            "/org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1";
    if (!WaitUntil([&] { return RunCommand(ask).second == 0; }, std::chrono::seconds(10))) {
      error_ = "the accessibility bus did not start: " + ReadFile(folder_.path() + "/launcher.log");
      address_.clear();
    }
  }

  // The session bus's address; empty when the buses did not start.
  const std::string& address() const { return address_; }
  const std::string& error() const { return error_; }

 private:
  TempFolder folder_;
  ChildProcess daemon_;
  ChildProcess launcher_;
  std::string address_;
  std::string error_;
};

// What the program's windows show, as screen_reader.py read it.
class Shown {
 public:
  explicit Shown(nlohmann::json windows) : windows_(std::move(windows)) {}

  bool HasWindow(const std::string& name) const { return Window(name) != nullptr; }

  // The widgets of the window, each with "role", "name", "description", "enabled",
  // "checked" and, where there is one, "text" and "value"; empty for no such window.
  std::vector<nlohmann::json> Widgets(const std::string& window) const {
    const nlohmann::json* found = Window(window);
    if (found == nullptr) return {};
    return (*found)["widgets"].get<std::vector<nlohmann::json>>();
  }

  // The name of the first widget of the window whose name starts with `prefix`.
  std::string NameStartingWith(const std::string& window, const std::string& prefix) const {
    for (const nlohmann::json& widget : Widgets(window)) {
      const std::string name = widget["name"];
      if (name.rfind(prefix, 0) == 0) return name;
    }
    return {};
  }

  // The cells of a table of the window, row by row.
  std::vector<std::vector<std::string>> Table(const std::string& window,
                                              const std::string& table) const {
    const nlohmann::json* found = Window(window);
    if (found == nullptr || !(*found)["tables"].contains(table)) return {};
    return (*found)["tables"][table].get<std::vector<std::vector<std::string>>>();
  }

  std::string Dump() const { return windows_.dump(); }

 private:
  const nlohmann::json* Window(const std::string& name) const {
    for (const nlohmann::json& window : windows_) {
      if (window["name"] == name) return &window;
    }
    return nullptr;
  }

  nlohmann::json windows_;
};

// Runs screen_reader.py against the program on the bus at `address`.
class ScreenReader {
 public:
  ScreenReader(std::string address, std::string folder)
      : address_(std::move(address)), folder_(std::move(folder)) {}

  // Runs the steps (see screen_reader.py); empty when they all ran, else why not.
  std::string Do(const nlohmann::json& steps) {
    const nlohmann::json answer = Run(steps);
    return answer.value("ok", false) ? std::string() : answer.value("error", answer.dump());
  }

  // What the windows show now; nullopt while the program is not on the bus.
  std::optional<Shown> Read() {
    const nlohmann::json answer = Run(nlohmann::json::array({nlohmann::json::array({"read"})}));
    if (!answer.value("ok", false) || answer["reads"].empty()) return std::nullopt;
    return Shown(answer["reads"][0]);
  }

  // Reads until `shows` holds for what is shown; false after `limit`, with the last
  // reading in `last`.
  template <typename Predicate>
  bool WaitFor(Predicate shows, std::chrono::milliseconds limit, std::string* last = nullptr) {
    return WaitUntil(
        [&] {
          const std::optional<Shown> shown = Read();
          if (last != nullptr) *last = shown ? shown->Dump() : "(not on the bus)";
          return shown && shows(*shown);
        },
        limit);
  }

 private:
  nlohmann::json Run(const nlohmann::json& steps) {
    const std::string file = folder_ + "/steps.json";
    std::ofstream(file, std::ios::trunc) << steps.dump();
    const auto [out, status] =
        RunCommand("DBUS_SESSION_BUS_ADDRESS='" + address_ + "' /usr/bin/python3 " +
                   SCREEN_READER_PATH + " " + file + " 2>&1");
    nlohmann::json answer = nlohmann::json::parse(out, nullptr, false);
    if (answer.is_discarded()) return {{"ok", false}, {"error", out}};
    return answer;
  }

  std::string address_;
  std::string folder_;
};

}  // namespace vantrel::testing
