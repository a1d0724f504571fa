/*
 * Finds where values begin and end in JSON text that has already passed the syntax check, by
 * scanning bytes instead of parsing. StringEnd skips one string token, and JsonValueEnd uses it to
 * skip a whole value. JsonObjectMembers and JsonArrayElements walk a container by alternating
 * JsonValueEnd, SkipJsonSpace and an optional comma. Only keys and asked-for string tokens are
 * decoded, through the JSON library; every other result is a byte offset into the caller's text,
 * valid as long as that text is.
 */
#include "app/watches/json_scan.h"

#include <nlohmann/json.hpp>

namespace vantrel {
namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the string token starting at `at` (its opening quote) ends.
std::size_t StringEnd(std::string_view text, std::size_t at) {
  // Starts after the opening quote; a backslash skips the byte after it, so the escaped quote in
  // "a\"b" does not end the token.
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  // A string with no closing quote runs to the end of the text.
  return text.size();
}

}  // namespace

TextPosition PositionOf(std::string_view text, std::size_t offset) {
  TextPosition position;
  // An offset past the end is clamped, giving the position just after the last byte.
  offset = std::min(offset, text.size());
  for (std::size_t i = 0; i < offset; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++position.line;
      position.column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++position.column;  // continuation bytes belong to the character before them
    }
  }
  return position;
}

std::size_t SkipJsonSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && IsJsonSpace(text[at])) ++at;
  return at;
}

std::size_t JsonValueEnd(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  const char first = text[at];
  if (first == '"') return StringEnd(text, at);
  if (first == '{' || first == '[') {
    // Counting brackets is enough in a well-formed text once strings are skipped.
    std::size_t depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        // Jumps to the string's closing quote so brackets inside strings are not counted; the
        // loop's ++i then moves past it.
        i = StringEnd(text, i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return text.size();
  }
  // A number or literal ends at white space or at the comma or bracket after it: in [12,3] the
  // value 12 ends at the comma.
  std::size_t i = at;
  while (i < text.size() && !IsJsonSpace(text[i]) && text[i] != ',' && text[i] != '}' &&
         text[i] != ']') {
    ++i;
  }
  return i;
}

std::vector<JsonMember> JsonObjectMembers(std::string_view text, std::size_t at) {
  std::vector<JsonMember> members;
  std::size_t i = SkipJsonSpace(text, at + 1);
  while (i < text.size() && text[i] == '"') {
    JsonMember member;
    member.keyAt = i;
    const std::size_t keyEnd = StringEnd(text, i);
    member.key = DecodeJsonString(text.substr(i, keyEnd - i));
    // In well-formed text the byte after the key and its white space is the ':'.
    i = SkipJsonSpace(text, keyEnd) + 1;  // past the ':'
    member.value.begin = SkipJsonSpace(text, i);
    member.value.end = JsonValueEnd(text, member.value.begin);
    members.push_back(std::move(member));
    i = SkipJsonSpace(text, members.back().value.end);
    if (i < text.size() && text[i] == ',') i = SkipJsonSpace(text, i + 1);
  }
  return members;
}

std::vector<JsonSpan> JsonArrayElements(std::string_view text, std::size_t at) {
  std::vector<JsonSpan> elements;
  std::size_t i = SkipJsonSpace(text, at + 1);
  while (i < text.size() && text[i] != ']') {
    JsonSpan element{i, JsonValueEnd(text, i)};
    elements.push_back(element);
    i = SkipJsonSpace(text, element.end);
    if (i < text.size() && text[i] == ',') i = SkipJsonSpace(text, i + 1);
  }
  return elements;
}

std::string DecodeJsonString(std::string_view token) {
  // With exceptions turned off, a token that does not parse gives a discarded value, so the result
  // is an empty string instead of a throw.
  const auto value = nlohmann::json::parse(token, nullptr, false);
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::string CompactJson(std::string_view value) {
  std::string compact;
  compact.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') {
      const std::size_t end = StringEnd(value, i);
      compact.append(value.substr(i, end - i));
      // Strings are copied whole, spaces inside them included; i lands on the closing quote.
      i = end - 1;
    } else if (!IsJsonSpace(c)) {
      compact.push_back(c);
    }
  }
  return compact;
}

}  // namespace vantrel
