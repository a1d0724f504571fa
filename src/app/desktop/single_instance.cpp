#include "app/desktop/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <QSocketNotifier>

#include "base/file_descriptor.h"

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kAnswer = "shown\n";
// Between two tries while the running one starts or ends.
constexpr std::chrono::milliseconds kRetryPause{20};

// What failed and why, as errno says right after the failure.
std::string Why(const std::filesystem::path& path, const char* what) {
  const int why = errno;
  return path.string() + ": " + what + ": " + std::strerror(why);
}

bool SocketAddress(const std::filesystem::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

enum class Asked { Shown, Gone, Silent };

// Connects to the running one and reads its answer, until `deadline`. Gone: nobody
// listens (it starts or ends), or it closed without an answer (it is ending).
Asked AskToShow(const sockaddr_un& address, Clock::time_point deadline) {
  FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return Asked::Gone;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Asked::Gone;  // refused, missing, or its queue is full for now
  }
  std::string answer;
  while (answer.size() < kAnswer.size()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Asked::Silent;
    pollfd readable{socket.get(), POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return Asked::Gone;
    if (ready <= 0) continue;
    char buffer[16];
    const ssize_t got = ::read(socket.get(), buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) return Asked::Gone;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  return answer.starts_with(kAnswer) ? Asked::Shown : Asked::Gone;
}

}  // namespace

InstanceFolder ChooseInstanceFolder(const char* runtimeDir,
                                    const std::filesystem::path& fallbackParent) {
  if (runtimeDir != nullptr && runtimeDir[0] == '/') return {runtimeDir, {}};
  const uid_t user = ::getuid();
  const std::filesystem::path folder = fallbackParent / ("vantrel-" + std::to_string(user));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return {{}, Why(folder, "cannot make the folder") + "; a second start will not find this one"};
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user ||
      (info.st_mode & 077) != 0) {
    return {{},
            folder.string() +
                " is not a folder of this user's alone; a second start will not find this one"};
  }
  return {folder, {}};
}

struct SingleInstance::State {
  FileDescriptor lock;
  FileDescriptor listener;
  std::filesystem::path socketPath;
  std::unique_ptr<QSocketNotifier> notifier;
  std::function<void()> show;

  // Stops listening, then removes the socket while the lock still says it is ours.
  ~State() {
    notifier.reset();
    listener.reset();
    ::unlink(socketPath.c_str());
  }

  // Takes every start waiting in the queue: the window shows once for all of them, then
  // each is answered and let go.
  void TakeStarts() {
    std::vector<FileDescriptor> starts;
    for (;;) {
      FileDescriptor start(
          ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!start) break;
      starts.push_back(std::move(start));
    }
    if (starts.empty()) return;
    if (show) show();
    for (const FileDescriptor& start : starts) {
      // A fresh socket's buffer always holds the few bytes; a start that has gone is no
      // matter.
      [[maybe_unused]] const ssize_t sent =
          ::send(start.get(), kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
};

InstanceClaim SingleInstance::ClaimIn(const std::filesystem::path& folder,
                                      std::chrono::milliseconds answerWait) {
  const std::filesystem::path lockPath = folder / "vantrel.lock";
  const std::filesystem::path socketPath = folder / "vantrel.socket";
  const std::string unchecked = "; a second start will not find this one";
  sockaddr_un address{};
  if (!SocketAddress(socketPath, address)) {
    return {InstanceStart::Alone, std::nullopt,
            socketPath.string() + ": the path is too long" + unchecked};
  }
  const Clock::time_point deadline = Clock::now() + answerWait;
  for (;;) {
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) {
      return {InstanceStart::Alone, std::nullopt, Why(lockPath, "cannot open") + unchecked};
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      // No other runs. A socket left behind by one that crashed goes first.
      if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) {
        return {InstanceStart::Alone, std::nullopt, Why(socketPath, "cannot remove") + unchecked};
      }
      FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (!listener ||
          ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
              0 ||
          ::listen(listener.get(), 16) != 0) {
        return {InstanceStart::Alone, std::nullopt, Why(socketPath, "cannot listen") + unchecked};
      }
      auto state = std::make_unique<State>();
      state->lock = std::move(lock);
      state->listener = std::move(listener);
      state->socketPath = socketPath;
      return {InstanceStart::First, SingleInstance(std::move(state)), {}};
    }
    if (errno != EWOULDBLOCK) {
      return {InstanceStart::Alone, std::nullopt, Why(lockPath, "cannot lock") + unchecked};
    }
    lock.reset();
    const Asked asked = AskToShow(address, deadline);
    if (asked == Asked::Shown) return {InstanceStart::Shown, std::nullopt, {}};
    if (asked == Asked::Silent || Clock::now() + kRetryPause >= deadline) {
      return {InstanceStart::NotAnswering, std::nullopt,
              "another Vantrel runs (it holds " + lockPath.string() + ") but did not answer on " +
                  socketPath.string()};
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

InstanceClaim SingleInstance::ClaimForSession(const char* runtimeDir) {
  InstanceFolder folder = ChooseInstanceFolder(runtimeDir);
  if (folder.path.empty()) return {InstanceStart::Alone, std::nullopt, std::move(folder.problem)};
  return ClaimIn(folder.path);
}

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;

SingleInstance::~SingleInstance() = default;

void SingleInstance::Serve(std::function<void()> show) {
  state_->show = std::move(show);
  state_->notifier =
      std::make_unique<QSocketNotifier>(state_->listener.get(), QSocketNotifier::Read);
  // Starts that came before wait in the queue, which keeps the socket readable: the
  // notifier takes them on the loop's first turn.
  QObject::connect(state_->notifier.get(), &QSocketNotifier::activated,
                   [state = state_.get()] { state->TakeStarts(); });
}

const std::filesystem::path& SingleInstance::socketPath() const { return state_->socketPath; }

}  // namespace vantrel
