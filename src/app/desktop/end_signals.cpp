/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call on the event loop. Block masks them, and the
 * constructor reads the same set from a nonblocking signalfd that a QSocketNotifier watches. State
 * keeps the descriptor, the notifier and the callback together for the lambda.
 */
#include "app/desktop/end_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

#include <QSocketNotifier>

#include "base/file_descriptor.h"

namespace vantrel {
namespace {

sigset_t EndSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

struct EndSignals::State {
  FileDescriptor fd;
  std::unique_ptr<QSocketNotifier> notifier;
  std::function<void()> close;
};

void EndSignals::Block() {
  const sigset_t set = EndSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

EndSignals::EndSignals(std::function<void()> close) : state_(std::make_unique<State>()) {
  state_->close = std::move(close);
  const sigset_t set = EndSignalSet();
  state_->fd = FileDescriptor(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!state_->fd) return;
  state_->notifier = std::make_unique<QSocketNotifier>(state_->fd.get(), QSocketNotifier::Read);
  QObject::connect(state_->notifier.get(), &QSocketNotifier::activated, [state = state_.get()] {
    signalfd_siginfo info{};
    // Set while the loop drains every pending signal, until the nonblocking read comes up short,
    // so several signals at once call close a single time.
    bool asked = false;
    while (::read(state->fd.get(), &info, sizeof info) == sizeof info) asked = true;
    if (asked && state->close) state->close();
  });
}

EndSignals::~EndSignals() = default;

}  // namespace vantrel
