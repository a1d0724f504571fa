#include "app/desktop/alert_sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <latch>
#include <regex>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::NullSinkAudio;
using testing::ReadFile;
using testing::RunCommand;
using testing::TempFolder;

constexpr int kRate = 44100;
constexpr double kToneSeconds = 0.5;

// A stretch of the recording where the sound is on, in seconds from its start.
struct Segment {
  double start;
  double end;
  double length() const { return end - start; }
};

// Cuts the recording (16-bit mono) into 10 ms windows and joins the loud ones.
std::vector<Segment> SoundSegments(const std::string& raw) {
  constexpr int kWindow = kRate / 100;
  std::vector<Segment> segments;
  size_t samples = raw.size() / 2;
  bool on = false;
  for (size_t first = 0; first + kWindow <= samples; first += kWindow) {
    double sum = 0;
    for (size_t i = first; i < first + kWindow; ++i) {
      auto sample = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                         static_cast<uint8_t>(raw[2 * i + 1]) << 8);
      sum += double(sample) * sample;
    }
    bool loud = std::sqrt(sum / kWindow) / 32768.0 > 0.02;
    double time = double(first) / kRate;
    if (loud && !on) segments.push_back({time, time});
    if (loud) segments.back().end = time + 0.01;
    on = loud;
  }
  return segments;
}

// "RMS amplitude" and "Rough frequency" of the recording, as sox measures them.
struct SoxStat {
  double rms = -1;
  double maximum = -1;
  double frequency = -1;
};

SoxStat MeasureWithSox(const std::string& rawFile) {
  auto [output, code] =
      RunCommand("sox -t raw -r 44100 -e signed -b 16 -c 1 '" + rawFile + "' -n stat 2>&1");
  SoxStat stat;
  std::smatch match;
  if (std::regex_search(output, match, std::regex(R"(RMS\s+amplitude:\s+([0-9.]+))")))
    stat.rms = std::stod(match[1]);
  if (std::regex_search(output, match, std::regex(R"(Maximum amplitude:\s+([0-9.]+))")))
    stat.maximum = std::stod(match[1]);
  if (std::regex_search(output, match, std::regex(R"(Rough\s+frequency:\s+([0-9]+))")))
    stat.frequency = std::stod(match[1]);
  return stat;
}

// Plays into a private PulseAudio null sink and records its monitor. The program folder
// has a Chinese name, and its data folder holds the alert tone and a few bad files.
class AlertSoundTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    audio_ = new NullSinkAudio;
    folder_ = new TempFolder;
    if (!audio_->error().empty()) return;
    setenv("PULSE_SERVER", audio_->server().c_str(), 1);
    std::filesystem::create_directories(dataFolder());
    std::string tone = dataFolder() + "/" + toUtf8(AlertFileName());
    RunCommand("sox -n -r 44100 -c 1 '" + tone + "' synth 0.5 sine 880 2>&1");
    std::ofstream(dataFolder() + "/empty.mp3");
    std::ofstream(dataFolder() + "/corrupt.mp3") << std::string(5000, '\xAB') << "ID3 not really";
    std::filesystem::create_directories(dataFolder() + "/folder.mp3");
    // Warm up: the first use loads GStreamer and its plugins.
    MediaPlayer::instance();
  }
  static void TearDownTestSuite() {
    delete folder_;
    delete audio_;
  }

  void SetUp() override {
    if (!audio_->error().empty()) GTEST_FAIL() << audio_->error();
    if (testing::FindProgram("sox").empty()) GTEST_FAIL() << "sox is not installed";
    ASSERT_TRUE(std::filesystem::exists(dataFolder() + "/" + toUtf8(AlertFileName())))
        << "sox could not make an MP3 tone (package libsox-fmt-mp3)";
  }

  static std::string programFolder() { return folder_->path() + "/程序目录"; }
  static std::string dataFolder() { return programFolder() + "/data"; }

  // Records while `play` runs and for `tail` after it.
  std::string record(const std::function<void()>& play, std::chrono::milliseconds tail = 900ms) {
    std::string file = recordingFile();
    ChildProcess recorder = audio_->record(file);
    EXPECT_TRUE(testing::WaitUntil([&] { return ReadFile(file).size() > 0; }))
        << "parec recorded nothing";
    play();
    std::this_thread::sleep_for(tail);
    recorder.stop();
    rawFile_ = file;
    return ReadFile(file);
  }

  static std::string recordingFile() { return folder_->path() + "/recording.raw"; }

  static double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
  }

  static NullSinkAudio* audio_;
  static TempFolder* folder_;
  std::string rawFile_;
};

NullSinkAudio* AlertSoundTest::audio_ = nullptr;
TempFolder* AlertSoundTest::folder_ = nullptr;

