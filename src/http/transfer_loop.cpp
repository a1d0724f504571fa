#include "http/transfer_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

#include "base/file_descriptor.h"
#include "base/stop_signal.h"
#include "http/curl_handles.h"

namespace vantrel {
namespace {

using Clock = TransferLoop::Clock;

// Idle connections kept for reuse until told otherwise. Seven watches need seven at a
// time; the watch engine raises it to what its watches need.
constexpr long kDefaultCachedConnections = 16;

// The longest single wait: libcurl's timer, the limits and wake() end it sooner.
constexpr long long kLongestWaitMs = 60 * 60 * 1000;

constexpr int kEventsPerWait = 64;
constexpr int kPassesPerRound = 8;

}  // namespace

struct TransferLoopJob {
  CURL* easy = nullptr;
  TransferSupervisor* supervisor = nullptr;
  std::uint64_t id = 0;
  TransferLoop::Done done;  // empty for a caller blocked in run()
  bool finished = false;    // guarded by the loop's mutex, for a blocked caller
  LoopOutcome outcome;
};

struct TransferLoop::Impl {
  using Job = TransferLoopJob;

  Impl();

  // The socket and timer callbacks of the multi handle. They run inside
  // curl_multi_socket_action and curl_multi_add_handle, on the driving thread.
  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* user, void* socketData);
  static int onTimer(CURLM* multi, long timeoutMs, void* user);

  // One wait and the work around it, on the thread that leads. Skips the wait when the
  // work before it told an end: the caller has something to look at.
  void iterate(Clock::time_point until);
  // Everything due now: new transfers, cancellations, libcurl's timer, ended transfers,
  // the limits. Calls the ends it finds and says whether there were any in `told`.
  // Returns when the next limit falls due.
  Clock::time_point work(bool* told = nullptr);
  void act(curl_socket_t socket, int events);
  void collectFinished(std::vector<std::pair<Job*, LoopOutcome>>& ended);
  void release(Job* job, LoopEnd end, int curlCode,
               std::vector<std::pair<Job*, LoopOutcome>>& ended);
  void deliver(std::vector<std::pair<Job*, LoopOutcome>>& ended);
  void wake();

  // Declared in this order so that the multi handle goes first: closing its cached
  // connections still finds the socket set, and no handle outlives the share.
  FileDescriptor epoll;  // the sockets libcurl asks to watch, and wakeFd
  FileDescriptor wakeFd;
  CurlShare share;           // TLS sessions and name lookups; driving thread only
  CurlMulti multi;           // holds the connection cache; driving thread only
  std::vector<Job*> active;  // in `multi`; driving thread only
  Clock::time_point curlDue = Clock::time_point::max();  // libcurl's timer; driving thread
  long cacheSizeSet = 0;                                 // driving thread only
  std::atomic<long> cacheSizeWanted{kDefaultCachedConnections};
  std::atomic<std::size_t> count{0};  // transfers handed over and not yet ended

  mutable std::mutex mutex;
  std::condition_variable changed;  // a transfer ended, or the lead fell free
  std::vector<Job*> incoming;       // handed over, not yet added
  std::vector<std::uint64_t> cancelled;
  std::uint64_t lastId = 0;
  bool leading = false;   // a thread drives the loop now
  int ownersWaiting = 0;  // drive() calls waiting for the lead
  bool closing = false;   // the loop is being destroyed: no more transfers
  int callers = 0;        // threads blocked in run()
};

