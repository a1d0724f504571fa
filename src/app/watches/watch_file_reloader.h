#pragma once

// Keeps the running watches in step with the watch file: whenever the file is saved it is
// read again, and a good file's watches replace those in use (through `apply`), each
// unchanged search keeping its remembered prices. A save that cannot be used is said in
// one line, the same line as at start, and the watches in use keep running; the first
// good save after it says that the file is good again. A change that leaves the running
// watches as they are (a disabled watch edited) is taken in without a word. The file may
// be a link, and its folder may come and go (see FileChangeNotifier). The file is only
// ever read. Owned by main() on the user-interface thread; it wakes only when a watched
// folder changes (and, while an old watch finishes a cycle before handing its prices
// on, every few tens of milliseconds until it has).

#include <functional>
#include <memory>
#include <string>

#include <QTimer>

#include "app/watches/file_change_notifier.h"
#include "app/watches/watch_file.h"
#include "app/watches/watch_list_swap.h"

namespace vantrel {

class WatchFileReloader {
 public:
  static constexpr int kRetryMs = 25;

  using Apply = std::function<void(const Text& league, WatchList watches)>;
  using Say = std::function<void(const std::string& line)>;

  // `path` is the file the watches `inUse` were made from, as `file`; `apply` hands a new
  // list to the runner, `say` writes a line on standard error.
  WatchFileReloader(std::string path, WatchFile file, WatchList inUse, Apply apply, Say say);
  WatchFileReloader(const WatchFileReloader&) = delete;
  WatchFileReloader& operator=(const WatchFileReloader&) = delete;

  // Reads the file again now, as a save does.
  void Reload();

  // Whether saves are noticed (some folder on the way to the file can be watched).
  bool watching() const { return notifier_.watching(); }

 private:
  void TryApply();

  std::string path_;
  WatchFile file_;  // the watches in use, as the file gave them
  WatchList inUse_;
  std::optional<WatchFile> pending_;  // read, waiting for old watches to hand prices on
  bool broken_ = false;               // the last read gave no watches
  bool mended_ = false;               // the pending watches mend a broken file
  Apply apply_;
  Say say_;
  WatchListSwap swap_;
  QTimer retry_;
  FileChangeNotifier notifier_;
};

}  // namespace vantrel
