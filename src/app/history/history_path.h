#pragma once

// Where the price history lives: $XDG_DATA_HOME/vantrel/history.sqlite3, or
// ~/.local/share/vantrel/history.sqlite3 when XDG_DATA_HOME is unset, empty or relative.

#include <filesystem>

namespace vantrel {

// From the given variables (either may be null); empty when neither gives a place.
std::filesystem::path HistoryFilePath(const char* xdgDataHome, const char* home);

// From this process's environment.
std::filesystem::path HistoryFilePath();

}  // namespace vantrel