TransferLoop::Impl::Impl() {
  if (!curlAvailable()) return;
  epoll = FileDescriptor(epoll_create1(EPOLL_CLOEXEC));
  wakeFd = FileDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!epoll || !wakeFd) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wakeFd.get();
  if (epoll_ctl(epoll.get(), EPOLL_CTL_ADD, wakeFd.get(), &event) != 0) return;
  multi.reset(curl_multi_init());
  share.reset(curl_share_init());
  if (!multi) return;
  curl_multi_setopt(multi.get(), CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
  curl_multi_setopt(multi.get(), CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi.get(), CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
  curl_multi_setopt(multi.get(), CURLMOPT_TIMERDATA, this);
  if (share) {
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

int TransferLoop::Impl::onSocket(CURL*, curl_socket_t socket, int what, void* user,
                                 void* socketData) {
  auto* impl = static_cast<Impl*>(user);
  if (what == CURL_POLL_REMOVE) {
    // A socket libcurl has closed already is gone from the set by itself.
    epoll_ctl(impl->epoll.get(), EPOLL_CTL_DEL, socket, nullptr);
    return 0;
  }
  epoll_event event{};
  event.data.fd = socket;
  if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) event.events |= EPOLLIN;
  if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) event.events |= EPOLLOUT;
  const bool known = socketData != nullptr;
  if (epoll_ctl(impl->epoll.get(), known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0) {
    // The set's view differs from ours (a descriptor number used again): try the other way.
    epoll_ctl(impl->epoll.get(), known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, socket, &event);
  }
  // Any non-null mark says "in the set".
  curl_multi_assign(impl->multi.get(), socket, impl);
  return 0;
}

int TransferLoop::Impl::onTimer(CURLM*, long timeoutMs, void* user) {
  auto* impl = static_cast<Impl*>(user);
  impl->curlDue = timeoutMs < 0 ? Clock::time_point::max()
                                : Clock::now() + std::chrono::milliseconds(timeoutMs);
  return 0;
}

void TransferLoop::Impl::wake() {
  if (!wakeFd) return;
  const std::uint64_t one = 1;
  // A full counter still wakes the waiter; nothing else can fail here.
  [[maybe_unused]] const ssize_t written = ::write(wakeFd.get(), &one, sizeof one);
}

void TransferLoop::Impl::release(Job* job, LoopEnd end, int curlCode,
                                 std::vector<std::pair<Job*, LoopOutcome>>& ended) {
  curl_multi_remove_handle(multi.get(), job->easy);
  curl_easy_setopt(job->easy, CURLOPT_SHARE, nullptr);
  std::erase(active, job);
  ended.emplace_back(job, LoopOutcome{end, curlCode});
}

void TransferLoop::Impl::collectFinished(std::vector<std::pair<Job*, LoopOutcome>>& ended) {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    const auto it = std::find_if(active.begin(), active.end(),
                                 [&](const Job* job) { return job->easy == message->easy_handle; });
    if (it != active.end()) release(*it, LoopEnd::Finished, message->data.result, ended);
  }
}

void TransferLoop::Impl::deliver(std::vector<std::pair<Job*, LoopOutcome>>& ended) {
  for (auto& [job, outcome] : ended) {
    count.fetch_sub(1);
    if (job->done) {
      // The end is told outside the lock: it may hand the next transfer over at once.
      Done done = std::move(job->done);
      delete job;
      done(outcome);
    } else {
      {
        std::lock_guard lock(mutex);
        job->outcome = outcome;
        job->finished = true;
      }
      changed.notify_all();
    }
  }
  ended.clear();
}

Clock::time_point TransferLoop::Impl::work(bool* told) {
  std::vector<std::pair<Job*, LoopOutcome>> ended;
  Clock::time_point next = Clock::time_point::max();
  // A few passes at most: what is still due after them waits for the next round.
  for (int pass = 0; pass < kPassesPerRound; ++pass) {
    std::vector<Job*> arrived;
    std::vector<std::uint64_t> stopped;
    bool ending = false;
    {
      std::lock_guard lock(mutex);
      arrived.swap(incoming);
      stopped.swap(cancelled);
      ending = closing;
    }
    if (const long wanted = cacheSizeWanted.load(); wanted != cacheSizeSet) {
      curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, wanted);
      cacheSizeSet = wanted;
    }
    for (Job* job : arrived) {
      if (share) curl_easy_setopt(job->easy, CURLOPT_SHARE, share.get());
      if (ending || curl_multi_add_handle(multi.get(), job->easy) != CURLM_OK) {
        curl_easy_setopt(job->easy, CURLOPT_SHARE, nullptr);
        ended.emplace_back(job, LoopOutcome{ending ? LoopEnd::Cancelled : LoopEnd::Refused, 0});
      } else {
        active.push_back(job);
      }
    }
    if (ending) {
      // Whoever still waits gets a cancelled transfer.
      while (!active.empty()) release(active.front(), LoopEnd::Cancelled, 0, ended);
    }
    for (const std::uint64_t id : stopped) {
      const auto it =
          std::find_if(active.begin(), active.end(), [&](const Job* job) { return job->id == id; });
      if (it != active.end()) release(*it, LoopEnd::Cancelled, 0, ended);
    }

    int running = 0;
    if (curlDue <= Clock::now()) {
      curlDue = Clock::time_point::max();
      curl_multi_socket_action(multi.get(), CURL_SOCKET_TIMEOUT, 0, &running);
    }
    collectFinished(ended);

    const Clock::time_point now = Clock::now();
    next = Clock::time_point::max();
    for (std::size_t i = 0; i < active.size();) {
      Job* job = active[i];
      LoopEnd end = LoopEnd::Finished;
      const Clock::time_point due = job->supervisor->check(now, &end);
      if (end != LoopEnd::Finished) {
        release(job, end, 0, ended);
        continue;
      }
      next = std::min(next, due);
      ++i;
    }

    const bool anyEnded = !ended.empty();
    if (anyEnded && told) *told = true;
    deliver(ended);
    bool more = false;
    {
      std::lock_guard lock(mutex);
      more = !incoming.empty() || !cancelled.empty();
    }
    // The ends told may have handed new transfers over: take them on in this round. A
    // transfer added makes libcurl's timer due at once, so look at it again too.
    if (!anyEnded && !more && curlDue > Clock::now()) break;
  }
  return std::min(next, curlDue);
}

