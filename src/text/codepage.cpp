#include "text/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "text/character.h"
#include "text/iconv_converter.h"

namespace vantrel {
namespace {

constexpr char16_t kQuestionMark = u'?';

// Both directions of code page 936, built once from the system's converter. A zero
// entry means "no character".
struct CodePageTables {
  std::array<char16_t, 65536> decode{};       // (lead << 8 | trail) -> UTF-16 unit
  std::array<std::uint16_t, 65536> encode{};  // UTF-16 unit -> byte (< 0x100) or pair
};

std::unique_ptr<CodePageTables> buildTables() {
  auto tables = std::make_unique<CodePageTables>();
  for (int b = 1; b < 0x80; ++b) {
    tables->encode[b] = static_cast<std::uint16_t>(b);
  }
  // 0x80 is the euro sign in code page 936.
  tables->encode[0x20AC] = 0x80;

  auto converter = IconvConverter::open("UTF-16LE", "CP936");
  if (!converter) return tables;  // only ASCII and the euro sign then
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      auto unit = converter->convert({pair, 2}, "invalid");
      if (!unit || unit->size() != 2) continue;
      auto value = static_cast<char16_t>(static_cast<unsigned char>((*unit)[0]) |
                                         static_cast<unsigned char>((*unit)[1]) << 8);
      if (value == 0) continue;
      const int code = lead << 8 | trail;
      tables->decode[code] = value;
      if (tables->encode[value] == 0) tables->encode[value] = static_cast<std::uint16_t>(code);
    }
  }
  return tables;
}

const CodePageTables& tables() {
  // Never destroyed: threads that outlive main() may still convert texts.
  static const CodePageTables* const instance = buildTables().release();
  return *instance;
}

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::u16string toUtf16(const Text& text) {
  const auto& table = tables().decode;
  std::u16string out;
  out.reserve(text.bytes().size());
  const std::string& s = text.bytes();
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (characterLength(s, i) == 2) {
      const auto trail = static_cast<unsigned char>(s[i + 1]);
      const char16_t unit = table[b << 8 | trail];
      out.push_back(unit ? unit : kQuestionMark);
      i += 2;
      continue;
    }
    if (b < 0x80) {
      out.push_back(b);
    } else if (b == 0x80) {
      out.push_back(u'\u20AC');
    } else {
      out.push_back(kQuestionMark);  // 0xFF, or a lead byte with nothing after it
    }
    ++i;
  }
  return out;
}

Text fromUtf16(std::u16string_view utf16) {
  const auto& table = tables().encode;
  std::string out;
  out.reserve(utf16.size() * 2);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char16_t unit = utf16[i];
    if (unit == 0) break;
    if (isHighSurrogate(unit) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
      ++i;  // a character beyond the BMP: code page 936 has none of them
      out.push_back('?');
      continue;
    }
    std::uint16_t code = table[unit];
    if (code == 0) {
      out.push_back('?');
    } else if (code < 0x100) {
      out.push_back(static_cast<char>(code));
    } else {
      out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code & 0xFF));
    }
  }
  return Text::fromBytes(out);
}

namespace {

// The one UTF-8 decoder of the program. Invalid input becomes U+FFFD: a byte that starts
// no sequence, a sequence cut short (one U+FFFD for the bytes read), an overlong form, a
// value beyond U+10FFFF. A surrogate encoded on its own is invalid too, unless
// `surrogateHalves` is set: then it reads as that UTF-16 unit, so that a pair written as
// two halves (as CESU-8 writes it) becomes the character again.
std::u16string decodeUtf8(std::string_view utf8, bool surrogateHalves) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  const size_t n = utf8.size();
  auto byteAt = [&](size_t k) { return static_cast<unsigned char>(utf8[k]); };
  while (i < n) {
    unsigned char b = byteAt(i);
    char32_t cp;
    size_t length;
    if (b < 0x80) {
      cp = b;
      length = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      length = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      length = 4;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < length && i + k < n && (byteAt(i + k) & 0xC0) == 0x80; ++k) {
      cp = cp << 6 | (byteAt(i + k) & 0x3F);
    }
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (k < length || overlong || cp > 0x10FFFF || (surrogate && !surrogateHalves)) {
      out.push_back(u'\uFFFD');
      i += k;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

bool isAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8) { return decodeUtf8(utf8, false); }

std::string utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (isHighSurrogate(cp) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (isHighSurrogate(cp) || isLowSurrogate(cp)) {
      cp = 0xFFFD;  // a lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// ASCII is the same bytes in code page 936: most texts need no tables.
Text fromUtf8(std::string_view utf8) {
  return isAscii(utf8) ? Text::fromBytes(utf8) : fromUtf16(decodeUtf8(utf8, false));
}

Text fromCesu8(std::string_view cesu8) {
  return isAscii(cesu8) ? Text::fromBytes(cesu8) : fromUtf16(decodeUtf8(cesu8, true));
}

std::string toUtf8(const Text& text) { return utf16ToUtf8(toUtf16(text)); }

}  // namespace vantrel
