// The whole program under a private X server against the trade simulator: rows from
// the service's answers, read back through a click and the F1–F3 keys, hanging answers
// that never stack cycles, a close that ends the process at once, and the watches of
// the user's watch file, followed while the program runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "app/watches/watch_file.h"
#include "support/trade_simulator.h"

namespace vantrel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::FindProgram;
using testing::ReadFile;
using testing::RunCommand;
using testing::TempFolder;
using testing::TradeSimulator;
using testing::VirtualDisplay;
using testing::WaitUntil;

// Where things are in the window's client area.
constexpr int kListX = 60;
constexpr int kFirstRowY = 36;
constexpr int kRowHeight = 20;
constexpr int kClearButtonX = 260, kClearButtonY = 506;
constexpr int kEditBox1X = 60, kEditBox1Y = 485;
constexpr int kLimits[] = {140, 300, 21, 300, 100, 300, 95};

class Program : public ::testing::Test {
 protected:
  explicit Program(std::vector<std::string> simulatorArguments = {})
      : simulator_(std::move(simulatorArguments)) {}

  void SetUp() override {
    for (const char* tool : {"xdotool", "xclip"}) {
      if (FindProgram(tool).empty()) GTEST_FAIL() << tool << " is not installed";
    }
    if (display_.name().empty()) GTEST_FAIL() << display_.error();
    ASSERT_FALSE(simulator_.host().empty()) << "the trade simulator did not start";
  }

  std::string X(const std::string& command) {
    return RunCommand("DISPLAY=" + display_.name() + " " + command + " 2>/dev/null").first;
  }

  // A private configuration folder, so that no watch file of the developer's leaks in.
  std::string ConfigFolder() { return folder_.path() + "/config"; }

  void StartProgram(std::vector<std::string> arguments = {}) {
    // The server says it is ready before it may take clients on a loaded machine.
    ASSERT_TRUE(WaitUntil([&] { return !X("xdotool getdisplaygeometry").empty(); }, 10s));
    stderrFile_ = folder_.path() + "/vantrel.err";
    arguments.insert(arguments.begin(), VANTREL_PROGRAM_PATH);
    program_ = ChildProcess(arguments, {.environment = {{"DISPLAY", display_.name()},
                                                        {"QT_QPA_PLATFORM", "xcb"},
                                                        {"VANTREL_TRADE_HOST", simulator_.host()},
                                                        {"VANTREL_CA_FILE", simulator_.caFile()},
                                                        {"HOME", folder_.path()},
                                                        {"XDG_RUNTIME_DIR", folder_.path()},
                                                        {"XDG_CONFIG_HOME", ConfigFolder()}},
                                        .stderrFile = stderrFile_});
    ASSERT_TRUE(WaitUntil([&] { return !X("xdotool search --name '^Vantrel$'").empty(); }, 20s))
        << "the program: " << program_.describe()
        << "its standard error: " << ReadFile(stderrFile_);
    window_ = X("xdotool search --name '^Vantrel$'");
    window_ = window_.substr(0, window_.find('\n'));
  }

  void Click(int x, int y) {
    X("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
      " click 1");
    std::this_thread::sleep_for(200ms);
  }

  // Presses the key and returns what the clipboard then holds: `expected` as soon as it
  // does, else what it holds after a few seconds.
  std::string Press(const char* key, const std::string& expected) {
    X("xdotool key " + std::string(key));
    std::string held;
    WaitUntil([&] { return (held = X("xclip -o -selection clipboard")) == expected; });
    return held;
  }

  // Waits until the simulator has answered `count` more fetches of `watch`.
  void WaitForFetches(int watch, int count) {
    auto fetches = [&] {
      int n = 0;
      for (const json& entry : simulator_.Log()) {
        n += entry["endpoint"] == "fetch" && entry["watch"] == watch && entry["status"] == 200;
      }
      return n;
    };
    const int target = fetches() + count;
    ASSERT_TRUE(WaitUntil([&] { return fetches() >= target; }, 20s));
    std::this_thread::sleep_for(300ms);  // let the row reach the window
  }

  void Scenario(int watch, json listings) {
    simulator_.Post("/control/scenario", {{"watch", watch}, {"listings", std::move(listings)}});
  }

  VirtualDisplay display_;
  TradeSimulator simulator_;
  std::string Stderr() { return ReadFile(stderrFile_); }
  TempFolder folder_;
  ChildProcess program_;
  std::string stderrFile_;
  std::string window_;
};

