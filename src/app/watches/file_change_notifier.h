#pragma once

// Tells when a file may have changed, by watching folders: editors save by writing a new
// file and renaming it over the old one, which a watch on the file itself would miss. A
// file written in place counts once it is closed, a file renamed or moved in once it is
// there, and a removal too.
//
// The file may be a symbolic link, or a chain of them (into a dotfiles folder, say): the
// folder of the link and of every target in the chain is watched, so a save of the real
// file, a write through the link and a link pointed elsewhere are all told, and the chain
// is followed anew after each change. A folder of the chain that is not there (never
// made, or removed) is waited for in its nearest existing ancestor, and watched again as
// soon as it is made.
//
// Events that come close together are told once, a short moment after the last of them,
// so a save is told once and never read half written. Owned by its creator on the
// user-interface thread; it wakes only when a watched folder changes.

#include <functional>
#include <memory>
#include <string>

namespace vantrel {

class FileChangeNotifier {
 public:
  static constexpr int kSettleMs = 150;

  // Watches for changes of the file at `path`. When nothing can be watched (no inotify,
  // or no folder on the way may be read), `watching()` is false and nothing is ever told.
  FileChangeNotifier(const std::string& path, std::function<void()> changed);
  ~FileChangeNotifier();
  FileChangeNotifier(const FileChangeNotifier&) = delete;
  FileChangeNotifier& operator=(const FileChangeNotifier&) = delete;

  bool watching() const;
  // Why nothing is watched; empty while watching.
  const std::string& error() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vantrel
