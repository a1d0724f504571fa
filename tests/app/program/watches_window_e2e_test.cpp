// The watches window and the watches' state at a glance in the whole program, under a
// private X server against the trade simulator, read and driven as a screen reader does
// (screen_reader.py over the accessibility bus): each state the service can cause —
// unreachable, certificate refused, paused by the service, waiting for the budget — shown
// in the window and at a glance and back to normal after; watches added, edited,
// disabled, removed and reordered through the window, each saved and searched; a hand
// edit made while the dialog is open kept; a failed write said, the old file kept.
//
// With VANTREL_SCREENSHOT_DIR set, each state also leaves a picture of the main window and
// of the watches window there (main-window-STATE.png, watches-window-STATE.png).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "app/watches/watch_file.h"
#include "screen_reading.h"
#include "support/text_printer.h"
#include "support/trade_simulator.h"

namespace vantrel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::FindProgram;
using testing::ReadFile;
using testing::RunCommand;
using testing::ScreenReader;
using testing::Shown;
using testing::TempFolder;
using testing::TradeSimulator;
using testing::VirtualDisplay;
using testing::WaitUntil;

// How long a test waits for what it expects to be shown. The program shows a state
// within two seconds of its cause; the bound is generous for a loaded machine, and the
// tests print how long it took.
constexpr auto kShown = 10s;
constexpr const char* kMain = "Vantrel";
constexpr const char* kWatches = "监视列表";
constexpr const char* kTable = "监视表";
constexpr std::size_t kState = 6;  // the state's column

// A loopback port on which nothing listens: bound for a moment, then let go.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Body(const std::string& type) {
  return R"({"query":{"status":{"option":"online"},"type":")" + type +
         R"("},"sort":{"price":"asc"}})";
}

std::string FileText(const std::vector<std::string>& types) {
  std::string text = "{\n  \"league\": \"S11赛季\",\n  \"watches\": [";
  for (std::size_t i = 0; i < types.size(); ++i) {
    text += std::string(i ? "," : "") + "\n    {\"category\": \"通货\", \"suffix\": \"" + types[i] +
            "\", \"below\": 100,\n     \"query\": " + Body(types[i]) + "}";
  }
  return text + "\n  ]\n}\n";
}

class WatchesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* needed : {"xdotool", "prlimit"}) {
      if (FindProgram(needed).empty()) GTEST_FAIL() << needed << " is not installed";
    }
    if (RunCommand("/usr/bin/python3 -c 'import pyatspi' 2>&1").second != 0) {
      GTEST_FAIL() << "python3-pyatspi is not installed";
    }
    if (display_.name().empty()) GTEST_FAIL() << display_.error();
    bus_.emplace(display_.name());
    if (bus_->address().empty()) GTEST_FAIL() << bus_->error();
    reader_.emplace(bus_->address(), folder_.path());
    std::filesystem::create_directories(folder_.path() + "/run");
    std::filesystem::permissions(folder_.path() + "/run", std::filesystem::perms::owner_all);
  }

  std::string X(const std::string& command) {
    return RunCommand("DISPLAY=" + display_.name() + " " + command + " 2>/dev/null").first;
  }
  std::string DefaultFile() { return folder_.path() + "/config/vantrel/watches.json"; }
  std::string Stderr() { return ReadFile(folder_.path() + "/vantrel.err"); }

  // Starts the program against `host`, trusting `caFile`; `wrapper` runs it.
  void StartProgram(const std::string& host, const std::string& caFile,
                    std::vector<std::string> arguments = {},
                    std::vector<std::string> wrapper = {}) {
    ASSERT_TRUE(WaitUntil([&] { return !X("xdotool getdisplaygeometry").empty(); }, 10s));
    arguments.insert(arguments.begin(), VANTREL_PROGRAM_PATH);
    arguments.insert(arguments.begin(), wrapper.begin(), wrapper.end());
    program_ =
        ChildProcess(arguments, {.environment = {{"DISPLAY", display_.name()},
                                                 {"QT_QPA_PLATFORM", "xcb"},
                                                 {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                                 {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                                                 {"VANTREL_TRADE_HOST", host},
                                                 {"VANTREL_CA_FILE", caFile},
                                                 {"HOME", folder_.path()},
                                                 {"XDG_RUNTIME_DIR", folder_.path() + "/run"},
                                                 {"XDG_CONFIG_HOME", folder_.path() + "/config"}},
                                 .stderrFile = folder_.path() + "/vantrel.err"});
    std::string last;
    ASSERT_TRUE(
        reader_->WaitFor([](const Shown& shown) { return shown.HasWindow(kMain); }, 20s, &last))
        << "the program: " << program_.describe() << "its standard error: " << Stderr()
        << "shown: " << last;
  }

  // Ctrl+L in the main window.
  void OpenWatchesWindowByKey() {
    std::string window = X("xdotool search --name '^Vantrel$'");
    window = window.substr(0, window.find('\n'));
    X("xdotool windowfocus --sync " + window + " key ctrl+l");
    ASSERT_TRUE(
        reader_->WaitFor([](const Shown& shown) { return shown.HasWindow(kWatches); }, kShown));
  }

  // A click on the state at a glance, as a screen reader presses it.
  void OpenWatchesWindowByGlance() {
    ASSERT_EQ(reader_->Do(json::array({json::array({"press", "监视状态：*"})})), "");
    ASSERT_TRUE(
        reader_->WaitFor([](const Shown& shown) { return shown.HasWindow(kWatches); }, kShown));
  }

  // Waits until every watch in the watches window and the state at a glance show the
  // state `words` (the start of them); prints how long that took from `causeMs`.
  void WaitForState(const std::string& words, std::int64_t causeMs, const std::string& cause) {
    std::string last;
    const bool shown = reader_->WaitFor(
        [&](const Shown& now) {
          const auto rows = now.Table(kWatches, kTable);
          if (rows.empty()) return false;
          for (const auto& row : rows) {
            if (row.size() <= kState || row[kState].rfind(words, 0) != 0) return false;
          }
          const std::string glance = now.NameStartingWith(kMain, "监视状态：");
          return glance.find("个监视运行中，" + words) != std::string::npos;
        },
        kShown, &last);
    ASSERT_TRUE(shown) << "waiting for " << words << "; shown: " << last
                       << "\nstandard error: " << Stderr();
    std::cout << "[ measured ] \"" << words << "\" shown in the watches window and at a glance "
              << NowMs() - causeMs << " ms after " << cause << std::endl;
  }

  // Pictures of both windows for the documentation, when asked for.
  void Shoot(const std::string& state) {
    ShootWindow("^Vantrel$", "main-window-" + state);
    ShootWindow("^监视列表$", "watches-window-" + state);
  }

  // A picture of the shown window whose title matches `title`, as FILE.png in
  // VANTREL_SCREENSHOT_DIR when that is set.
  void ShootWindow(const std::string& title, const std::string& file) {
    const char* folder = std::getenv("VANTREL_SCREENSHOT_DIR");
    if (folder == nullptr || *folder == '\0') return;
    std::string id = X("xdotool search --onlyvisible --name '" + title + "'");
    id = id.substr(0, id.find('\n'));
    X("xdotool windowraise " + id);
    std::this_thread::sleep_for(500ms);  // repainted where it was covered
    X("gst-launch-1.0 -q ximagesrc display-name=" + display_.name() +
      " use-damage=false show-pointer=false num-buffers=1 xid=" + id +
      " ! videoconvert ! pngenc snapshot=true ! filesink location=" + folder + "/" + file + ".png");
  }

  struct Search {
    std::string body;
    std::int64_t timeMs;
  };
  std::vector<Search> Searches(TradeSimulator& simulator) {
    std::vector<Search> searches;
    for (const json& entry : simulator.Log()) {
      if (entry["endpoint"] == "search" && entry["body"].is_string()) {
        searches.push_back({entry["body"], entry["time_ms"]});
      }
    }
    return searches;
  }
  int CountSearches(TradeSimulator& simulator, const std::string& body, std::int64_t sinceMs = 0) {
    int n = 0;
    for (const Search& search : Searches(simulator)) {
      n += search.body == body && search.timeMs >= sinceMs;
    }
    return n;
  }
  // Waits until `body` is searched after `sinceMs`; prints how long after that it came.
  void WaitForSearch(TradeSimulator& simulator, const std::string& body, std::int64_t sinceMs,
                     const std::string& what) {
    std::int64_t firstMs = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (const Search& search : Searches(simulator)) {
            if (search.body == body && search.timeMs >= sinceMs) {
              firstMs = search.timeMs;
              return true;
            }
          }
          return false;
        },
        kShown))
        << what << ": " << body << " never searched; " << Stderr();
    std::cout << "[ measured ] " << what << ": on the wire " << firstMs - sinceMs
              << " ms after the save" << std::endl;
  }
  // Waits until `body` has not been searched for a while, as `other` goes on being
  // searched: two more searches of `other` and none of `body`.
  void WaitUntilNoLongerSearched(TradeSimulator& simulator, const std::string& body,
                                 const std::string& other) {
    std::int64_t quietSinceMs = NowMs();
    ASSERT_TRUE(WaitUntil(
        [&] {
          if (CountSearches(simulator, body, quietSinceMs) > 0) quietSinceMs = NowMs();
          return CountSearches(simulator, other, quietSinceMs) >= 2;
        },
        kShown))
        << body << " is still searched";
  }

  std::string Do(const json& steps) { return reader_->Do(steps); }
  // Waits until the message line of the watches window starts with `words`.
  void WaitForMessage(const std::string& words) {
    std::string last;
    ASSERT_TRUE(reader_->WaitFor(
        [&](const Shown& shown) {
          return !shown.NameStartingWith(kWatches, "消息：" + words).empty();
        },
        kShown, &last))
        << last;
  }

  VirtualDisplay display_;
  TempFolder folder_;
  std::optional<testing::AccessibilityBus> bus_;
  std::optional<ScreenReader> reader_;
  ChildProcess program_;
};

