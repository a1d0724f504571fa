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
      // No character of the code page is a surrogate; a table that said so is wrong.
      if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) continue;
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

// Writes `cp` (a Unicode scalar value) as UTF-8 at `out`; the end of what it wrote.
char* putUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | cp >> 6);
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | cp >> 12);
    *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | cp >> 18);
    *out++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Writes the code page 936 form of the UTF-16 unit `unit` (not a surrogate) at `out`.
char* putCodePage(char* out, char16_t unit, const std::array<std::uint16_t, 65536>& encode) {
  const std::uint16_t code = encode[unit];
  if (code == 0) {
    *out++ = '?';
  } else if (code < 0x100) {
    *out++ = static_cast<char>(code);
  } else {
    *out++ = static_cast<char>(code >> 8);
    *out++ = static_cast<char>(code & 0xFF);
  }
  return out;
}

// The UTF-16 unit that the code page 936 character at `i` of `s` stands for, and its
// length in bytes.
struct Decoded {
  char16_t unit;
  std::size_t length;
};

Decoded decodeCodePage(std::string_view s, std::size_t i,
                       const std::array<char16_t, 65536>& table) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (characterLength(s, i) == 2) {
    const char16_t unit = table[b << 8 | static_cast<unsigned char>(s[i + 1])];
    return {unit ? unit : kQuestionMark, 2};
  }
  if (b < 0x80) return {b, 1};
  if (b == 0x80) return {u'\u20AC', 1};
  return {kQuestionMark, 1};  // 0xFF, or a lead byte with nothing after it
}

// The one UTF-8 decoder of the program: the code point that starts at `i` of `utf8` and
// the number of bytes it takes. Invalid input reads as U+FFFD: a byte that starts no
// sequence, a sequence cut short (one U+FFFD for the bytes read), an overlong form, a
// value beyond U+10FFFF. A surrogate encoded on its own is invalid too, unless
// `surrogateHalves` is set: then it reads as that UTF-16 unit, so that a pair written as
// two halves (as CESU-8 writes it) can become the character again.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

CodePoint decodeUtf8At(std::string_view utf8, std::size_t i, bool surrogateHalves) {
  auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
  const unsigned char b = byteAt(i);
  char32_t cp;
  std::size_t length;
  if (b < 0x80) {
    return {b, 1};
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
    return {0xFFFD, 1};
  }
  std::size_t k = 1;
  for (; k < length && i + k < utf8.size() && (byteAt(i + k) & 0xC0) == 0x80; ++k) {
    cp = cp << 6 | (byteAt(i + k) & 0x3F);
  }
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  if (k < length || overlong || cp > 0x10FFFF || (surrogate && !surrogateHalves)) {
    return {0xFFFD, k};
  }
  return {cp, length};
}

// Length of the run of ASCII bytes that starts at `i`.
std::size_t asciiRun(std::string_view s, std::size_t i) {
  std::size_t end = i;
  while (end < s.size() && static_cast<unsigned char>(s[end]) < 0x80) ++end;
  return end - i;
}

