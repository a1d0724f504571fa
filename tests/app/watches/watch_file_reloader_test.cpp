// The watch file read again on every save, the way editors save: written in place, or
// written beside and renamed over, also behind symbolic links and in a folder that is
// removed and made again. A good save replaces the watches once; a broken one is said
// once and changes nothing, and the save that mends it says so once; a save that changes
// nothing does nothing.

#include "app/watches/watch_file_reloader.h"

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "support/child_process.h"
#include "support/text_printer.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using testing::TempFolder;

std::string File(std::initializer_list<int> limits, const char* league = "S11赛季") {
  std::string text = std::string(R"({"league": ")") + league + R"(", "watches": [)";
  int n = 0;
  for (int limit : limits) {
    if (n++ > 0) text += ",";
    text += R"({"category": "c", "suffix": "s", "below": )" + std::to_string(limit) +
            R"(, "query": {"n": )" + std::to_string(n) + "}}";
  }
  return text + "]}";
}

void WriteInPlace(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
}

// What most editors do: write a new file beside the old one and rename it over.
void WriteAndRename(const std::string& path, const std::string& text) {
  const std::string beside = std::filesystem::path(path).replace_filename(".new.json");
  std::ofstream(beside) << text;
  ASSERT_EQ(std::rename(beside.c_str(), path.c_str()), 0);
}

// Points the link at `path` to `target` at once, as `ln -sfT` does.
void Repoint(const std::string& path, const std::string& target) {
  const std::string beside = std::filesystem::path(path).replace_filename(".new-link");
  std::filesystem::create_symlink(target, beside);
  ASSERT_EQ(std::rename(beside.c_str(), path.c_str()), 0);
}

// A reloader following the file at path_, started on the watches `start` reads; records
// what it applies and says.
class ReloaderTest : public ::testing::Test {
 protected:
  void Start(const std::string& path, const std::string& start = File({100})) {
    path_ = path;
    WriteInPlace(start);
    WatchFileReading reading = ReadWatchFile(path_);
    ASSERT_TRUE(reading.file) << reading.error;
    started_ = *reading.file;
    reloader_.emplace(
        path_, *reading.file,
        [this](const WatchFile& file) {
          leagues_.push_back(file.league);
          applied_.push_back(EnabledWatches(file));
        },
        [this](const std::string& line) { said_.push_back(line); }, reading.snapshot);
    ASSERT_TRUE(reloader_->watching());
  }

  void WriteInPlace(const std::string& text) { vantrel::WriteInPlace(path_, text); }
  void WriteAndRename(const std::string& text) { vantrel::WriteAndRename(path_, text); }
  // Lets every event of the save arrive and settle.
  void Settle() { QTest::qWait(FileChangeNotifier::kSettleMs * 3); }
  bool WaitForApplied(std::size_t count) {
    return QTest::qWaitFor([&] { return applied_.size() >= count; }, 5000);
  }
  bool WaitForSaid(std::size_t count) {
    return QTest::qWaitFor([&] { return said_.size() >= count; }, 5000);
  }
  // The limit of the last watch of the last list applied.
  int LastLimit() const { return applied_.back().back().priceLimit; }

  TempFolder folder_;
  std::string path_;
  WatchFile started_;
  std::optional<WatchFileReloader> reloader_;
  std::vector<Text> leagues_;
  std::vector<std::vector<WatchFileEntry>> applied_;
  std::vector<std::string> said_;
};

class Reloader : public ReloaderTest {
 protected:
  void SetUp() override { Start(folder_.path() + "/watches.json"); }
};

TEST_F(Reloader, SavesReplaceTheWatches) {
  WriteAndRename(File({100, 200}));
  ASSERT_TRUE(WaitForApplied(1));
  ASSERT_EQ(applied_[0].size(), 2u);
  EXPECT_EQ(applied_[0][0], started_.watches[0]);
  EXPECT_EQ(applied_[0][1].priceLimit, 200);
  EXPECT_EQ(reloader_->file().watches.size(), 2u);
  EXPECT_EQ(leagues_[0], "S11赛季"_t);
  EXPECT_EQ(said_, std::vector<std::string>{"vantrel: " + path_ + ": now 2 watches"});

  // Written in place.
  WriteInPlace(File({90, 200}, "S12赛季"));
  ASSERT_TRUE(WaitForApplied(2));
  EXPECT_EQ(leagues_[1], "S12赛季"_t);
  EXPECT_EQ(applied_[1][0].priceLimit, 90);
  Settle();
  EXPECT_EQ(applied_.size(), 2u);  // one save, one change
}

TEST_F(Reloader, BrokenSaveIsSaidOnceAndChangesNothing) {
  WriteAndRename(
      R"({"watches": [{"category": "c", "suffix": "s", "below": "cheap", "query": {}}]})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !said_.empty(); }, 5000));
  Settle();
  EXPECT_EQ(said_, std::vector<std::string>{"vantrel: " + path_ +
                                            ":1:56: watch 1: \"below\" must be a whole number "
                                            "from -2147483648 to 2147483647"});
  EXPECT_TRUE(applied_.empty());

  // Mended: the watches change once more.
  WriteInPlace(File({100, 300}));
  ASSERT_TRUE(WaitForApplied(1));
  EXPECT_EQ(applied_[0][1].priceLimit, 300);
}

TEST_F(Reloader, RemovedOrUnchangedFileChangesNothing) {
  WriteAndRename(File({100}));  // the same watches, saved again
  Settle();
  EXPECT_TRUE(applied_.empty());
  EXPECT_TRUE(said_.empty());

  // Other files in the folder are none of its business.
  std::ofstream(folder_.path() + "/other.json") << "{";
  Settle();
  EXPECT_TRUE(said_.empty());

  std::remove(path_.c_str());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !said_.empty(); }, 5000));
  Settle();
  EXPECT_EQ(said_, std::vector<std::string>{"vantrel: " + path_ + ": no such file"});
  EXPECT_TRUE(applied_.empty());
}

