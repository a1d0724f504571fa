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
  try {
    thread_ = std::jthread([this](std::stop_token stop) { loop(std::move(stop)); });
  } catch (...) {
    multi_.reset();  // no thread: every request is refused
  }
}

TransferLoop::~TransferLoop() {
  if (thread_.joinable()) {
    thread_.request_stop();
    wake();
    thread_.join();
  }
}

void TransferLoop::wake() {
  if (multi_) curl_multi_wakeup(multi_.get());
}

LoopOutcome TransferLoop::run(CURL* easy, TransferSupervisor& supervisor) {
  const std::stop_token stop = CurrentStopToken();
  if (stop.stop_requested()) return {LoopEnd::Cancelled, 0};
  if (!multi_ || !thread_.joinable()) return {LoopEnd::Refused, 0};

  Job job{easy, &supervisor};
  {
    std::lock_guard lock(mutex_);
    job.id = ++lastId_;
    incoming_.push_back(&job);
  }
  wake();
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
    finished_.wait(lock, [&] { return job.done; });
  }
  // A cancellation that raced with the end of the transfer is dropped with the id.
  std::lock_guard lock(mutex_);
  std::erase(cancelled_, job.id);
  return job.outcome;
}

void TransferLoop::finish(Job& job, LoopEnd end, int curlCode) {
  {
    std::lock_guard lock(mutex_);
    job.outcome = {end, curlCode};
    job.done = true;
  }
  finished_.notify_all();
}

void TransferLoop::loop(std::stop_token stop) {
  CURLM* multi = multi_.get();
  std::vector<Job*> active;
  auto release = [&](Job* job, LoopEnd end, int curlCode) {
    curl_multi_remove_handle(multi, job->easy);
    curl_easy_setopt(job->easy, CURLOPT_SHARE, nullptr);
    std::erase(active, job);
    finish(*job, end, curlCode);
  };

  while (!stop.stop_requested()) {
    std::vector<Job*> arrived;
    std::vector<std::uint64_t> cancelled;
    {
      std::lock_guard lock(mutex_);
      arrived.swap(incoming_);
      cancelled.swap(cancelled_);
    }
    for (Job* job : arrived) {
      if (share_) curl_easy_setopt(job->easy, CURLOPT_SHARE, share_.get());
      if (curl_multi_add_handle(multi, job->easy) != CURLM_OK) {
        curl_easy_setopt(job->easy, CURLOPT_SHARE, nullptr);
        finish(*job, LoopEnd::Refused, 0);
      } else {
        active.push_back(job);
      }
    }
    for (std::uint64_t id : cancelled) {
      const auto it =
          std::find_if(active.begin(), active.end(), [&](const Job* job) { return job->id == id; });
      if (it != active.end()) release(*it, LoopEnd::Cancelled, 0);
    }

    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto it = std::find_if(active.begin(), active.end(), [&](const Job* job) {
        return job->easy == message->easy_handle;
      });
      if (it != active.end()) release(*it, LoopEnd::Finished, message->data.result);
    }

    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (std::size_t i = 0; i < active.size();) {
      Job* job = active[i];
      LoopEnd end = LoopEnd::Finished;
      const Clock::time_point due = job->supervisor->check(now, &end);
      if (end != LoopEnd::Finished) {
        release(job, end, 0);
        continue;
      }
      next = std::min(next, due);
      ++i;
    }

    int waitMs = kLongestWaitMs;
    if (next != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      waitMs = static_cast<int>(std::clamp<long long>(left, 0, kLongestWaitMs));
    }
    curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
  }

  // The program is ending: whoever still waits gets a cancelled transfer.
  while (!active.empty()) release(active.front(), LoopEnd::Cancelled, 0);
  std::lock_guard lock(mutex_);
  for (Job* job : incoming_) {
    job->outcome = {LoopEnd::Cancelled, 0};
    job->done = true;
  }
  incoming_.clear();
  finished_.notify_all();
}

}  // namespace vantrel