TEST_F(AlertSoundTest, PlaysTheToneOnceWhileTheCallerReturnsAtOnce) {
  double callSeconds = -1;
  std::string raw = record([&] {
    // A watch thread starts the sound and ends while it plays.
    std::thread watch([&] {
      auto start = std::chrono::steady_clock::now();
      PlayAlertFrom(programFolder(), AlertFileName());
      callSeconds = Seconds(std::chrono::steady_clock::now() - start);
    });
    watch.join();
  });
  // Back long before the tone could have ended (about a millisecond on an idle machine;
  // a loaded one may take tens).
  EXPECT_LT(callSeconds, kToneSeconds / 2);
  SoxStat stat = MeasureWithSox(rawFile_);
  EXPECT_GT(stat.rms, 0.05) << "the recording is silent";
  EXPECT_NEAR(stat.frequency, 880, 30);
  std::vector<Segment> segments = SoundSegments(raw);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_NEAR(segments[0].length(), kToneSeconds, 0.1);
}

TEST_F(AlertSoundTest, TwoAlertsASecondApartGiveTwoWholeTones) {
  std::string raw = record([&] {
    PlayAlertFrom(programFolder(), AlertFileName());
    std::this_thread::sleep_for(1s);
    PlayAlertFrom(programFolder(), AlertFileName());
  });
  std::vector<Segment> segments = SoundSegments(raw);
  ASSERT_EQ(segments.size(), 2u);
  // A sound starts some tens of milliseconds after its call, more on a busy machine or
  // under a sanitizer: the start of each may slip, but never the length of either.
  EXPECT_NEAR(segments[1].start - segments[0].start, 1.0, 0.3);
  EXPECT_NEAR(segments[0].length(), kToneSeconds, 0.1);
  EXPECT_NEAR(segments[1].length(), kToneSeconds, 0.1);
}

TEST_F(AlertSoundTest, AnAlertWhileOneSoundsRestartsTheToneFromItsStart) {
  // The second alert comes once the first tone is heard, so it always falls inside that
  // tone, however late a busy machine or a sanitizer starts it. Restarted after t the
  // sound lasts t + 0.5 s: not 0.5 (second alert lost), not 1.0 (queued behind the first).
  std::string raw = record([&] {
    PlayAlertFrom(programFolder(), AlertFileName());
    ASSERT_TRUE(testing::WaitUntil([&] {
      return !SoundSegments(ReadFile(recordingFile())).empty();
    })) << "the first tone was never heard";
    std::this_thread::sleep_for(100ms);
    PlayAlertFrom(programFolder(), AlertFileName());
  });
  std::vector<Segment> segments = SoundSegments(raw);
  ASSERT_GE(segments.size(), 1u);
  const double heard = segments.back().end - segments.front().start;
  EXPECT_GT(heard, kToneSeconds + 0.05);
  EXPECT_LT(heard, 2 * kToneSeconds - 0.05);
}

TEST_F(AlertSoundTest, PlayerOpensByPathAndPlaysFromAPosition) {
  MediaPlayer& player = MediaPlayer::instance();
  EXPECT_FALSE(player.OpenMedia(dataFolder() + "/missing.mp3"));
  EXPECT_FALSE(player.PlayMedia(-1)) << "nothing is open";
  std::string raw = record([&] {
    EXPECT_TRUE(player.OpenMedia(dataFolder() + "/" + toUtf8(AlertFileName())));
    EXPECT_TRUE(player.PlayMedia(250));  // the last 250 ms of the tone
  });
  std::vector<Segment> segments = SoundSegments(raw);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_NEAR(segments[0].length(), kToneSeconds - 0.25, 0.08);
}

// The player's volume scales what it plays, from the next sound on; a volume outside 0 to
// 1 is taken as the nearer end, so one below 0 is silence, not the volume before it.
TEST_F(AlertSoundTest, TheVolumeScalesTheToneAndOutOfRangeIsTheNearerEnd) {
  MediaPlayer player;  // one of its own: the shared one stays at full volume
  const std::string tone = dataFolder() + "/" + toUtf8(AlertFileName());
  auto loudness = [&](double volume) {
    player.SetVolume(volume);
    record([&] {
      EXPECT_TRUE(player.OpenMedia(tone));
      EXPECT_TRUE(player.PlayMedia(-1));
    });
    return MeasureWithSox(rawFile_).rms;
  };
  const double full = loudness(1.0);
  ASSERT_GT(full, 0.05) << "the recording is silent";
  EXPECT_NEAR(loudness(0.25) / full, 0.25, 0.05);
  EXPECT_LT(loudness(-1.0) / full, 0.01);
  EXPECT_NEAR(loudness(2.0) / full, 1.0, 0.05);
}

TEST_F(AlertSoundTest, BadFilesAreSilentQuickAndLeaveThePlayerWorking) {
  const std::vector<std::string> badNames = {"missing.mp3", "empty.mp3", "corrupt.mp3",
                                             "folder.mp3", "缺少的文件.mp3"};
  for (const std::string& name : badNames) {
    SCOPED_TRACE(name);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    double callSeconds = -1;
    std::string raw = record(
        [&] {
          auto start = std::chrono::steady_clock::now();
          PlayAlertFrom(programFolder(), fromUtf8(name));
          callSeconds = Seconds(std::chrono::steady_clock::now() - start);
        },
        400ms);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_LT(callSeconds, kToneSeconds / 2);
    EXPECT_TRUE(SoundSegments(raw).empty());
  }
  std::string raw = record([&] { PlayAlertFrom(programFolder(), AlertFileName()); });
  EXPECT_EQ(SoundSegments(raw).size(), 1u) << "a good file after bad ones must play";
}