// After a broken save, the save that mends it says so, once, on the line that says what
// the watches are now, or on a line of its own when they are as before.
TEST_F(Reloader, MendedSaveSaysTheFileIsGoodAgainOnce) {
  const std::string broken = R"({"watches": [)";
  const std::string notJson =
      "vantrel: " + path_ +
      ":1:14: not valid JSON: unexpected end of input; expected '[', '{', or a literal";
  WriteInPlace(broken);
  ASSERT_TRUE(WaitForSaid(1));
  WriteInPlace(File({100, 200}));
  ASSERT_TRUE(WaitForApplied(1));
  WriteInPlace(File({100, 300}));
  ASSERT_TRUE(WaitForApplied(2));

  // Broken again, then mended back to the watches in use.
  WriteAndRename(broken);
  ASSERT_TRUE(WaitForSaid(4));
  WriteAndRename(File({100, 300}));
  ASSERT_TRUE(WaitForSaid(5));
  Settle();
  EXPECT_EQ(applied_.size(), 2u);
  EXPECT_EQ(said_, (std::vector<std::string>{
                       notJson,
                       "vantrel: " + path_ + ": good again, now 2 watches",
                       "vantrel: " + path_ + ": now 2 watches",
                       notJson,
                       "vantrel: " + path_ + ": good again, the watches are unchanged",
                   }));
}

// The bytes the watches in use came from, for a writer that must not write over what it
// has not seen: they follow every good save, and stay those of the last good one while
// the file is broken or gone, which `problem()` says.
TEST_F(Reloader, KnowsTheBytesTheWatchesInUseCameFrom) {
  EXPECT_EQ(reloader_->snapshot(), (WatchFileSnapshot{true, File({100})}));
  EXPECT_EQ(reloader_->problem(), "");

  // A save that runs the same watches, and one that changes them.
  const std::string respaced = File({100}) + "\n";
  WriteAndRename(respaced);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reloader_->snapshot().bytes == respaced; }, 5000));
  WriteInPlace(File({100, 200}));
  ASSERT_TRUE(WaitForApplied(1));
  EXPECT_EQ(reloader_->snapshot(), (WatchFileSnapshot{true, File({100, 200})}));

  WriteAndRename("{");
  ASSERT_TRUE(WaitForSaid(2));
  EXPECT_EQ(reloader_->snapshot().bytes, File({100, 200}));
  EXPECT_NE(reloader_->problem().find(path_ + ":1:2: not valid JSON"), std::string::npos)
      << reloader_->problem();

  std::remove(path_.c_str());
  ASSERT_TRUE(WaitForSaid(3));
  EXPECT_EQ(reloader_->problem(), path_ + ": no such file");
  EXPECT_EQ(reloader_->snapshot().bytes, File({100, 200}));

  WriteInPlace(File({300}));
  ASSERT_TRUE(WaitForApplied(2));
  EXPECT_EQ(reloader_->problem(), "");
  EXPECT_EQ(reloader_->snapshot(), (WatchFileSnapshot{true, File({300})}));
}

// A disabled watch changes nothing that runs: its edits are taken in without a word.
TEST_F(Reloader, EditOfADisabledWatchChangesNothingThatRuns) {
  const std::string disabled =
      R"(, {"category": "c", "suffix": "s", "below": 5, "enabled": false, "query": {"off": 1}}]})";
  std::string withDisabled = File({100});
  WriteInPlace(withDisabled.substr(0, withDisabled.size() - 2) + disabled);
  Settle();
  std::string edited = disabled;
  edited.replace(edited.find("5"), 1, "6");
  WriteInPlace(withDisabled.substr(0, withDisabled.size() - 2) + edited);
  Settle();
  EXPECT_TRUE(applied_.empty());
  EXPECT_TRUE(said_.empty());

  // Enabled: it runs, as watch 2 of the list.
  edited.replace(edited.find("false"), 5, "true");
  WriteInPlace(withDisabled.substr(0, withDisabled.size() - 2) + edited);
  ASSERT_TRUE(WaitForApplied(1));
  ASSERT_EQ(applied_[0].size(), 2u);
  EXPECT_EQ(applied_[0][0], started_.watches[0]);
  EXPECT_EQ(applied_[0][1].priceLimit, 6);
}

