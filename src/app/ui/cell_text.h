#pragma once

// The longest text a cell of the list or an edit box holds. A service may send a note of
// megabytes; laying such a text out on every repaint would stall the window, so every
// text taken from an answer is cut before it reaches the list.

#include "text/text.h"

namespace vantrel {

// At most this many characters (one- or two-byte) make a cell.
inline constexpr int kMaxCellCharacters = 1000;

// `text` when it has at most kMaxCellCharacters characters; otherwise its first
// kMaxCellCharacters - 1 characters followed by "…", cut between two characters.
Text CapCellText(const Text& text);

}  // namespace vantrel
