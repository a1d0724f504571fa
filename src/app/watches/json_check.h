#pragma once

// Whether a text is one well-formed JSON text, and if not, the byte at fault and why, in
// words a user can act on. The watch file and a query pasted into the watches window are
// both checked here before anything reads their shape. Free functions, any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// A reason to refuse a JSON text, with the byte it is about.
struct JsonFault {
  std::size_t at = 0;
  std::string what;
};

// The first fault of `text` (no byte order mark) as one JSON text: objects and arrays
// nested deeper than `maxDepth` (checked first, so that no later stage meets deeper
// nesting), bytes that are not UTF-8, a number too large to read, or a syntax error.
// nullopt when it is well formed.
std::optional<JsonFault> CheckJsonText(std::string_view text, int maxDepth);

}  // namespace vantrel
