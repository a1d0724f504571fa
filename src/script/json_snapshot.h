#pragma once

// JsonSnapshot: a parsed JSON text that answers the plain reads of a document without
// the script engine. A document loaded from a JSON text is mostly read, by simple paths,
// and thrown away (every answer of the trade service is); building an engine for it costs
// far more than reading it. The snapshot answers only where its answer is certainly the
// one the engine would give, and says "unknown" everywhere else, so the document can hand
// that operation to the engine instead.
//
// Read() takes only texts that the engine would load as the same value: strict JSON
// (RFC 8259), at most kMaxBytes long and kMaxDepth deep, without a "__proto__" member (a
// script object literal sets the prototype with it), a raw U+2028 or U+2029 (line breaks
// inside a script string literal) or a negative zero (JSON parsers drop its sign).

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "text/text.h"

namespace vantrel {

class JsonSnapshot {
 public:
  static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
  static constexpr int kMaxDepth = 64;

  // The snapshot of `jsonText` (code page 936); nothing when the text is not one it takes.
  static std::optional<JsonSnapshot> Read(const Text& jsonText);

  // Whether a UTF-8 text is well-formed JSON, and its snapshot when it is one that Read
  // takes.
  struct Reading;
  static Reading ReadUtf8(std::string_view utf8);

  // What a script expression names in the snapshot.
  struct Lookup {
    enum class Kind {
      kValue,      // a value of the text: `value`
      kUndefined,  // nothing (a missing member or an index past an array's end)
      kThrows,     // evaluating it throws (a step into null or nothing)
      kUnknown,    // not an expression the snapshot answers: ask the engine
    };
    Kind kind = Kind::kUnknown;
    const nlohmann::json* value = nullptr;
  };

  // The value of `expression`: `rootName` followed by member steps (".name" with a name of
  // ASCII letters, digits, '_' and '$') and index steps ("[N]").
  Lookup Find(std::string_view expression, std::string_view rootName) const;

  // A string value (UTF-8) as the engine hands it out: cut at its first U+0000, in code
  // page 936.
  static Text StringText(std::string_view utf8);

  const nlohmann::json& root() const { return root_; }

 private:
  explicit JsonSnapshot(nlohmann::json root) : root_(std::move(root)) {}

  nlohmann::json root_;
};

struct JsonSnapshot::Reading {
  bool wellFormed = false;  // as a strict JSON parser says
  std::optional<JsonSnapshot> snapshot;
};

}  // namespace vantrel
