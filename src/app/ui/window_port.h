#pragma once

// What the watch threads and the hot-key thread may do with the main window. Every
// member is safe to call from any thread: changes to the list and the clipboard are
// queued to the user-interface thread, and the edit-box texts are read from a copy the
// window keeps up to date, so no caller ever waits for the user-interface thread.

#include "app/engine/list_row.h"
#include "text/text.h"

namespace vantrel {

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  // Appends the row at the end of the list as one unit: no other append or deletion can
  // come between its insertion and its cells.
  virtual void appendRow(const ListRow& row) = 0;

  // The same, for a row found by the watch whose query is `watchKey`: the list keeps the
  // watch with the row (not as a cell), so the row's price history can be opened.
  virtual void appendWatchRow(const ListRow& row, const Text& watchKey) {
    static_cast<void>(watchKey);
    appendRow(row);
  }

  // Current text of 编辑框1, 编辑框2 or 编辑框3 (box 1, 2 or 3); empty for other numbers.
  virtual Text editBoxText(int box) const = 0;

  // Puts the text on the system clipboard as plain text.
  virtual void setClipboardText(const Text& text) = 0;
};

}  // namespace vantrel
