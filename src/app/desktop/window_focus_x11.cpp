#include "app/desktop/window_focus.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>

namespace vantrel {

void TakeKeyboardFocus(QWidget& window) {
  if (!window.isVisible()) return;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* display = x11 != nullptr ? x11->display() : nullptr;
  if (display == nullptr) return;
  // Qt's connection reports X errors to no one: a window that its window manager has not
  // mapped yet (which refuses the focus) costs nothing.
  XSetInputFocus(display, static_cast<::Window>(window.winId()), RevertToParent, CurrentTime);
  XFlush(display);
}

}  // namespace vantrel
