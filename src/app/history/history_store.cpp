#include "app/history/history_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "base/stop_signal.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

// "VTRL": marks the file as ours, so that another program's database is left alone.
constexpr std::int32_t kApplicationId = 0x5654524C;

// Prices are bound as doubles. The price column's integer affinity stores a whole price
// as an integer and any other as a real, and both read back as the same double: 117.5
// stays 117.5, and files written when prices were whole numbers read as before.
constexpr const char* kCreateSchema = R"sql(
CREATE TABLE watch(
  id INTEGER PRIMARY KEY,
  query BLOB NOT NULL UNIQUE,
  category TEXT NOT NULL
);
CREATE TABLE point(
  watch INTEGER NOT NULL REFERENCES watch(id),
  since INTEGER NOT NULL,
  until INTEGER NOT NULL,
  price INTEGER NOT NULL
);
-- Covers the chart's reads: a week of points comes from the index alone.
CREATE INDEX point_by_watch_since ON point(watch, since, until, price);
PRAGMA application_id = 1448366668;
PRAGMA user_version = 1;
)sql";
static_assert(kApplicationId == 1448366668);
static_assert(HistoryStore::kSchemaVersion == 1);

SqliteStatement Prepare(sqlite3* connection, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v3(connection, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  return SqliteStatement(statement);
}

// The single integer a statement yields, or nullopt when it fails.
std::optional<std::int64_t> QueryInteger(sqlite3* connection, const char* sql) {
  SqliteStatement statement = Prepare(connection, sql);
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int64(statement.get(), 0);
}

void BindText(sqlite3_stmt* statement, int index, const Text& text) {
  sqlite3_bind_blob(statement, index, text.bytes().data(), text.size(), SQLITE_TRANSIENT);
}

Text ColumnBlob(sqlite3_stmt* statement, int column) {
  const void* data = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  if (data == nullptr || size <= 0) return {};
  return Text::fromBytes(std::string_view(static_cast<const char*>(data), size));
}

// The point in columns 0 to 2 (since, until, price) of the current row.
PricePoint ColumnPoint(sqlite3_stmt* statement) {
  return {sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1),
          sqlite3_column_double(statement, 2)};
}

// Runs one statement to its end, stepping past SQLITE_ROW.
int Run(sqlite3_stmt* statement) {
  int status;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  sqlite3_reset(statement);
  return status;
}

