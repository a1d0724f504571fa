#include "app/history/history_writer.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "base/stop_signal.h"

namespace vantrel {
namespace {

std::string DroppedNote(std::uint64_t dropped) {
  if (dropped == 0) return {};
  return "; " + std::to_string(dropped) + (dropped == 1 ? " check" : " checks") +
         " dropped meanwhile";
}

}  // namespace

HistoryWriter::HistoryWriter(SinkOpener open, Say say, HistoryWriterLimits limits)
    : open_(std::move(open)),
      say_(std::move(say)),
      limits_(limits),
      thread_([this](std::stop_token stop) { run(stop); }) {}

HistoryWriter::~HistoryWriter() {
  thread_.request_stop();
  // jthread joins here, after the last try.
}

void HistoryWriter::Submit(PriceCheck check) {
  std::lock_guard lock(mutex_);
  if (!on_) return;
  if (!restart_.empty()) {
    const auto restart = restart_.find(check.watchKey.bytes());
    if (restart != restart_.end()) {
      check.startsPoint = true;
      restart_.erase(restart);
    }
  }
  // Only while a try holds the writer's thread for long (a file system that hangs) do
  // the checks waiting reach the bound: the newest are dropped then.
  if (waiting_.size() >= kMaxWaiting) {
    ++dropped_;
    if (check.startsPoint) restart_.insert(check.watchKey.bytes());
    return;
  }
  waiting_.push_back(std::move(check));
}

bool HistoryWriter::Flush() {
  std::unique_lock lock(mutex_);
  return waitForTry(lock, std::nullopt);
}

bool HistoryWriter::FlushWithin(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  return waitForTry(lock, deadline);
}

// Waits for a try that starts after this call, so it takes every check submitted so far.
bool HistoryWriter::waitForTry(std::unique_lock<std::mutex>& lock,
                               std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!on_) return true;
  const std::uint64_t ticket = triesStarted_ + 1;
  flushWanted_ = true;
  wake_.notify_all();
  const auto finished = [&] { return !on_ || triesFinished_ >= ticket; };
  if (!deadline) {
    done_.wait(lock, finished);
  } else if (!done_.wait_until(lock, *deadline, finished)) {
    return false;
  }
  return !on_ || lastTryWrote_;
}

bool HistoryWriter::IsOn() const {
  std::lock_guard lock(mutex_);
  return on_;
}

void HistoryWriter::run(std::stop_token stop) {
  // A write waiting for another program's lock gives up once the writer is to stop.
  const ScopedStopToken scoped(stop);
  std::unique_ptr<HistorySink> sink;
  std::vector<PriceCheck> held;        // taken from waiting_ and not yet written, in order
  std::chrono::milliseconds retry{0};  // zero while the history is written

  std::unique_lock lock(mutex_);
  for (;;) {
    // A try: everything waiting joins what is held, and all of it goes in one batch.
    ++triesStarted_;
    flushWanted_ = false;
    std::vector<PriceCheck> taken;
    taken.swap(waiting_);
    lock.unlock();

    held.insert(held.end(), std::make_move_iterator(taken.begin()),
                std::make_move_iterator(taken.end()));
    held = CoalesceChecks(std::move(held));
    std::string problem;
    bool lasting = false;
    if (!sink) {
      SinkOpening opened = open_();
      sink = std::move(opened.sink);
      if (!sink) {
        problem = opened.problem.empty() ? "cannot open the history" : opened.problem;
        lasting = opened.lasting;
      }
    }
    if (sink && !held.empty()) problem = sink->Write(held);
    std::size_t dropped = 0;
    std::unordered_set<std::string> restart;
    if (problem.empty()) {
      held.clear();
    } else if (!lasting) {
      dropped = TrimHeldChecks(held, limits_.heldSpan, limits_.maxHeld, restart);
    }

    lock.lock();
    if (lasting) {
      // Said before anyone waiting for a flush learns that the history is off.
      say_("vantrel: price history off: " + problem);
      on_ = false;
      waiting_.clear();
      restart_.clear();
    } else if (problem.empty()) {
      if (retry.count() > 0) say_("vantrel: price history written again" + DroppedNote(dropped_));
      dropped_ = 0;
      retry = std::chrono::milliseconds(0);
    } else {
      if (retry.count() == 0) {
        say_("vantrel: price history not written for now, trying again: " + problem);
        retry = limits_.firstRetry;
      } else {
        retry = std::min(retry * 2, limits_.longestRetry);
      }
      dropped_ += dropped;
      // A watch whose point lost its start: its next check starts it, whether it came
      // during this try or is yet to come.
      for (PriceCheck& check : waiting_) {
        if (restart.empty()) break;
        if (restart.erase(check.watchKey.bytes()) > 0) check.startsPoint = true;
      }
      restart_.merge(restart);
    }
    lastTryWrote_ = problem.empty();
    ++triesFinished_;
    done_.notify_all();
    if (!on_) return;
    // On the way out a failed try is the last; a good one goes again for what came
    // meanwhile.
    if (stop.stop_requested() && (!problem.empty() || waiting_.empty())) return;

    const auto pause = retry.count() > 0 ? retry : limits_.batchPeriod;
    wake_.wait_for(lock, stop, pause, [&] { return flushWanted_; });
  }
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
      // The latest of the run: a clock set back meanwhile never pulls a point's end back.
      kept[at->second].time = std::max(kept[at->second].time, check.time);
    }
  }
  return kept;
}

std::size_t TrimHeldChecks(std::vector<PriceCheck>& held, HistoryTime span, std::size_t maxCount,
                           std::unordered_set<std::string>& restart) {
  if (held.empty()) return 0;
  HistoryTime newest = held.front().time;
  for (const PriceCheck& check : held) newest = std::max(newest, check.time);
  const HistoryTime spanStart = newest - span;

  // Per check: whether it is kept, and whether the watch's next held check extends the
  // point it belongs to within the span.
  std::vector<bool> keep(held.size(), true);
  std::vector<bool> extendedLater(held.size(), false);
  {
    std::unordered_map<std::string, bool> nextExtends;  // by watch, walking backwards
    for (std::size_t i = held.size(); i-- > 0;) {
      const bool extends = !held[i].startsPoint && held[i].time >= spanStart;
      const auto [next, first] = nextExtends.try_emplace(held[i].watchKey.bytes(), extends);
      if (!first) {
        extendedLater[i] = next->second;
        next->second = extends;
      }
    }
  }
  std::size_t kept = held.size();
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i].time >= spanStart) continue;
    if (held[i].startsPoint && extendedLater[i]) {
      held[i].time = spanStart;  // the point is still seen within the span: clip it
    } else {
      keep[i] = false;
      --kept;
    }
  }
  for (std::size_t i = 0; i < held.size() && kept > maxCount; ++i) {
    if (keep[i]) {
      keep[i] = false;
      --kept;
    }
  }
  if (kept == held.size()) return 0;

  // Dropping a point's start hands it to the watch's next kept check.
  std::unordered_set<std::string> startLost;
  std::vector<PriceCheck> remaining;
  remaining.reserve(kept);
  for (std::size_t i = 0; i < held.size(); ++i) {
    PriceCheck& check = held[i];
    if (!keep[i]) {
      if (check.startsPoint) startLost.insert(check.watchKey.bytes());
      continue;
    }
    if (startLost.erase(check.watchKey.bytes()) > 0) check.startsPoint = true;
    remaining.push_back(std::move(check));
  }
  restart.insert(startLost.begin(), startLost.end());
  const std::size_t dropped = held.size() - remaining.size();
  held = std::move(remaining);
  return dropped;
}

}  // namespace vantrel
