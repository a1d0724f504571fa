/*
 * Reads, checks and writes the watch file. ReadWatchFileBytes takes a bounded snapshot from disk;
 * ParseWatchFile runs Check (size, NUL bytes, an optional byte order mark, then CheckJsonText)
 * before ShapeReader walks the object by byte offsets and fills a WatchFile. Reading stops at the
 * first Fault, which Describe turns into one line naming the file, line and column, and the filled
 * WatchFile is handed out only when there is none. ReadStartWatches picks the path and falls back
 * to the built-in watches; FormatWatchFile writes a WatchFile in the layout the reader takes.
 */
#include "app/watches/watch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "app/watches/json_check.h"
#include "app/watches/json_scan.h"
#include "app/watches/watch_table.h"
#include "app/watches/watch_text.h"
#include "base/file_descriptor.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

// A reason to refuse the file, with the byte it is about (npos: the file as a whole).
struct Fault {
  // npos marks a fault about the whole file; Describe then gives no line or column.
  std::size_t at = std::string_view::npos;
  std::string what;
};

// A key of the file as an error line names it: quoted, escaped, and cut short when long,
// so the line stays one short line whatever the file holds.
std::string Quoted(std::string_view key) {
  constexpr std::size_t kShown = 40;
  std::size_t cut = key.size();
  if (cut > kShown) {
    // The cut moves back off continuation bytes so no UTF-8 character is split: a 50-byte key with
    // a two-byte character at bytes 39 and 40 is cut to 39 bytes.
    cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
  }
  // The JSON dump supplies the quotes and escapes quotes and control characters inside the key.
  std::string quoted = nlohmann::json(std::string(key.substr(0, cut))).dump();
  // The ellipsis goes inside the closing quote.
  if (cut < key.size()) quoted.insert(quoted.size() - 1, "...");
  return quoted;
}

// Reads the file's object once its text is known to be well-formed JSON.
class ShapeReader {
 public:
  explicit ShapeReader(std::string_view text) : text_(text) {}

  // rootAt is the first byte after any byte order mark and white space.
  std::optional<Fault> Read(std::size_t rootAt, WatchFile& file) {
    if (text_[rootAt] != '{') {
      return Fault{rootAt, "the file must hold one JSON object with a \"watches\" list"};
    }
    std::optional<JsonSpan> league, watches;
    if (auto fault = Members(rootAt, "", {{"league", &league}, {"watches", &watches}})) {
      return fault;
    }
    if (!watches) return Fault{rootAt, "\"watches\" is missing"};

    // The built-in league stands unless the file names one.
    file.league = BuiltInLeague();
    if (league) {
      std::string name;
      if (auto fault = String(*league, "\"league\"", name)) return fault;
      if (name.empty()) return Fault{league->begin, "\"league\" is empty"};
      if (FirstCharacterOutsideCodePage(name)) {
        return Fault{league->begin, "\"league\" holds a character that code page 936 cannot hold"};
      }
      file.league = fromUtf8(name);
    }

    if (text_[watches->begin] != '[') {
      return Fault{watches->begin, "\"watches\" must be a list"};
    }
    const std::vector<JsonSpan> entries = JsonArrayElements(text_, watches->begin);
    if (entries.empty()) return Fault{watches->begin, "\"watches\" lists no watch"};
    // The fault points at the first watch past the limit.
    if (entries.size() > kMaxWatchesInFile) {
      return Fault{entries[kMaxWatchesInFile].begin,
                   "more than " + std::to_string(kMaxWatchesInFile) + " watches"};
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Watches are numbered from 1 in messages; the first faulty watch ends the reading.
      if (auto fault = Watch(entries[i], i + 1, file)) return fault;
    }
    // Every watch may read well and the file still be refused when none is enabled.
    if (EnabledWatches(file).empty()) return Fault{watches->begin, "every watch is disabled"};
    return std::nullopt;
  }

 private:
  struct Expected {
    std::string_view key;
    std::optional<JsonSpan>* value;
  };

