// The player's changes to the watch file: each change made to the file the player saw,
// found again in a file changed by hand since; saved atomically and read back at once;
// never written over a hand edit, a broken file or a file removed meanwhile without
// asking; and a failed write leaves the old file as it was.

#include "app/ui/watch_file_editor.h"

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/watches/watch_file_reloader.h"
#include "support/child_process.h"
#include "support/text_printer.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using Kind = WatchChange::Kind;
using Outcome = WatchFileEditor::Outcome;
using testing::ReadFile;
using testing::TempFolder;

WatchFileEntry Watch(const std::string& type, int limit = 100, bool enabled = true) {
  return {
      fromUtf8(R"({"query":{"type":")" + type + R"("}})"), "通货"_t, "块"_t, limit, {}, enabled};
}

WatchFile File(std::vector<WatchFileEntry> watches) { return {"S11赛季"_t, std::move(watches)}; }

WatchChange Change(Kind kind, int index, WatchFileEntry shown, WatchFileEntry entry = {}) {
  return {kind, index, std::move(shown), std::move(entry)};
}

std::vector<std::string> Types(const WatchFile& file) {
  std::vector<std::string> types;
  for (const WatchFileEntry& watch : file.watches) {
    const std::string query = toUtf8(watch.queryBody);
    const std::size_t at = query.find("\"type\":\"") + 8;
    types.push_back(query.substr(at, query.find('"', at) - at) + (watch.enabled ? "" : " (off)"));
  }
  return types;
}

TEST(ApplyChange, MakesTheChangeToTheWatchThePlayerSaw) {
  const WatchFileEntry a = Watch("a"), b = Watch("b"), c = Watch("c"), off = Watch("d", 5, false);
  const WatchFile file = File({a, b, c, off});
  WatchFileEntry edited = Watch("b2", 90);
  struct Case {
    const char* name;
    WatchChange change;
    std::vector<std::string> types;  // empty: no file
    int index;
    const char* problem;
  };
  std::vector<WatchFileEntry> hundred(kMaxWatchesInFile, a);
  const Case cases[] = {
      {"add", Change(Kind::kAdd, -1, {}, Watch("new")), {"a", "b", "c", "d (off)", "new"}, 4, ""},
      {"replace", Change(Kind::kReplace, 1, b, edited), {"a", "b2", "c", "d (off)"}, 1, ""},
      {"replace keeps disabled",
       Change(Kind::kReplace, 3, off, edited),
       {"a", "b", "c", "b2 (off)"},
       3,
       ""},
      {"disable", Change(Kind::kDisable, 0, a), {"a (off)", "b", "c", "d (off)"}, 0, ""},
      {"enable", Change(Kind::kEnable, 3, off), {"a", "b", "c", "d"}, 3, ""},
      {"remove", Change(Kind::kRemove, 1, b), {"a", "c", "d (off)"}, 1, ""},
      {"remove the last", Change(Kind::kRemove, 3, off), {"a", "b", "c"}, 2, ""},
      {"move up", Change(Kind::kMoveUp, 2, c), {"a", "c", "b", "d (off)"}, 1, ""},
      {"move down", Change(Kind::kMoveDown, 0, a), {"b", "a", "c", "d (off)"}, 1, ""},
      {"move the first up", Change(Kind::kMoveUp, 0, a), {}, -1, ""},
      {"move the last down", Change(Kind::kMoveDown, 3, off), {}, -1, ""},
      {"enable an enabled one", Change(Kind::kEnable, 0, a), {}, -1, ""},
      // Seen at another place: a hand edit moved it. Found by what it held.
      {"found again", Change(Kind::kRemove, 0, c), {"a", "b", "d (off)"}, 2, ""},
      {"gone",
       Change(Kind::kRemove, 1, Watch("x")),
       {},
       -1,
       "监视“通货 块”已不在文件里了（文件在别处被改过）"},
  };
  for (const Case& test : cases) {
    const ChangedWatchFile changed = ApplyChange(file, test.change);
    EXPECT_EQ(changed.problem.toStdString(), test.problem) << test.name;
    if (test.types.empty()) {
      EXPECT_FALSE(changed.file) << test.name;
      continue;
    }
    ASSERT_TRUE(changed.file) << test.name;
    EXPECT_EQ(Types(*changed.file), test.types) << test.name;
    EXPECT_EQ(changed.index, test.index) << test.name;
    EXPECT_EQ(changed.file->league, file.league) << test.name;
  }
  EXPECT_EQ(ApplyChange(file, Change(Kind::kReplace, 1, b, edited)).file->watches[1].priceLimit,
            90);

  // What a watch file cannot be is refused with the reason.
  EXPECT_EQ(ApplyChange(File({a}), Change(Kind::kRemove, 0, a)).problem.toStdString(),
            "至少要留一个监视");
  EXPECT_EQ(ApplyChange(File({a, off}), Change(Kind::kDisable, 0, a)).problem.toStdString(),
            "至少要有一个启用的监视");
  EXPECT_EQ(ApplyChange(File(hundred), Change(Kind::kAdd, -1, {}, b)).problem.toStdString(),
            "最多只能有 100 个监视");
  EXPECT_EQ(DescribeChange(Change(Kind::kAdd, -1, {}, b)).toStdString(), "添加监视“通货 块”");
}

