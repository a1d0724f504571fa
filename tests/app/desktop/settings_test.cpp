// The player's settings read from files of every kind, each problem said in one line with
// the defaults in its place, and the settings followed while the program runs: a save
// takes effect without a restart, and a problem is said once, not at every read.

#include "app/desktop/settings.h"

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/desktop/live_settings.h"
#include "support/child_process.h"

namespace vantrel {

// How a failing test shows settings.
void PrintTo(const Settings& s, std::ostream* out) {
  *out << "{notifications " << s.notifications << ", tone " << s.tone << ", volume " << s.toneVolume
       << "}";
}

namespace {

using testing::TempFolder;

// Creates any missing parent folders and writes the bytes in binary mode, so control bytes such as
// \x01 and \xff in the garbage cases reach the file as given, and an earlier file is truncated.
void Write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Each case gets its own subfolder named after it, so no file outlives its case; the "missing"
// case never writes, so even its folder is absent when ReadSettings looks.
TEST(SettingsFile, EachKindOfFileGivesItsSettingsAndAtMostOneLine) {
  const Settings defaults;
  struct Case {
    const char* name;
    const char* text;  // null: no file at all
    Settings read;
    // Compared with the problem after the file's path and ": " are put in front of it.
    const char* said;  // the line after the file's name; empty: none
  };
  const Case cases[] = {
      {"missing", nullptr, defaults, ""},
      {"empty", "", defaults, ""},
      {"good",
       "[alerts]\nnotifications=false\ntone=false\ntone_volume=35\n",
       {false, false, 35},
       ""},
      {"as 1 and 0, spaced and in capitals",
       "[alerts]\nnotifications = 0\ntone=TRUE\ntone_volume= 0 \n",
       {false, true, 0},
       ""},
      {"only the volume", "[alerts]\ntone_volume=100\n", defaults, ""},
      {"other keys and groups are left alone",
       "[window]\nx=3\n[alerts]\ntone=0\n",
       {true, false, 100},
       ""},
      {"binary garbage", "\x01\x02\xff\xfe garbage\n\x7f", defaults,
       "not a settings file; using the defaults"},
      {"words without keys", "just some words\nmore of them\n", defaults,
       "not a settings file; using the defaults"},
      {"an unclosed group", "[alerts\nnotifications=false\n", defaults,
       "not a settings file; using the defaults"},
      {"a flag that is neither",
       "[alerts]\nnotifications=maybe\ntone=false\ntone_volume=20\n",
       {true, false, 20},
       "alerts/notifications is neither true nor false; using the default for it"},
      {"a volume above 100",
       "[alerts]\ntone=false\ntone_volume=150\n",
       {true, false, 100},
       "alerts/tone_volume is no whole number from 0 to 100; using the default for it"},
      {"a volume below 0", "[alerts]\ntone_volume=-1\n", defaults,
       "alerts/tone_volume is no whole number from 0 to 100; using the default for it"},
      {"a volume with a fraction", "[alerts]\ntone_volume=50.5\n", defaults,
       "alerts/tone_volume is no whole number from 0 to 100; using the default for it"},
      {"a volume that is a flag", "[alerts]\ntone_volume=true\n", defaults,
       "alerts/tone_volume is no whole number from 0 to 100; using the default for it"},
      {"a volume that is a list", "[alerts]\ntone_volume=20, 30\n", defaults,
       "alerts/tone_volume is no whole number from 0 to 100; using the default for it"},
      {"every value wrong", "[alerts]\nnotifications=yes\ntone=2\ntone_volume=loud\n", defaults,
       "alerts/notifications is neither true nor false, alerts/tone is neither true nor false, "
       "alerts/tone_volume is no whole number from 0 to 100; using the defaults for them"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name becomes a folder, so names with spaces and commas must stay valid path parts.
    const std::filesystem::path file = std::filesystem::path(folder.path()) / c.name / "s.ini";
    if (c.text != nullptr) Write(file, c.text);
    const SettingsReading reading = ReadSettings(file);
    EXPECT_EQ(reading.settings, c.read);
    // An empty said means no problem line at all. Otherwise the path leads the line: for "a volume
    // above 100" it is "<folder>/a volume above 100/s.ini: alerts/tone_volume is no whole number
    // from 0 to 100; using the default for it", while the other keys keep their read values, here
    // {true, false, 100}.
    EXPECT_EQ(reading.problem, *c.said ? file.string() + ": " + c.said : "");
  }
}

TEST(SettingsFile, AFolderWhereTheFileShouldBeIsSaidAndTheDefaultsHold) {
  TempFolder folder;
  const std::filesystem::path file = std::filesystem::path(folder.path()) / "settings.ini";
  // create_directories on the file's own path makes it a folder, so the read fails as if the file
  // held garbage and gives the same line.
  std::filesystem::create_directories(file);
  const SettingsReading reading = ReadSettings(file);
  EXPECT_EQ(reading.settings, Settings{});
  EXPECT_EQ(reading.problem, file.string() + ": not a settings file; using the defaults");
}

// WriteSettings returns an empty string on success and must create the missing "new/vantrel"
// folders itself.
TEST(SettingsFile, WhatIsWrittenReadsBackAndTheFolderIsMade) {
  TempFolder folder;
  const std::filesystem::path file =
      std::filesystem::path(folder.path()) / "new" / "vantrel" / "settings.ini";
  // Both flags take each value across the three rounds, and the volume takes both ends of its
  // range and a middle value.
  for (const Settings written :
       {Settings{false, true, 0}, Settings{true, false, 100}, Settings{false, false, 57}}) {
    ASSERT_EQ(WriteSettings(file, written), "");
    const SettingsReading reading = ReadSettings(file);
    EXPECT_EQ(reading.settings, written);
    EXPECT_EQ(reading.problem, "");
  }
}

// The first argument is an XDG_CONFIG_HOME value and the second a home folder; only an absolute
// XDG value is used, and with no usable home either the result is empty.
TEST(SettingsFile, PlaceFollowsXdgConfigHomeThenHome) {
  EXPECT_EQ(SettingsFilePath("/x/config", "/home/u"), "/x/config/vantrel/settings.ini");
  EXPECT_EQ(SettingsFilePath(nullptr, "/home/u"), "/home/u/.config/vantrel/settings.ini");
  // A relative or empty XDG_CONFIG_HOME is to be ignored.
  EXPECT_EQ(SettingsFilePath("config", "/home/u"), "/home/u/.config/vantrel/settings.ini");
  EXPECT_EQ(SettingsFilePath("", "/home/u"), "/home/u/.config/vantrel/settings.ini");
  EXPECT_EQ(SettingsFilePath(nullptr, nullptr), "");
  EXPECT_EQ(SettingsFilePath(nullptr, ""), "");
}

// Live settings over a file in a folder of the test's own, recording what they say and
// every change they hand on.
class LiveSettingsTest : public ::testing::Test {
 protected:
  // LiveSettings is built here rather than in the fixture, so each test can first lay down the
  // file it starts from. The two lambdas record every line said and every settings value handed
  // on.
  void Start() {
    live_.emplace(
        file_, [this](const std::string& line) { said_.push_back(line); },
        [this](const Settings& settings) { changes_.push_back(settings); });
  }

  // qWaitFor processes Qt events while it polls, so notifications delivered through the event loop
  // can reach the callbacks. It gives up after 5000 ms and returns false.
  bool WaitForChanges(std::size_t count) {
    return QTest::qWaitFor([&] { return changes_.size() >= count; }, 5000);
  }

  // Declared before file_ because file_'s initializer reads folder_.path(), and members are built
  // in declaration order.
  TempFolder folder_;
  std::filesystem::path file_ = std::filesystem::path(folder_.path()) / "vantrel" / "settings.ini";
  std::optional<LiveSettings> live_;
  std::vector<std::string> said_;
  std::vector<Settings> changes_;
};

TEST_F(LiveSettingsTest, ABrokenFileAtStartIsSaidOnceAndTheDefaultsHold) {
  Write(file_, "\x01\x02 not settings");
  Start();
  EXPECT_EQ(live_->current(), Settings{});
  ASSERT_EQ(said_.size(), 1u);
  EXPECT_EQ(said_[0], "vantrel: " + file_.string() + ": not a settings file; using the defaults");
  // The second read finds the same problem and the same defaults, so nothing is said and no change
  // is handed on.
  live_->Reload();  // read again, still broken the same way
  EXPECT_EQ(said_.size(), 1u);
  EXPECT_TRUE(changes_.empty());
}

TEST_F(LiveSettingsTest, ASaveTakesEffectWithoutARestart) {
  // Written before Start, so the first value shows in current() and is not counted as a change.
  ASSERT_EQ(WriteSettings(file_, {true, true, 80}), "");
  Start();
  EXPECT_EQ(live_->current(), (Settings{true, true, 80}));

  // As the watches window saves them.
  ASSERT_EQ(WriteSettings(file_, {false, true, 30}), "");
  ASSERT_TRUE(WaitForChanges(1));
  EXPECT_EQ(changes_[0], (Settings{false, true, 30}));
  EXPECT_EQ(live_->current(), (Settings{false, true, 30}));

  // As an editor saves them: written beside and renamed over.
  const std::filesystem::path beside = file_.parent_path() / "settings.ini.new";
  Write(beside, "[alerts]\nnotifications=true\ntone=false\ntone_volume=30\n");
  // The rename replaces the watched file with a new one, and the change must still be seen.
  std::filesystem::rename(beside, file_);
  ASSERT_TRUE(WaitForChanges(2));
  EXPECT_EQ(live_->current(), (Settings{true, false, 30}));
  EXPECT_TRUE(said_.empty());
}

TEST_F(LiveSettingsTest, ABrokenSaveIsSaidOnceUntilMendedAndTheFileGoingGivesTheDefaults) {
  ASSERT_EQ(WriteSettings(file_, {false, false, 10}), "");
  Start();
  const std::string broken = "vantrel: " + file_.string() +
                             ": alerts/tone_volume is no whole number from 0 to 100; using the "
                             "default for it";

  // 500 is out of range, so the volume falls back to its default 100 while the flags keep the
  // file's false, false.
  Write(file_, "[alerts]\nnotifications=false\ntone=false\ntone_volume=500\n");
  ASSERT_TRUE(WaitForChanges(1));  // the volume is back at its default
  EXPECT_EQ(changes_[0], (Settings{false, false, 100}));
  EXPECT_EQ(said_, std::vector<std::string>{broken});

  // Broken the same way again: nothing more is said, nothing changes.
  Write(file_, "[alerts]\nnotifications=false\ntone=false\ntone_volume=600\n");
  // 600 is broken the same way and yields the same {false, false, 100}, so this reread says
  // nothing new and hands on no change.
  live_->Reload();
  EXPECT_EQ(said_.size(), 1u);
  EXPECT_EQ(changes_.size(), 1u);

  // Mended, then broken again: said again.
  ASSERT_EQ(WriteSettings(file_, {false, false, 40}), "");
  // The mended file gives {false, false, 40}, which ends the broken state, so the 700 written next
  // is said again.
  ASSERT_TRUE(WaitForChanges(2));
  Write(file_, "[alerts]\nnotifications=false\ntone=false\ntone_volume=700\n");
  ASSERT_TRUE(WaitForChanges(3));
  EXPECT_EQ(said_, (std::vector<std::string>{broken, broken}));

  // The file removed: the defaults, without a word.
  std::filesystem::remove(file_);
  // A missing file reads as the defaults with no problem, as in the "missing" case above, so only
  // the change is handed on.
  ASSERT_TRUE(WaitForChanges(4));
  EXPECT_EQ(live_->current(), Settings{});
  EXPECT_EQ(said_.size(), 2u);
}

// An empty path means no file to read or follow, and a null change callback must be accepted.
TEST(LiveSettingsWithoutAPlace, HoldsTheDefaults) {
  std::vector<std::string> said;
  LiveSettings live(
      {}, [&](const std::string& line) { said.push_back(line); }, nullptr);
  live.Reload();
  EXPECT_EQ(live.current(), Settings{});
  EXPECT_TRUE(said.empty());
}

}  // namespace
}  // namespace vantrel

int main(int argc, char* argv[]) {
  // A QCoreApplication lives for the whole run, so the Qt event loop that qWaitFor drives is there
  // for the LiveSettings tests.
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
