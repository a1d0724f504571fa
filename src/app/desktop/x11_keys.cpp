#include "app/desktop/x11_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace vantrel {

namespace {

// The keysym of a virtual-key code: F1 to F24, the digits and the letters; NoSymbol for
// the rest, which this program never polls.
KeySym KeysymOfVirtualKey(int virtualKey) {
  if (virtualKey >= 0x70 && virtualKey <= 0x87) return XK_F1 + (virtualKey - 0x70);
  if (virtualKey >= 0x30 && virtualKey <= 0x39) return XK_0 + (virtualKey - 0x30);
  if (virtualKey >= 0x41 && virtualKey <= 0x5A) return XK_a + (virtualKey - 0x41);
  return NoSymbol;
}

}  // namespace

std::unique_ptr<X11KeyState> X11KeyState::Open(const char* displayName, std::string* error) {
  Display* display = XOpenDisplay(displayName);
  if (!display) {
    const char* name = displayName ? displayName : XDisplayName(nullptr);
    if (error) {
      *error = (name && *name) ? "cannot open the X display \"" + std::string(name) + "\""
                               : std::string("no X display (DISPLAY is not set)");
    }
    return nullptr;
  }
  return std::unique_ptr<X11KeyState>(new X11KeyState(display));
}

X11KeyState::X11KeyState(Display* display) : display_(display) {
  int event = 0;
  int errorBase = 0;
  int opcode = 0;
  if (!XQueryExtension(display_, "XInputExtension", &opcode, &event, &errorBase)) return;
  // From XInput 2.1 on, raw events reach the root window even while another client
  // holds a grab.
  int major = 2;
  int minor = 2;
  if (XIQueryVersion(display_, &major, &minor) != Success) return;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
  XFlush(display_);
  xiOpcode_ = opcode;
}

X11KeyState::~X11KeyState() { XCloseDisplay(display_); }

void X11KeyState::readEvents() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      continue;
    }
    XGenericEventCookie& cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != xiOpcode_ ||
        !XGetEventData(display_, &cookie)) {
      continue;
    }
    if (cookie.evtype == XI_RawKeyPress) {
      int keycode = static_cast<const XIRawEvent*>(cookie.data)->detail;
      if (keycode >= 0 && keycode < static_cast<int>(pressedSinceQuery_.size())) {
        pressedSinceQuery_[keycode] = true;
      }
    }
    XFreeEventData(display_, &cookie);
  }
}

bool X11KeyState::GetAsyncKeyState(int virtualKey) {
  // The key map first: it is a round trip, so the raw press of every key it shows down
  // has arrived before it and is read below, and such a press counts once, not again
  // at the next query.
  char keymap[32] = {};
  XQueryKeymap(display_, keymap);
  readEvents();
  KeySym keysym = KeysymOfVirtualKey(virtualKey);
  KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
  if (keycode == 0) return false;
  bool downNow = (keymap[keycode / 8] >> (keycode % 8)) & 1;
  bool pressed = std::exchange(pressedSinceQuery_[keycode], false);
  return downNow || pressed;
}

void EndProcessAtOnceWhenTheDisplayIsLost() {
  XSetIOErrorHandler([](Display*) -> int {
    static const char kLine[] = "vantrel: the connection to the display is lost; ending\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    std::_Exit(1);
  });
}

}  // namespace vantrel