json Listing(json price, const char* name = "崇高石", const char* note = "~价格 135 金币") {
  return {{"price", std::move(price)}, {"typeLine", name}, {"value", "5/20"}, {"note", note}};
}

// A signal that asks the program to end closes it as the window's close does: status 0,
// and every price checked before the signal is in the history file, though its batch was
// not due yet.
class ProgramSignal : public Program, public ::testing::WithParamInterface<int> {};

TEST_P(ProgramSignal, EndsAsACloseDoesAndKeepsEveryCheck) {
  // Every fetch of watch 1 changes its price, so every check starts a point of its own.
  simulator_.Post("/control/scenario", {{"watch", 1},
                                        {"listings", {Listing(130), Listing(131), Listing(132)}},
                                        {"alternate", true}});
  StartProgram();
  WaitForFetches(1, 3);
  int checked = 0;
  for (const json& entry : simulator_.Log()) {
    checked += entry["endpoint"] == "fetch" && entry["watch"] == 1 && entry["status"] == 200;
  }
  ASSERT_EQ(::kill(program_.pid(), GetParam()), 0);
  EXPECT_EQ(program_.wait(5s), 0) << Stderr();

  const auto [csv, status] =
      RunCommand("HOME=" + folder_.path() + " XDG_CONFIG_HOME=" + ConfigFolder() + " " +
                 VANTREL_PROGRAM_PATH + " --export-history --watch 1");
  ASSERT_EQ(status, 0);
  const int points = static_cast<int>(std::count(csv.begin(), csv.end(), '\n')) - 1;
  // The answer to the last fetch logged may still have been on its way.
  EXPECT_GE(points, checked - 1) << csv;
}

std::string SignalName(const ::testing::TestParamInfo<int>& signal) {
  switch (signal.param) {
    case SIGTERM:
      return "Term";
    case SIGINT:
      return "Int";
    default:
      return "Hup";
  }
}

INSTANTIATE_TEST_SUITE_P(EndSignals, ProgramSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         SignalName);

TEST_F(Program, WatchesTheServiceAndClosesAtOnce) {
  // Watch 1 finds a price below its limit; the others sit at theirs, which is no hit.
  Scenario(1, {Listing(120), Listing(130), Listing(135)});
  for (int watch = 2; watch <= 7; ++watch) {
    Scenario(watch, {Listing(kLimits[watch - 1]), Listing(kLimits[watch - 1]),
                     Listing(kLimits[watch - 1])});
  }
  StartProgram();
  WaitForFetches(1, 2);  // the hit, then the same price again

  // One row, holding the last listing; the unchanged price and the prices at the limit
  // added none (a click below the only row leaves no row selected and empties the boxes).
  Click(kListX, kFirstRowY);
  EXPECT_EQ(Press("F1", "通货"), "通货");
  EXPECT_EQ(Press("F2", "崇高石"), "崇高石");
  EXPECT_EQ(Press("F3", "\"~价格 135 金币\""), "\"~价格 135 金币\"");
  Click(kListX, kFirstRowY + kRowHeight);
  EXPECT_EQ(Press("F1", ""), "");

  // After "清空" an unchanged price adds no row, and neither does a listing sold
  // between the search and the fetch.
  Click(kClearButtonX, kClearButtonY);
  Scenario(1, {Listing(120), Listing(135), nullptr});
  WaitForFetches(1, 2);
  Click(kListX, kFirstRowY);
  EXPECT_EQ(Press("F3", ""), "");

  // Searches that never answer: each watch keeps its one cycle waiting (holding no thread
  // of its own), no watch starts another, and the window still answers the user.
  simulator_.Post("/control/fault", {{"endpoint", "search"}, {"kind", "hang"}});
  const auto inFlight = [&] { return simulator_.Get("/control/status")["in_flight"].get<int>(); };
  ASSERT_TRUE(WaitUntil([&] { return inFlight() == 7; }, 10s));
  // A tick and a half in which a watch would start another cycle if it could.
  std::this_thread::sleep_for(1500ms);
  const json status = simulator_.Get("/control/status");
  EXPECT_EQ(status["in_flight"].get<int>(), 7);
  EXPECT_LE(status["max_in_flight"].get<int>(), 7);
  Click(kEditBox1X, kEditBox1Y);
  X("xdotool type --delay 20 typed");
  EXPECT_EQ(Press("F1", "typed"), "typed");

  // Closing the window ends the process at once, with status 0, although seven
  // requests still hang.
  const auto closing = std::chrono::steady_clock::now();
  RunCommand("DISPLAY=" + display_.name() + " " + CLOSE_WINDOW_PATH + " " + window_);
  const int exitStatus = program_.wait(5s);
  const auto took = std::chrono::steady_clock::now() - closing;
  EXPECT_EQ(exitStatus, 0) << ReadFile(stderrFile_);
  EXPECT_LT(took, 2s);
}