void TransferLoop::Impl::act(curl_socket_t socket, int events) {
  int mask = 0;
  if (events & EPOLLIN) mask |= CURL_CSELECT_IN;
  if (events & EPOLLOUT) mask |= CURL_CSELECT_OUT;
  if (events & (EPOLLERR | EPOLLHUP)) mask |= CURL_CSELECT_ERR;
  int running = 0;
  curl_multi_socket_action(multi.get(), socket, mask, &running);
}

void TransferLoop::Impl::iterate(Clock::time_point until) {
  bool told = false;
  const Clock::time_point due = std::min(until, work(&told));
  if (told) return;
  const Clock::time_point now = Clock::now();
  long long waitMs = 0;
  if (due > now) {
    waitMs = due == Clock::time_point::max()
                 ? kLongestWaitMs
                 : std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    waitMs = std::clamp<long long>(waitMs, 0, kLongestWaitMs);
  }
  std::array<epoll_event, kEventsPerWait> events{};
  const int ready =
      epoll_wait(epoll.get(), events.data(), kEventsPerWait, static_cast<int>(waitMs));
  for (int i = 0; i < ready; ++i) {
    if (events[i].data.fd == wakeFd.get()) {
      std::uint64_t drained = 0;
      [[maybe_unused]] const ssize_t read = ::read(wakeFd.get(), &drained, sizeof drained);
      continue;
    }
    act(events[i].data.fd, static_cast<int>(events[i].events));
  }
  work();
}

TransferLoop& TransferLoop::shared() {
  static TransferLoop loop;
  return loop;
}

TransferLoop::TransferLoop() : impl_(std::make_unique<Impl>()) {}

TransferLoop::~TransferLoop() {
  Impl& impl = *impl_;
  std::unique_lock lock(impl.mutex);
  impl.closing = true;
  lock.unlock();
  impl.wake();
  lock.lock();
  // A thread leading now cancels everything in its next round; with none, this thread
  // does.
  impl.changed.wait(lock, [&] { return !impl.leading; });
  impl.leading = true;
  lock.unlock();
  if (impl.multi) impl.work();
  lock.lock();
  impl.leading = false;
  impl.changed.notify_all();
  impl.changed.wait(lock, [&] { return impl.callers == 0; });
}

