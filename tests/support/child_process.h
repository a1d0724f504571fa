#pragma once

// Helpers for tests that need outside programs: a child process owned by one object, an
// X server (Xvfb) and a PulseAudio server with a null sink whose monitor can be recorded.
// Under CTest the X server and the sound server are the suite's own, started once per run
// (tests/support/x_server.sh, sound_server.sh) and named in VANTREL_TEST_X_SERVER and
// VANTREL_TEST_SOUND_SERVER; a test run on its own starts a private one, which its helper
// stops in its destructor.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantrel::testing {

// The full path of a program found on PATH, or empty.
inline std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A child process, ended (SIGTERM, then SIGKILL) and reaped when the object goes.
class ChildProcess {
 public:
  struct Options {
    std::map<std::string, std::string> environment;  // added to (or replacing) ours
    std::vector<std::string> unset;                  // removed from ours
    std::string stdoutFile;                          // empty: /dev/null
    std::string stderrFile;                          // empty: /dev/null
  };

  ChildProcess() = default;
  ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      bool dropped = options.environment.count(name) > 0;
      for (const auto& u : options.unset) dropped = dropped || u == name;
      if (!dropped) env.push_back(entry);
    }
    for (const auto& [name, value] : options.environment) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    auto out = [](const std::string& f) { return f.empty() ? std::string("/dev/null") : f; };
    posix_spawn_file_actions_addopen(&actions, 1, out(options.stdoutFile).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, out(options.stderrFile).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Its own process group, so that stopping it also stops what it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&pid_, argp[0], &actions, &attributes, argp.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChildProcess() { stop(); }
  ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
      stop();
      pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Still running (not yet exited)?
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exitStatus_ = status;
      pid_ = -1;
      return false;
    }
    return true;
  }

  // Waits for the exit; the exit code, or -1 after a signal or a time-out (then killed).
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (running()) {
      stop();
      return -1;
    }
    return exitStatus_ && WIFEXITED(*exitStatus_) ? WEXITSTATUS(*exitStatus_) : -1;
  }

  // For a failure message: how the process ended, or, while it runs, each of its threads
  // with its name, state and the kernel function it waits in, so that a program stuck at
  // some step tells which.
  std::string describe() {
    if (!running()) {
      if (!exitStatus_) return "not started\n";
      if (WIFSIGNALED(*exitStatus_)) {
        return "ended by signal " + std::to_string(WTERMSIG(*exitStatus_)) + "\n";
      }
      return "ended with status " + std::to_string(WEXITSTATUS(*exitStatus_)) + "\n";
    }
    std::string said = "running; its threads:\n";
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
    std::error_code error;
    // A thread may end while the list is read: that ends the list, it throws nothing.
    for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end;
         it.increment(error)) {
      const std::filesystem::directory_entry& task = *it;
      const std::string name = ReadFirstLine(task.path() / "comm");
      const std::string stat = ReadFirstLine(task.path() / "stat");
      const std::size_t nameEnd = stat.rfind(')');
      const std::string state = nameEnd + 2 < stat.size() ? stat.substr(nameEnd + 2, 1) : "?";
      said += "  " + task.path().filename().string() + " " + name + " " + state + " " +
              ReadFirstLine(task.path() / "wchan") + "\n";
    }
    return said;
  }

  void stop(int signal = SIGTERM) {
    if (pid_ <= 0) return;
    ::kill(-pid_, signal);
    for (int i = 0; i < 200 && running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  static std::string ReadFirstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
  }

  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a shell command; its standard output and exit code.
inline std::pair<std::string, int> RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {output, -1};
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  int status = ::pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Waits until `ready` holds, checking every 10 ms; false after `limit`.
template <typename Predicate>
bool WaitUntil(Predicate ready, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The folder that a variable of the suite's shared servers names, or empty.
inline std::string SharedServerFolder(const char* variable) {
  const char* folder = std::getenv(variable);
  return folder != nullptr ? folder : "";
}

// An X server: the suite's own when VANTREL_TEST_X_SERVER names it (its tests hold the
// CTest resource "x-server", so one test at a time uses it), else a private one on a free
// display number that Xvfb chooses itself. It never resets: a server that resets when its
// last client leaves (a quick xdotool query, say) can turn away the client that connects
// while it does.
class VirtualDisplay {
 public:
  // A private server whatever the suite runs, for a test that ends it on purpose.
  struct Private {};

  VirtualDisplay() {
    const std::string shared = SharedServerFolder("VANTREL_TEST_X_SERVER");
    if (shared.empty()) {
      Start();
      return;
    }
    const std::string number = ReadFile(shared + "/display");
    if (number.empty() || number[0] != ':') {
      error_ = "the suite's X server did not start: " + ReadFile(shared + "/xvfb.log");
      return;
    }
    name_ = number.substr(0, number.find('\n'));
  }
  explicit VirtualDisplay(Private) { Start(); }

  const std::string& name() const { return name_; }    // ":N", empty when not running
  const std::string& error() const { return error_; }  // why it is not running

 private:
  void Start() {
    std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
      error_ = "Xvfb is not installed (package xvfb)";
      return;
    }
    std::string numberFile = folder_.path() + "/display";
    int fd = ::open(numberFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildProcess::Options options;  // the child inherits `fd`, which has no FD_CLOEXEC
    options.stderrFile = folder_.path() + "/xvfb.log";
    server_ = ChildProcess({xvfb, "-displayfd", std::to_string(fd), "-screen", "0", "1024x768x24",
                            "-nolisten", "tcp", "-noreset"},
                           options);
    ::close(fd);
    bool ready = WaitUntil(
        [&] { return ReadFile(numberFile).find('\n') != std::string::npos || !server_.running(); },
        std::chrono::seconds(10));
    std::string number = ReadFile(numberFile);
    if (!ready || number.empty() || !server_.running()) {
      error_ = "Xvfb did not start: " + ReadFile(options.stderrFile);
      return;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
  }

  TempFolder folder_;
  ChildProcess server_;
  std::string name_;
  std::string error_;
};

// A PulseAudio server with one null sink, "vnull", whose monitor records what is played:
// the suite's own when VANTREL_TEST_SOUND_SERVER names it (its tests hold the CTest
// resource "sound-server", so that no test hears another's tone), else a private one.
// Clients reach it through PULSE_SERVER=server().
class NullSinkAudio {
 public:
  NullSinkAudio() : shared_(SharedServerFolder("VANTREL_TEST_SOUND_SERVER")) {
    if (!shared_.empty()) {
      socket_ = shared_ + "/run/pulse/native";
      if (!std::filesystem::exists(socket_)) {
        error_ = "the suite's sound server did not start: " + ReadFile(shared_ + "/pulseaudio.log");
        socket_.clear();
      }
      return;
    }
    std::string pulseaudio = FindProgram("pulseaudio");
    if (pulseaudio.empty() || FindProgram("parec").empty()) {
      error_ = "pulseaudio or parec is not installed (packages pulseaudio, pulseaudio-utils)";
      return;
    }
    std::filesystem::create_directories(folder_.path() + "/home");
    std::filesystem::create_directories(folder_.path() + "/run");
    ::chmod((folder_.path() + "/run").c_str(), 0700);
    ChildProcess::Options options = environment();
    options.stderrFile = folder_.path() + "/pulseaudio.log";
    ChildProcess daemon({pulseaudio, "-D", "-n", "--exit-idle-time=-1",
                         "--load=module-native-protocol-unix auth-anonymous=1",
                         "--load=module-null-sink sink_name=vnull norewinds=1"},
                        options);
    socket_ = folder_.path() + "/run/pulse/native";
    if (daemon.wait() != 0 || !WaitUntil([&] { return std::filesystem::exists(socket_); })) {
      error_ = "pulseaudio did not start: " + ReadFile(options.stderrFile);
      socket_.clear();
    }
  }
  ~NullSinkAudio() {
    if (!shared_.empty()) return;
    std::string pidText = ReadFile(folder_.path() + "/run/pulse/pid");
    if (!pidText.empty()) ::kill(std::stoi(pidText), SIGTERM);
  }

  std::string server() const { return socket_.empty() ? "" : "unix:" + socket_; }
  const std::string& error() const { return error_; }

  // Records the null sink's monitor (16-bit signed mono, 44100 Hz, raw) into `file`
  // until the returned process is stopped.
  ChildProcess record(const std::string& file) const {
    ChildProcess::Options options = environment();
    options.stdoutFile = file;
    return ChildProcess({FindProgram("parec"), "--latency-msec=20", "--device=vnull.monitor",
                         "--format=s16le", "--rate=44100", "--channels=1", "--raw"},
                        options);
  }

 private:
  ChildProcess::Options environment() const {
    const std::string folder = shared_.empty() ? folder_.path() : shared_;
    ChildProcess::Options options;
    options.environment = {{"HOME", folder + "/home"}, {"XDG_RUNTIME_DIR", folder + "/run"}};
    if (!socket_.empty()) options.environment["PULSE_SERVER"] = server();
    return options;
  }

  std::string shared_;  // the suite's server's folder; empty: a private server
  TempFolder folder_;
  std::string socket_;
  std::string error_;
};

}  // namespace vantrel::testing