  // Fills the expected members of the object at `at`; refuses unknown and repeated keys.
  std::optional<Fault> Members(std::size_t at, const std::string& context,
                               std::initializer_list<Expected> expected) {
    std::set<std::string> seen;
    for (const JsonMember& member : JsonObjectMembers(text_, at)) {
      if (!seen.insert(member.key).second) {
        return Fault{member.keyAt, context + Quoted(member.key) + " is given twice"};
      }
      bool known = false;
      for (const Expected& e : expected) {
        if (e.key == member.key) {
          *e.value = member.value;
          known = true;
        }
      }
      if (!known) {
        std::string names;
        // Names every expected key, in the order given, for the message.
        for (const Expected& e : expected) names += (names.empty() ? "" : ", ") + Quoted(e.key);
        return Fault{member.keyAt,
                     context + "unknown key " + Quoted(member.key) + " (expected " + names + ")"};
      }
    }
    return std::nullopt;
  }

  std::optional<Fault> String(JsonSpan span, const std::string& what, std::string& out) {
    // In well-formed text a value's first byte tells its type.
    if (text_[span.begin] != '"') return Fault{span.begin, what + " must be a string"};
    out = DecodeJsonString(text_.substr(span.begin, span.end - span.begin));
    // The span holds the whole token, quotes included, as DecodeJsonString takes it.
    return std::nullopt;
  }

  std::optional<Fault> Watch(JsonSpan entry, std::size_t number, WatchFile& file) {
    const std::string context = "watch " + std::to_string(number) + ": ";
    if (text_[entry.begin] != '{') return Fault{entry.begin, context + "must be an object"};
    std::optional<JsonSpan> category, suffix, below, query, enabled, currency;
    if (auto fault = Members(entry.begin, context,
                             {{"category", &category},
                              {"suffix", &suffix},
                              {"below", &below},
                              {"query", &query},
                              {"enabled", &enabled},
                              {"currency", &currency}})) {
      return fault;
    }
    // "currency" and "enabled" may be left out; these four may not.
    for (auto [span, key] : {std::pair{&category, "category"},
                             {&suffix, "suffix"},
                             {&below, "below"},
                             {&query, "query"}}) {
      if (!*span) return Fault{entry.begin, context + Quoted(key) + " is missing"};
    }

    WatchFileEntry watch;
    std::string label;
    if (auto fault = String(*category, context + "\"category\"", label)) return fault;
    watch.categoryLabel = MendWatchLabel(label);
    if (auto fault = String(*suffix, context + "\"suffix\"", label)) return fault;
    watch.valueSuffix = MendWatchLabel(label);

    // The number's own bytes are read: a fraction or exponent stops from_chars early (10.5 stops
    // at the '.'), and a value outside int32 gives result_out_of_range; both are refused.
    const std::string_view limit = text_.substr(below->begin, below->end - below->begin);
    const auto [end, error] =
        std::from_chars(limit.data(), limit.data() + limit.size(), watch.priceLimit);
    if (end != limit.data() + limit.size() || error != std::errc()) {
      return Fault{below->begin, context + "\"below\" must be a whole number from " +
                                     std::to_string(std::numeric_limits<std::int32_t>::min()) +
                                     " to " +
                                     std::to_string(std::numeric_limits<std::int32_t>::max())};
    }

    if (text_[query->begin] != '{') {
      return Fault{query->begin, context + "\"query\" must be a JSON object"};
    }
    // Stored compact, as the window stores a pasted query.
    const std::string body = CompactJson(text_.substr(query->begin, query->end - query->begin));
    // The compact form is tested, then the raw span is searched to point at the character in the
    // file, since compacting only drops white space between tokens.
    if (FirstCharacterOutsideCodePage(body)) {
      // Find the character in the file's own text to point at it.
      const std::string_view raw = text_.substr(query->begin, query->end - query->begin);
      const std::size_t inFile = FirstCharacterOutsideCodePage(raw).value_or(0);
      return Fault{query->begin + inFile,
                   context +
                       "\"query\" holds a character that code page 936 cannot hold "
                       "(write it as a \\u escape)"};
    }
    watch.queryBody = fromUtf8(body);

    if (currency) {
      std::string name;
      if (auto fault = String(*currency, context + "\"currency\"", name)) return fault;
      if (const std::optional<CurrencyFault> wrong = CheckCurrency(name)) {
        return Fault{currency->begin, context + "\"currency\" " + CurrencyFaultWords(*wrong)};
      }
      watch.currency = fromUtf8(name);
    }

    if (enabled) {
      const std::string_view value = text_.substr(enabled->begin, enabled->end - enabled->begin);
      // Only the literals are taken; the string "true" or the number 1 is refused.
      if (value != "true" && value != "false") {
        return Fault{enabled->begin, context + "\"enabled\" must be true or false"};
      }
      watch.enabled = value == "true";
    }
    file.watches.push_back(std::move(watch));
    return std::nullopt;
  }