// A trade host that is no host: one clear line on standard error, and the window opens.
TEST_F(Program, MalformedTradeHostSaysSoOnceAndTheWindowOpens) {
  stderrFile_ = folder_.path() + "/vantrel.err";
  program_ = ChildProcess({VANTREL_PROGRAM_PATH},
                          {.environment = {{"DISPLAY", display_.name()},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"VANTREL_TRADE_HOST", "https://no host/"},
                                           {"HOME", folder_.path()},
                                           {"XDG_RUNTIME_DIR", folder_.path()},
                                           {"XDG_CONFIG_HOME", ConfigFolder()}},
                           .stderrFile = stderrFile_});
  EXPECT_TRUE(WaitUntil([&] { return !X("xdotool search --name '^Vantrel$'").empty(); }, 10s));
  std::this_thread::sleep_for(2s);  // a few ticks against the built-in host
  const std::string said = Stderr();
  const std::string line = "VANTREL_TRADE_HOST=\"https://no host/\" is not host or host:port";
  ASSERT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line)) << said;
  EXPECT_TRUE(program_.running());
}

// The X server going away ends the program at once and quietly, also while requests are
// under way: no crash on the way out, and the prices checked until then are in the
// history file.
TEST(ProgramWithoutDisplay, EndsWhenTheDisplayGoes) {
  if (FindProgram("Xvfb").empty()) GTEST_FAIL() << "Xvfb is not installed";
  TradeSimulator simulator;
  ASSERT_FALSE(simulator.host().empty());
  simulator.Post("/control/fault", {{"endpoint", "fetch"}, {"kind", "slow"}, {"delay_ms", 400}});
  for (int round = 0; round < 3; ++round) {
    auto display = std::make_unique<VirtualDisplay>(VirtualDisplay::Private{});
    if (display->name().empty()) GTEST_FAIL() << display->error();
    TempFolder folder;
    ChildProcess program({VANTREL_PROGRAM_PATH},
                         {.environment = {{"DISPLAY", display->name()},
                                          {"QT_QPA_PLATFORM", "xcb"},
                                          {"VANTREL_TRADE_HOST", simulator.host()},
                                          {"VANTREL_CA_FILE", simulator.caFile()},
                                          {"HOME", folder.path()},
                                          {"XDG_RUNTIME_DIR", folder.path()},
                                          {"XDG_CONFIG_HOME", folder.path() + "/config"}},
                          .stderrFile = folder.path() + "/err"});
    // Checked prices waiting for their batch, and requests under way.
    const auto fetched = [&] {
      for (const json& entry : simulator.Log()) {
        if (entry["endpoint"] == "fetch" && entry["status"] == 200) return true;
      }
      return false;
    };
    ASSERT_TRUE(WaitUntil(fetched, 20s));
    std::this_thread::sleep_for(500ms);
    display.reset();
    EXPECT_EQ(program.wait(5s), 1) << ReadFile(folder.path() + "/err");
    const auto [csv, status] =
        RunCommand("HOME=" + folder.path() + " XDG_CONFIG_HOME=" + folder.path() + "/config " +
                   VANTREL_PROGRAM_PATH + " --export-history");
    EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 1) << csv;
    simulator.Delete("/control/log");
  }
}

// A service that allows five searches in two seconds: the program pauses when told (for
// up to two seconds), never earns the longer penalty for sending while restricted, and
// the watches take turns, so a hit of the last watch still comes.
class RateLimitedProgram : public Program {
 protected:
  static constexpr int kBudget = 5;
  static constexpr int kWindowSeconds = 2;
  RateLimitedProgram()
      : Program({"--limit-search", std::to_string(kBudget) + "/" + std::to_string(kWindowSeconds),
                 "--limit-fetch", "100/2"}) {}
};

