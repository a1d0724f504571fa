// Saving the watch file: atomic, through links, never over an edit the caller has not
// read, and a failure leaves the old file as it was with nothing left behind.

#include "app/watches/watch_file_save.h"

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "support/child_process.h"
#include "support/text_printer.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

WatchFile Watches(int limit) {
  WatchFile file{"S12赛季"_t,
                 {{R"({"query":{"type":"崇高石","n":[1.50,-0]},"x":"\u5d07 \" "})"_t, "通货"_t,
                   "崇高"_t, limit, "chaos"_t},
                  {R"({"q":2})"_t, "珠宝"_t, ""_t, 300}}};
  file.watches[1].enabled = false;
  return file;
}

std::string Contents(const std::string& path) {
  std::stringstream bytes;
  bytes << std::ifstream(path).rdbuf();
  return bytes.str();
}

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class WatchFileSaving : public ::testing::Test {
 protected:
  void SetUp() override { path_ = folder_.path() + "/watches.json"; }

  // Writes the file as a hand edit would and returns what reading it gives.
  WatchFileSnapshot HandEdit(const std::string& text) {
    std::ofstream(path_, std::ios::trunc) << text;
    return ReadWatchFile(path_).snapshot;
  }

  TempFolder folder_;
  std::string path_;
};

TEST_F(WatchFileSaving, WritesWhatReadsBackAndSavesAgain) {
  // No file yet: the first save makes it.
  const WatchFileSave first = SaveWatchFile(path_, Watches(140), {});
  ASSERT_TRUE(first) << first.error;
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(Contents(path_), FormatWatchFile(Watches(140)));
  WatchFileReading reading = ReadWatchFile(path_);
  ASSERT_TRUE(reading.file) << reading.error;
  EXPECT_EQ(*reading.file, Watches(140));
  EXPECT_EQ(reading.snapshot, first.written);
  // The query is on disk byte for byte as the watch holds it.
  EXPECT_NE(Contents(path_).find(R"({"query":{"type":"崇高石","n":[1.50,-0]},"x":"\u5d07 \" "})"),
            std::string::npos);

  // What a save wrote is what the next save expects.
  ::chmod(path_.c_str(), 0600);
  const WatchFileSave second = SaveWatchFile(path_, Watches(150), first.written);
  ASSERT_TRUE(second) << second.error;
  reading = ReadWatchFile(path_);
  ASSERT_TRUE(reading.file) << reading.error;
  EXPECT_EQ(*reading.file, Watches(150));
  struct stat status {};
  ASSERT_EQ(::stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);  // a private file stays private
  EXPECT_EQ(Entries(folder_.path()), std::set<std::string>{"watches.json"});
}

// An edit made by hand since the last read is never written over.
TEST_F(WatchFileSaving, RefusesToWriteOverAChangeItHasNotSeen) {
  struct Case {
    const char* name;
    std::function<WatchFileSnapshot()> readThenChange;  // gives what was read
  };
  const std::string edit = FormatWatchFile(Watches(90));
  const Case cases[] = {
      {"edited by hand",
       [&] {
         const WatchFileSnapshot seen = HandEdit(FormatWatchFile(Watches(100)));
         HandEdit(edit);
         return seen;
       }},
      {"made since it was found missing",
       [&] {
         fs::remove(path_);
         const WatchFileSnapshot seen = ReadWatchFile(path_).snapshot;
         HandEdit(edit);
         return seen;
       }},
      {"a broken edit",
       [&] {
         const WatchFileSnapshot seen = HandEdit(FormatWatchFile(Watches(100)));
         HandEdit(edit + "{");
         return seen;
       }},
  };
  for (const Case& c : cases) {
    const WatchFileSnapshot seen = c.readThenChange();
    const std::string onDisk = Contents(path_);
    const WatchFileSave save = SaveWatchFile(path_, Watches(140), seen);
    EXPECT_EQ(save.status, WatchFileSaveStatus::kChangedOnDisk) << c.name;
    EXPECT_EQ(save.error, path_ +
                              ": changed on disk since it was last read; not saved, so as not to "
                              "lose that change")
        << c.name;
    EXPECT_EQ(Contents(path_), onDisk) << c.name;
    EXPECT_EQ(Entries(folder_.path()), std::set<std::string>{"watches.json"}) << c.name;
  }

  // A file removed since it was read is not made again behind the user's back either.
  const WatchFileSnapshot seen = HandEdit(edit);
  fs::remove(path_);
  EXPECT_EQ(SaveWatchFile(path_, Watches(140), seen).status, WatchFileSaveStatus::kChangedOnDisk);
  EXPECT_FALSE(fs::exists(path_));
}

