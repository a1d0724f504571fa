#include "app/ui/cell_text.h"

#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {

Text CapCellText(const Text& text) {
  // A text of at most kMaxCellCharacters bytes holds at most as many characters.
  if (text.size() <= kMaxCellCharacters) return text;
  int kept = 0;  // bytes of the first kMaxCellCharacters - 1 characters
  int characters = 0;
  for (; kept < text.size() && characters < kMaxCellCharacters - 1; ++characters) {
    kept += characterLength(text, kept);
  }
  if (kept >= text.size()) return text;
  // Exactly kMaxCellCharacters characters: nothing to cut.
  if (kept + characterLength(text, kept) >= text.size()) return text;
  static const Text ellipsis = "…"_t;
  return left(text, kept) + ellipsis;
}

}  // namespace vantrel
