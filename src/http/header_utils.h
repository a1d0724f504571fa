#pragma once

// Header-block and text-cutting routines of the two request routines. They work on Text in
// code page 936 through the text operations: positions are 1-based and count bytes, a
// two-byte character is never split, ignoreCase folds ASCII letters only. None of them
// changes its arguments except SplitCharacters, which fills its out-list. They keep no state
// and may run on any number of threads at once.

#include <optional>

#include "text/text.h"

namespace vantrel {

// Rewrites a block of header lines separated by CR LF: drops every line without a colon
// (empty lines included), upper-cases the first byte of each name and every byte that follows
// a "-" in it (ASCII only), keeps the rest of the line byte for byte, joins with CR LF and
// puts no CR LF after the last line.
Text NormalizeHeaderBlock(const Text& block);

// The first byte upper-cased (ASCII a to z only), the rest unchanged.
Text CapitalizeFirst(const Text& text);

// The trimmed text before / after the first colon of a header line; empty without a colon.
Text HeaderName(const Text& line);
Text HeaderValue(const Text& line);

// The text before `marker`. A start of 0 or above searches forward from that position (0 is
// taken as 1); a negative start searches backwards for the last occurrence lying wholly
// within the first (length - n) bytes, n = -start and -1 counted as 0. Whatever the start,
// the result runs from the beginning of `text` up to the occurrence. Empty when the marker
// is empty or not found.
Text TextBefore(const Text& text, const Text& marker, std::optional<int> start = std::nullopt,
                std::optional<bool> ignoreCase = std::nullopt);

// The text between the first `left` at or after `start` (0 or below: from the beginning)
// and the first `right` after it. The quote placeholder "#引号" in either marker stands for
// one double quote. ignoreCase applies to the search for `left`. Empty when either marker
// is not found.
Text TextBetween(const Text& text, const Text& left, const Text& right,
                 std::optional<int> start = std::nullopt,
                 std::optional<bool> ignoreCase = std::nullopt);

// The text after `marker`. A start of 0 or above finds the last occurrence lying wholly
// within the first (length - start) bytes; a negative start finds the first occurrence at
// or after position -start (-1 counted as from the beginning). Empty when not found; an
// empty marker gives the whole text.
Text TextAfter(const Text& text, const Text& marker, std::optional<int> start = std::nullopt,
               std::optional<bool> ignoreCase = std::nullopt);

// The value of the first line of a CR LF header block that starts with `name` (a
// case-sensitive prefix comparison): what follows the last `name` + ": " in that line. That
// line decides even when the result is empty; no such line gives the empty text.
Text FindHeaderValue(const Text& block, const Text& name);

// Splits `text` into characters as text/character.h cuts them, except that CR directly
// followed by LF is one item. Clears
// and fills `items` (may be null) and returns the number of items.
int SplitCharacters(const Text& text, TextList* items);

// The 1-based index of the first item equal to `text` byte for byte, or -1.
int FindItem(const TextList& items, const Text& text);

// Splits `text` at `separator` (bySeparator true) or into characters (false), keeps the first
// of equal items and joins the kept ones with `separator`.
Text RemoveDuplicates(const Text& text, const Text& separator, bool bySeparator);

}  // namespace vantrel