// Nothing listens where the service should be: "无法连接", red; then the service comes.
TEST_F(WatchesProgram, UnreachableServiceIsShownAndNormalOnceItAnswers) {
  const int port = ClosedPort();
  ASSERT_GT(port, 0);
  const std::string trust = folder_.path() + "/trust.pem";
  const std::int64_t startMs = NowMs();
  StartProgram("127.0.0.1:" + std::to_string(port), trust);
  OpenWatchesWindowByKey();
  WaitForState("无法连接", startMs, "the start");
  Shoot("unreachable");

  const std::int64_t upMs = NowMs();
  TradeSimulator simulator({"--port", std::to_string(port), "--cert-out", trust});
  ASSERT_FALSE(simulator.host().empty());
  WaitForState("正常", upMs, "the service came");
  Shoot("normal");
}

// A certificate for another name: "证书不受信任"; then the service shows a good one.
TEST_F(WatchesProgram, RefusedCertificateIsShownAndNormalOnceItIsGood) {
  const std::string trust = folder_.path() + "/trust.pem";
  std::optional<TradeSimulator> wrong;
  wrong.emplace(std::vector<std::string>{"--cert-kind", "wrong-name", "--cert-out", trust});
  ASSERT_FALSE(wrong->host().empty());
  const std::string host = wrong->host();
  const std::int64_t startMs = NowMs();
  StartProgram(host, trust);
  OpenWatchesWindowByGlance();
  WaitForState("证书不受信任", startMs, "the start");
  Shoot("certificate-refused");

  wrong.reset();
  const std::int64_t goodMs = NowMs();
  TradeSimulator good({"--port", host.substr(host.find(':') + 1), "--cert-out", trust});
  ASSERT_FALSE(good.host().empty());
  WaitForState("正常", goodMs, "a good certificate came");
}

