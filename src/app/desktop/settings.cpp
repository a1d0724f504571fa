#include "app/desktop/settings.h"

#include <cstdlib>
#include <system_error>

#include <QSettings>
#include <QString>

namespace vantrel {
namespace {

constexpr const char* kNotifications = "alerts/notifications";
constexpr const char* kTone = "alerts/tone";
constexpr const char* kToneVolume = "alerts/tone_volume";

QString Path(const std::filesystem::path& file) { return QString::fromStdString(file.string()); }

// "true" or "false" as QSettings writes them, also 1 and 0; nothing else.
bool ReadFlag(const QSettings& settings, const char* key, bool& value, std::string& problem) {
  if (!settings.contains(key)) return true;
  const QString text = settings.value(key).toString().trimmed().toLower();
  if (text == "true" || text == "1") {
    value = true;
  } else if (text == "false" || text == "0") {
    value = false;
  } else {
    problem = std::string(key) + " is neither true nor false";
    return false;
  }
  return true;
}

}  // namespace

SettingsReading ReadSettings(const std::filesystem::path& file) {
  SettingsReading reading;
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return reading;
  const QSettings settings(Path(file), QSettings::IniFormat);
  const std::string name = file.string() + ": ";
  if (settings.status() != QSettings::NoError) {
    reading.problem = name + "not a settings file; using the defaults";
    return reading;
  }
  Settings& read = reading.settings;
  std::string problem;
  bool good = ReadFlag(settings, kNotifications, read.notifications, problem);
  good = ReadFlag(settings, kTone, read.tone, problem) && good;
  if (settings.contains(kToneVolume)) {
    bool number = false;
    const int volume = settings.value(kToneVolume).toString().trimmed().toInt(&number);
    if (number && volume >= 0 && volume <= 100) {
      read.toneVolume = volume;
    } else {
      problem = std::string(kToneVolume) + " is no whole number from 0 to 100";
      good = false;
    }
  }
  if (!good) reading.problem = name + problem + "; using the default for it";
  return reading;
}

std::string WriteSettings(const std::filesystem::path& file, const Settings& written) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return file.parent_path().string() + ": cannot create the folder: " + error.message();
  QSettings settings(Path(file), QSettings::IniFormat);
  settings.setValue(kNotifications, written.notifications);
  settings.setValue(kTone, written.tone);
  settings.setValue(kToneVolume, written.toneVolume);
  settings.sync();
  if (settings.status() != QSettings::NoError) return file.string() + ": cannot write the settings";
  return {};
}

std::filesystem::path SettingsFilePath(const char* xdgConfigHome, const char* home) {
  std::filesystem::path base;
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
