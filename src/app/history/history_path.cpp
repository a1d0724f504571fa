/*
 * Picks the history file's place from XDG_DATA_HOME, else HOME.
 */
#include "app/history/history_path.h"

#include <cstdlib>

namespace vantrel {

std::filesystem::path HistoryFilePath(const char* xdgDataHome, const char* home) {
  std::filesystem::path base;
  // Only an absolute value counts; a relative or empty one falls through to HOME.
  if (xdgDataHome != nullptr && xdgDataHome[0] == '/') {
    base = xdgDataHome;
  } else if (home != nullptr && home[0] != '\0') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return {};
  }
  return base / "vantrel" / "history.sqlite3";
}

std::filesystem::path HistoryFilePath() {
  return HistoryFilePath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

}  // namespace vantrel
