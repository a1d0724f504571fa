#pragma once

// The price history file: an SQLite database in WAL mode with a table of watches (named by
// their query) and a table of price points. A file that is not ours (not SQLite, another
// program's database, another version of the schema) is never written to.

#include <filesystem>
#include <memory>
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

  // Opens the file for writing, creating it and its folder when missing, and drops the
  // points whose latest check came before `keepFrom`.
  static Opened OpenForWriting(const std::filesystem::path& file, HistoryTime keepFrom);

  // Opens an existing history for reading only. A missing file gives neither a store nor
  // a problem: there is no history yet.
  static Opened OpenForReading(const std::filesystem::path& file);

  ~HistoryStore() override;
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Stores the checks, in their order, in one transaction. Empty on success, else why
  // the write failed (nothing of the batch is then kept).
  std::string Write(std::span<const PriceCheck> checks) override;

  // The watch's points that were still seen at `from` or later, in time order.
  std::vector<PricePoint> Points(const Text& watchKey, HistoryTime from) const;

  // Every watch with its points; watches in the order they were first recorded.
  std::vector<WatchPoints> AllPoints() const;

 private:
  HistoryStore(std::filesystem::path file, SqliteConnection connection);

  std::string describe(const char* what) const;
  std::string prepareWriting();
  std::string writeOne(const PriceCheck& check);
  std::int64_t watchId(const PriceCheck& check, std::string& problem);

  std::filesystem::path file_;
  SqliteConnection connection_;
  SqliteStatement upsertWatch_;
  SqliteStatement insertPoint_;
  SqliteStatement extendPoint_;
  // Per watch key: its row in the watch table and the row of the point this store last
  // started for it (the one later checks extend).
  std::unordered_map<std::string, std::int64_t> watchIds_;
  std::unordered_map<std::string, std::int64_t> latestPointRows_;
};

}  // namespace vantrel
