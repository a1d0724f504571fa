// The alert sound end to end: a program with the project's tone in data/ beside it plays
// the alert from a thread that ends at once, into a private PulseAudio null sink whose
// monitor is recorded and measured with sox.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "support/child_process.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// sox's "stat" of a recording.
struct Stat {
  double seconds = -1;
  double rms = -1;
  double maximum = -1;
  double frequency = -1;
  double energy() const { return rms * rms * seconds; }
};

Stat Measure(const std::string& raw) {
  std::string output =
      RunCommand("sox -t raw -r 44100 -e signed -b 16 -c 1 '" + raw + "' -n trim 0 2.6 stat 2>&1")
          .first;
  Stat stat;
  std::smatch m;
  if (std::regex_search(output, m, std::regex(R"(Length \(seconds\):\s+([0-9.]+))")))
    stat.seconds = std::stod(m[1]);
  if (std::regex_search(output, m, std::regex(R"(RMS\s+amplitude:\s+([0-9.]+))")))
    stat.rms = std::stod(m[1]);
  if (std::regex_search(output, m, std::regex(R"(Maximum amplitude:\s+([0-9.]+))")))
    stat.maximum = std::stod(m[1]);
  if (std::regex_search(output, m, std::regex(R"(Rough\s+frequency:\s+([0-9]+))")))
    stat.frequency = std::stod(m[1]);
  return stat;
}

class AlertEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!audio_.error().empty()) GTEST_FAIL() << audio_.error();
    if (FindProgram("sox").empty()) GTEST_FAIL() << "sox is not installed";
    ASSERT_TRUE(std::filesystem::exists(VANTREL_TONE)) << "the build made no alert tone";
  }

  // Runs `program` with `alerts` alerts while recording; the recording's file.
  std::string play(const std::string& program, int alerts) {
    std::string recording = folder_.path() + "/recording.raw";
    ChildProcess recorder = audio_.record(recording);
    EXPECT_TRUE(WaitUntil([&] { return !ReadFile(recording).empty(); }));
    ChildProcess::Options options;
    options.environment = {{"PULSE_SERVER", audio_.server()}};
    options.stdoutFile = folder_.path() + "/out";
    options.stderrFile = folder_.path() + "/err";
    ChildProcess player({program, std::to_string(alerts)}, options);
    EXPECT_EQ(player.wait(30s), 0);
    recorder.stop();
    output_ = ReadFile(options.stdoutFile);
    errors_ = ReadFile(options.stderrFile);
    return recording;
  }

  // Every "alert returned after N us" of the output came back long before the 0.5 s tone
  // could end (about a millisecond on an idle machine).
  void expectQuickReturns(int alerts) {
    std::regex line(R"(alert returned after (\d+) us)");
    int seen = 0;
    for (std::sregex_iterator it(output_.begin(), output_.end(), line), end; it != end; ++it) {
      ++seen;
      EXPECT_LT(std::stol((*it)[1]), 250000) << output_;
    }
    EXPECT_EQ(seen, alerts) << output_;
  }

  NullSinkAudio audio_;
  TempFolder folder_;
  std::string output_;
  std::string errors_;
  const std::string player_ = std::string(E2E_BIN_DIR) + "/alert_play";
};

TEST_F(AlertEndToEnd, AHitPlaysTheToneWhileItsThreadEnds) {
  Stat one = Measure(play(player_, 1));
  expectQuickReturns(1);
  EXPECT_EQ(errors_, "");
  EXPECT_GT(one.rms, 0.05) << "the recording is silent";
  EXPECT_NEAR(one.frequency, 880, 30);

  // Two hits a second apart: two whole tones, twice the sound energy of one.
  Stat two = Measure(play(player_, 2));
  expectQuickReturns(2);
  EXPECT_NEAR(two.energy() / one.energy(), 2.0, 0.3);
}

TEST_F(AlertEndToEnd, WithoutTheFileNothingIsHeardOrShown) {
  // The same program in a folder with no data/发现目标.mp3 beside it.
  std::string lonely = folder_.path() + "/程序/alert_play";
  std::filesystem::create_directories(folder_.path() + "/程序");
  std::filesystem::copy_file(player_, lonely);
  Stat stat = Measure(play(lonely, 2));
  expectQuickReturns(2);
  EXPECT_EQ(errors_, "");
  EXPECT_LT(stat.maximum, 0.01);
}

}  // namespace
}  // namespace vantrel