// Changing the journal mode needs the file to itself for a moment; a second program
// opening the file at the same time can see SQLITE_BUSY even with a busy timeout.
// True when the last call failed only because another connection held the file
// (extended result codes are on, so compare the primary code).
bool WasBusy(sqlite3* connection) {
  const int code = sqlite3_errcode(connection) & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Waits for another program's lock as a busy timeout of `timeoutMs` would, in steps of
// kBusyStepMs, but gives up at once when the calling thread is asked to stop: a closing
// program never waits for another program's lock.
constexpr int kBusyStepMs = 10;
int WaitWhileBusy(void* timeoutMs, int tries) {
  if (StopRequested()) return 0;
  if (tries * kBusyStepMs >= *static_cast<const int*>(timeoutMs)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(kBusyStepMs));
  return 1;
}

bool SwitchToWal(sqlite3* connection) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    SqliteStatement statement = Prepare(connection, "PRAGMA journal_mode = WAL");
    if (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
      const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
      return mode != nullptr && std::strcmp(mode, "wal") == 0;
    }
    if (!WasBusy(connection) || StopRequested()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

HistoryStore::HistoryStore(std::filesystem::path file, SqliteConnection connection)
    : file_(std::move(file)), connection_(std::move(connection)) {}

HistoryStore::~HistoryStore() {
  // Statements go before the connection that made them.
  upsertWatch_.reset();
  latestCheck_.reset();
  insertPoint_.reset();
  extendPoint_.reset();
}

std::string HistoryStore::describe(const char* what) const {
  std::string line = file_.string() + ": " + what;
  if (connection_) line += std::string(": ") + sqlite3_errmsg(connection_.get());
  return line;
}

HistoryStore::Opened HistoryStore::OpenForWriting(const std::filesystem::path& file,
                                                  HistoryTime keptSpan, int busyTimeoutMs) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error)
    return {nullptr,
            file.parent_path().string() + ": cannot create the folder: " + error.message()};

  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(file.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
  SqliteConnection connection(raw);
  std::unique_ptr<HistoryStore> store(new HistoryStore(file, std::move(connection)));
  if (opened != SQLITE_OK) return {nullptr, store->describe("cannot open the history")};
  sqlite3* db = store->connection_.get();
  sqlite3_extended_result_codes(db, 1);
  store->busyTimeoutMs_ = busyTimeoutMs;
  sqlite3_busy_handler(db, WaitWhileBusy, &store->busyTimeoutMs_);
  if (sqlite3_db_readonly(db, "main") == 1) {
    return {nullptr,
            file.string() + ": the history cannot be written (read-only file or file system)",
            true};
  }

  // Two programs starting at once may find the file locked by the other while it sets
  // the file up; wait for it as the busy timeout would, then try again.
  bool notOurs = false;
  std::string problem = store->prepareWriting(notOurs);
  for (int attempt = 0;
       !problem.empty() && !notOurs && WasBusy(db) && attempt < 50 && !StopRequested(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    problem = store->prepareWriting(notOurs);
  }
  if (!problem.empty()) return {nullptr, problem, notOurs};

  // The file's own latest check is "now" for what is kept: a clock far ahead at start
  // drops nothing that the next correct start would keep.
  SqliteStatement expire =
      Prepare(db, "DELETE FROM point WHERE until < (SELECT max(until) FROM point) - ?1");
  if (!expire) return {nullptr, store->describe("cannot drop old history")};
  sqlite3_bind_int64(expire.get(), 1, keptSpan);
  if (Run(expire.get()) != SQLITE_DONE)
    return {nullptr, store->describe("cannot drop old history")};

  store->upsertWatch_ =
      Prepare(db,
              "INSERT INTO watch(query, category) VALUES(?1, ?2) "
              "ON CONFLICT(query) DO UPDATE SET category = excluded.category RETURNING id");
  // Points are stored in time order, so the one started last holds the latest check.
  store->latestCheck_ = Prepare(
      db, "SELECT until FROM point WHERE watch = ?1 ORDER BY since DESC, rowid DESC LIMIT 1");
  store->insertPoint_ =
      Prepare(db, "INSERT INTO point(watch, since, until, price) VALUES(?1, ?2, ?2, ?3)");
  store->extendPoint_ = Prepare(db, "UPDATE point SET until = ?1 WHERE rowid = ?2 AND until < ?1");
  if (!store->upsertWatch_ || !store->latestCheck_ || !store->insertPoint_ ||
      !store->extendPoint_) {
    return {nullptr, store->describe("cannot prepare the history")};
  }
  return {std::move(store), {}};
}

// Checks that the file is ours (creating the schema in a file that is still empty) and
// switches it to WAL. Writes nothing to a file that is not ours, and says so in `notOurs`.
std::string HistoryStore::prepareWriting(bool& notOurs) {
  notOurs = false;
  sqlite3* db = connection_.get();
  // Reading the header is the first access: a file that is not SQLite fails here. The
  // three facts come from one statement, so another program that creates the schema
  // meanwhile is seen either whole or not at all.
  std::optional<std::int64_t> applicationId;
  std::optional<std::int64_t> version;
  std::optional<std::int64_t> objects;
  {
    SqliteStatement facts = Prepare(db,
                                    "SELECT (SELECT application_id FROM pragma_application_id),"
                                    " (SELECT user_version FROM pragma_user_version),"
                                    " (SELECT count(*) FROM sqlite_master)");
    if (facts && sqlite3_step(facts.get()) == SQLITE_ROW) {
      applicationId = sqlite3_column_int64(facts.get(), 0);
      version = sqlite3_column_int64(facts.get(), 1);
      objects = sqlite3_column_int64(facts.get(), 2);
    }
  }
  if (!applicationId || !version || !objects) {
    if (sqlite3_errcode(db) == SQLITE_NOTADB) {
      notOurs = true;
      return file_.string() + ": not an SQLite database; left alone";
    }
    return describe("cannot read the history");
  }
  if (*applicationId != kApplicationId) {
    if (*applicationId != 0 || *objects != 0) {
      notOurs = true;
      return file_.string() + ": another program's database, not a price history; left alone";
    }
    // An empty database: make it ours, unless another program just did (both may have
    // found it empty; the immediate transaction lets one of them in at a time).
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      return describe("cannot create the history");
    }
    const auto objectsNow = QueryInteger(db, "SELECT count(*) FROM sqlite_master");
    const auto idNow = QueryInteger(db, "PRAGMA application_id");
    bool created = true;
    if (objectsNow && *objectsNow == 0) {
      created = sqlite3_exec(db, kCreateSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    } else if (!idNow || *idNow != kApplicationId) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      notOurs = true;
      return file_.string() + ": another program's database, not a price history; left alone";
    }
    if (!created || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::string problem = describe("cannot create the history");
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return problem;
    }
  } else {
    // Read the version again: the schema may have been created since the first read.
    const auto versionNow = QueryInteger(db, "PRAGMA user_version");
    if (!versionNow || *versionNow != kSchemaVersion) {
      notOurs = versionNow.has_value();
      return file_.string() + ": a price history of another version (schema " +
             std::to_string(versionNow.value_or(-1)) + ", this program reads " +
             std::to_string(kSchemaVersion) + "); left alone";
    }
  }
  if (!SwitchToWal(db)) return describe("cannot switch the history to WAL mode");
  // WAL with NORMAL syncing stays consistent after a crash; a power cut may lose the
  // last second of checks.
  sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  return {};
}

HistoryStore::Opened HistoryStore::OpenForReading(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return {};
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<HistoryStore> store(new HistoryStore(file, SqliteConnection(raw)));
  if (opened != SQLITE_OK) return {nullptr, store->describe("cannot open the history")};
  sqlite3* db = store->connection_.get();
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  const auto applicationId = QueryInteger(db, "PRAGMA application_id");
  const auto version = QueryInteger(db, "PRAGMA user_version");
  if (!applicationId || !version) {
    if (sqlite3_errcode(db) == SQLITE_NOTADB)
      return {nullptr, file.string() + ": not an SQLite database"};
    return {nullptr, store->describe("cannot read the history")};
  }
  const auto objects = QueryInteger(db, "SELECT count(*) FROM sqlite_master");
  if (*applicationId == 0 && objects && *objects == 0) return {};  // created, still empty
  if (*applicationId != kApplicationId) {
    return {nullptr, file.string() + ": another program's database, not a price history"};
  }
  if (*version != kSchemaVersion) {
    return {nullptr, file.string() + ": a price history of another version (schema " +
                         std::to_string(*version) + ")"};
  }
  return {std::move(store), {}};
}

HistoryStore::WatchState* HistoryStore::watchState(const PriceCheck& check, std::string& problem) {
  const auto known = watches_.find(check.watchKey.bytes());
  if (known != watches_.end()) return &known->second;
  WatchState state;
  sqlite3_stmt* upsert = upsertWatch_.get();
  BindText(upsert, 1, check.watchKey);
  const std::string category = toUtf8(check.category);
  sqlite3_bind_text(upsert, 2, category.data(), static_cast<int>(category.size()),
                    SQLITE_TRANSIENT);
  if (sqlite3_step(upsert) == SQLITE_ROW) state.id = sqlite3_column_int64(upsert, 0);
  if (Run(upsert) != SQLITE_DONE || state.id < 0) {
    problem = describe("cannot write the history");
    return nullptr;
  }
  sqlite3_stmt* latest = latestCheck_.get();
  sqlite3_bind_int64(latest, 1, state.id);
  int status = sqlite3_step(latest);
  if (status == SQLITE_ROW) {
    state.latestTime = sqlite3_column_int64(latest, 0);
    status = sqlite3_step(latest);
  }
  sqlite3_reset(latest);
  if (status != SQLITE_DONE) {
    problem = describe("cannot read the history");
    return nullptr;
  }
  return &watches_.emplace(check.watchKey.bytes(), state).first->second;
}

std::string HistoryStore::writeOne(const PriceCheck& check) {
  if (!std::isfinite(check.price)) return {};  // no price to keep
  if (!check.startsPoint) {
    const auto known = watches_.find(check.watchKey.bytes());
    if (known == watches_.end() || known->second.latestRow < 0) {
      return {};  // nothing of this run to extend
    }
    WatchState& state = known->second;
    const HistoryTime time = std::max(check.time, state.latestTime);
    sqlite3_stmt* statement = extendPoint_.get();
    sqlite3_bind_int64(statement, 1, time);
    sqlite3_bind_int64(statement, 2, state.latestRow);
    if (Run(statement) != SQLITE_DONE) return describe("cannot write the history");
    state.latestTime = time;
    return {};
  }
  std::string problem;
  WatchState* state = watchState(check, problem);
  if (state == nullptr) return problem;
  const HistoryTime time = std::max(check.time, state->latestTime);
  sqlite3_stmt* statement = insertPoint_.get();
  sqlite3_bind_int64(statement, 1, state->id);
  sqlite3_bind_int64(statement, 2, time);
  sqlite3_bind_double(statement, 3, check.price);
  if (Run(statement) != SQLITE_DONE) return describe("cannot write the history");
  state->latestRow = sqlite3_last_insert_rowid(connection_.get());
  state->latestTime = time;
  return {};
}

std::string HistoryStore::Write(std::span<const PriceCheck> checks) {
  if (checks.empty()) return {};
  sqlite3* db = connection_.get();
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return describe("cannot write the history");
  }
  // The rows started in this batch are only known once it commits.
  const auto watchesBefore = watches_;
  std::string problem;
  for (const PriceCheck& check : checks) {
    problem = writeOne(check);
    if (!problem.empty()) break;
  }
  if (problem.empty() && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    problem = describe("cannot write the history");
  }
  if (!problem.empty()) {
    // SQLite may have rolled back already (a full disk does that); then this only fails.
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    watches_ = watchesBefore;
  }
  return problem;
}

