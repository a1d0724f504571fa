#pragma once

// Hands the keyboard focus to a top-level window that has just asked for it through Qt
// (QWidget::activateWindow), for the cases where Qt's own request is not enough. A free
// function on the user-interface thread.

class QWidget;

namespace vantrel {

// On X11, asks the server to focus `window` as of now. Qt dates its request with the last
// X event the program saw; when another program took the focus since (with no window
// manager between them, or one that lets clients focus themselves), the server drops a
// request dated before that, and a window raised from a notification or from a second
// start would stay without the keyboard. Elsewhere, and for a window not yet shown,
// nothing.
void TakeKeyboardFocus(QWidget& window);

}  // namespace vantrel