// The service answers a search with 429 and Retry-After: every watch pauses until then.
TEST_F(WatchesProgram, PauseAskedByTheServiceIsShownUntilItEnds) {
  TradeSimulator simulator;
  ASSERT_FALSE(simulator.host().empty());
  StartProgram(simulator.host(), simulator.caFile());
  OpenWatchesWindowByGlance();
  WaitForState("正常", NowMs(), "the start");

  simulator.Post("/control/fault", {{"endpoint", "search"},
                                    {"kind", "status"},
                                    {"status", 429},
                                    {"headers", {{"Retry-After", "3"}}},
                                    {"times", 1}});
  std::int64_t refusedMs = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const json& entry : simulator.Log()) {
          if (entry["status"] == 429) refusedMs = entry["time_ms"];
        }
        return refusedMs > 0;
      },
      kShown));
  WaitForState("服务要求暂停", refusedMs, "the 429");
  const std::string glance = reader_->Read()->NameStartingWith(kMain, "监视状态：");
  EXPECT_NE(glance.find("服务要求暂停至 "), std::string::npos) << glance;
  Shoot("paused");
  WaitForState("正常", refusedMs + 3000, "the pause's end");
}

// A service that announces a budget the watches do not fit in: "等待配额", amber; with
// fewer watches they fit again.
TEST_F(WatchesProgram, BudgetWaitIsShownAndNormalOnceTheWatchesFit) {
  std::filesystem::create_directories(folder_.path() + "/config/vantrel");
  std::ofstream(DefaultFile()) << FileText({"甲石", "乙石", "丙石"});
  TradeSimulator simulator({"--announce-search", "6:2:60"});
  ASSERT_FALSE(simulator.host().empty());
  const std::int64_t startMs = NowMs();
  StartProgram(simulator.host(), simulator.caFile());
  OpenWatchesWindowByGlance();
  WaitForState("等待配额", startMs, "the start");
  Shoot("waiting");

  std::ofstream(DefaultFile() + ".new") << FileText({"甲石"});
  const std::int64_t savedMs = NowMs();
  ASSERT_EQ(std::rename((DefaultFile() + ".new").c_str(), DefaultFile().c_str()), 0);
  WaitForState("正常", savedMs, "the save that left one watch");
}

// No watch file yet: a watch added in the window is checked beside its field first, then
// saved with the built-in ones at the default place and searched as pasted.
TEST_F(WatchesProgram, AddedWatchIsSavedWithTheBuiltInOnesAndSearched) {
  TradeSimulator simulator;
  ASSERT_FALSE(simulator.host().empty());
  StartProgram(simulator.host(), simulator.caFile());
  OpenWatchesWindowByGlance();

  ASSERT_EQ(Do(json::array({json::array({"press", "添加…"})})), "");
  ASSERT_TRUE(
      reader_->WaitFor([](const Shown& shown) { return shown.HasWindow("添加监视"); }, kShown));
  const std::string pasted =
      "{\n  \"query\": {\"status\": {\"option\": \"online\"},\n    \"type\": \"新石\"},\n"
      "  \"sort\": {\"price\": \"asc\"}\n}";
  ASSERT_EQ(Do(json::array({json::array({"set", "类别", "通\x01货"}),
                            json::array({"set", "后缀", "块"}), json::array({"set", "限价", "1.5"}),
                            json::array({"set", "查询", "{\"query\": "}),
                            json::array({"press", "保存"})})),
            "");
  std::string last;
  ASSERT_TRUE(reader_->WaitFor(
      [](const Shown& shown) {
        return !shown.NameStartingWith("添加监视", "限价说明：不是整数").empty() &&
               !shown.NameStartingWith("添加监视", "查询说明：不是有效的 JSON").empty() &&
               !shown.NameStartingWith("添加监视", "类别说明：已修正：去掉了控制字符").empty();
      },
      kShown, &last))
      << last;
  ShootWindow("^添加监视$", "watch-dialog-refused");
  EXPECT_FALSE(std::filesystem::exists(DefaultFile()));

  const std::int64_t savedMs = NowMs();
  ASSERT_EQ(Do(json::array({json::array({"set", "限价", "120"}),
                            json::array({"set", "查询", pasted}), json::array({"press", "保存"})})),
            "");
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(DefaultFile()); }, kShown));
  const WatchFileReading reading = ReadWatchFile(DefaultFile());
  ASSERT_TRUE(reading.file) << reading.error;
  ASSERT_EQ(reading.file->watches.size(), 8u);
  EXPECT_EQ(
      std::vector<WatchFileEntry>(reading.file->watches.begin(), reading.file->watches.begin() + 7),
      BuiltInWatchFile().watches);
  EXPECT_NE(ReadFile(DefaultFile())
                .find("\"category\": \"通货\", \"suffix\": \"块\", \"below\": "
                      "120,\n     \"query\": " +
                      Body("新石") + "}"),
            std::string::npos)
      << ReadFile(DefaultFile());
  WaitForSearch(simulator, Body("新石"), savedMs, "the added watch");
  WaitForMessage("已保存：添加监视“通货 块”");
  EXPECT_EQ(reader_->Read()->Table(kWatches, kTable).size(), 8u);
}

