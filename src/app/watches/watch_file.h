#pragma once

// The watch file: the user's own watches, in JSON (UTF-8), replacing the built-in ones.
//
//   {
//     "league": "S11赛季",
//     "watches": [
//       {"category": "通货", "suffix": "崇高", "below": 140,
//        "query": {"query": {"status": {"option": "online"}, "type": "崇高石"}}}
//     ]
//   }
//
// `league` is optional (default: the built-in league); each watch may say
// `"enabled": false` to be skipped. A watch's `query` is sent as the search body byte for
// byte as the file writes it, only without the white space between its tokens: the keys
// in the file's order, numbers, escapes and Chinese characters untouched. `category`
// and `suffix` become code page 936 text, with '?' for a character the code page cannot
// hold, as every other conversion does; the league and the queries must be exactly
// representable, since they go on the wire. Reading never writes the file. Free
// functions, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace vantrel {

inline constexpr std::size_t kMaxWatchFileBytes = 1024 * 1024;
inline constexpr std::size_t kMaxWatchesInFile = 100;
// Objects and arrays inside one another, the file's own object included.
inline constexpr int kMaxWatchFileDepth = 64;

// One watch as the file describes it.
struct WatchFileEntry {
  Text queryBody;  // compact JSON
  Text categoryLabel;
  Text valueSuffix;
  std::int32_t priceLimit = 0;
  friend bool operator==(const WatchFileEntry&, const WatchFileEntry&) = default;
};

struct WatchFile {
  Text league;
  std::vector<WatchFileEntry> watches;  // the enabled ones, in the file's order
  friend bool operator==(const WatchFile&, const WatchFile&) = default;
};

// What reading a watch file gave: the watches, or one line saying what is wrong, as
// "NAME:LINE:COLUMN: what" (or "NAME: what" where no place in the file is to blame).
struct WatchFileReading {
  std::optional<WatchFile> file;
  std::string error;
  bool missing = false;  // the file is not there (not an error at the default place)
};

// Reads the watches from the file's bytes; `name` is how the error names the file.
WatchFileReading ParseWatchFile(std::string_view bytes, std::string_view name);

// Reads the file at `path`. A file that is not there gives the error
// "PATH: no such file"; a path that is not a regular file, or larger than
// kMaxWatchFileBytes, is refused without reading it.
WatchFileReading ReadWatchFile(const std::string& path);

// Where the watch file is looked for when no other is named:
// $XDG_CONFIG_HOME/vantrel/watches.json when that variable holds an absolute path, else
// $HOME/.config/vantrel/watches.json; empty when neither is usable. (nullptr: unset.)
std::string DefaultWatchFilePath(const char* xdgConfigHome, const char* home);

// The watches the program starts with: those of the file named on the command line;
// else those of the file at the default place when it is there; else the built-in ones.
struct StartWatches {
  std::string path;  // the watch file to follow while running; empty: none
  WatchFile watches;
  std::string error;  // the file is there (or was named) but gives no watches
};
StartWatches ReadStartWatches(const std::optional<std::string>& namedFile,
                              const char* xdgConfigHome, const char* home);

// The built-in watches, as a watch file would give them.
WatchFile BuiltInWatchFile();

// The watches as a watch file that ParseWatchFile reads back to the same watches.
std::string FormatWatchFile(const WatchFile& file);

}  // namespace vantrel
