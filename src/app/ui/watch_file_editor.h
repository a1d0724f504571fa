#pragma once

// Saves the player's changes to the watch file for the watches window, without ever
// writing over what the player has not seen. The file is the one the program follows
// (through its WatchFileReloader): a change is made to the watches the file last gave,
// written with SaveWatchFile (atomically, the queries byte for byte), and read back at
// once, so the window and the running watches show it without waiting for the reload.
//
// Every save names the file as the player last saw it (its snapshot). When the file on
// disk holds anything else (a hand edit, a file put in its place, a removal), nothing is
// written: the reloader takes the new file up, the window shows it and asks whether to
// make the change to it. A file that cannot be read as watches is never written over.
// With no file yet, the first save writes one, at the place the reloader follows (its
// folder made when missing), holding the watches in use (the built-in ones) with the
// change. Owned by main() beside the reloader, which outlives it; user-interface thread.

#include <QString>

#include "app/ui/watch_change.h"
#include "app/watches/watch_file.h"

namespace vantrel {

class WatchFileReloader;

class WatchFileEditor {
 public:
  // Edits the file `reloader` follows. Null: the watches `fixed`, with nowhere to save
  // them (neither HOME nor XDG_CONFIG_HOME gives a place for a watch file).
  WatchFileEditor(WatchFileReloader* reloader, WatchFile fixed);

  // The watches as the window shows them, and the bytes they came from as a save should
  // name them (not present: no file is there).
  const WatchFile& file() const;
  WatchFileSnapshot snapshot() const;
  // Where the watches are saved; empty for nowhere.
  QString path() const;
  // Why the file on disk gives no watches now (the window shows the last that did);
  // empty when it gives them.
  QString problem() const;

  enum class Outcome {
    kSaved,
    kNothingToDo,    // the change changes nothing
    kChangedOnDisk,  // the file is not what the player saw: ask, then save again
    kRefused,        // the change cannot be made, or the file on disk is broken
    kFailed,         // writing failed; the old file is as it was
  };
  struct Result {
    Outcome outcome = Outcome::kFailed;
    QString message;  // for the player, in a sentence; empty when saved
    int index = -1;   // where the watch changed is in the file saved
  };

  // Makes `change` to the file the player saw as `seen` and saves it.
  Result Save(const WatchChange& change, const WatchFileSnapshot& seen);

 private:
  // What the file on disk is now, when the reloader's last read gave no watches.
  enum class Disk { kGood, kMissing, kBroken };
  Disk CatchUp(QString& problem);

  WatchFileReloader* reloader_;
  WatchFile fixed_;
};

}  // namespace vantrel
