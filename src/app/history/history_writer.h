#pragma once

// Takes checked prices from any thread without waiting and stores them in batches on a
// thread of its own, so neither the window nor a watch's requests ever wait for the disk.
//
// A batch that cannot be written (another program holds the file locked past the busy
// timeout, the disk is full) is kept and tried again: a second later at first, then twice
// as long each time up to a minute, and at once when someone flushes. The checks kept
// meanwhile are bounded (an hour of them and 100 000 at the most), the oldest dropped
// first. One line says when the history stops being written, naming the problem, and one
// when it is written again, with how many checks were dropped meanwhile. A file that will
// never take the history (another program's, another version's) turns it off for the
// rest of the run, said once; the program goes on watching either way.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/history/history_sink.h"
#include "app/history/price_check.h"

namespace vantrel {

// How often the writer writes, how it waits after a failure and how much it keeps
// meanwhile. Tests shorten them.
struct HistoryWriterLimits {
  // A batch costs about as much as the checks it holds (the commit's writes dominate):
  // five seconds of checks in one keeps the history's share of a watch cycle small, and a
  // chart shows a new price a few seconds late at the most.
  std::chrono::milliseconds batchPeriod{5000};
  std::chrono::milliseconds firstRetry{1000};
  std::chrono::milliseconds longestRetry{60000};
  // Checks kept while they cannot be written (counted after merging repeated ones).
  std::size_t maxHeld = 100000;
  // And only those dated at most this long before the newest kept.
  HistoryTime heldSpan = 3600LL * 1000;
};

// Owned by the program (or a test); its thread is started by the constructor and joined
// by the destructor, after a last attempt at writing what is left. Submit, Flush and
// IsOn may be called from any thread.
class HistoryWriter {
 public:
  // Runs on the writer's thread before the first write, and again before a later one
  // while it gives no sink and its problem may pass.
  using SinkOpener = std::function<SinkOpening()>;
  using Say = std::function<void(const std::string& line)>;

  // Checks submitted since the last try beyond this many are dropped (the newest): only
  // a try that hangs lets so many come.
  static constexpr std::size_t kMaxWaiting = 100000;

  HistoryWriter(SinkOpener open, Say say, HistoryWriterLimits limits = {});
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  // Queues the check for the next batch; returns at once.
  void Submit(PriceCheck check);

  // Tries at once to write everything submitted so far, without waiting for the next
  // batch or the end of a back-off, and waits for that try. Returns whether everything
  // was written (or dropped, or the history is off: nothing is left to wait for).
  bool Flush();
  // The same, waiting no longer than `limit` (the try may still be under way then, held
  // up by a lock of another program: false).
  bool FlushWithin(std::chrono::milliseconds limit);

  // False once the history is off for good.
  bool IsOn() const;

 private:
  void run(std::stop_token stop);
  bool waitForTry(std::unique_lock<std::mutex>& lock,
                  std::optional<std::chrono::steady_clock::time_point> deadline);

  SinkOpener open_;
  Say say_;
  HistoryWriterLimits limits_;

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  std::vector<PriceCheck> waiting_;
  std::uint64_t dropped_ = 0;                // since the history was last written
  std::unordered_set<std::string> restart_;  // watches whose next check starts a point
  std::uint64_t triesStarted_ = 0;
  std::uint64_t triesFinished_ = 0;
  bool lastTryWrote_ = false;
  bool flushWanted_ = false;
  bool on_ = true;

  std::jthread thread_;  // last: starts after every member above exists
};

// Keeps, of each run of checks that only extend a watch's latest point, the last one:
// one row update per watch and batch instead of one per check.
std::vector<PriceCheck> CoalesceChecks(std::vector<PriceCheck> checks);

// Bounds the checks held while they cannot be written (in the order they came, merged
// by CoalesceChecks): drops those dated more than `span` before the newest, then the
// oldest beyond `maxCount`, and returns how many went. A point is never left without its
// start: when a dropped check started a point that a kept check of its watch extends,
// that check starts the point instead; when the point was still seen within the span,
// the start is kept, moved to the span's start. A watch whose next check is yet to come
// is put in `restart`: that check must start a point.
std::size_t TrimHeldChecks(std::vector<PriceCheck>& held, HistoryTime span, std::size_t maxCount,
                           std::unordered_set<std::string>& restart);

}  // namespace vantrel