  static std::string CurrencyFaultWords(CurrencyFault fault) {
    switch (fault) {
      case CurrencyFault::kEmpty:
        return "is empty";
      case CurrencyFault::kTooLong:
        return "is longer than " + std::to_string(kMaxCurrencyCharacters) + " characters";
      case CurrencyFault::kControlCharacter:
        return "holds a control character";
      case CurrencyFault::kOutsideCodePage:
        break;
    }
    // kOutsideCodePage breaks out to this return.
    return "holds a character that code page 936 cannot hold";
  }

  std::string_view text_;
};

std::string Describe(std::string_view name, std::string_view text, const Fault& fault) {
  std::string line(name);
  if (fault.at != std::string_view::npos) {
    const TextPosition position = PositionOf(text, fault.at);
    line += ":" + std::to_string(position.line) + ":" + std::to_string(position.column);
  }
  return line + ": " + fault.what;
}

std::optional<Fault> Check(std::string_view text, WatchFile& file) {
  // The size is checked before anything scans the bytes.
  if (text.size() > kMaxWatchFileBytes) {
    return Fault{std::string_view::npos, "larger than 1 MiB"};
  }
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return Fault{nul, "holds a NUL byte (not a text file)"};
  }
  std::size_t start = 0;
  if (text.starts_with("\xEF\xBB\xBF")) start = 3;  // a byte order mark some editors write
  // CheckJsonText sees only the text after the mark, so its offset is shifted by start to point
  // into the whole text.
  if (auto fault = CheckJsonText(text.substr(start), kMaxWatchFileDepth)) {
    return Fault{fault->at + start, std::move(fault->what)};
  }
  // ShapeReader gets the whole text, mark included, so its offsets need no shift.
  return ShapeReader(text).Read(SkipJsonSpace(text, start), file);
}

}  // namespace

WatchFileReading ParseWatchFile(std::string_view bytes, std::string_view name) {
  WatchFileReading reading;
  WatchFile file;
  // The WatchFile is moved out only when Check found no fault; otherwise the partly filled file is
  // dropped.
  if (auto fault = Check(bytes, file)) {
    reading.error = Describe(name, bytes, *fault);
  } else {
    reading.file = std::move(file);
  }
  return reading;
}

WatchFileReading ReadWatchFileBytes(const std::string& path) {
  WatchFileReading reading;
  auto fail = [&](const std::string& what) {
    reading.error = path + ": " + what;
    // fail returns a copy of reading with the error set, so a missing flag set before it is kept.
    return reading;
  };
  // Not blocking: a named pipe put in the file's place must not hang the reader.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    const int error = errno;
    // missing is set only for ENOENT, so callers can tell an absent file from one that cannot be
    // opened.
    reading.missing = error == ENOENT;
    return fail(error == ENOENT ? "no such file" : std::strerror(error));
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return fail(std::strerror(errno));
  // A directory, pipe or device in the file's place is refused after open, before any read.
  if (!S_ISREG(status.st_mode)) return fail("not a regular file");
  if (static_cast<std::uintmax_t>(status.st_size) > kMaxWatchFileBytes) {
    return fail("larger than 1 MiB");
  }
  // Read one byte past the limit, in case the file grows while it is read.
  std::string bytes(kMaxWatchFileBytes + 1, '\0');
  std::size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
    // A read cut short by a signal is retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(std::strerror(errno));
    // End of file. A file that grew past the limit fills all kMaxWatchFileBytes + 1 bytes and ends
    // the loop instead, and Check then refuses it as too large.
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  bytes.resize(size);
  // The snapshot keeps the raw bytes even if they later fail to parse.
  reading.snapshot = {true, std::move(bytes)};
  return reading;
}

