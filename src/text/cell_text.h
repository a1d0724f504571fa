#pragma once

// The longest text a cell of the list, an edit box or a watch's label holds. A service may
// send a note of megabytes, and a watch file a label as long; laying such a text out on
// every repaint would stall the window, so every text taken from an answer or from the
// watch file is cut to this length before it reaches the list. Free functions, any thread.

#include "text/text.h"

namespace vantrel {

// At most this many characters (one- or two-byte) make a cell.
inline constexpr int kMaxCellCharacters = 1000;

// `text` when it has at most kMaxCellCharacters characters; otherwise its first
// kMaxCellCharacters - 1 characters followed by "…", cut between two characters.
Text CapCellText(const Text& text);

}  // namespace vantrel
