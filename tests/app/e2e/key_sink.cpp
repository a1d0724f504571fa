// A small X window of another program that takes the keyboard focus and prints the name
// of every key it receives, so a test can see that keys still reach the focused program.
// Prints "window <id>" once it has the focus.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

#include "base/unique_handle.h"

int main() {
  using DisplayHandle = vantrel::unique_handle<Display, XCloseDisplay>;
  DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "key_sink: cannot open the display\n");
    return 1;
  }
  Display* d = display.get();
  Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 150, 50, 0, 0, 0xFFFFFF);
  XStoreName(d, window, "key-sink");
  XSelectInput(d, window, KeyPressMask | StructureNotifyMask);
  XMapWindow(d, window);
  for (XEvent event;;) {
    XNextEvent(d, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XSync(d, False);
  std::printf("window %lu\n", window);
  std::fflush(stdout);
  for (XEvent event;;) {
    XNextEvent(d, &event);
    if (event.type != KeyPress) continue;
    KeySym keysym = XLookupKeysym(&event.xkey, 0);
    const char* name = XKeysymToString(keysym);
    std::printf("key %s\n", name ? name : "?");
    std::fflush(stdout);
  }
}
