/*
 * Cuts and tidies header blocks and other Text by byte positions that start at 1, as the text
 * operations count them. Header blocks are split at CR LF and handled line by line: HeaderName and
 * HeaderValue cut at the first colon, and FindHeaderValue picks a line by prefix and hands it to
 * TextAfter. RemoveDuplicates splits with split or SplitCharacters, filters with FindItem and
 * rejoins with the local join. The only shared values are function-local constants built on first
 * use.
 */
#include "http/header_utils.h"

#include <cstdint>

#include "text/character.h"
#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {

namespace {

const Text& crLf() {
  static const Text value = Text::fromBytes("\r\n");
  return value;
}

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The separator goes only between items: {"a","b"} with "," gives "a,b", and an empty list gives
// the empty text.
Text join(const TextList& items, const Text& separator) {
  Text out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace

Text NormalizeHeaderBlock(const Text& block) {
  TextList kept;
  for (const Text& line : split(block, crLf())) {
    int colon = find(line, Text::fromBytes(":"));
    if (colon < 0) continue;
    std::string bytes = line.bytes();
    // colon is 1-based, so colon - 1 is the 0-based index of the colon and the loop touches only
    // name bytes; in "content-type: x" the colon is at 13, and bytes 0 to 11 become
    // "Content-Type".
    const std::size_t nameEnd = static_cast<std::size_t>(colon - 1);
    for (std::size_t i = 0; i < nameEnd; ++i) {
      if (i == 0 || bytes[i - 1] == '-') bytes[i] = upperAscii(bytes[i]);
    }
    kept.push_back(Text::fromBytes(bytes));
  }
  return join(kept, crLf());
}

Text CapitalizeFirst(const Text& text) {
  if (text.empty()) return text;
  std::string bytes = text.bytes();
  bytes[0] = upperAscii(bytes[0]);
  return Text::fromBytes(bytes);
}

Text HeaderName(const Text& line) {
  int colon = find(line, Text::fromBytes(":"));
  if (colon < 0) return {};
  return trim(left(line, colon - 1));
}

Text HeaderValue(const Text& line) {
  int colon = find(line, Text::fromBytes(":"));
  if (colon < 0) return {};
  return trim(mid(line, colon + 1, line.size() - colon));
}

Text TextBefore(const Text& text, const Text& marker, std::optional<int> start,
                std::optional<bool> ignoreCase) {
  if (marker.empty()) return {};
  const std::int64_t from = start.value_or(0);
  const bool fold = ignoreCase.value_or(false);
  int found;
  if (from < 0) {
    // Search backwards within the first (length - n) bytes; -1 means the whole text.
    std::int64_t n = -from;
    if (n == 1) n = 0;
    const std::int64_t window = static_cast<std::int64_t>(text.size()) - n;
    if (window < marker.size()) return {};
    // With "a=b=c" and marker "=", start -1 takes the last "=" at 4 and gives "a=b", while the
    // default start finds the one at 2 and gives "a".
    found = findLast(text, marker, static_cast<int>(window + 1), fold);
  } else {
    found = find(text, marker, from == 0 ? 1 : static_cast<int>(from), fold);
  }
  if (found < 0) return {};
  return left(text, found - 1);
}

Text TextBetween(const Text& text, const Text& left, const Text& right, std::optional<int> start,
                 std::optional<bool> ignoreCase) {
  static const Text placeholder = "#引号"_t;
  static const Text quote = Text::fromBytes("\"");
  const Text leftMarker = replace(left, placeholder, quote);
  const Text rightMarker = replace(right, placeholder, quote);

  const int from = start.value_or(0) <= 0 ? 1 : *start;
  const int leftAt = find(text, leftMarker, from, ignoreCase.value_or(false));
  if (leftAt < 0) return {};
  // For id="42" with left id= plus the placeholder and right the placeholder alone, the left
  // marker id=" starts at 1, content starts at 5 and the closing quote is at 7, so the result is
  // the two bytes 42.
  const int contentAt = leftAt + leftMarker.size();
  const int rightAt = find(text, rightMarker, contentAt);
  if (rightAt < 0) return {};
  return mid(text, contentAt, rightAt - contentAt);
}

Text TextAfter(const Text& text, const Text& marker, std::optional<int> start,
               std::optional<bool> ignoreCase) {
  const std::int64_t length = text.size();
  if (marker.empty()) return text;  // found at position 1 of a non-empty text
  const std::int64_t from = start.value_or(0);
  const bool fold = ignoreCase.value_or(false);
  int found;
  if (from < 0) {
    std::int64_t p = -from;
    if (p == 1) p = 0;
    if (p > length) return {};
    found = find(text, marker, p == 0 ? 1 : static_cast<int>(p), fold);
  } else {
    // The last occurrence lying wholly within the first (length - start) bytes.
    const std::int64_t window = length - from;
    if (window < marker.size()) return {};
    found = findLast(text, marker, static_cast<int>(window + 1), fold);
  }
  if (found < 0) return {};
  // right keeps the bytes after the occurrence: for "a=b=c" and "=", the default start finds the
  // last "=" at 4 and keeps 5 - 1 - 4 + 1 = 1 byte, "c"; start -1 finds the first at 2 and keeps 3
  // bytes, "b=c".
  return right(text, static_cast<int>(length - marker.size() - found + 1));
}

Text FindHeaderValue(const Text& block, const Text& name) {
  const Text marker = name + Text::fromBytes(": ");
  for (const Text& line : split(block, crLf())) {
    // The prefix test alone picks the line, so name "Content" matches "Content-Type: x"; TextAfter
    // then finds no "Content: " in it, and the result is empty even if a later line reads
    // "Content: y".
    if (line.view().substr(0, name.view().size()) == name.view() && line.size() >= name.size()) {
      return TextAfter(line, marker);
    }
  }
  return {};
}

int SplitCharacters(const Text& text, TextList* items) {
  TextList local;
  TextList& out = items ? *items : local;
  out.clear();
  const std::string_view bytes = text.view();
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t length = characterLength(bytes, i);
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') length = 2;
    out.push_back(Text::fromBytes(bytes.substr(i, length)));
    i += length;
  }
  return static_cast<int>(out.size());
}

int FindItem(const TextList& items, const Text& text) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == text) return static_cast<int>(i) + 1;
  }
  return -1;
}

Text RemoveDuplicates(const Text& text, const Text& separator, bool bySeparator) {
  TextList items;
  if (bySeparator) {
    items = split(text, separator);
  } else {
    SplitCharacters(text, &items);
  }
  TextList kept;
  for (const Text& item : items) {
    // The first of equal items wins: "a,b,a" with "," gives "a,b", and by characters "abca" with
    // an empty separator gives "abc".
    if (FindItem(kept, item) < 0) kept.push_back(item);
  }
  return join(kept, separator);
}

}  // namespace vantrel