// Runs `save` in a child process after `prepare`, so what it changes of the process (its
// user, its limits) ends with it; gives the save's status and error line.
WatchFileSave SaveInChild(const std::function<void()>& prepare,
                          const std::function<WatchFileSave()>& save) {
  int pipe[2];
  if (::pipe(pipe) != 0) return {WatchFileSaveStatus::kFailed, "no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    prepare();
    const WatchFileSave result = save();
    const std::string line = std::to_string(static_cast<int>(result.status)) + result.error;
    (void)!::write(pipe[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string line;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) line.append(buffer, got);
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (line.empty()) return {WatchFileSaveStatus::kFailed, "the child said nothing"};
  return {static_cast<WatchFileSaveStatus>(line[0] - '0'), line.substr(1)};
}

// Gives up root's right to write anywhere, so a read-only folder is read-only.
void WithoutPrivileges() {
  if (::geteuid() != 0) return;
  constexpr uid_t kNobody = 65534;
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    ::_exit(1);
  }
}

// Files larger than a few bytes cannot be written, as on a full disk.
void WithFilesOfAFewBytes() {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{64, 64};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(1);
}

TEST_F(WatchFileSaving, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void(const std::string& folder)> breakFolder;
    std::string why;
  };
  const Case cases[] = {
      {"a read-only folder", WithoutPrivileges,
       [](const std::string& folder) { ::chmod(folder.c_str(), 0555); }, "Permission denied"},
      {"a full disk", WithFilesOfAFewBytes, [](const std::string&) {}, "File too large"},
  };
  // Others may read the folders, so that a save without privileges can.
  ::chmod(folder_.path().c_str(), 0755);
  for (const Case& c : cases) {
    const std::string folder = folder_.path() + "/" + c.name;
    fs::create_directory(folder);
    const std::string path = folder + "/watches.json";
    std::ofstream(path) << FormatWatchFile(Watches(100));
    ::chmod(path.c_str(), 0644);
    const WatchFileSnapshot seen = ReadWatchFile(path).snapshot;
    c.breakFolder(folder);

    const WatchFileSave save =
        SaveInChild(c.prepare, [&] { return SaveWatchFile(path, Watches(140), seen); });
    EXPECT_EQ(save.status, WatchFileSaveStatus::kFailed) << c.name;
    EXPECT_NE(save.error.find(path + ": not saved: "), std::string::npos) << save.error;
    EXPECT_NE(save.error.find(c.why), std::string::npos) << save.error;
    EXPECT_EQ(Contents(path), FormatWatchFile(Watches(100))) << c.name;
    EXPECT_EQ(Entries(folder), std::set<std::string>{"watches.json"}) << c.name;
    ::chmod(folder.c_str(), 0755);
  }

  const std::string nowhere = folder_.path() + "/not-there/watches.json";
  const WatchFileSave save = SaveWatchFile(nowhere, Watches(140), {});
  EXPECT_EQ(save.status, WatchFileSaveStatus::kFailed);
  EXPECT_EQ(save.error,
            nowhere + ": not saved: " + folder_.path() + "/not-there: No such file or directory");
}

// Watches that the file would not give back as they are never reach the disk.
TEST_F(WatchFileSaving, RefusesWatchesTheFileCannotHold) {
  const WatchFileSnapshot seen = HandEdit(FormatWatchFile(Watches(100)));
  struct Case {
    const char* name;
    std::function<void(WatchFile&)> spoil;
    std::string why;
  };
  const Case cases[] = {
      {"every watch disabled", [](WatchFile& f) { f.watches[0].enabled = false; },
       "every watch is disabled"},
      {"no watch", [](WatchFile& f) { f.watches.clear(); }, "\"watches\" lists no watch"},
      {"a query that is no object", [](WatchFile& f) { f.watches[0].queryBody = "[1]"_t; },
       "watch 1: \"query\" must be a JSON object"},
      {"a label the file would mend", [](WatchFile& f) { f.watches[0].categoryLabel = "a\tb"_t; },
       "a label, currency or query the file cannot hold as it is"},
  };
  for (const Case& c : cases) {
    WatchFile file = Watches(140);
    c.spoil(file);
    const WatchFileSave save = SaveWatchFile(path_, file, seen);
    EXPECT_EQ(save.status, WatchFileSaveStatus::kFailed) << c.name;
    EXPECT_EQ(save.error, path_ + ": not saved: " + c.why) << c.name;
    EXPECT_EQ(Contents(path_), seen.bytes) << c.name;
  }
}

// A watch file behind links is saved in its real place; the links stay links.
TEST_F(WatchFileSaving, SavesThroughALink) {
  fs::create_directories(folder_.path() + "/dotfiles");
  const std::string real = folder_.path() + "/dotfiles/watches.json";
  std::ofstream(real) << FormatWatchFile(Watches(100));
  fs::create_symlink("dotfiles/watches.json", folder_.path() + "/middle.json");
  fs::create_symlink(folder_.path() + "/middle.json", path_);
  const WatchFileSnapshot seen = ReadWatchFile(path_).snapshot;

  const WatchFileSave save = SaveWatchFile(path_, Watches(140), seen);
  ASSERT_TRUE(save) << save.error;
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_TRUE(fs::is_symlink(folder_.path() + "/middle.json"));
  EXPECT_EQ(Contents(real), FormatWatchFile(Watches(140)));
  EXPECT_EQ(Entries(folder_.path() + "/dotfiles"), std::set<std::string>{"watches.json"});
  EXPECT_EQ(Entries(folder_.path()),
            (std::set<std::string>{"dotfiles", "middle.json", "watches.json"}));
}

}  // namespace
}  // namespace vantrel
