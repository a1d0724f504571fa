#include "text/text_ops.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace vantrel {
namespace {

unsigned char foldAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// matchesAt past its first look.
bool matchesWholeAt(std::string_view hay, size_t at, std::string_view needle, bool ignoreCase) {
  size_t k = 0;
  while (k < needle.size()) {
    auto h = static_cast<unsigned char>(hay[at + k]);
    auto n = static_cast<unsigned char>(needle[k]);
    if (characterLength(hay, at + k) == 2) {
      if (h != n || k + 1 >= needle.size() || hay[at + k + 1] != needle[k + 1]) return false;
      k += 2;
      continue;
    }
    if (ignoreCase ? foldAscii(h) != foldAscii(n) : h != n) return false;
    ++k;
  }
  return true;
}

// Does `needle` match `hay` at byte offset `at` (a character boundary)? Trail bytes are
// compared exactly, and a match may not end inside a two-byte character of `hay`. The
// first byte, compared here, rules out almost every position a search walks past.
inline bool matchesAt(std::string_view hay, size_t at, std::string_view needle, bool ignoreCase) {
  if (at + needle.size() > hay.size()) return false;
  if (needle.empty()) return true;
  const auto h = static_cast<unsigned char>(hay[at]);
  const auto n = static_cast<unsigned char>(needle[0]);
  if (h != n && !(ignoreCase && foldAscii(h) == foldAscii(n))) return false;
  return matchesWholeAt(hay, at, needle, ignoreCase);
}

// The same ASCII letter in the other case; any other byte itself.
unsigned char otherCase(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  return c;
}

// The first position from `at` on that holds `byte` or `alsoByte`; npos when none does.
size_t nextOf(std::string_view hay, size_t at, unsigned char byte, unsigned char alsoByte) {
  if (byte == alsoByte) return hay.find(static_cast<char>(byte), at);
  for (; at < hay.size(); ++at) {
    const auto c = static_cast<unsigned char>(hay[at]);
    if (c == byte || c == alsoByte) return at;
  }
  return std::string_view::npos;
}

// The first character boundary at or after `target`, walking on from `boundary` (one at or
// before it). Bytes below 0x80 are characters of their own, so eight of them are crossed
// at once.
size_t boundaryFrom(std::string_view hay, size_t boundary, size_t target) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  while (boundary < target) {
    uint64_t eight = kHighBits;
    if (target - boundary >= sizeof eight) std::memcpy(&eight, hay.data() + boundary, sizeof eight);
    boundary += (eight & kHighBits) == 0 ? sizeof eight : characterLength(hay, boundary);
  }
  return boundary;
}

}  // namespace

int find(const Text& text, const Text& search, std::optional<int> start, bool ignoreCase) {
  const std::string_view hay = text.view();
  const size_t from = (start && *start > 1) ? static_cast<size_t>(*start - 1) : 0;
  if (from >= hay.size()) return -1;
  size_t boundary = boundaryFrom(hay, 0, from);
  if (search.empty()) return boundary < hay.size() ? static_cast<int>(boundary) + 1 : -1;

  // Jump from one byte that could open a match to the next, and walk the character
  // boundaries only up to it: most of a text is crossed without looking at each character.
  const std::string_view needle = search.view();
  const auto first = static_cast<unsigned char>(needle[0]);
  const unsigned char firstOtherCase = ignoreCase ? otherCase(first) : first;
  for (size_t at = nextOf(hay, boundary, first, firstOtherCase);
       at != std::string_view::npos && at + needle.size() <= hay.size();
       at = nextOf(hay, at + 1, first, firstOtherCase)) {
    boundary = boundaryFrom(hay, boundary, at);
    if (boundary == at && matchesWholeAt(hay, at, needle, ignoreCase)) {
      return static_cast<int>(at) + 1;
    }
  }
  return -1;
}

int findLast(const Text& text, const Text& search, std::optional<int> start, bool ignoreCase) {
  const std::string_view hay = text.view();
  size_t window = hay.size();
  if (start && *start <= 1) return -1;
  if (start && static_cast<size_t>(*start - 1) < hay.size())
    window = static_cast<size_t>(*start - 1);
  if (search.empty()) return -1;
  const std::string_view part = hay.substr(0, window);
  int last = -1;
  for (size_t i = 0; i + search.view().size() <= part.size(); i += characterLength(hay, i)) {
    if (matchesAt(part, i, search.view(), ignoreCase)) last = static_cast<int>(i) + 1;
  }
  return last;
}