WatchFileReading ReadWatchFile(const std::string& path) {
  WatchFileReading reading = ReadWatchFileBytes(path);
  // Without bytes, the read error and missing flag are returned as they are.
  if (!reading.snapshot.present) return reading;
  WatchFileReading parsed = ParseWatchFile(reading.snapshot.bytes, path);
  // ParseWatchFile starts a fresh reading, so the snapshot is moved over to keep the bytes with
  // the result.
  parsed.snapshot = std::move(reading.snapshot);
  return parsed;
}

std::string DefaultWatchFilePath(const char* xdgConfigHome, const char* home) {
  // Only absolute values are used: an unset or relative XDG_CONFIG_HOME falls back to HOME, and
  // with neither the path is empty.
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    return std::string(xdgConfigHome) + "/vantrel/watches.json";
  }
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/vantrel/watches.json";
  return {};
}

StartWatches ReadStartWatches(const std::optional<std::string>& namedFile,
                              const char* xdgConfigHome, const char* home) {
  StartWatches start;
  start.path = namedFile ? *namedFile : DefaultWatchFilePath(xdgConfigHome, home);
  start.watches = BuiltInWatchFile();
  // With no path the built-in watches stand, with no error.
  if (start.path.empty()) return start;
  WatchFileReading reading = ReadWatchFile(start.path);
  // The snapshot is kept even when the file fails, so the bytes seen at start are known.
  start.snapshot = reading.snapshot;
  if (reading.file) {
    start.watches = std::move(*reading.file);
  } else if (namedFile || !reading.missing) {
    start.error = std::move(reading.error);
  }
  return start;
}

std::vector<WatchFileEntry> EnabledWatches(const WatchFile& file) {
  std::vector<WatchFileEntry> enabled;
  for (const WatchFileEntry& watch : file.watches) {
    if (watch.enabled) enabled.push_back(watch);
  }
  return enabled;
}

WatchFile BuiltInWatchFile() {
  WatchFile file{BuiltInLeague(), {}};
  for (const std::shared_ptr<Watch>& watch : BuiltInWatches()) {
    // Only the first four fields are set; the rest keep their defaults.
    file.watches.push_back(
        {watch->queryBody, watch->categoryLabel, watch->valueSuffix, watch->priceLimit});
  }
  return file;
}

std::string FormatWatchFile(const WatchFile& file) {
  auto string = [](const Text& text) {
    // error_handler_t::replace puts replacement characters for invalid UTF-8 instead of throwing.
    return nlohmann::json(toUtf8(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string out = "{\n  \"league\": " + string(file.league) + ",\n  \"watches\": [\n";
  for (std::size_t i = 0; i < file.watches.size(); ++i) {
    const WatchFileEntry& watch = file.watches[i];
    out += "    {\"category\": " + string(watch.categoryLabel) +
           ", \"suffix\": " + string(watch.valueSuffix) +
           ", \"below\": " + std::to_string(watch.priceLimit);
    // These keys are written only when they hold something other than empty or true, as the reader
    // takes both as optional.
    if (!watch.currency.empty()) out += ", \"currency\": " + string(watch.currency);
    if (!watch.enabled) out += ", \"enabled\": false";
    // The query body is written as stored, already compact JSON text, not quoted as a string.
    out += ",\n     \"query\": " + toUtf8(watch.queryBody) + "}" +
           (i + 1 < file.watches.size() ? "," : "") + "\n";
  }
  return out + "  ]\n}\n";
}

}  // namespace vantrel
