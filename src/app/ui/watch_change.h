#pragma once

// One change the player makes to the watches in the watches window, kept as what was
// asked ("remove this watch") rather than as the file it gave, so that it can be made
// again to a file that was changed by hand meanwhile: the watch it is about is found again
// by what it held when the player saw it. Values and a pure function; the user-interface
// thread uses them.

#include <optional>

#include <QString>

#include "app/watches/watch_file.h"

namespace vantrel {

struct WatchChange {
  enum class Kind { kAdd, kReplace, kEnable, kDisable, kRemove, kMoveUp, kMoveDown };
  Kind kind = Kind::kAdd;
  // The watch the change is about as the player saw it, and its place in the file then
  // (0-based); unused by kAdd.
  int index = -1;
  WatchFileEntry shown;
  // The new watch of kAdd and kReplace. A replaced watch keeps its own `enabled`.
  WatchFileEntry entry;
};

// The file with the change made, and where the watch it is about now is; or, when the
// change cannot be made, why not (a change that changes nothing, such as moving the
// first watch up, gives no file and no reason).
struct ChangedWatchFile {
  std::optional<WatchFile> file;
  int index = -1;
  QString problem;
};

ChangedWatchFile ApplyChange(const WatchFile& file, const WatchChange& change);

// The change in a few words, for a question about it: "添加监视“通货 崇高”".
QString DescribeChange(const WatchChange& change);

}  // namespace vantrel
