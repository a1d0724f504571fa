#pragma once

// Writes the watches to the watch file, for the watches window: atomically, so that a
// reader (this program's own reload included) sees the old file or the new one, never a
// half-written one, and a failure leaves the old file as it was. The new text goes to a
// fresh file in the same folder, is flushed to the disk, then renamed over the old file,
// and the folder is flushed too. A watch file behind symbolic links is saved through
// them: the file at the end of the chain is replaced and the links stay links.
//
// A save never writes over an edit it has not seen: the caller passes the snapshot of the
// file from its last read (or last save), and the save is refused when the file on disk
// holds anything else. A free function, called on any one thread at a time per file.

#include <string>

#include "app/watches/watch_file.h"

namespace vantrel {

enum class WatchFileSaveStatus {
  kSaved,
  kChangedOnDisk,  // the file is not what the caller last read: nothing written
  kFailed,         // nothing changed on disk
};

struct WatchFileSave {
  WatchFileSaveStatus status = WatchFileSaveStatus::kFailed;
  // One line naming the file and saying why it was not saved; empty when saved.
  std::string error;
  // The file as it now is, for the next save; set when saved.
  WatchFileSnapshot written;
  explicit operator bool() const { return status == WatchFileSaveStatus::kSaved; }
};

// Saves `file` to `path` in the form FormatWatchFile gives, when the file there is still
// `seen`. Watches that the file could not give back as they are (no enabled watch, more
// than kMaxWatchesInFile, a query that is no JSON object, a file over
// kMaxWatchFileBytes, ...) are refused before anything is written.
WatchFileSave SaveWatchFile(const std::string& path, const WatchFile& file,
                            const WatchFileSnapshot& seen);

}  // namespace vantrel