TEST_F(RateLimitedProgram, PausesWhenToldAndStillReportsHits) {
  for (int watch = 1; watch <= 6; ++watch) {
    Scenario(watch, {Listing(kLimits[watch - 1]), Listing(kLimits[watch - 1]),
                     Listing(kLimits[watch - 1])});
  }
  Scenario(7, {Listing(80), Listing(85), Listing(90, "大斧", "~价格 90")});
  const auto started = std::chrono::steady_clock::now();
  StartProgram();
  const auto count = [&](const std::string& what) {
    const std::string said = Stderr();
    int n = 0;
    for (size_t at = said.find(what); at != std::string::npos; at = said.find(what, at + 1)) ++n;
    return n;
  };
  const auto fetchesOfWatch7 = [&] {
    int n = 0;
    for (const json& entry : simulator_.Log()) {
      n += entry["endpoint"] == "fetch" && entry["watch"] == 7 && entry["status"] == 200;
    }
    return n;
  };
  // A pause has come and gone, and the last watch has had its turn.
  ASSERT_TRUE(WaitUntil([&] { return count("pause over") >= 1 && fetchesOfWatch7() >= 1; }, 30s))
      << Stderr();
  std::this_thread::sleep_for(300ms);  // let the row reach the window
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const json log = simulator_.Log();
  int refused = 0;
  int searches = 0;
  for (const json& entry : log) {
    searches += entry["endpoint"] == "search";
    refused += entry["status"] == 429;
    EXPECT_NE(entry["penalty"], true) << entry.dump();
  }
  EXPECT_GT(refused, 0);
  // At seven searches a second the program would send fourteen in each window; paused,
  // it sends the budget and the few already under way when a pause began.
  const int windows = static_cast<int>(seconds / kWindowSeconds) + 1;
  EXPECT_LE(searches, windows * kBudget + 7) << seconds << " s";
  EXPECT_EQ(simulator_.Get("/control/status")["penalties"], 0);

  // Each pause is said once when it starts and once when it ends.
  const int starts = count("pausing all watches");
  const int ends = count("pause over");
  EXPECT_GE(starts, 1);
  EXPECT_LE(starts, windows);
  EXPECT_TRUE(ends == starts || ends == starts - 1) << Stderr();

  // The hit of watch 7 is in the list.
  Click(kListX, kFirstRowY);
  EXPECT_EQ(Press("F1", "单手斧"), "单手斧");
  EXPECT_EQ(Press("F2", "大斧"), "大斧");
}

// Watches from the user's watch file, followed while the program runs.
class WatchFileProgram : public Program {
 protected:
  std::string DefaultFile() { return ConfigFolder() + "/vantrel/watches.json"; }

  // Saves as editors do: a new file beside the old one, renamed over it.
  static void Save(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string beside = path + ".new";
    std::ofstream(beside) << text;
    ASSERT_EQ(std::rename(beside.c_str(), path.c_str()), 0);
  }

  static std::string File(std::vector<std::string> types, const char* league = nullptr) {
    std::string text = "{\n";
    if (league) text += "  \"league\": \"" + std::string(league) + "\",\n";
    text += "  \"watches\": [";
    for (std::size_t i = 0; i < types.size(); ++i) {
      text +=
          std::string(i ? "," : "") + "\n    {\"category\": \"通货\", \"suffix\": \"块\", " +
          "\"below\": 100,\n     \"query\": {\"query\": {\"status\": {\"option\": \"online\"}, " +
          "\"type\": \"" + types[i] + "\"}, \"sort\": {\"price\": \"asc\"}}}";
    }
    return text + "\n  ]\n}\n";
  }
  static std::string Body(const std::string& type) {
    return R"({"query":{"status":{"option":"online"},"type":")" + type +
           R"("},"sort":{"price":"asc"}})";
  }

  struct Search {
    std::string path;
    std::string body;
    std::int64_t timeMs;
  };
  std::vector<Search> Searches() {
    std::vector<Search> searches;
    for (const json& entry : simulator_.Log()) {
      const std::string path = entry["path"];
      if (entry["method"] == "POST" && path.starts_with("/api/trade/search/")) {
        searches.push_back({path, entry["body"], entry["time_ms"]});
      }
    }
    return searches;
  }
  int CountSearches(const std::string& body, std::int64_t sinceMs = 0) {
    int n = 0;
    for (const Search& search : Searches()) n += search.body == body && search.timeMs >= sinceMs;
    return n;
  }
  static std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  int CountLines(const std::string& line) {
    const std::string said = Stderr();
    int n = 0;
    for (size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++n;
    return n;
  }
};

