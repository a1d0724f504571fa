#include "text/cell_text.h"

#include "text/character.h"
#include "text/codepage.h"

namespace vantrel {

Text CapCellText(const Text& text) {
  const std::string_view bytes = text.view();
  // A text of at most kMaxCellCharacters bytes holds at most as many characters.
  if (bytes.size() <= kMaxCellCharacters) return text;
  std::size_t kept = 0;  // bytes of the first kMaxCellCharacters - 1 characters
  for (int characters = 0; kept < bytes.size() && characters < kMaxCellCharacters - 1;
       ++characters) {
    kept += characterLength(bytes, kept);
  }
  // Exactly kMaxCellCharacters characters or fewer: nothing to cut.
  if (kept + characterLength(bytes, kept) >= bytes.size()) return text;
  static const Text ellipsis = "…"_t;
  return Text::fromBytes(bytes.substr(0, kept)) + ellipsis;
}

}  // namespace vantrel
