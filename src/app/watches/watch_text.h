#pragma once

// The texts of a watch as they come from the watch file or the watches window, made fit
// for the list and the wire. Labels (`category` and `suffix`) are mended, never refused:
// they lose every control character (U+0000–U+001F, U+007F and the C1 range
// U+0080–U+009F), which would break a cell's line or show as nothing, then become code
// page 936 text ('?' for a character it cannot hold) cut to kMaxCellCharacters, the
// length of every other cell of a row. A currency is compared with what the service
// sends, so one that could never match is refused instead. Free functions, any thread.

#include <cstddef>
#include <optional>
#include <string_view>

#include "text/text.h"

namespace vantrel {

// The longest currency a watch may name, in characters.
inline constexpr int kMaxCurrencyCharacters = 64;

// The label `utf8` as a row shows it (see above).
Text MendWatchLabel(std::string_view utf8);

// The byte offset in `utf8` of the first character that code page 936 cannot hold (or
// that is not UTF-8, or U+0000); nullopt when the whole text converts exactly, so that
// it goes on the wire unchanged.
std::optional<std::size_t> FirstCharacterOutsideCodePage(std::string_view utf8);

// Why a text cannot name a currency.
enum class CurrencyFault {
  kEmpty,
  kTooLong,           // more than kMaxCurrencyCharacters characters
  kControlCharacter,  // as a label would lose
  kOutsideCodePage,   // the service's text never holds it
};
std::optional<CurrencyFault> CheckCurrency(std::string_view utf8);

}  // namespace vantrel
