#include "app/watches/file_change_notifier.h"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include <QSocketNotifier>
#include <QTimer>

#include "app/watches/link_chain.h"
#include "base/file_descriptor.h"

namespace vantrel {
namespace {

constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                        IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The watched folder itself went: what was in it has gone with it.
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

}  // namespace

struct FileChangeNotifier::State {
  std::string path;
  std::function<void()> changed;
  FileDescriptor inotify;
  // Each watched folder and the names in it that matter: those of the chain, or in an
  // ancestor, the name of the folder on the way that is not there yet.
  std::map<int, std::set<std::string>> watched;
  std::unique_ptr<QSocketNotifier> readable;
  QTimer settle;
  std::string error;

  // Watches the folders that the chain of links from `path` needs now, and no others.
  void Follow() {
    namespace fs = std::filesystem;
    std::map<int, std::set<std::string>> wanted;
    for (const std::string& link : FollowLinks(path).paths) {
      fs::path folder = fs::path(link).parent_path();
      std::string name = fs::path(link).filename().string();
      for (;;) {
        const int wd = ::inotify_add_watch(inotify.get(), folder.c_str(), kFolderEvents);
        if (wd >= 0) {
          wanted[wd].insert(name);
          break;
        }
        const int why = errno;
        if ((why != ENOENT && why != ENOTDIR) || folder == folder.parent_path()) {
          error = folder.string() + ": " + std::strerror(why);
          break;
        }
        // Not there: wait for it in the folder above.
        name = folder.filename().string();
        folder = folder.parent_path();
      }
    }
    for (const auto& [wd, names] : watched) {
      if (!wanted.contains(wd)) ::inotify_rm_watch(inotify.get(), wd);
    }
    watched = std::move(wanted);
    if (!watched.empty()) error.clear();
  }

  // Drains the pending events; true when one of them may change the file.
  bool ReadEvents() {
    alignas(inotify_event) char buffer[4096];
    bool aboutTheFile = false;
    for (;;) {
      const ssize_t got = ::read(inotify.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // EAGAIN: drained
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // The queue overflowed: anything may have changed.
        if (event->mask & IN_Q_OVERFLOW) aboutTheFile = true;
        const auto folder = watched.find(event->wd);
        if (folder == watched.end()) continue;  // a folder no longer watched
        if (event->mask & kFolderGone) aboutTheFile = true;
        if (event->len > 0 && folder->second.contains(event->name)) aboutTheFile = true;
      }
    }
    return aboutTheFile;
  }
};

FileChangeNotifier::FileChangeNotifier(const std::string& path, std::function<void()> changed)
    : state_(std::make_unique<State>()) {
  state_->path = path;
  state_->changed = std::move(changed);
  state_->inotify = FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!state_->inotify) {
    state_->error = std::strerror(errno);
    return;
  }
  state_->Follow();
  if (state_->watched.empty()) {
    state_->inotify.reset();
    return;
  }
  state_->settle.setSingleShot(true);
  state_->settle.setInterval(kSettleMs);
  State* state = state_.get();
  QObject::connect(&state_->settle, &QTimer::timeout, [state] { state->changed(); });
  state_->readable =
      std::make_unique<QSocketNotifier>(state_->inotify.get(), QSocketNotifier::Read);
  QObject::connect(state_->readable.get(), &QSocketNotifier::activated, [state] {
    if (!state->ReadEvents()) return;
    // A link may point elsewhere now, or a folder may have gone or come.
    state->Follow();
    state->settle.start();
  });
}

FileChangeNotifier::~FileChangeNotifier() = default;

bool FileChangeNotifier::watching() const { return static_cast<bool>(state_->inotify); }

const std::string& FileChangeNotifier::error() const { return state_->error; }

}  // namespace vantrel
