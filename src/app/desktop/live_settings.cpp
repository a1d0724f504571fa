/*
 * Keeps the settings behind a mutex and rereads the file whenever the notifier calls Reload. Each
 * new problem is said once, and changed runs only when the values differ.
 */
#include "app/desktop/live_settings.h"

#include "app/watches/file_change_notifier.h"

namespace vantrel {

LiveSettings::LiveSettings(std::filesystem::path file, Say say, Changed changed)
    : file_(std::move(file)), say_(std::move(say)), changed_(std::move(changed)) {
  if (file_.empty()) return;
  SettingsReading reading = ReadSettings(file_);
  if (!reading.problem.empty()) say_("vantrel: " + reading.problem);
  lastProblem_ = std::move(reading.problem);
  settings_ = reading.settings;
  // Made last so that Reload, which the notifier calls, finds the first reading already in place.
  notifier_ = std::make_unique<FileChangeNotifier>(file_.string(), [this] { Reload(); });
}

LiveSettings::~LiveSettings() = default;

Settings LiveSettings::current() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void LiveSettings::Reload() {
  if (file_.empty()) return;
  SettingsReading reading = ReadSettings(file_);
  if (!reading.problem.empty() && reading.problem != lastProblem_) {
    say_("vantrel: " + reading.problem);
  }
  lastProblem_ = std::move(reading.problem);
  {
    std::lock_guard lock(mutex_);
    if (reading.settings == settings_) return;
    settings_ = reading.settings;
  }
  // Called outside the lock, so the callback may call current() without deadlocking on the
  // non-recursive mutex.
  if (changed_) changed_(reading.settings);
}

}  // namespace vantrel
