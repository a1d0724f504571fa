#pragma once

// Tells when a file may have changed, by watching its folder: editors save by writing a
// new file and renaming it over the old one, which a watch on the file itself would
// miss. A file written in place counts once it is closed, a file renamed or moved in
// once it is there, and a removal too. Events that come close together are told once,
// a short moment after the last of them, so a save is told once and never read half
// written. Owned by its creator on the user-interface thread; it wakes only when the
// folder changes.

#include <functional>
#include <memory>
#include <string>

namespace vantrel {

class FileChangeNotifier {
 public:
  static constexpr int kSettleMs = 150;

  // Watches the folder of `path` for changes of that file. When the folder cannot be
  // watched (it is not there), `watching()` is false and nothing is ever told.
  FileChangeNotifier(const std::string& path, std::function<void()> changed);
  ~FileChangeNotifier();
  FileChangeNotifier(const FileChangeNotifier&) = delete;
  FileChangeNotifier& operator=(const FileChangeNotifier&) = delete;

  bool watching() const;
  // Why the folder is not watched; empty while watching.
  const std::string& error() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vantrel