TEST_F(WatchFileProgram, SearchesTheFileAndFollowsItsSaves) {
  Save(DefaultFile(), File({"崇高石", "测试石"}));
  StartProgram();

  // The two watches of the file are searched, with its queries made compact, and
  // nothing else.
  ASSERT_TRUE(WaitUntil(
      [&] { return CountSearches(Body("崇高石")) >= 2 && CountSearches(Body("测试石")) >= 2; },
      15s))
      << Stderr();
  for (const Search& search : Searches()) {
    EXPECT_EQ(search.path, "/api/trade/search/S11%E8%B5%9B%E5%AD%A3");
    EXPECT_TRUE(search.body == Body("崇高石") || search.body == Body("测试石")) << search.body;
  }

  // A saved change is picked up without a restart: the new watch is searched at the
  // first tick after the file was read again (at most 2 s after the save, then a tick of
  // at most 1 s), and the watch it replaced no longer.
  const std::int64_t savedMs = NowMs();
  Save(DefaultFile(), File({"崇高石", "新石"}));
  ASSERT_TRUE(WaitUntil([&] { return CountSearches(Body("新石")) > 0; }, 10s)) << Stderr();
  std::int64_t firstNewMs = 0;
  for (const Search& search : Searches()) {
    if (search.body == Body("新石") && firstNewMs == 0) firstNewMs = search.timeMs;
  }
  EXPECT_LE(firstNewMs - savedMs, 3000);
  // Ticks go on with the new watches only.
  ASSERT_TRUE(WaitUntil([&] { return CountSearches(Body("新石"), firstNewMs + 1000) >= 1; }, 10s));
  EXPECT_EQ(CountSearches(Body("测试石"), firstNewMs + 1000), 0);
  EXPECT_EQ(CountLines("vantrel: " + DefaultFile() + ": now 2 watches"), 1) << Stderr();

  // A broken save: said once, in one line, and the last good watches keep running.
  const std::int64_t brokenMs = NowMs();
  Save(DefaultFile(), File({"崇高石"}).replace(File({"崇高石"}).find("100"), 3, "\"cheap\""));
  const std::string line = "vantrel: " + DefaultFile() +
                           ":3:48: watch 1: \"below\" must be a whole number from -2147483648 "
                           "to 2147483647\n";
  ASSERT_TRUE(WaitUntil([&] { return CountLines(line) >= 1; }, 10s)) << Stderr();
  // Two ticks after the file was read again, both good watches still run, and the broken
  // file has been said only once.
  const std::int64_t saidMs = NowMs();
  ASSERT_TRUE(WaitUntil(
      [&] {
        return CountSearches(Body("崇高石"), saidMs + 1000) >= 1 &&
               CountSearches(Body("新石"), saidMs + 1000) >= 1;
      },
      10s))
      << Stderr();
  EXPECT_GE(saidMs, brokenMs);
  EXPECT_EQ(CountLines(line), 1) << Stderr();
  EXPECT_TRUE(program_.running());
}

TEST_F(WatchFileProgram, BrokenFileAtStartEndsWithStatus2) {
  Save(DefaultFile(), "{\"watches\": [\n  {\"category\": \"通货\",}\n]}\n");
  const std::string err = folder_.path() + "/err";
  ChildProcess program({VANTREL_PROGRAM_PATH},
                       {.environment = {{"DISPLAY", display_.name()},
                                        {"QT_QPA_PLATFORM", "xcb"},
                                        {"VANTREL_TRADE_HOST", simulator_.host()},
                                        {"VANTREL_CA_FILE", simulator_.caFile()},
                                        {"HOME", folder_.path()},
                                        {"XDG_CONFIG_HOME", ConfigFolder()}},
                        .stderrFile = err});
  EXPECT_EQ(program.wait(10s), 2);
  EXPECT_EQ(ReadFile(err), "vantrel: " + DefaultFile() +
                               ":2:21: not valid JSON: unexpected '}'; expected string literal\n");
  EXPECT_TRUE(simulator_.Log().empty());
}

TEST_F(WatchFileProgram, NamedFileWinsOverTheDefaultPlace) {
  Save(DefaultFile(), File({"崇高石"}));
  const std::string named = folder_.path() + "/mine/赛季.json";
  Save(named, File({"命名石"}, "S12赛季"));
  StartProgram({"--watches", named});
  ASSERT_TRUE(WaitUntil([&] { return Searches().size() >= 3; }, 15s)) << Stderr();
  for (const Search& search : Searches()) {
    EXPECT_EQ(search.path, "/api/trade/search/S12%E8%B5%9B%E5%AD%A3");
    EXPECT_EQ(search.body, Body("命名石"));
  }
}

