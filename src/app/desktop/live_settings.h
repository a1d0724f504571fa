#pragma once

// The player's settings as the running program uses them: read from the settings file at
// start and read again whenever the file changes (the watches window saves it with
// WriteSettings; an editor may too), so a change takes effect without a restart. A file
// that cannot be used is said in one line and its unusable values are the defaults; the
// same problem again is not said again. Owned by main() on the user-interface thread,
// which follows the file; `current()` may be called from any thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/desktop/settings.h"

namespace vantrel {

class FileChangeNotifier;

class LiveSettings {
 public:
  using Say = std::function<void(const std::string& line)>;
  using Changed = std::function<void(const Settings& settings)>;

  // Reads `file` now (an empty path: the defaults, and nothing is followed). `changed`
  // runs on the user-interface thread after a read that changed the settings (not for
  // the first one); `say` writes a line on standard error.
  LiveSettings(std::filesystem::path file, Say say, Changed changed);
  ~LiveSettings();
  LiveSettings(const LiveSettings&) = delete;
  LiveSettings& operator=(const LiveSettings&) = delete;

  // The settings in force. Any thread.
  Settings current() const;

  // Reads the file again now, as a change of it does. On the user-interface thread.
  void Reload();

 private:
  std::filesystem::path file_;
  Say say_;
  Changed changed_;
  std::string lastProblem_;  // the last line said, until a read without a problem
  mutable std::mutex mutex_;
  Settings settings_;
  std::unique_ptr<FileChangeNotifier> notifier_;  // last: follows once the rest is set
};

}  // namespace vantrel
