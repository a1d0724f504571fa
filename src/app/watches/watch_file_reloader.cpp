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

WatchFileReloader::WatchFileReloader(std::string path, WatchFile file, Apply apply, Say say,
                                     WatchFileSnapshot snapshot)
    : path_(std::move(path)),
      file_(std::move(file)),
      snapshot_(std::move(snapshot)),
      apply_(std::move(apply)),
      say_(std::move(say)),
      notifier_(path_, [this] { Reload(); }) {}

void WatchFileReloader::Reload() {
  WatchFileReading reading = ReadWatchFile(path_);
  if (!reading.file) {
    // A removed file leaves the watches as they are, like a broken one.
    say_("vantrel: " + reading.error);
    problem_ = std::move(reading.error);
    return;
  }
  const bool mended = !problem_.empty();
  problem_.clear();
  const bool same = RunTheSame(*reading.file, file_);
  file_ = std::move(*reading.file);
  snapshot_ = std::move(reading.snapshot);
  if (same) {
    if (mended) say_("vantrel: " + path_ + ": good again, the watches are unchanged");
    return;
  }
  apply_(file_);
  const std::size_t count = EnabledWatches(file_).size();
  say_("vantrel: " + path_ + ": " + (mended ? "good again, now " : "now ") + std::to_string(count) +
       (count == 1 ? " watch" : " watches"));
}

}  // namespace vantrel
