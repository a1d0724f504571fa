// The history file: what it keeps, what it drops at start, the files it refuses to touch
// and two programs writing it at once.

#include "app/history/history_store.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "history_fixture.h"

namespace vantrel::testing {
namespace {

// HistoryTime counts milliseconds, so this is one day of it.
constexpr HistoryTime kDay = 24LL * 3600 * 1000;

// sqlite3_open creates the file when it is missing. Tests use this to plant foreign databases and
// to insert rows shaped as an older program wrote them.
void RunSql(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Opens read-only and returns the first column of the first row as text. Any failure, or a NULL
// value, gives an empty string.
std::string QueryText(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      result = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(statement);
  }
  // Called even when the open failed, since sqlite3_open_v2 can hand back a handle that must still
  // be closed. Closing a null handle does nothing.
  sqlite3_close(db);
  return result;
}

using HistoryStoreTest = HistoryFileTest;

// Trace for a: it starts at 1000 and is extended at 2000, giving {1000,2000,50}. The start at 3000
// is later extended by the second batch to 5000, giving {3000,5000,40}. An extension in a later
// batch continues the latest point.
TEST_F(HistoryStoreTest, KeepsPointsAndTheirLatestChecksAcrossBatches) {
  auto store = openForWriting();
  ASSERT_TRUE(store);
  const std::vector<PriceCheck> first{Starts("a", 1000, 50), Extends("a", 2000, 50),
                                      Starts("b", 2000, 7), Starts("a", 3000, 40)};
  ASSERT_EQ(store->Write(first), "");
  const std::vector<PriceCheck> second{Extends("a", 5000, 40), Extends("b", 6000, 7)};
  ASSERT_EQ(store->Write(second), "");
  store.reset();

  EXPECT_EQ(pointsOf(fromUtf8("a")), (std::vector<PricePoint>{{1000, 2000, 50}, {3000, 5000, 40}}));
  EXPECT_EQ(pointsOf(fromUtf8("b")), (std::vector<PricePoint>{{2000, 6000, 7}}));
  EXPECT_EQ(pointsOf(fromUtf8("c")), std::vector<PricePoint>{});
  // From a time: the point in force then, and those after it; not the ones ended before.
  EXPECT_EQ(pointsOf(fromUtf8("a"), 4000), (std::vector<PricePoint>{{3000, 5000, 40}}));
  // The first point ended at 2000, before 2500, so it is left out. The point starting after 2500
  // is kept.
  EXPECT_EQ(pointsOf(fromUtf8("a"), 2500), (std::vector<PricePoint>{{3000, 5000, 40}}));
  // 1500 lies inside {1000,2000}, so that point is the one in force and comes first.
  EXPECT_EQ(pointsOf(fromUtf8("a"), 1500),
            (std::vector<PricePoint>{{1000, 2000, 50}, {3000, 5000, 40}}));
}

TEST_F(HistoryStoreTest, MissingFileReadsAsNoHistoryAndIsNotCreated) {
  HistoryStore::Opened opened = HistoryStore::OpenForReading(file());
  EXPECT_FALSE(opened.store);
  EXPECT_EQ(opened.problem, "");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(HistoryStoreTest, DropsPointsLastSeenLongBeforeTheFilesLatestCheck) {
  // The file's latest check, not the wall clock, is "now": 200 days after the epoch,
  // while this machine's clock is decades later.
  const HistoryTime latest = 200 * kDay;
  // Here keepFrom is 110 days after the epoch.
  const HistoryTime keepFrom = latest - 90 * kDay;
  {
    auto store = openForWriting();
    const std::vector<PriceCheck> checks{Starts("a", keepFrom - 10 * kDay, 1),
                                         Extends("a", keepFrom - 6 * kDay, 1),  // gone
                                         Starts("a", keepFrom - 5 * kDay, 2),
                                         Extends("a", keepFrom, 2),     // seen then
                                         Starts("b", keepFrom + 1, 3),  // recent
                                         Starts("c", latest, 4)};       // the latest
    ASSERT_EQ(store->Write(checks), "");
  }
  // Reopening with a 90-day span drops old points at start. a's first point, last seen six days
  // before keepFrom, goes. Its second, last seen exactly at keepFrom, stays, so the boundary
  // itself is kept.
  ASSERT_TRUE(openForWriting(90 * kDay));
  EXPECT_EQ(pointsOf(fromUtf8("a")), (std::vector<PricePoint>{{keepFrom - 5 * kDay, keepFrom, 2}}));
  EXPECT_EQ(pointsOf(fromUtf8("b")), (std::vector<PricePoint>{{keepFrom + 1, keepFrom + 1, 3}}));
  EXPECT_EQ(pointsOf(fromUtf8("c")), (std::vector<PricePoint>{{latest, latest, 4}}));
}

TEST_F(HistoryStoreTest, KeepsPricesAsWrittenAndReadsFilesOfWholePrices) {
  // A file as the program wrote it when prices were whole numbers: integers in the
  // price column.
  { ASSERT_TRUE(openForWriting()); }
  // Rows inserted directly with an integer price, as an older program stored them. This row is
  // first in rowid order.
  RunSql(file(),
         "INSERT INTO watch(id, query, category) VALUES(1, x'6f6c64', 'old');"
         "INSERT INTO point(watch, since, until, price) VALUES(1, 1000, 2000, 120);");
  // Whole and fractional prices, a large one with a fraction, a tiny one, and a sum that no short
  // decimal represents.
  const std::vector<double> prices{117.5, 120, 0.1, 2147483647.75, 1e-9, 0.30000000000000004};
  {
    auto store = openForWriting();
    ASSERT_TRUE(store);
    std::vector<PriceCheck> checks;
    for (std::size_t i = 0; i < prices.size(); ++i) {
      checks.push_back(Starts("new", 1000 * static_cast<HistoryTime>(i), prices[i]));
    }
    ASSERT_EQ(store->Write(checks), "");
  }
  std::vector<double> read;
  for (const PricePoint& point : pointsOf(fromUtf8("new"))) read.push_back(point.price);
  // Exact double equality: each price written reads back bit for bit.
  EXPECT_EQ(read, prices);
  EXPECT_EQ(pointsOf(fromUtf8("old")), (std::vector<PricePoint>{{1000, 2000, 120}}));
  // Whole prices stay integers in the file, as an older program reading it expects.
  EXPECT_EQ(QueryText(file(),
                      "SELECT group_concat(type) FROM "
                      "(SELECT typeof(price) AS type FROM point ORDER BY rowid)"),
            "integer,real,integer,real,real,real,real");
}

// Trace: the first batch gives {5000,8000,1}. The start at 6000 is earlier than the latest check
// at 8000, so it is stored as {8000,8000,2}, and the extension to 7000 does not shorten it. Price
// 3 starts at 9000. The later run's start at 1000 likewise moves up to 9000 and is extended to
// 9500.
TEST_F(HistoryStoreTest, AClockSetBackNeverReordersOrShortensPoints) {
  {
    auto store = openForWriting();
    ASSERT_EQ(store->Write(std::vector<PriceCheck>{Starts("a", 5000, 1), Extends("a", 8000, 1)}),
              "");
    // The clock went back three seconds: the new price is stored at the latest check.
    ASSERT_EQ(store->Write(std::vector<PriceCheck>{Starts("a", 6000, 2), Extends("a", 7000, 2),
                                                   Starts("a", 9000, 3)}),
              "");
  }
  {
    // A later run whose clock is earlier still.
    auto store = openForWriting();
    ASSERT_EQ(store->Write(std::vector<PriceCheck>{Starts("a", 1000, 4), Extends("a", 9500, 4)}),
              "");
  }
  const std::vector<PricePoint> expected{
      {5000, 8000, 1}, {8000, 8000, 2}, {9000, 9000, 3}, {9000, 9500, 4}};
  EXPECT_EQ(pointsOf(fromUtf8("a")), expected);
  // Points sharing a start come in the order they were seen, from any time on.
  EXPECT_EQ(pointsOf(fromUtf8("a"), 9000),
            (std::vector<PricePoint>{{9000, 9000, 3}, {9000, 9500, 4}}));
  // {9000,9000,3} ended before 9200, so only the point still in force is returned.
  EXPECT_EQ(pointsOf(fromUtf8("a"), 9200), (std::vector<PricePoint>{{9000, 9500, 4}}));
}

TEST_F(HistoryStoreTest, FirstSeenIsTheStartOfTheEarliestPointStillSeen) {
  {
    auto store = openForWriting();
    ASSERT_EQ(store->Write(std::vector<PriceCheck>{Starts("a", 1000, 1), Extends("a", 3000, 1),
                                                   Starts("a", 5000, 2)}),
              "");
  }
  HistoryStore::Opened opened = HistoryStore::OpenForReading(file());
  ASSERT_TRUE(opened.store);
  struct Case {
    const char* key;
    HistoryTime from;
    std::optional<HistoryTime> first;
  };
  // From 2000, the point {1000,3000} is still being seen, so the answer is 1000. 3500 falls
  // between points, giving the next start, 5000. Past every point, or for an unknown key, the
  // answer is nullopt.
  const Case cases[]{
      {"a", 0, 1000},    {"a", 2000, 1000},         {"a", 3500, 5000},
      {"a", 5000, 5000}, {"a", 6000, std::nullopt}, {"b", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opened.store->FirstSeen(fromUtf8(c.key), c.from), c.first) << c.key << c.from;
  }
}

TEST_F(HistoryStoreTest, IsInWalModeAndMarkedAsOurs) {
  ASSERT_TRUE(openForWriting());
  // Asked through a second, read-only connection, so both settings must be stored in the file
  // itself and not just on the store's connection.
  EXPECT_EQ(QueryText(file(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(QueryText(file(), "PRAGMA user_version"), "1");
}

TEST_F(HistoryStoreTest, FilesThatAreNotOursAreRefusedAndLeftUnchanged) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* problem;
  };
  // Plain text, an SQLite file without the store's tables, and one that carries a user_version
  // above 1. Each must be named in the problem, with the file's path, on one line.
  const std::vector<Case> cases{
      {"not SQLite",
       [](const std::filesystem::path& f) { std::ofstream(f) << "price,time\n1,2\n"; },
       "not an SQLite database"},
      {"another program's database",
       [](const std::filesystem::path& f) { RunSql(f, "CREATE TABLE notes(body TEXT);"); },
       "another program's database"},
      {"a later schema",
       [](const std::filesystem::path& f) {
         // Only the user_version of 2 is relied on here to mark a later schema.
         RunSql(f,
                "CREATE TABLE point(x); PRAGMA application_id = 1448366668; "
                "PRAGMA user_version = 2;");
       },
       "another version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file().parent_path());
    std::filesystem::create_directories(file().parent_path());
    c.make(file());
    // Bytes saved first, so the check below can show that neither open wrote anything, not even a
    // WAL file.
    const std::string before = readBytes(file());

    HistoryStore::Opened writing = HistoryStore::OpenForWriting(file());
    EXPECT_FALSE(writing.store);
    // lasting marks a refusal that retrying will not change. The writer turns the history off on
    // such a problem rather than trying again.
    EXPECT_TRUE(writing.lasting);
    EXPECT_NE(writing.problem.find(c.problem), std::string::npos) << writing.problem;
    EXPECT_NE(writing.problem.find(file().string()), std::string::npos) << writing.problem;
    EXPECT_EQ(writing.problem.find('\n'), std::string::npos);
    HistoryStore::Opened reading = HistoryStore::OpenForReading(file());
    EXPECT_FALSE(reading.store);
    EXPECT_NE(reading.problem, "");

    EXPECT_EQ(readBytes(file()), before);
    EXPECT_FALSE(std::filesystem::exists(file().string() + "-wal"));
  }
}

// Runs `body` in a child process without the power to write where its user may not
// (root ignores folder permissions, so a child of root becomes nobody); the child's exit
// status is what `body` returns.
int RunAsOrdinaryUser(const std::function<int()>& body) {
  // The child drops supplementary groups, then the group, then the user; once the user is dropped
  // it could no longer change its group. Exit 90 means the drop failed, and 100 means the child
  // did not exit normally. Neither clashes with the body's 0 to 2.
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                           setresuid(65534, 65534, 65534) != 0)) {
      _exit(90);
    }
    // _exit skips atexit handlers and does not flush stdio buffers copied from the parent, so
    // gtest state is not run twice.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// First case: the data folder is read-only, so no vantrel folder can be made. The problem must
// quote that folder's path, which is part of the file's path.
TEST_F(HistoryStoreTest, AReadOnlyFolderGivesAProblemNotAStore) {
  // 0: refused with a one-line reason naming the file; 1: opened; 2: bad reason.
  auto refused = [this] {
    HistoryStore::Opened opened = HistoryStore::OpenForWriting(file());
    if (opened.store) return 1;
    const bool clear = !opened.problem.empty() && opened.problem.find('\n') == std::string::npos &&
                       opened.problem.find(folder_.path()) != std::string::npos;
    return clear ? 0 : 2;
  };
  // No history folder yet, and the data folder cannot take one.
  ASSERT_EQ(chmod(folder_.path().c_str(), 0555), 0);
  EXPECT_EQ(RunAsOrdinaryUser(refused), 0);

  // A history made earlier, in a folder that has become read-only.
  ASSERT_EQ(chmod(folder_.path().c_str(), 0755), 0);
  {
    auto store = openForWriting();
    ASSERT_EQ(store->Write(std::vector<PriceCheck>{Starts("a", 1000, 5)}), "");
  }
  // Second case: the existing file and its folder are made read-only. Opening for writing must
  // refuse and leave the bytes as they were.
  ASSERT_EQ(chmod(file().parent_path().c_str(), 0555), 0);
  ASSERT_EQ(chmod(file().c_str(), 0444), 0);
  const std::string before = readBytes(file());
  EXPECT_EQ(RunAsOrdinaryUser(refused), 0);
  EXPECT_EQ(readBytes(file()), before);
  // Write permission is restored so the temporary folder can be removed after the test.
  ASSERT_EQ(chmod(file().parent_path().c_str(), 0755), 0);
}

// Two forked children each open their own store and write 150 two-check batches under their own
// key. Neither may see a write fail, and the file must stay intact.
TEST_F(HistoryStoreTest, TwoProgramsWritingAtOnceLeaveAWholeReadableFile) {
  constexpr int kBatches = 150;
  auto writer = [this](const char* key) {
    HistoryStore::Opened opened = HistoryStore::OpenForWriting(file());
    if (!opened.store) return 1;
    for (int i = 0; i < kBatches; ++i) {
      const std::vector<PriceCheck> batch{Starts(key, i * 1000, i),
                                          Extends(key, i * 1000 + 500, i)};
      if (!opened.store->Write(batch).empty()) return 2;
    }
    return 0;
  };
  std::vector<pid_t> children;
  for (const char* key : {"first", "second"}) {
    const pid_t child = fork();
    // The parent has opened no connection before forking, so each child's connection is its own.
    // The child's result becomes its exit status.
    if (child == 0) _exit(writer(key));
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // integrity_check answers exactly "ok" when no damage is found.
  EXPECT_EQ(QueryText(file(), "PRAGMA integrity_check"), "ok");
  for (const char* key : {"first", "second"}) {
    const std::vector<PricePoint> points = pointsOf(fromUtf8(key));
    ASSERT_EQ(points.size(), static_cast<std::size_t>(kBatches)) << key;
    // The last batch has i = 149: it starts at 149000, is extended to 149500, and has price 149.
    EXPECT_EQ(points.back(),
              (PricePoint{(kBatches - 1) * 1000, (kBatches - 1) * 1000 + 500, kBatches - 1}));
  }
}

}  // namespace
}  // namespace vantrel::testing
