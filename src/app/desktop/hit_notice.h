#pragma once

// What a desktop notification says of a hit: the category as its summary, the item and
// the note of the new row as its body, and which row of the list it is about. Plain
// values, made on any thread.

#include <cstdint>

#include <QString>

#include "app/engine/list_row.h"

namespace vantrel {

struct HitNotice {
  std::uint64_t rowSerial = 0;  // the row of the main window's list it is about
  QString summary;              // plain text
  QString body;                 // plain text, in lines
};

// The notice of the row `row` (cells as the list shows them), appended as `rowSerial`.
HitNotice HitNoticeFor(const ListRow& row, std::uint64_t rowSerial);

}  // namespace vantrel
