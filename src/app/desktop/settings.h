#pragma once

// The player's settings: desktop notifications on a hit, the alert tone and its volume.
// Kept in $XDG_CONFIG_HOME/vantrel/settings.ini (~/.config/vantrel/settings.ini when
// XDG_CONFIG_HOME is unset, empty or relative), in Qt's settings format. Free functions;
// any thread, one at a time per file.

#include <filesystem>
#include <string>

namespace vantrel {

struct Settings {
  bool notifications = true;  // a desktop notification for every hit
  bool tone = true;           // the alert tone for every hit
  int toneVolume = 100;       // percent, 0 to 100
  friend bool operator==(const Settings&, const Settings&) = default;
};

// What reading the settings gave: the settings (the defaults for whatever is missing or
// unusable) and one line saying what was wrong, empty when nothing was. A file that is
// not there is no problem: the defaults apply.
struct SettingsReading {
  Settings settings;
  std::string problem;
};

SettingsReading ReadSettings(const std::filesystem::path& file);

// Writes the settings; empty on success, else one line saying why not.
std::string WriteSettings(const std::filesystem::path& file, const Settings& settings);

// From the given variables (either may be null); empty when neither gives a place.
std::filesystem::path SettingsFilePath(const char* xdgConfigHome, const char* home);

// From this process's environment.
std::filesystem::path SettingsFilePath();

}  // namespace vantrel