void TransferLoop::wake() { impl_->wake(); }

std::size_t TransferLoop::active() const { return impl_->count.load(); }

void TransferLoop::setConnectionCacheSize(long connections) {
  impl_->cacheSizeWanted = std::max(1L, connections);
  impl_->wake();
}

std::uint64_t TransferLoop::start(CURL* easy, TransferSupervisor& supervisor, Done done) {
  Impl& impl = *impl_;
  if (!impl.multi) return 0;
  auto job = std::make_unique<TransferLoopJob>();
  job->easy = easy;
  job->supervisor = &supervisor;
  job->done = std::move(done);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(impl.mutex);
    if (impl.closing) return 0;
    id = job->id = ++impl.lastId;
    impl.incoming.push_back(job.release());
    impl.count.fetch_add(1);
  }
  impl.wake();
  return id;
}

void TransferLoop::cancel(std::uint64_t id) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->cancelled.push_back(id);
  }
  impl_->wake();
}

void TransferLoop::drive(Clock::time_point until) {
  Impl& impl = *impl_;
  if (!impl.multi) {
    std::unique_lock lock(impl.mutex);
    impl.changed.wait_until(lock, until);  // nothing to drive: wait as asked
    return;
  }
  std::unique_lock lock(impl.mutex);
  if (impl.leading) {
    // A blocked caller leads: it hands the lead over at the end of its round.
    ++impl.ownersWaiting;
    lock.unlock();
    impl.wake();
    lock.lock();
    impl.changed.wait(lock, [&] { return !impl.leading; });
    --impl.ownersWaiting;
  }
  impl.leading = true;
  lock.unlock();
  impl.iterate(until);
  lock.lock();
  impl.leading = false;
  impl.changed.notify_all();
}

LoopOutcome TransferLoop::run(CURL* easy, TransferSupervisor& supervisor) {
  Impl& impl = *impl_;
  const std::stop_token stop = CurrentStopToken();
  if (stop.stop_requested()) return {LoopEnd::Cancelled, 0};
  if (!impl.multi) return {LoopEnd::Refused, 0};

  TransferLoopJob job;
  job.easy = easy;
  job.supervisor = &supervisor;
  bool led = false;
  {
    std::lock_guard lock(impl.mutex);
    if (impl.closing) return {LoopEnd::Cancelled, 0};
    job.id = ++impl.lastId;
    impl.incoming.push_back(&job);
    impl.count.fetch_add(1);
    ++impl.callers;
    led = impl.leading;
  }
  // The leader takes it on in its next round; without one, this thread leads and takes it
  // on at once.
  if (led) impl.wake();
  {
    // Declared inside the block so that it is gone before `job` is: a stop request that
    // comes later finds nothing to cancel.
    std::stop_callback cancelOnStop(stop, [&] {
      {
        std::lock_guard lock(impl.mutex);
        if (!job.finished) impl.cancelled.push_back(job.id);
      }
      impl.wake();
    });
    std::unique_lock lock(impl.mutex);
    while (!job.finished) {
      if (impl.leading || impl.ownersWaiting > 0) {
        impl.changed.wait(lock);
        continue;
      }
      impl.leading = true;
      // Rounds until this transfer has ended, or an owner wants to drive.
      while (!job.finished && impl.ownersWaiting == 0) {
        lock.unlock();
        impl.iterate(Clock::time_point::max());
        lock.lock();
      }
      impl.leading = false;
      impl.changed.notify_all();  // a thread whose transfer still runs takes the lead
    }
  }
  // A cancellation that raced with the end of the transfer is dropped with the id.
  std::lock_guard lock(impl.mutex);
  std::erase(impl.cancelled, job.id);
  if (--impl.callers == 0) impl.changed.notify_all();
  return job.outcome;
}

}  // namespace vantrel