TEST_F(AlertSoundTest, AlertsFromManyThreadsAtOnceNeitherCrashNorHang) {
  constexpr int kThreads = 8;
  constexpr int kAlertsEach = 20;
  std::latch start(kThreads);
  auto begin = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kAlertsEach; ++i) PlayAlertFrom(programFolder(), AlertFileName());
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LT(Seconds(std::chrono::steady_clock::now() - begin), 10.0);
  std::this_thread::sleep_for(700ms);  // let the last restart sound out
  std::string raw = record([&] { PlayAlertFrom(programFolder(), AlertFileName()); });
  std::vector<Segment> segments = SoundSegments(raw);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_NEAR(segments[0].length(), kToneSeconds, 0.1);
}

// Every alert builds a decoding chain; none of it may outlive the next alert. A thousand
// alerts after the first twenty (which load GStreamer's plugins) leave the resident
// memory where it was, give or take what the allocator keeps; a kept chain costs about
// 80 KB an alert, 80 MB here.
TEST_F(AlertSoundTest, AThousandAlertsCostNoLastingMemory) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer keeps state for every thread that ever ran, and the player's threads
  // come and go with the alerts: resident memory tells nothing of the chains there.
  GTEST_SKIP() << "resident memory is not measured under ThreadSanitizer";
#endif
  ChildProcess::Options options;
  options.environment = {{"PULSE_SERVER", audio_->server()}};
  // AddressSanitizer would keep freed memory in quarantine and count it as resident.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.environment["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":quarantine_size_mb=0";
  options.stdoutFile = folder_->path() + "/memory.out";
  options.stderrFile = folder_->path() + "/memory.err";
  ChildProcess child({PLAY_ALERTS_PATH, programFolder(), "1020", "3"}, options);
  ASSERT_EQ(child.wait(120s), 0) << ReadFile(options.stderrFile);
  const std::string output = ReadFile(options.stdoutFile);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(output, match,
                                std::regex(R"(after 20: (\d+)\nresident KB after 1020: (\d+))")))
      << output;
  const long grownKilobytes = std::stol(match[2]) - std::stol(match[1]);
  EXPECT_LT(grownKilobytes, 16 * 1024) << output;
}

TEST(AlertSound, FileBesideTheProgramIsLookedForInItsDataFolder) {
  std::string expected = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(ProgramDirectory(), expected);
  EXPECT_EQ(toUtf8(AlertFileName()), "发现目标.mp3");
}

// The build folder has the tone in data/ beside the program; an installed program has
// it in share/vantrel/ beside bin/.
TEST(AlertSound, ToneIsLookedForBesideTheProgramThenInTheInstalledDataFolder) {
  struct Layout {
    const char* name;
    bool besideTheProgram;
    bool installed;
    const char* found;  // relative to the prefix
  };
  const Layout layouts[] = {
      {"BuildFolder", true, false, "bin/data/"},
      {"Installed", false, true, "bin/../share/vantrel/"},
      {"BothPreferTheProgramsOwn", true, true, "bin/data/"},
      {"NeitherGivesThePathThatFailsQuietly", false, false, "bin/data/"},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TempFolder prefix;
    const std::string name = toUtf8(AlertFileName());
    for (auto [wanted, folder] : {std::pair{layout.besideTheProgram, "/bin/data"},
                                  std::pair{layout.installed, "/share/vantrel"}}) {
      std::filesystem::create_directories(prefix.path() + folder);
      if (wanted) std::ofstream(prefix.path() + folder + "/" + name) << "tone";
    }
    EXPECT_EQ(AlertFilePath(prefix.path() + "/bin", AlertFileName()),
              prefix.path() + "/" + layout.found + name);
  }
}

TEST(AlertSoundWithoutAudio, StaysSilentWithAtMostOneLineOnStandardError) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path() + "/data");
  std::string tone = folder.path() + "/data/" + toUtf8(AlertFileName());
  RunCommand("sox -n -r 44100 -c 1 '" + tone + "' synth 0.5 sine 880 2>&1");
  ASSERT_TRUE(std::filesystem::exists(tone)) << "sox could not make an MP3 tone";
  ChildProcess::Options options;
  options.environment = {{"PULSE_SERVER", "unix:" + folder.path() + "/no-such-socket"}};
  options.stdoutFile = folder.path() + "/out";
  options.stderrFile = folder.path() + "/err";
  ChildProcess child({PLAY_ALERTS_PATH, folder.path(), "3", "700"}, options);
  ASSERT_EQ(child.wait(60s), 0) << ReadFile(options.stdoutFile) << ReadFile(options.stderrFile);
  std::string errors = ReadFile(options.stderrFile);
  EXPECT_LE(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  std::string output = ReadFile(options.stdoutFile);
  EXPECT_EQ(output.find("vantrel"), std::string::npos) << output;
}

}  // namespace
}  // namespace vantrel
