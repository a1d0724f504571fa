#pragma once

// The text operations every layer uses. Positions count bytes from 1; a search that
// finds nothing gives -1. Searches, comparisons and replacements are two-byte aware:
// they step over both bytes of a two-byte character at once and never match starting on
// its second byte. ignoreCase folds ASCII letters only. No operation fails: positions
// and counts outside the text give the empty text or -1. Characters are cut as
// text/character.h says.

#include <cstdint>
#include <optional>

#include "text/character.h"
#include "text/text.h"

namespace vantrel {

// Position of the first occurrence of `search` at or after `start` (absent or below 1:
// from the beginning). An empty search text is found at `start` (1 when absent) when
// the part searched is not empty.
int find(const Text& text, const Text& search, std::optional<int> start = std::nullopt,
         bool ignoreCase = false);

// Position of the last occurrence lying wholly within the first start - 1 bytes (absent
// start or one beyond the end: the whole text; start of 1 or below: nothing).
int findLast(const Text& text, const Text& search, std::optional<int> start = std::nullopt,
             bool ignoreCase = false);

// Replaces occurrences left to right from `start` on, at most `count` times when given
// (a count of 0 or below replaces nothing). Replaced text is not searched again.
Text replace(const Text& text, const Text& search, const Text& replacement = {},
             std::optional<int> start = std::nullopt, std::optional<int> count = std::nullopt,
             bool ignoreCase = false);

// Pieces between separators: the empty text gives none; empty pieces at the start and
// between adjacent separators are kept; a separator ending the text adds no piece; an
// empty separator gives the whole text.
TextList split(const Text& text, const Text& separator);

// Removes spaces (0x20) and ideographic spaces (A1 A1) at both ends.
Text trim(const Text& text);

Text left(const Text& text, int n);
Text right(const Text& text, int n);
Text mid(const Text& text, int start, int n);

Text upperCase(const Text& text);

// Negative, zero or positive as `a` sorts before, equal to or after `b`, byte for byte.
int compare(const Text& a, const Text& b, bool ignoreCase = false);
bool equal(const Text& a, const Text& b, bool ignoreCase = false);

Bytes textToBytes(const Text& text);
Text bytesToText(const Bytes& bytes);  // up to the first NUL byte

Text integerToText(std::int32_t value);
// Full-width forms (lead byte A3) and the ideographic space read as ASCII; leading white
// space skipped; optional sign and the digits after it; no digits give 0. Values beyond
// the 32-bit range saturate.
std::int32_t textToInteger(const Text& text);

}  // namespace vantrel
