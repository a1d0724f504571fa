/*
 * Mends watch labels and checks currency texts by walking UTF-8 one character at a time:
 * CharacterLength gives each step's byte count and IsControl judges the character found there.
 * MendWatchLabel drops control characters, then converts to the code page and caps the result.
 * CheckCurrency refuses the text instead of mending it, and uses FirstCharacterOutsideCodePage for
 * its code page test.
 */
#include "app/watches/watch_text.h"

#include "text/cell_text.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

unsigned char Byte(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// The length of the character starting at `i`: its lead byte's count, or 1 for a byte
// that leads nothing.
std::size_t CharacterLength(std::string_view utf8, std::size_t i) {
  const unsigned char lead = Byte(utf8, i);
  // Lead bytes below 0xC0 (ASCII, or a stray continuation byte) claim one byte. For example, 0xE4
  // claims three.
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  std::size_t whole = 1;
  // The loop stops at the first byte that is not a continuation byte, or at the end of the text.
  // So E4 B8 followed by 'a' counts 2, and the next step starts at 'a'. The result is never below
  // 1, so every caller's loop advances.
  while (whole < length && i + whole < utf8.size() && (Byte(utf8, i + whole) & 0xC0) == 0x80) {
    ++whole;
  }
  return whole;
}

// Whether the character at `i` (of `length` bytes) is a C0 or C1 control or DEL.
bool IsControl(std::string_view utf8, std::size_t i, std::size_t length) {
  const unsigned char lead = Byte(utf8, i);
  if (length == 1) return lead < 0x20 || lead == 0x7F;
  return length == 2 && lead == 0xC2 && Byte(utf8, i + 1) <= 0x9F;  // U+0080–U+009F
}

}  // namespace

Text MendWatchLabel(std::string_view utf8) {
  std::string kept;
  kept.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t length = CharacterLength(utf8, i);
    if (!IsControl(utf8, i, length)) kept.append(utf8.substr(i, length));
    i += length;
  }
  return CapCellText(fromUtf8(kept));
}

std::optional<std::size_t> FirstCharacterOutsideCodePage(std::string_view utf8) {
  bool exact = false;
  fromUtf8(utf8, exact);
  // The common case takes a single conversion. The character-by-character search runs only when
  // the whole text does not convert exactly.
  if (exact) return std::nullopt;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t length = CharacterLength(utf8, i);
    fromUtf8(utf8.substr(i, length), exact);
    if (!exact) return i;
    i += length;
  }
  // This is reached only when the whole text fails to convert exactly although each character
  // converts on its own. Offset 0 then marks the text as a whole.
  return 0;
}

std::optional<CurrencyFault> CheckCurrency(std::string_view utf8) {
  if (utf8.empty()) return CurrencyFault::kEmpty;
  int characters = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t length = CharacterLength(utf8, i);
    if (IsControl(utf8, i, length)) return CurrencyFault::kControlCharacter;
    // Characters are counted, not bytes: a three-byte character counts once toward
    // kMaxCurrencyCharacters.
    ++characters;
    i += length;
  }
  if (characters > kMaxCurrencyCharacters) return CurrencyFault::kTooLong;
  // The test is whether the optional holds a value, so an offset of 0 still refuses.
  if (FirstCharacterOutsideCodePage(utf8)) return CurrencyFault::kOutsideCodePage;
  return std::nullopt;
}

}  // namespace vantrel
