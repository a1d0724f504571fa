/*
 * Maps Settings to an INI file through QSettings. ReadSettings starts from the defaults, takes a
 * key only when its value parses, and gathers every bad key into one problem line. WriteSettings
 * makes the folder and writes all three keys, and SettingsFilePath picks the place from
 * XDG_CONFIG_HOME, else HOME.
 */
#include "app/desktop/settings.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include <QSettings>
#include <QString>

namespace vantrel {
namespace {

constexpr const char* kNotifications = "alerts/notifications";
constexpr const char* kTone = "alerts/tone";
constexpr const char* kToneVolume = "alerts/tone_volume";

QString Path(const std::filesystem::path& file) { return QString::fromStdString(file.string()); }

// "true" or "false" as QSettings writes them, also 1 and 0; nothing else. A value that is
// neither leaves `value` as it is and adds to `faults`.
void ReadFlag(const QSettings& settings, const char* key, bool& value,
              std::vector<std::string>& faults) {
  // A missing key is no fault: the default stays.
  if (!settings.contains(key)) return;
  const QString text = settings.value(key).toString().trimmed().toLower();
  if (text == "true" || text == "1") {
    value = true;
  } else if (text == "false" || text == "0") {
    value = false;
  } else {
    faults.push_back(std::string(key) + " is neither true nor false");
  }
}

}  // namespace

SettingsReading ReadSettings(const std::filesystem::path& file) {
  SettingsReading reading;
  std::error_code error;
  // A missing file, or one whose existence cannot be checked, gives the defaults with no problem.
  if (!std::filesystem::exists(file, error)) return reading;
  const QSettings settings(Path(file), QSettings::IniFormat);
  const std::string name = file.string() + ": ";
  // The file is read at the first question about its keys, and only then is its status
  // known.
  static_cast<void>(settings.allKeys());
  // A file QSettings cannot parse gives up on every key at once.
  if (settings.status() != QSettings::NoError) {
    reading.problem = name + "not a settings file; using the defaults";
    return reading;
  }
  Settings& read = reading.settings;
  std::vector<std::string> faults;
  ReadFlag(settings, kNotifications, read.notifications, faults);
  ReadFlag(settings, kTone, read.tone, faults);
  if (settings.contains(kToneVolume)) {
    bool number = false;
    // toInt fails on a blank or fractional value, so "" or "50.5" is a fault, as is 150 by the
    // range check.
    const int volume = settings.value(kToneVolume).toString().trimmed().toInt(&number);
    if (number && volume >= 0 && volume <= 100) {
      read.toneVolume = volume;
    } else {
      faults.push_back(std::string(kToneVolume) + " is no whole number from 0 to 100");
    }
  }
  if (faults.empty()) return reading;
  // Every fault in the one line.
  reading.problem = name;
  // With two faults this gives "…: alerts/tone is neither true nor false, alerts/tone_volume is no
  // whole number from 0 to 100; using the defaults for them".
  for (std::size_t i = 0; i < faults.size(); ++i) {
    reading.problem += (i == 0 ? "" : ", ") + faults[i];
  }
  reading.problem +=
      faults.size() == 1 ? "; using the default for it" : "; using the defaults for them";
  return reading;
}

std::string WriteSettings(const std::filesystem::path& file, const Settings& written) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  // A folder that cannot be made stops the write before QSettings touches the file.
  if (error) return file.parent_path().string() + ": cannot create the folder: " + error.message();
  QSettings settings(Path(file), QSettings::IniFormat);
  settings.setValue(kNotifications, written.notifications);
  settings.setValue(kTone, written.tone);
  settings.setValue(kToneVolume, written.toneVolume);
  // sync writes now, so status reports a failed write here rather than later.
  settings.sync();
  if (settings.status() != QSettings::NoError) return file.string() + ": cannot write the settings";
  return {};
}

std::filesystem::path SettingsFilePath(const char* xdgConfigHome, const char* home) {
  std::filesystem::path base;
  // Only an absolute XDG_CONFIG_HOME counts; a relative or empty one falls back to HOME.
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    base = xdgConfigHome;
  } else if (home != nullptr && home[0] != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return base / "vantrel" / "settings.ini";
}

std::filesystem::path SettingsFilePath() {
  return SettingsFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

}  // namespace vantrel