// The watches 甲石, 乙石 and 丙石 in the watch file, the program running them against the
// simulator, and the watches window open.
class ThreeWatchesProgram : public WatchesProgram {
 protected:
  void SetUp() override {
    WatchesProgram::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(folder_.path() + "/config/vantrel");
    std::ofstream(DefaultFile()) << FileText({"甲石", "乙石", "丙石"});
    ASSERT_FALSE(simulator_.host().empty());
    StartProgram(simulator_.host(), simulator_.caFile());
    OpenWatchesWindowByGlance();
  }

  TradeSimulator simulator_;
};

TEST_F(ThreeWatchesProgram, EditedWatchIsSavedAndItsNewQuerySearched) {
  ASSERT_EQ(Do(json::array({json::array({"select", kTable, 0}), json::array({"press", "编辑…"})})),
            "");
  ASSERT_TRUE(
      reader_->WaitFor([](const Shown& shown) { return shown.HasWindow("修改监视 1"); }, kShown));
  const std::int64_t editedMs = NowMs();
  ASSERT_EQ(Do(json::array({json::array({"set", "查询", Body("甲二石")}),
                            json::array({"set", "限价", "90"}), json::array({"press", "保存"})})),
            "");
  WaitForSearch(simulator_, Body("甲二石"), editedMs, "the edited watch");
  WaitUntilNoLongerSearched(simulator_, Body("甲石"), Body("甲二石"));
  const WatchFileReading reading = ReadWatchFile(DefaultFile());
  ASSERT_TRUE(reading.file);
  EXPECT_EQ(reading.file->watches[0].queryBody, fromUtf8(Body("甲二石")));
  EXPECT_EQ(reading.file->watches[0].priceLimit, 90);
}

TEST_F(ThreeWatchesProgram, DisabledWatchIsSavedAndNoLongerSearched) {
  ASSERT_EQ(Do(json::array({json::array({"select", kTable, 1}), json::array({"press", "停用"})})),
            "");
  WaitForMessage("已保存：停用监视“通货 乙石”");
  EXPECT_FALSE(ReadWatchFile(DefaultFile()).file->watches[1].enabled);
  WaitUntilNoLongerSearched(simulator_, Body("乙石"), Body("丙石"));
  std::string last;
  EXPECT_TRUE(reader_->WaitFor(
      [](const Shown& shown) {
        const auto rows = shown.Table(kWatches, kTable);
        return rows.size() == 3 && rows[1][5] == "否" && rows[1][kState] == "已停用";
      },
      kShown, &last))
      << last;
}