// The configuration folder removed and made again, as a sync tool or a reset of the
// settings does: followed again once it is back, however deep the removal went.
TEST_F(ReloaderTest, FollowsAFolderThatIsRemovedAndMadeAgain) {
  const std::string config = folder_.path() + "/home/.config";
  std::filesystem::create_directories(config + "/vantrel");
  Start(config + "/vantrel/watches.json");

  std::filesystem::remove_all(config);
  ASSERT_TRUE(WaitForSaid(1));
  EXPECT_EQ(said_[0], "vantrel: " + path_ + ": no such file");

  std::filesystem::create_directories(config + "/vantrel");
  WriteAndRename(File({100, 200}));
  ASSERT_TRUE(WaitForApplied(1));
  EXPECT_EQ(LastLimit(), 200);
  EXPECT_EQ(said_.back(), "vantrel: " + path_ + ": good again, now 2 watches");

  // And once more, for the folder as it is now.
  std::filesystem::remove_all(config + "/vantrel");
  ASSERT_TRUE(WaitForSaid(3));
  std::filesystem::create_directories(config + "/vantrel");
  WriteInPlace(File({100, 300}));
  ASSERT_TRUE(WaitForApplied(2));
  EXPECT_EQ(LastLimit(), 300);
}

// A folder that is not there at start is waited for too.
TEST_F(ReloaderTest, WaitsForAFolderNotYetMade) {
  const std::string folder = folder_.path() + "/not/yet";
  reloader_.emplace(
      folder + "/watches.json", BuiltInWatchFile(),
      [this](const WatchFile& file) { applied_.push_back(EnabledWatches(file)); },
      [this](const std::string& line) { said_.push_back(line); });
  EXPECT_TRUE(reloader_->watching());
  std::filesystem::create_directories(folder);
  vantrel::WriteInPlace(folder + "/watches.json", File({100, 200}));
  ASSERT_TRUE(WaitForApplied(1));
  EXPECT_EQ(LastLimit(), 200);
}

// The watch file kept in a dotfiles folder behind a chain of two links:
//   config/watches.json -> links/watches.json -> ../real/watches.json
class LinkedReloader : public ReloaderTest {
 protected:
  void SetUp() override {
    for (const char* sub : {"/config", "/links", "/real", "/other"}) {
      std::filesystem::create_directory(folder_.path() + sub);
    }
    real_ = folder_.path() + "/real/watches.json";
    link_ = folder_.path() + "/links/watches.json";
    vantrel::WriteInPlace(real_, File({100}));
    std::filesystem::create_symlink("../real/watches.json", link_);
    std::filesystem::create_symlink(link_, folder_.path() + "/config/watches.json");
    Start(folder_.path() + "/config/watches.json");
  }

  std::string real_;
  std::string link_;
};

TEST_F(LinkedReloader, PicksUpEverySaveOfTheRealFile) {
  struct Edit {
    const char* how;
    std::function<void(const std::string& text)> save;
  };
  const Edit edits[] = {
      {"the real file written in place",
       [&](const std::string& text) { vantrel::WriteInPlace(real_, text); }},
      {"the real file renamed over",
       [&](const std::string& text) { vantrel::WriteAndRename(real_, text); }},
      {"written through the link", [&](const std::string& text) { WriteInPlace(text); }},
  };
  int limit = 200;
  for (const Edit& edit : edits) {
    const std::size_t before = applied_.size();
    edit.save(File({100, limit}));
    ASSERT_TRUE(WaitForApplied(before + 1)) << edit.how;
    EXPECT_EQ(LastLimit(), limit) << edit.how;
    ++limit;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_TRUE(std::filesystem::is_symlink(link_));
}

TEST_F(LinkedReloader, FollowsALinkPointedElsewhere) {
  const std::string other = folder_.path() + "/other/watches.json";
  vantrel::WriteInPlace(other, File({100, 500}));
  Repoint(link_, other);
  ASSERT_TRUE(WaitForApplied(1));
  EXPECT_EQ(LastLimit(), 500);

  // The new target is followed from now on; the old one is just a file.
  vantrel::WriteAndRename(other, File({100, 600}));
  ASSERT_TRUE(WaitForApplied(2));
  EXPECT_EQ(LastLimit(), 600);
  vantrel::WriteInPlace(real_, File({100, 999}));
  Settle();
  EXPECT_EQ(applied_.size(), 2u);
}

}  // namespace
}  // namespace vantrel

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
