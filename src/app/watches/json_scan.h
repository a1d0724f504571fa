#pragma once

// Positions of values in a JSON text that has already been checked to be well formed:
// where each member of an object or element of an array starts and ends, so a reader
// can point at the line and column of a value, and can take a value's own bytes as
// the text wrote them instead of a re-serialised copy. Free functions over the text;
// no state, any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// A value's bytes in the text: [begin, end).
struct JsonSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct JsonMember {
  std::string key;        // decoded UTF-8
  std::size_t keyAt = 0;  // where the key's opening quote is
  JsonSpan value;
};

// The 1-based line and column (in characters) of the byte at `offset`.
struct TextPosition {
  int line = 1;
  int column = 1;
};
TextPosition PositionOf(std::string_view text, std::size_t offset);

// The first byte at or after `at` that is not JSON white space.
std::size_t SkipJsonSpace(std::string_view text, std::size_t at);

// Where the value starting at `at` ends. The text must be well formed.
std::size_t JsonValueEnd(std::string_view text, std::size_t at);

// The members of the object at `at` (its '{'), in the text's order.
std::vector<JsonMember> JsonObjectMembers(std::string_view text, std::size_t at);

// The elements of the array at `at` (its '['), in order.
std::vector<JsonSpan> JsonArrayElements(std::string_view text, std::size_t at);

// The string token `token` (quotes included) decoded to UTF-8.
std::string DecodeJsonString(std::string_view token);

// `value` with the white space between its tokens dropped: the bytes of every string,
// number and literal are kept exactly as written, in their order.
std::string CompactJson(std::string_view value);

}  // namespace vantrel
