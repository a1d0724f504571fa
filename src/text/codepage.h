#pragma once

// Conversions between code page 936 and Unicode. They happen only at the borders of
// the program: Qt, libcurl and Duktape speak UTF-8 or UTF-16, the program speaks Text.
// A character that code page 936 cannot hold becomes '?'; an invalid code page 936
// sequence (a lone lead byte, a pair with no character) becomes U+003F '?'.
// The tables are built once, on first use, and are read-only afterwards: every function
// here may run on any number of threads at once.

#include <string>
#include <string_view>

#include "text/text.h"

namespace vantrel {

Text fromUtf8(std::string_view utf8);
std::string toUtf8(const Text& text);
// fromUtf8, also telling whether the text holds `utf8` exactly, so that toUtf8 gives it
// back: valid UTF-8 with no U+0000 and only characters of the code page.
Text fromUtf8(std::string_view utf8, bool& exact);

// A string of the script engine: CESU-8, UTF-8 in which each half of a surrogate pair is
// encoded on its own. A pair of halves is one character again; anything else reads as
// fromUtf8 reads it.
Text fromCesu8(std::string_view cesu8);

Text fromUtf16(std::u16string_view utf16);  // stops at the first U+0000
std::u16string toUtf16(const Text& text);

// Code page 936 literal written in UTF-8 source: `"崇高石"_t`.
inline Text operator""_t(const char* utf8, std::size_t size) { return fromUtf8({utf8, size}); }

// UTF-8 <-> UTF-16 without code page 936 in between. Invalid UTF-8 becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

}  // namespace vantrel
