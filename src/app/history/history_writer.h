#pragma once

// Takes checked prices from any thread without waiting and stores them in batches on a
// thread of its own, so neither the window nor a watch's requests ever wait for the disk.
// The first failure (opening or writing) is said once; the history then stays off for the
// rest of the run and the program goes on watching.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/history/history_sink.h"
#include "app/history/price_check.h"

namespace vantrel {

// Owned by the program (or a test); its thread is started by the constructor and joined
// by the destructor, after a last batch. Submit may be called from any thread.
class HistoryWriter {
 public:
  // Runs first on the writer's thread: the sink, or null and why there is none.
  using SinkOpener = std::function<std::unique_ptr<HistorySink>(std::string& problem)>;
  using Say = std::function<void(const std::string& line)>;

  // A batch costs about as much as the checks it holds (the commit's writes dominate):
  // five seconds of checks in one keeps the history's share of a watch cycle small, and a
  // chart shows a new price a few seconds late at the most.
  static constexpr std::chrono::milliseconds kDefaultBatchPeriod{5000};
  // Checks waiting beyond this many (a sink far slower than the watches) are dropped.
  static constexpr std::size_t kMaxWaiting = 100000;

  HistoryWriter(SinkOpener open, Say say,
                std::chrono::milliseconds batchPeriod = kDefaultBatchPeriod);
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  // Queues the check for the next batch; returns at once.
  void Submit(PriceCheck check);

  // Waits until everything submitted so far has been written or dropped (for tests and
  // the export of a running program's history).
  void Flush();
  // The same, waiting no longer than `limit`; returns whether everything was handled.
  bool FlushWithin(std::chrono::milliseconds limit);

  // False once the history has failed and is off.
  bool IsOn() const;

 private:
  void run(std::stop_token stop);
  void turnOff(const std::string& problem, std::uint64_t taken);

  SinkOpener open_;
  Say say_;
  std::chrono::milliseconds batchPeriod_;

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  std::vector<PriceCheck> waiting_;
  std::uint64_t submitted_ = 0;  // checks queued so far
  std::uint64_t handled_ = 0;    // checks written or dropped so far
  bool flushWanted_ = false;
  bool on_ = true;

  std::jthread thread_;  // last: starts after every member above exists
};

// Keeps, of each run of checks that only extend a watch's latest point, the last one:
// one row update per watch and batch instead of one per check.
std::vector<PriceCheck> CoalesceChecks(std::vector<PriceCheck> checks);

}  // namespace vantrel
