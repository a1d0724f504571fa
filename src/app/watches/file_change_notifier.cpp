#include "app/watches/file_change_notifier.h"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <QSocketNotifier>
#include <QTimer>

#include "base/file_descriptor.h"

namespace vantrel {

struct FileChangeNotifier::State {
  std::string name;  // the file's name in its folder
  std::function<void()> changed;
  FileDescriptor inotify;
  std::unique_ptr<QSocketNotifier> readable;
  QTimer settle;
  std::string error;

  // Drains the pending events; true when one of them was about the file.
  bool ReadEvents() {
    alignas(inotify_event) char buffer[4096];
    bool aboutTheFile = false;
    for (;;) {
      const ssize_t got = ::read(inotify.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // EAGAIN: drained
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name == event->name) aboutTheFile = true;
        // The queue overflowed: anything may have changed.
        if (event->mask & IN_Q_OVERFLOW) aboutTheFile = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return aboutTheFile;
  }
};

FileChangeNotifier::FileChangeNotifier(const std::string& path, std::function<void()> changed)
    : state_(std::make_unique<State>()) {
  const std::filesystem::path file(path);
  state_->name = file.filename().string();
  state_->changed = std::move(changed);
  const std::filesystem::path folder =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");

  state_->inotify = FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!state_->inotify) {
    state_->error = std::strerror(errno);
    return;
  }
  constexpr std::uint32_t kEvents =
      IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ONLYDIR;
  if (::inotify_add_watch(state_->inotify.get(), folder.c_str(), kEvents) < 0) {
    state_->error = folder.string() + ": " + std::strerror(errno);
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
    if (state->ReadEvents()) state->settle.start();
  });
}

FileChangeNotifier::~FileChangeNotifier() = default;

bool FileChangeNotifier::watching() const { return static_cast<bool>(state_->inotify); }

const std::string& FileChangeNotifier::error() const { return state_->error; }

}  // namespace vantrel