Text replace(const Text& text, const Text& search, const Text& replacement,
             std::optional<int> start, std::optional<int> count, bool ignoreCase) {
  if (search.empty() || text.empty()) return text;
  int remaining = count ? *count : INT_MAX;
  if (remaining <= 0) return text;
  const std::string_view hay = text.view();
  const size_t from = (start && *start > 1) ? static_cast<size_t>(*start - 1) : 0;
  std::string out;
  out.reserve(hay.size());
  size_t i = 0;
  while (i < hay.size()) {
    if (i >= from && remaining > 0 && matchesAt(hay, i, search.view(), ignoreCase)) {
      out += replacement.view();
      i += search.view().size();
      --remaining;
      continue;
    }
    const size_t length = characterLength(hay, i);
    out.append(hay.substr(i, length));
    i += length;
  }
  return Text::fromBytes(out);
}

TextList split(const Text& text, const Text& separator) {
  TextList pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  const std::string_view hay = text.view();
  size_t pieceStart = 0;
  size_t i = 0;
  while (i < hay.size()) {
    if (matchesAt(hay, i, separator.view(), false)) {
      pieces.push_back(Text::fromBytes(hay.substr(pieceStart, i - pieceStart)));
      i += separator.view().size();
      pieceStart = i;
      continue;
    }
    i += characterLength(hay, i);
  }
  if (pieceStart < hay.size()) pieces.push_back(Text::fromBytes(hay.substr(pieceStart)));
  return pieces;
}

Text trim(const Text& text) {
  const std::string_view s = text.view();
  // Character boundaries decide where an ideographic space (A1 A1) stands.
  size_t begin = 0;
  size_t end = 0;  // end of the last character that is not a space
  bool seenOther = false;
  for (size_t i = 0; i < s.size();) {
    const size_t length = characterLength(s, i);
    const bool isSpace =
        (length == 1 && s[i] == ' ') || (length == 2 && static_cast<unsigned char>(s[i]) == 0xA1 &&
                                         static_cast<unsigned char>(s[i + 1]) == 0xA1);
    if (!isSpace) {
      if (!seenOther) begin = i;
      seenOther = true;
      end = i + length;
    }
    i += length;
  }
  if (!seenOther) return {};
  return Text::fromBytes(s.substr(begin, end - begin));
}

Text left(const Text& text, int n) {
  if (n <= 0) return {};
  return Text::fromBytes(text.view().substr(0, static_cast<size_t>(n)));
}

Text right(const Text& text, int n) {
  if (n <= 0) return {};
  if (n >= text.size()) return text;
  return Text::fromBytes(text.view().substr(static_cast<size_t>(text.size() - n)));
}

Text mid(const Text& text, int start, int n) {
  if (n <= 0 || start < 1 || start > text.size()) return {};
  return Text::fromBytes(
      text.view().substr(static_cast<size_t>(start - 1), static_cast<size_t>(n)));
}

Text upperCase(const Text& text) {
  std::string out(text.view());
  for (size_t i = 0; i < out.size();) {
    const size_t length = characterLength(out, i);
    if (length == 1) out[i] = static_cast<char>(foldAscii(static_cast<unsigned char>(out[i])));
    i += length;
  }
  return Text::fromBytes(out);
}

int compare(const Text& a, const Text& b, bool ignoreCase) {
  const std::string_view x = a.view();
  const std::string_view y = b.view();
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    auto cx = static_cast<unsigned char>(x[i]);
    auto cy = static_cast<unsigned char>(y[i]);
    if (ignoreCase) {
      cx = foldAscii(cx);
      cy = foldAscii(cy);
    }
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

bool equal(const Text& a, const Text& b, bool ignoreCase) {
  return a.size() == b.size() && compare(a, b, ignoreCase) == 0;
}

Bytes textToBytes(const Text& text) { return Bytes(text.view()); }

Text bytesToText(const Bytes& bytes) { return Text::fromBytes(bytes.view()); }

Text integerToText(std::int32_t value) { return Text::fromBytes(std::to_string(value)); }

std::int32_t textToInteger(const Text& text) {
  // Read full-width forms and the ideographic space as their ASCII forms first.
  std::string ascii;
  const std::string_view s = text.view();
  for (size_t i = 0; i < s.size();) {
    const size_t length = characterLength(s, i);
    const auto lead = static_cast<unsigned char>(s[i]);
    if (length == 2 && lead == 0xA3) {
      ascii.push_back(static_cast<char>(static_cast<unsigned char>(s[i + 1]) - 0x80));
    } else if (length == 2 && lead == 0xA1 && static_cast<unsigned char>(s[i + 1]) == 0xA1) {
      ascii.push_back(' ');
    } else {
      ascii.append(s.substr(i, length));
    }
    i += length;
  }
  size_t i = 0;
  while (i < ascii.size() && (ascii[i] == ' ' || (ascii[i] >= '\t' && ascii[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) negative = ascii[i++] == '-';
  long long value = 0;
  for (; i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9'; ++i) {
    value = value * 10 + (ascii[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace vantrel