// An editor of the file a reloader follows, as main() wires them.
class Editor : public ::testing::Test {
 protected:
  void Start(std::optional<std::string> text, const std::string& relative = "watches.json") {
    path_ = folder_.path() + "/" + relative;
    if (text) Write(*text);
    const std::string config = folder_.path() + "/config";
    const StartWatches start = text ? ReadStartWatches(path_, nullptr, nullptr)
                                    : ReadStartWatches(std::nullopt, config.c_str(), nullptr);
    ASSERT_EQ(start.error, "");
    path_ = start.path;
    reloader_.emplace(
        path_, start.watches, [this](const WatchFile&) { ++applied_; }, [](const std::string&) {},
        start.snapshot);
    editor_.emplace(&*reloader_, start.watches);
  }

  // A hand edit, saved as editors save.
  void Write(const std::string& text) {
    const std::string beside = path_ + ".new";
    std::ofstream(beside) << text;
    ASSERT_EQ(std::rename(beside.c_str(), path_.c_str()), 0);
  }

  WatchFileEditor::Result Save(const WatchChange& change) {
    return editor_->Save(change, editor_->snapshot());
  }

  TempFolder folder_;
  std::string path_;
  std::optional<WatchFileReloader> reloader_;
  std::optional<WatchFileEditor> editor_;
  int applied_ = 0;
};

TEST_F(Editor, SavesTheChangeAndReadsItBackAtOnce) {
  Start(FormatWatchFile(File({Watch("a"), Watch("b")})));
  // The query goes to the file byte for byte as the dialog made it, compact.
  WatchFileEntry added = Watch("新石");
  added.queryBody = fromUtf8(R"({"query":{"type":"新石","stats":[{"min":1.50}]},"sort":{}})");
  const WatchFileEditor::Result result = Save(Change(Kind::kAdd, -1, {}, added));
  ASSERT_EQ(result.outcome, Outcome::kSaved) << result.message.toStdString();
  EXPECT_EQ(result.index, 2);

  const std::string written = ReadFile(path_);
  EXPECT_NE(written.find(R"("query": {"query":{"type":"新石","stats":[{"min":1.50}]},"sort":{}})"),
            std::string::npos)
      << written;
  // The reloader has the file already: the window shows it and the engine runs it.
  EXPECT_EQ(Types(editor_->file()), (std::vector<std::string>{"a", "b", "新石"}));
  EXPECT_EQ(editor_->snapshot(), (WatchFileSnapshot{true, written}));
  EXPECT_EQ(applied_, 1);

  // The next change starts from there.
  ASSERT_EQ(Save(Change(Kind::kMoveUp, 2, editor_->file().watches[2])).outcome, Outcome::kSaved);
  EXPECT_EQ(Types(*ReadWatchFile(path_).file), (std::vector<std::string>{"a", "新石", "b"}));
  EXPECT_EQ(Save(Change(Kind::kMoveUp, 0, editor_->file().watches[0])).outcome,
            Outcome::kNothingToDo);
}

TEST_F(Editor, FirstSaveWritesTheBuiltInWatchesWithTheChange) {
  Start(std::nullopt);  // no file at the default place; its folder is not there either
  EXPECT_EQ(editor_->file(), BuiltInWatchFile());
  EXPECT_FALSE(editor_->snapshot().present);
  EXPECT_EQ(editor_->path().toStdString(), folder_.path() + "/config/vantrel/watches.json");

  ASSERT_EQ(Save(Change(Kind::kDisable, 6, BuiltInWatchFile().watches[6])).outcome,
            Outcome::kSaved);
  const WatchFileReading reading = ReadWatchFile(path_);
  ASSERT_TRUE(reading.file) << reading.error;
  WatchFile expected = BuiltInWatchFile();
  expected.watches[6].enabled = false;
  EXPECT_EQ(*reading.file, expected);
}