// The options that need no display, run without one.
TEST(ProgramOptions, AnswerWithoutADisplay) {
  TempFolder folder;
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;  // what standard output starts with
    std::string err;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: vantrel [OPTION]...\n", ""},
      {{"--version"}, 0, "vantrel ", ""},
      {{"--print-watches"}, 0, "{\n  \"league\": \"S11赛季\",\n", ""},
      {{"--bogus"}, 2, "", "vantrel: unknown option '--bogus' (see vantrel --help)\n"},
      {{"--watches", folder.path() + "/none.json"},
       2,
       "",
       "vantrel: " + folder.path() + "/none.json: no such file\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = c.arguments;
    argv.insert(argv.begin(), VANTREL_PROGRAM_PATH);
    ChildProcess program(argv, {.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                                .stdoutFile = folder.path() + "/out",
                                .stderrFile = folder.path() + "/err"});
    EXPECT_EQ(program.wait(10s), c.status) << c.arguments[0];
    EXPECT_EQ(ReadFile(folder.path() + "/out").rfind(c.out, 0), 0u) << c.arguments[0];
    EXPECT_EQ(ReadFile(folder.path() + "/err"), c.err) << c.arguments[0];
  }

  // The built-in watches, printed, read back as exactly the built-in seven.
  ChildProcess print({VANTREL_PROGRAM_PATH, "--print-watches"},
                     {.stdoutFile = folder.path() + "/watches.json"});
  ASSERT_EQ(print.wait(10s), 0);
  const WatchFileReading reading = ReadWatchFile(folder.path() + "/watches.json");
  ASSERT_TRUE(reading.file) << reading.error;
  EXPECT_EQ(*reading.file, BuiltInWatchFile());
}

// A service that announces its budgets (10 requests per 2 s on each endpoint, one of them
// spent by another client on the same address) and restricts for a minute on any request
// over them: the program keeps to them from its first request on, uses what is left,
// checks every watch in turn and follows each search with its fetch.
class AnnouncingProgram : public Program {
 protected:
  AnnouncingProgram()
      : Program({"--announce-search", "10:2:60", "--announce-fetch", "10:2:60", "--other-client-ms",
                 "2000"}) {}
};

TEST_F(AnnouncingProgram, KeepsToTheBudgetAndChecksEveryWatch) {
  for (int watch = 1; watch <= 7; ++watch) {
    Scenario(watch, {Listing(kLimits[watch - 1]), Listing(kLimits[watch - 1]),
                     Listing(kLimits[watch - 1])});
  }
  StartProgram();
  int searches = 0;
  int fetches = 0;
  int refused = 0;
  std::map<int, int> searchesOfWatch;
  std::int64_t firstMs = 0;
  std::int64_t lastMs = 0;
  const auto readLog = [&] {
    searches = fetches = refused = 0;
    searchesOfWatch.clear();
    for (const json& entry : simulator_.Log()) {
      if (entry["endpoint"] == "search") {
        if (searches++ == 0) firstMs = entry["time_ms"];
        lastMs = entry["time_ms"];
        ++searchesOfWatch[entry["watch"].get<int>()];
      }
      fetches += entry["endpoint"] == "fetch";
      refused += entry["status"] == 429;
    }
  };
  // Every watch checked three times: some ten seconds at the budget's pace.
  ASSERT_TRUE(WaitUntil(
      [&] {
        readLog();
        return std::all_of(searchesOfWatch.begin(), searchesOfWatch.end(),
                           [](const auto& watch) { return watch.second >= 3; }) &&
               searchesOfWatch.size() == 7;
      },
      40s))
      << Stderr();
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(simulator_.Get("/control/status")["announced"]["over_budget"], 0);
  // 8 of the 10 per 2 s are left after the margin and the other client: about 4 a
  // second; far fewer would waste the budget.
  EXPECT_GE(searches - 1, 2.4 * static_cast<double>(lastMs - firstMs) / 1000)
      << searches << " searches in " << lastMs - firstMs << " ms";
  EXPECT_GE(fetches, searches - 1);  // the last search's fetch may still be under way
  EXPECT_LE(fetches, searches);

  // One line says what the budget means; nothing else is said.
  const std::string said = Stderr();
  EXPECT_NE(said.find("vantrel: the trade service allows 10 searches per 2 s and 10 fetches "
                      "per 2 s; each of the 7 watches is checked about every"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("pausing"), std::string::npos) << said;
}

}  // namespace
}  // namespace vantrel