TEST_F(ThreeWatchesProgram, RemovedWatchIsSavedAndNoLongerSearched) {
  ASSERT_EQ(Do(json::array({json::array({"select", kTable, 1}), json::array({"press", "删除"})})),
            "");
  ASSERT_TRUE(
      reader_->WaitFor([](const Shown& shown) { return shown.HasWindow("删除监视"); }, kShown));
  ASSERT_EQ(Do(json::array({json::array({"press", "确认删除"})})), "");
  WaitForMessage("已保存：删除监视“通货 乙石”");
  const WatchFileReading reading = ReadWatchFile(DefaultFile());
  ASSERT_TRUE(reading.file);
  ASSERT_EQ(reading.file->watches.size(), 2u);
  WaitUntilNoLongerSearched(simulator_, Body("乙石"), Body("丙石"));
}

// The watches start 20 ms apart in the file's order: a watch moved up is searched before
// the one it passed.
TEST_F(ThreeWatchesProgram, MovedWatchIsSavedAndSearchedInItsNewPlace) {
  ASSERT_EQ(Do(json::array({json::array({"select", kTable, 2}), json::array({"press", "上移"})})),
            "");
  WaitForMessage("已保存：上移监视“通货 丙石”");
  const WatchFileReading reading = ReadWatchFile(DefaultFile());
  ASSERT_TRUE(reading.file);
  ASSERT_EQ(reading.file->watches.size(), 3u);
  EXPECT_EQ(reading.file->watches[1].valueSuffix, "丙石"_t);
  EXPECT_EQ(reading.file->watches[2].valueSuffix, "乙石"_t);
  const std::int64_t movedMs = NowMs();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::vector<Search> searches = Searches(simulator_);
        for (std::size_t i = 0; i + 1 < searches.size(); ++i) {
          if (searches[i].timeMs >= movedMs && searches[i].body == Body("丙石") &&
              searches[i + 1].body == Body("乙石") &&
              searches[i + 1].timeMs - searches[i].timeMs < 500) {
            return true;
          }
        }
        return false;
      },
      kShown));
}

// A hand edit saved while the dialog is open: the window shows it and asks; "放弃改动"
// leaves the hand edit as it is, "保存" makes the change to it.
TEST_F(WatchesProgram, HandEditMadeWhileTheDialogIsOpenIsNeverOverwritten) {
  std::filesystem::create_directories(folder_.path() + "/config/vantrel");
  std::ofstream(DefaultFile()) << FileText({"甲石", "乙石"});
  TradeSimulator simulator;
  ASSERT_FALSE(simulator.host().empty());
  StartProgram(simulator.host(), simulator.caFile());
  OpenWatchesWindowByGlance();

  const auto handSave = [&](const std::string& text) {
    std::ofstream(DefaultFile() + ".new") << text;
    ASSERT_EQ(std::rename((DefaultFile() + ".new").c_str(), DefaultFile().c_str()), 0);
  };
  const std::string first = FileText({"手改石", "甲石", "乙石"});
  const std::string second = FileText({"手改石", "又改石", "甲石", "乙石"});
  for (const auto& [hand, answer] : {std::pair{first, "放弃改动"}, std::pair{second, "保存"}}) {
    SCOPED_TRACE(answer);
    ASSERT_EQ(
        Do(json::array({json::array({"select", kTable, 0}), json::array({"press", "编辑…"})})), "");
    ASSERT_TRUE(
        reader_->WaitFor([](const Shown& shown) { return shown.HasWindow("修改监视 1"); }, kShown));
    ASSERT_EQ(Do(json::array({json::array({"set", "限价", "77"})})), "");
    handSave(hand);
    ASSERT_EQ(Do(json::array({json::array({"press", "保存"})})), "");
    std::string last;
    ASSERT_TRUE(reader_->WaitFor(
        [&](const Shown& shown) {
          return shown.HasWindow("监视文件已在别处改动") &&
                 shown.Table(kWatches, kTable).size() == (hand == first ? 3u : 4u);
        },
        kShown, &last))
        << last;
    if (hand == first) ShootWindow("^监视文件已在别处改动$", "file-changed-question");
    EXPECT_EQ(ReadFile(DefaultFile()), hand);
    ASSERT_EQ(Do(json::array({json::array({"press", answer})})), "");
    if (std::string(answer) == "放弃改动") {
      WaitForMessage("没有保存");
      EXPECT_EQ(ReadFile(DefaultFile()), hand);
    } else {
      WaitForMessage("已保存：修改监视");
      const WatchFileReading reading = ReadWatchFile(DefaultFile());
      ASSERT_TRUE(reading.file);
      ASSERT_EQ(reading.file->watches.size(), 4u);
      EXPECT_EQ(reading.file->watches[0].valueSuffix, "手改石"_t);
      EXPECT_EQ(reading.file->watches[0].priceLimit, 77);
      EXPECT_EQ(reading.file->watches[1].valueSuffix, "又改石"_t);
      EXPECT_EQ(reading.file->watches[1].priceLimit, 100);
    }
  }
  // The hand edit runs.
  EXPECT_TRUE(WaitUntil([&] { return CountSearches(simulator, Body("又改石")) > 0; }, kShown));
}

