#pragma once

// A private D-Bus session bus for tests of desktop services: a dbus-daemon of its own,
// listening in a temporary folder, that starts no service by itself (no service folders
// are configured), so a test decides which services exist. Clients reach it through
// DBUS_SESSION_BUS_ADDRESS=address(). Started by the constructor, stopped by the
// destructor.

#include <fstream>
#include <string>

#include "support/child_process.h"

namespace vantrel::testing {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    const std::string daemon = FindProgram("dbus-daemon");
    if (daemon.empty()) {
      error_ = "dbus-daemon is not installed (package dbus-daemon)";
      return;
    }
    const std::string config = folder_.path() + "/session.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC "
                             "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir="
                          << folder_.path()
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    const std::string addressFile = folder_.path() + "/address";
    ChildProcess::Options options;
    options.stdoutFile = addressFile;
    options.stderrFile = folder_.path() + "/dbus-daemon.log";
    daemon_ = ChildProcess(
        {daemon, "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"},
        options);
    const bool ready = WaitUntil(
        [&] { return ReadFile(addressFile).find('\n') != std::string::npos || !daemon_.running(); },
        std::chrono::seconds(10));
    const std::string printed = ReadFile(addressFile);
    if (!ready || printed.find('\n') == std::string::npos) {
      error_ = "dbus-daemon did not start: " + ReadFile(options.stderrFile);
      return;
    }
    address_ = printed.substr(0, printed.find('\n'));
  }

  // For DBUS_SESSION_BUS_ADDRESS; empty when the bus did not start.
  const std::string& address() const { return address_; }
  // Why it did not start.
  const std::string& error() const { return error_; }

 private:
  TempFolder folder_;
  ChildProcess daemon_;
  std::string address_;
  std::string error_;
};

}  // namespace vantrel::testing
