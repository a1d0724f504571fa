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
// `"enabled": false` to be skipped, and may name the `currency` its limit is in, as the
// service writes a listing's price currency (e.g. "chaos"), so that the watch cycle can
// tell a listing in another currency from a hit. A watch's `query` is sent as the search
// body byte for byte as the file writes it, only without the white space between its
// tokens: the keys in the file's order, numbers, escapes and Chinese characters
// untouched. `category` and `suffix` are mended as every label is (watch_text.h: control
// characters dropped, code page 936 with '?' for a character it cannot hold, cut to the
// length of a cell), never refused; the league, the queries and a currency must be
// exactly representable, since they go on the wire or are compared with what comes from
// it. Reading never writes the file. Free functions, any thread.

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
  Text currency;  // of the limit; empty: any currency
  bool enabled = true;
  friend bool operator==(const WatchFileEntry&, const WatchFileEntry&) = default;
};

struct WatchFile {
  Text league;
  // Every watch of the file, disabled ones included, in the file's order: the file's
  // watch N is watches[N - 1].
  std::vector<WatchFileEntry> watches;
  friend bool operator==(const WatchFile&, const WatchFile&) = default;
};

// The watches that run, in the file's order.
std::vector<WatchFileEntry> EnabledWatches(const WatchFile& file);

// The bytes of a watch file as they were read (or written), to tell later whether the
// file has been changed on disk since.
struct WatchFileSnapshot {
  bool present = false;  // false: there was no file
  std::string bytes;
  friend bool operator==(const WatchFileSnapshot&, const WatchFileSnapshot&) = default;
};

// What reading a watch file gave: the watches, or one line saying what is wrong, as
// "NAME:LINE:COLUMN: what" (or "NAME: what" where no place in the file is to blame).
struct WatchFileReading {
  std::optional<WatchFile> file;
  std::string error;
  bool missing = false;  // the file is not there (not an error at the default place)
  // What was read, good or not; not present when the file is missing or was refused
  // unread (not a regular file, too large, unreadable).
  WatchFileSnapshot snapshot;
};

// Reads the watches from the file's bytes; `name` is how the error names the file.
WatchFileReading ParseWatchFile(std::string_view bytes, std::string_view name);

// Reads the file at `path` (through symbolic links). A file that is not there gives the
// error "PATH: no such file"; a path that is not a regular file, or larger than
// kMaxWatchFileBytes, is refused without reading it.
WatchFileReading ReadWatchFile(const std::string& path);

// Only the bytes of the file at `path`, read as ReadWatchFile reads them: `snapshot` and
// `missing` and, when the file could not be read whole, `error`; `file` stays empty.
WatchFileReading ReadWatchFileBytes(const std::string& path);

// Where the watch file is looked for when no other is named:
// $XDG_CONFIG_HOME/vantrel/watches.json when that variable holds an absolute path, else
// $HOME/.config/vantrel/watches.json; empty when neither is usable. (nullptr: unset.)
std::string DefaultWatchFilePath(const char* xdgConfigHome, const char* home);

// The watches the program starts with: those of the file named on the command line;
// else those of the file at the default place when it is there; else the built-in ones.
struct StartWatches {
  std::string path;  // the watch file to follow while running; empty: none
  WatchFile watches;
  std::string error;           // the file is there (or was named) but gives no watches
  WatchFileSnapshot snapshot;  // the file as read
};
StartWatches ReadStartWatches(const std::optional<std::string>& namedFile,
                              const char* xdgConfigHome, const char* home);

// The built-in watches, as a watch file would give them.
WatchFile BuiltInWatchFile();

// The watches as a watch file that ParseWatchFile reads back to the same watches (as
// long as they are watches a file can hold): a watch's currency when it names one and
// `"enabled": false` for a disabled one; each query byte for byte as the watch holds it.
std::string FormatWatchFile(const WatchFile& file);

}  // namespace vantrel
