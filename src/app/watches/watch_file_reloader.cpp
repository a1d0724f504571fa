#include "app/watches/watch_file_reloader.h"

#include <utility>

namespace vantrel {
namespace {

// Whether the two files run the same watches: the same league and the same enabled
// watches in the same order.
bool RunTheSame(const WatchFile& a, const WatchFile& b) {
  return a.league == b.league && EnabledWatches(a) == EnabledWatches(b);
}

}  // namespace

WatchFileReloader::WatchFileReloader(std::string path, WatchFile file, WatchList inUse, Apply apply,
                                     Say say)
    : path_(std::move(path)),
      file_(std::move(file)),
      inUse_(std::move(inUse)),
      apply_(std::move(apply)),
      say_(std::move(say)),
      notifier_(path_, [this] { Reload(); }) {
  retry_.setSingleShot(true);
  retry_.setInterval(kRetryMs);
  QObject::connect(&retry_, &QTimer::timeout, [this] { TryApply(); });
}

void WatchFileReloader::Reload() {
  WatchFileReading reading = ReadWatchFile(path_);
  if (!reading.file) {
    // A removed file leaves the watches as they are, like a broken one.
    say_("vantrel: " + reading.error);
    broken_ = true;
    return;
  }
  const bool mended = std::exchange(broken_, false);
  WatchFile& target = pending_ ? *pending_ : file_;
  if (RunTheSame(*reading.file, target)) {
    target = std::move(*reading.file);
    if (mended) say_("vantrel: " + path_ + ": good again, the watches are unchanged");
    return;
  }
  pending_ = std::move(*reading.file);
  mended_ = mended_ || mended;
  TryApply();
}

void WatchFileReloader::TryApply() {
  if (!pending_) return;
  std::optional<WatchList> watches = swap_.Make(file_, inUse_, *pending_);
  if (!watches) {
    retry_.start();  // an old watch still runs a cycle
    return;
  }
  file_ = std::move(*pending_);
  pending_.reset();
  inUse_ = std::move(*watches);
  apply_(file_.league, inUse_);
  const std::size_t count = inUse_.size();
  say_("vantrel: " + path_ + ": " + (std::exchange(mended_, false) ? "good again, now " : "now ") +
       std::to_string(count) + (count == 1 ? " watch" : " watches"));
}

}  // namespace vantrel