// Closing the main window ends the program at once, also while the watches window and
// one of its dialogs are open.
TEST_F(WatchesProgram, ClosingTheMainWindowEndsTheProgramWithTheWatchesWindowOpen) {
  TradeSimulator simulator;
  ASSERT_FALSE(simulator.host().empty());
  StartProgram(simulator.host(), simulator.caFile());
  OpenWatchesWindowByKey();
  ASSERT_EQ(Do(json::array({json::array({"press", "添加…"})})), "");
  ASSERT_TRUE(
      reader_->WaitFor([](const Shown& shown) { return shown.HasWindow("添加监视"); }, kShown));

  std::string window = X("xdotool search --name '^Vantrel$'");
  window = window.substr(0, window.find('\n'));
  RunCommand("DISPLAY=" + display_.name() + " " + CLOSE_WINDOW_PATH + " " + window);
  EXPECT_EQ(program_.wait(5s), 0) << Stderr();
}

// A disk that takes no more (a file size limit on the program): the save fails, the old
// file stays whole, and the window and the dialog say so.
TEST_F(WatchesProgram, FailedWriteLeavesTheOldFileAndSaysSo) {
  std::filesystem::create_directories(folder_.path() + "/config/vantrel");
  const std::string old = FileText({"甲石"});
  std::ofstream(DefaultFile()) << old;
  TradeSimulator simulator;
  ASSERT_FALSE(simulator.host().empty());
  StartProgram(simulator.host(), simulator.caFile(), {},
               {"/bin/sh", "-c", "trap '' XFSZ; exec prlimit --fsize=4096 \"$@\"", "sh"});
  OpenWatchesWindowByGlance();

  ASSERT_EQ(Do(json::array({json::array({"press", "添加…"})})), "");
  ASSERT_TRUE(
      reader_->WaitFor([](const Shown& shown) { return shown.HasWindow("添加监视"); }, kShown));
  ASSERT_EQ(Do(json::array({json::array({"set", "类别", "通货"}), json::array({"set", "限价", "5"}),
                            json::array({"set", "查询", Body(std::string(5000, 'x'))}),
                            json::array({"press", "保存"})})),
            "");
  const std::string said =
      "未能保存，监视文件保持原样：" + DefaultFile() + ": not saved: File too large";
  WaitForMessage(said);
  const std::optional<Shown> shown = reader_->Read();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->NameStartingWith("添加监视", "保存结果："), "保存结果：" + said);
  EXPECT_EQ(ReadFile(DefaultFile()), old);
  EXPECT_EQ(shown->Table(kWatches, kTable).size(), 1u);
  EXPECT_TRUE(program_.running());
}

}  // namespace
}  // namespace vantrel