TEST_F(Editor, HandEditIsNeverWrittenOver) {
  Start(FormatWatchFile(File({Watch("a"), Watch("b")})));
  const WatchFileSnapshot seen = editor_->snapshot();
  const WatchChange remove = Change(Kind::kRemove, 0, Watch("a"));

  // Saved by hand just now: the reloader has not read it yet, the save finds it.
  const std::string hand = FormatWatchFile(File({Watch("c"), Watch("a"), Watch("b")}));
  Write(hand);
  WatchFileEditor::Result result = editor_->Save(remove, seen);
  EXPECT_EQ(result.outcome, Outcome::kChangedOnDisk);
  EXPECT_EQ(ReadFile(path_), hand);
  // Taken up at once, so the window shows what the question is about.
  EXPECT_EQ(Types(editor_->file()), (std::vector<std::string>{"c", "a", "b"}));

  // Asked again with what it saw before: still no.
  EXPECT_EQ(editor_->Save(remove, seen).outcome, Outcome::kChangedOnDisk);
  EXPECT_EQ(ReadFile(path_), hand);

  // Yes: made to the new file, the hand edit kept.
  result = editor_->Save(remove, editor_->snapshot());
  ASSERT_EQ(result.outcome, Outcome::kSaved) << result.message.toStdString();
  EXPECT_EQ(Types(*ReadWatchFile(path_).file), (std::vector<std::string>{"c", "b"}));
}

TEST_F(Editor, BrokenOrRemovedFileIsNotWrittenOverUnasked) {
  Start(FormatWatchFile(File({Watch("a")})));
  const WatchChange add = Change(Kind::kAdd, -1, {}, Watch("b"));

  // Half way through a hand edit: never written over, whatever the player saw.
  Write("{\"watches\": [");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !reloader_->problem().empty(); }, 5000));
  for (const WatchFileSnapshot& seen : {editor_->snapshot(), WatchFileSnapshot{}}) {
    const WatchFileEditor::Result result = editor_->Save(add, seen);
    EXPECT_EQ(result.outcome, Outcome::kRefused);
    EXPECT_NE(result.message.toStdString().find("磁盘上的监视文件现在不能用"), std::string::npos)
        << result.message.toStdString();
  }
  EXPECT_EQ(ReadFile(path_), "{\"watches\": [");

  // Removed: said first, then written anew with the watches in use.
  std::filesystem::remove(path_);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return reloader_->problem().find("no such file") != std::string::npos; }, 5000));
  EXPECT_EQ(editor_->Save(add, reloader_->snapshot()).outcome, Outcome::kChangedOnDisk);
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_FALSE(editor_->snapshot().present);
  ASSERT_EQ(editor_->Save(add, editor_->snapshot()).outcome, Outcome::kSaved);
  EXPECT_EQ(Types(*ReadWatchFile(path_).file), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(reloader_->problem(), "");
}

// A disk that takes no more: the write fails part way, the old file stays whole. (A size
// limit on this process stands in for a full disk: it fails the same write, also for a
// user whom no folder permission stops.)
TEST_F(Editor, FailedWriteLeavesTheOldFile) {
  const std::string old = FormatWatchFile(File({Watch("a")}));
  Start(old);
  WatchFileEntry big = Watch("b");
  big.queryBody = fromUtf8(R"({"query":{"type":")" + std::string(6000, 'x') + R"("}})");

  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const WatchFileEditor::Result result = Save(Change(Kind::kAdd, -1, {}, big));
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldSignal);

  EXPECT_EQ(result.outcome, Outcome::kFailed);
  EXPECT_EQ(result.message.toStdString(),
            "未能保存，监视文件保持原样：" + path_ + ": not saved: File too large");
  EXPECT_EQ(ReadFile(path_), old);
  EXPECT_EQ(Types(editor_->file()), std::vector<std::string>{"a"});
  // Nothing half written is left beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(EditorWithoutAPlace, SaysThereIsNowhereToSave) {
  WatchFileEditor editor(nullptr, BuiltInWatchFile());
  EXPECT_EQ(editor.file(), BuiltInWatchFile());
  EXPECT_EQ(editor.path(), QString());
  const WatchFileEditor::Result result =
      editor.Save(Change(Kind::kAdd, -1, {}, Watch("a")), editor.snapshot());
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  EXPECT_EQ(result.message.toStdString(),
            "没有地方保存监视文件：HOME 和 XDG_CONFIG_HOME 都没有设置。");
}

}  // namespace
}  // namespace vantrel

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
