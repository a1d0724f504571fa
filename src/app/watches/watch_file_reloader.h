#pragma once

// Keeps the running watches in step with the watch file: whenever the file is saved it is
// read again, and a good file's watches replace those in use (through `apply`; the watch
// engine keeps each search's remembered price). A save that cannot be used is said in
// one line, the same line as at start, and the watches in use keep running; the first
// good save after it says that the file is good again. A change that leaves the running
// watches as they are (a disabled watch edited) is taken in without a word. The file may
// be a link, and its folder may come and go (see FileChangeNotifier). The file is only
// ever read here; the watches window, which writes it, learns from `snapshot()` which
// bytes the watches in use came from. Owned by main() on the user-interface thread; it
// wakes only when a watched folder changes.

#include <functional>
#include <memory>
#include <string>

#include "app/watches/file_change_notifier.h"
#include "app/watches/watch_file.h"

namespace vantrel {

class WatchFileReloader {
 public:
  using Apply = std::function<void(const WatchFile& file)>;
  using Say = std::function<void(const std::string& line)>;

  // `path` is the file the watches in use were read from, as `file`, from the bytes
  // `snapshot` (not present: there was no file, and `file` holds the built-in watches);
  // `apply` hands the watches of a changed file on, `say` writes a line on standard error.
  WatchFileReloader(std::string path, WatchFile file, Apply apply, Say say,
                    WatchFileSnapshot snapshot = {});
  WatchFileReloader(const WatchFileReloader&) = delete;
  WatchFileReloader& operator=(const WatchFileReloader&) = delete;

  // Reads the file again now, as a save does.
  void Reload();

  // Whether saves are noticed (some folder on the way to the file can be watched).
  bool watching() const { return notifier_.watching(); }

  const std::string& path() const { return path_; }

  // The watches in use, as the file last gave them.
  const WatchFile& file() const { return file_; }

  // The bytes those watches were read from.
  const WatchFileSnapshot& snapshot() const { return snapshot_; }

  // Why the file as last read gives no watches (broken, unreadable or gone), so that the
  // watches in use are no longer the file's; empty when they are.
  const std::string& problem() const { return problem_; }

 private:
  std::string path_;
  WatchFile file_;
  WatchFileSnapshot snapshot_;
  std::string problem_;  // the last read gave no watches
  Apply apply_;
  Say say_;
  FileChangeNotifier notifier_;
};

}  // namespace vantrel
