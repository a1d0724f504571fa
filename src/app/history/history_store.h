#pragma once

// The price history file: an SQLite database in WAL mode with a table of watches (named by
// their query) and a table of price points. A file that is not ours (not SQLite, another
// program's database, another version of the schema) is never written to.
//
// Points of a watch never go back in time: a check dated before the watch's latest stored
// check (the wall clock was set back, or ran ahead in an earlier run) is stored at that
// latest check's time instead, so stored points are never shortened, overwritten or
// reordered, and every price seen is still kept, in the order it was seen.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/history/history_sink.h"
#include "app/history/price_check.h"
#include "app/history/sqlite_handle.h"
#include "text/text.h"

namespace vantrel {

// An open history file. Owned by one thread at a time: the history writer's thread for a
// writing store, the user-interface or the export's thread for a reading one.
class HistoryStore : public HistorySink {
 public:
  // The store, or why there is none (a whole sentence naming the file).
  struct Opened {
    std::unique_ptr<HistoryStore> store;
    std::string problem;
    // The problem will stay: the file is not ours, or cannot be written at all (read-only
    // file or file system). Others (a lock held too long, a full disk) may pass.
    bool lasting = false;
  };

  // All points of one watch, in time order.
  struct WatchPoints {
    Text watchKey;
    Text category;
    std::vector<PricePoint> points;
  };

  static constexpr int kSchemaVersion = 1;
  // How long another program may hold the file locked before an access fails.
  static constexpr int kBusyTimeoutMs = 5000;
  // How far a point may have been last seen before the file's latest check and be kept.
  static constexpr HistoryTime kKeptSpan = 90LL * 24 * 3600 * 1000;

  // Opens the file for writing, creating it and its folder when missing, and drops the
  // points last seen more than `keptSpan` before the latest check in the file (the data's
  // own time, not the wall clock, which may be far off at start).
  static Opened OpenForWriting(const std::filesystem::path& file, HistoryTime keptSpan = kKeptSpan,
                               int busyTimeoutMs = kBusyTimeoutMs);

  // Opens an existing history for reading only. A missing file gives neither a store nor
  // a problem: there is no history yet.
  static Opened OpenForReading(const std::filesystem::path& file);

  ~HistoryStore() override;
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Stores the checks, in their order, in one transaction. Empty on success, else why
  // the write failed (nothing of the batch is then kept, and it may be given again). A
  // check whose price is not a finite number is skipped.
  std::string Write(std::span<const PriceCheck> checks) override;

  // The watch's points that were still seen at `from` or later, in time order.
  std::vector<PricePoint> Points(const Text& watchKey, HistoryTime from) const;

  // When the first of those points was first seen (before `from` when one was in force
  // then); nullopt when there are none.
  std::optional<HistoryTime> FirstSeen(const Text& watchKey, HistoryTime from) const;

  // Every watch with its points; watches in the order they were first recorded.
  std::vector<WatchPoints> AllPoints() const;

 private:
  // What this store knows of a watch it has written to.
  struct WatchState {
    std::int64_t id = -1;
    std::int64_t latestRow = -1;  // the point this store last started for it; -1: none
    HistoryTime latestTime = 0;   // its latest stored check: later checks never go before
  };

  HistoryStore(std::filesystem::path file, SqliteConnection connection);

  std::string describe(const char* what) const;
  std::string prepareWriting(bool& notOurs);
  std::string writeOne(const PriceCheck& check);
  WatchState* watchState(const PriceCheck& check, std::string& problem);

  std::filesystem::path file_;
  int busyTimeoutMs_ = kBusyTimeoutMs;  // how long another program's lock is waited for
  SqliteConnection connection_;
  SqliteStatement upsertWatch_;
  SqliteStatement latestCheck_;
  SqliteStatement insertPoint_;
  SqliteStatement extendPoint_;
  // By watch key; restored when a batch fails, since its rows are then gone.
  std::unordered_map<std::string, WatchState> watches_;
};

}  // namespace vantrel