// UTF-8 (or CESU-8) straight to code page 936, as fromUtf16 would take the UTF-16 of it:
// it ends at the first U+0000, and a character beyond the BMP (as four bytes, or as a
// pair of halves) becomes one '?'. A text of n bytes never needs more than 2n. `exact`
// tells whether every character came over as itself.
Text toCodePage(std::string_view utf8, bool surrogateHalves, bool& exact) {
  exact = true;
  const auto& encode = tables().encode;
  std::string bytes(utf8.size() * 2, '\0');
  char* out = bytes.data();
  bool pendingHigh = false;  // a high half read, its partner not yet
  for (std::size_t i = 0; i < utf8.size();) {
    if (!pendingHigh) {
      // ASCII is the same bytes in code page 936.
      const std::size_t run = asciiRun(utf8, i);
      if (run > 0) {
        const std::size_t copied = std::min(run, utf8.substr(i, run).find('\0'));
        std::copy_n(utf8.data() + i, copied, out);
        out += copied;
        if (copied < run) {
          exact = false;
          break;
        }
        i += run;
        continue;
      }
    }
    const CodePoint cp = decodeUtf8At(utf8, i, surrogateHalves);
    i += cp.length;
    if (pendingHigh) {
      pendingHigh = false;
      *out++ = '?';  // a pair of halves, or a lone high half: no character of the code page
      if (isLowSurrogate(cp.value)) continue;
    }
    if (cp.value == 0) {
      exact = false;
      break;
    }
    if (isHighSurrogate(cp.value)) {
      pendingHigh = true;
      exact = false;
    } else if (cp.value >= 0x10000 || isLowSurrogate(cp.value)) {
      *out++ = '?';
      exact = false;
    } else {
      // U+FFFD also stands for invalid input.
      if (cp.value == 0xFFFD || encode[cp.value] == 0) exact = false;
      out = putCodePage(out, static_cast<char16_t>(cp.value), encode);
    }
  }
  if (pendingHigh) *out++ = '?';
  bytes.resize(static_cast<std::size_t>(out - bytes.data()));
  return Text::takeBytes(std::move(bytes));
}

bool isAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::u16string toUtf16(const Text& text) {
  const auto& table = tables().decode;
  const std::string_view s = text.view();
  std::u16string out(s.size(), u'\0');
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Decoded decoded = decodeCodePage(s, i, table);
    out[n++] = decoded.unit;
    i += decoded.length;
  }
  out.resize(n);
  return out;
}

Text fromUtf16(std::u16string_view utf16) {
  const auto& table = tables().encode;
  std::string bytes(utf16.size() * 2, '\0');
  char* out = bytes.data();
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (unit == 0) break;
    if (isHighSurrogate(unit) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
      ++i;  // a character beyond the BMP: code page 936 has none of them
      *out++ = '?';
      continue;
    }
    out = putCodePage(out, unit, table);
  }
  bytes.resize(static_cast<std::size_t>(out - bytes.data()));
  return Text::takeBytes(std::move(bytes));
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out(utf8.size(), u'\0');  // never more units than bytes
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const CodePoint cp = decodeUtf8At(utf8, i, false);
    i += cp.length;
    if (cp.value >= 0x10000) {
      const char32_t v = cp.value - 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 + (v >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(cp.value);
    }
  }
  out.resize(n);
  return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
  std::string bytes(utf16.size() * 3, '\0');
  char* out = bytes.data();
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (isHighSurrogate(cp) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (isHighSurrogate(cp) || isLowSurrogate(cp)) {
      cp = 0xFFFD;  // a lone surrogate
    }
    out = putUtf8(out, cp);
  }
  bytes.resize(static_cast<std::size_t>(out - bytes.data()));
  return bytes;
}

// ASCII is the same bytes in code page 936: most texts need no tables.
Text fromUtf8(std::string_view utf8) {
  bool exact = false;
  return fromUtf8(utf8, exact);
}

Text fromUtf8(std::string_view utf8, bool& exact) {
  if (isAscii(utf8)) {
    exact = utf8.find('\0') == std::string_view::npos;
    return Text::fromBytes(utf8);
  }
  return toCodePage(utf8, false, exact);
}

Text fromCesu8(std::string_view cesu8) {
  bool exact = false;
  return isAscii(cesu8) ? Text::fromBytes(cesu8) : toCodePage(cesu8, true, exact);
}

// Straight from code page 936 to UTF-8: every character takes at most three bytes.
std::string toUtf8(const Text& text) {
  const auto& table = tables().decode;
  const std::string_view s = text.view();
  std::string bytes(s.size() * 3, '\0');
  char* out = bytes.data();
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t run = asciiRun(s, i);
    if (run > 0) {
      out = std::copy_n(s.data() + i, run, out);
      i += run;
      continue;
    }
    const Decoded decoded = decodeCodePage(s, i, table);
    out = putUtf8(out, decoded.unit);
    i += decoded.length;
  }
  bytes.resize(static_cast<std::size_t>(out - bytes.data()));
  return bytes;
}

}  // namespace vantrel
