#include "app/history/history_writer.h"

#include <unordered_map>

namespace vantrel {

HistoryWriter::HistoryWriter(SinkOpener open, Say say, std::chrono::milliseconds batchPeriod)
    : open_(std::move(open)),
      say_(std::move(say)),
      batchPeriod_(batchPeriod),
      thread_([this](std::stop_token stop) { run(stop); }) {}

HistoryWriter::~HistoryWriter() {
  thread_.request_stop();
  // jthread joins here, after the last batch.
}

void HistoryWriter::Submit(PriceCheck check) {
  std::lock_guard lock(mutex_);
  ++submitted_;
  if (!on_ || waiting_.size() >= kMaxWaiting) {
    ++handled_;
    return;
  }
  waiting_.push_back(std::move(check));
}

void HistoryWriter::Flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = submitted_;
  flushWanted_ = true;
  wake_.notify_all();
  done_.wait(lock, [&] { return handled_ >= target; });
}

bool HistoryWriter::FlushWithin(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = submitted_;
  flushWanted_ = true;
  wake_.notify_all();
  return done_.wait_for(lock, limit, [&] { return handled_ >= target; });
}

bool HistoryWriter::IsOn() const {
  std::lock_guard lock(mutex_);
  return on_;
}

void HistoryWriter::run(std::stop_token stop) {
  std::string problem;
  std::unique_ptr<HistorySink> sink = open_(problem);
  if (!sink) {
    turnOff(problem, 0);
    return;
  }

  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, stop, batchPeriod_, [&] { return flushWanted_; });
    flushWanted_ = false;
    std::vector<PriceCheck> batch;
    batch.swap(waiting_);
    const std::uint64_t taken = batch.size();
    if (!batch.empty()) {
      lock.unlock();
      batch = CoalesceChecks(std::move(batch));
      problem = sink->Write(batch);
      if (!problem.empty()) {
        sink.reset();
        turnOff(problem, taken);
        return;
      }
      lock.lock();
    }
    handled_ += taken;
    done_.notify_all();
    if (stop.stop_requested() && waiting_.empty()) return;
  }
}

// Says why once, before anyone waiting for a flush learns that the history is off.
void HistoryWriter::turnOff(const std::string& problem, std::uint64_t taken) {
  if (!problem.empty()) say_("vantrel: price history off: " + problem);
  std::lock_guard lock(mutex_);
  on_ = false;
  handled_ += taken + waiting_.size();
  waiting_.clear();
  done_.notify_all();
}

std::vector<PriceCheck> CoalesceChecks(std::vector<PriceCheck> checks) {
  std::vector<PriceCheck> kept;
  kept.reserve(checks.size());
  // Per watch: where in `kept` its last check that only extends a point stands, while no
  // new point of that watch has come after it.
  std::unordered_map<std::string, std::size_t> pendingExtension;
  for (PriceCheck& check : checks) {
    if (check.startsPoint) {
      pendingExtension.erase(check.watchKey.bytes());
      kept.push_back(std::move(check));
      continue;
    }
    const auto [at, inserted] = pendingExtension.try_emplace(check.watchKey.bytes(), kept.size());
    if (inserted) {
      kept.push_back(std::move(check));
    } else {
      kept[at->second].time = check.time;
    }
  }
  return kept;
}

}  // namespace vantrel