std::vector<PricePoint> HistoryStore::Points(const Text& watchKey, HistoryTime from) const {
  // The point in force at `from` started before it: take the last such point, then all
  // that started later. Both reads use the (watch, since) index, whose entries end with
  // the row id: points started at the same time keep the order they were stored in.
  static constexpr const char* kSql = R"sql(
SELECT since, until, price, id FROM (
  SELECT since, until, price, rowid AS id FROM point
   WHERE watch = (SELECT id FROM watch WHERE query = ?1) AND since < ?2
   ORDER BY since DESC, rowid DESC LIMIT 1)
 WHERE until >= ?2
UNION ALL
SELECT since, until, price, rowid FROM point
 WHERE watch = (SELECT id FROM watch WHERE query = ?1) AND since >= ?2
ORDER BY 1, 4
)sql";
  std::vector<PricePoint> points;
  SqliteStatement statement = Prepare(connection_.get(), kSql);
  if (!statement) return points;
  BindText(statement.get(), 1, watchKey);
  sqlite3_bind_int64(statement.get(), 2, from);
  while (sqlite3_step(statement.get()) == SQLITE_ROW)
    points.push_back(ColumnPoint(statement.get()));
  return points;
}

std::optional<HistoryTime> HistoryStore::FirstSeen(const Text& watchKey, HistoryTime from) const {
  // The point in force at `from`, else the first one started later; two index reads.
  static constexpr const char* kSql = R"sql(
SELECT since FROM (
  SELECT since, until FROM point
   WHERE watch = (SELECT id FROM watch WHERE query = ?1) AND since < ?2
   ORDER BY since DESC, rowid DESC LIMIT 1)
 WHERE until >= ?2
UNION ALL
SELECT since FROM (
  SELECT since FROM point
   WHERE watch = (SELECT id FROM watch WHERE query = ?1) AND since >= ?2
   ORDER BY since LIMIT 1)
)sql";
  SqliteStatement statement = Prepare(connection_.get(), kSql);
  if (!statement) return std::nullopt;
  BindText(statement.get(), 1, watchKey);
  sqlite3_bind_int64(statement.get(), 2, from);
  std::optional<HistoryTime> first;
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    const HistoryTime since = sqlite3_column_int64(statement.get(), 0);
    first = first ? std::min(*first, since) : since;
  }
  return first;
}

std::vector<HistoryStore::WatchPoints> HistoryStore::AllPoints() const {
  std::vector<WatchPoints> watches;
  SqliteStatement list =
      Prepare(connection_.get(), "SELECT id, query, category FROM watch ORDER BY id");
  SqliteStatement points =
      Prepare(connection_.get(),
              "SELECT since, until, price FROM point WHERE watch = ?1 ORDER BY since, rowid");
  if (!list || !points) return watches;
  while (sqlite3_step(list.get()) == SQLITE_ROW) {
    WatchPoints watch;
    watch.watchKey = ColumnBlob(list.get(), 1);
    const auto* category = reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 2));
    watch.category = fromUtf8(category ? category : "");
    sqlite3_bind_int64(points.get(), 1, sqlite3_column_int64(list.get(), 0));
    while (sqlite3_step(points.get()) == SQLITE_ROW)
      watch.points.push_back(ColumnPoint(points.get()));
    sqlite3_reset(points.get());
    watches.push_back(std::move(watch));
  }
  return watches;
}

}  // namespace vantrel
