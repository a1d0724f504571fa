#include "http/transfer_loop.h"

#include <algorithm>
#include <climits>
#include <stop_token>

#include "base/stop_signal.h"

namespace vantrel {
namespace {

using Clock = TransferSupervisor::Clock;

// Idle connections kept for reuse, at the most. Seven watches need seven at a time.
constexpr long kMaxCachedConnections = 16;

// The longest single wait when no transfer has a limit due: libcurl's own timers and the
// wake-up still end it sooner.
constexpr int kLongestWaitMs = 60 * 60 * 1000;

}  // namespace

struct TransferLoop::Job {
  CURL* easy;
  TransferSupervisor* supervisor;
  std::uint64_t id = 0;
  bool done = false;  // guarded by mutex_
  LoopOutcome outcome;
};

TransferLoop& TransferLoop::instance() {
  static TransferLoop loop;
  return loop;
}

TransferLoop::TransferLoop() {
  if (!curlAvailable()) return;
  multi_.reset(curl_multi_init());
  share_.reset(curl_share_init());
  if (!multi_) return;
  curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
  if (share_) {
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

TransferLoop::~TransferLoop() {
  // Threads the program left running may still wait for a transfer: the leader cancels
  // every transfer, and the loop goes once nobody is inside run().
  std::unique_lock lock(mutex_);
  closing_ = true;
  lock.unlock();
  wake();
  lock.lock();
  changed_.wait(lock, [&] { return callers_ == 0; });
}

void TransferLoop::wake() {
  if (multi_) curl_multi_wakeup(multi_.get());
}

LoopOutcome TransferLoop::run(CURL* easy, TransferSupervisor& supervisor) {
  const std::stop_token stop = CurrentStopToken();
  if (stop.stop_requested()) return {LoopEnd::Cancelled, 0};
  if (!multi_) return {LoopEnd::Refused, 0};

  Job job{easy, &supervisor};
  bool led = false;
  {
    std::lock_guard lock(mutex_);
    if (closing_) return {LoopEnd::Cancelled, 0};
    job.id = ++lastId_;
    incoming_.push_back(&job);
    ++callers_;
    led = leading_;
  }
  // The leader takes it on in its next round; without one, this thread leads and takes it
  // on at once.
  if (led) wake();
  {
    // Declared inside the block so that it is gone before `job` is: a stop request that
    // comes later finds nothing to cancel.
    std::stop_callback cancelOnStop(stop, [&] {
      {
        std::lock_guard lock(mutex_);
        if (!job.done) cancelled_.push_back(job.id);
      }
      wake();
    });
    std::unique_lock lock(mutex_);
    while (!job.done) {
      if (leading_) {
        changed_.wait(lock);
        continue;
      }
      leading_ = true;
      lock.unlock();
      lead(job);
      lock.lock();
      leading_ = false;
      changed_.notify_all();  // a thread whose transfer still runs takes the lead
    }
  }
  // A cancellation that raced with the end of the transfer is dropped with the id.
  std::lock_guard lock(mutex_);
  std::erase(cancelled_, job.id);
  if (--callers_ == 0) changed_.notify_all();
  return job.outcome;
}

void TransferLoop::finish(Job& job, LoopEnd end, int curlCode) {
  {
    std::lock_guard lock(mutex_);
    job.outcome = {end, curlCode};
    job.done = true;
  }
  changed_.notify_all();
}

void TransferLoop::lead(Job& own) {
  CURLM* multi = multi_.get();
  auto release = [&](Job* job, LoopEnd end, int curlCode) {
    curl_multi_remove_handle(multi, job->easy);
    curl_easy_setopt(job->easy, CURLOPT_SHARE, nullptr);
    std::erase(active_, job);
    finish(*job, end, curlCode);
  };

  while (true) {
    std::vector<Job*> arrived;
    std::vector<std::uint64_t> cancelled;
    bool closing = false;
    {
      std::lock_guard lock(mutex_);
      arrived.swap(incoming_);
      cancelled.swap(cancelled_);
      closing = closing_;
    }
    for (Job* job : arrived) {
      if (share_) curl_easy_setopt(job->easy, CURLOPT_SHARE, share_.get());
      if (curl_multi_add_handle(multi, job->easy) != CURLM_OK) {
        curl_easy_setopt(job->easy, CURLOPT_SHARE, nullptr);
        finish(*job, LoopEnd::Refused, 0);
      } else {
        active_.push_back(job);
      }
    }
    if (closing) {
      // The program is ending: whoever still waits gets a cancelled transfer.
      while (!active_.empty()) release(active_.front(), LoopEnd::Cancelled, 0);
      return;
    }
    for (std::uint64_t id : cancelled) {
      const auto it = std::find_if(active_.begin(), active_.end(),
                                   [&](const Job* job) { return job->id == id; });
      if (it != active_.end()) release(*it, LoopEnd::Cancelled, 0);
    }

    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto it = std::find_if(active_.begin(), active_.end(), [&](const Job* job) {
        return job->easy == message->easy_handle;
      });
      if (it != active_.end()) release(*it, LoopEnd::Finished, message->data.result);
    }

    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (std::size_t i = 0; i < active_.size();) {
      Job* job = active_[i];
      LoopEnd end = LoopEnd::Finished;
      const Clock::time_point due = job->supervisor->check(now, &end);
      if (end != LoopEnd::Finished) {
        release(job, end, 0);
        continue;
      }
      next = std::min(next, due);
      ++i;
    }

    {
      // The leader's own transfer has ended: the lead falls free for the others.
      std::lock_guard lock(mutex_);
      if (own.done) return;
    }
    int waitMs = kLongestWaitMs;
    if (next != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      waitMs = static_cast<int>(std::clamp<long long>(left, 0, kLongestWaitMs));
    }
    curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
  }
}

}  // namespace vantrel
