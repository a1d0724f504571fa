#include "app/desktop/x11_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

#include "app/desktop/wake_event.h"
#include "base/unique_handle.h"

namespace vantrel {

namespace {

using DisplayHandle = unique_handle<Display, XCloseDisplay>;

// Without raw key events the key map is sampled this often.
constexpr int kSamplePeriodMs = 10;

constexpr std::array<HotKey, 3> kKeys{HotKey::F1, HotKey::F2, HotKey::F3};

KeySym KeysymOf(HotKey key) {
  switch (key) {
    case HotKey::F1:
      return XK_F1;
    case HotKey::F2:
      return XK_F2;
    case HotKey::F3:
      return XK_F3;
  }
  return NoSymbol;
}

std::size_t IndexOf(HotKey key) { return static_cast<std::size_t>(key); }

bool IsDownIn(const std::array<char, 32>& keymap, std::size_t keycode) {
  return (keymap[keycode / 8] >> (keycode % 8)) & 1;
}

}  // namespace

struct X11HotKeys::State {
  DisplayHandle display;
  WakeEvent wake;
  int xiOpcode = -1;                  // major opcode of XInputExtension; -1 without raw events
  std::array<KeyCode, 3> keycodes{};  // of F1, F2, F3 in the current keyboard mapping
  std::array<bool, 256> down{};       // by key code, from presses and releases
  std::array<bool, 3> pressed{};      // since the last wasPressed of that key

  void mapKeys() {
    for (HotKey key : kKeys) {
      keycodes[IndexOf(key)] = XKeysymToKeycode(display.get(), KeysymOf(key));
    }
  }

  void notePress(int keycode) {
    if (keycode <= 0 || keycode >= static_cast<int>(down.size())) return;
    // A press of a key that is already down is the server repeating it: not a new press.
    if (std::exchange(down[keycode], true)) return;
    for (HotKey key : kKeys) {
      if (keycodes[IndexOf(key)] == keycode) pressed[IndexOf(key)] = true;
    }
  }

  void noteRelease(int keycode) {
    if (keycode > 0 && keycode < static_cast<int>(down.size())) down[keycode] = false;
  }
};

std::unique_ptr<X11HotKeys> X11HotKeys::Open(const char* displayName, std::string* error) {
  DisplayHandle display(XOpenDisplay(displayName));
  if (!display) {
    const char* name = displayName ? displayName : XDisplayName(nullptr);
    if (error) {
      *error = (name && *name) ? "cannot open the X display \"" + std::string(name) + "\""
                               : std::string("no X display (DISPLAY is not set)");
    }
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->display = std::move(display);
  Display* d = state->display.get();
  state->mapKeys();
  int event = 0;
  int errorBase = 0;
  int opcode = 0;
  // From XInput 2.1 on, raw events reach the root window even while another client
  // holds a grab.
  int major = 2;
  int minor = 2;
  if (XQueryExtension(d, "XInputExtension", &opcode, &event, &errorBase) &&
      XIQueryVersion(d, &major, &minor) == Success) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XFlush(d);
    state->xiOpcode = opcode;
  } else {
    // Keys already down at the start are not presses.
    std::array<char, 32> keymap{};
    XQueryKeymap(d, keymap.data());
    for (std::size_t code = 0; code < state->down.size(); ++code) {
      state->down[code] = IsDownIn(keymap, code);
    }
  }
  return std::unique_ptr<X11HotKeys>(new X11HotKeys(std::move(state)));
}

X11HotKeys::X11HotKeys(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11HotKeys::~X11HotKeys() = default;

bool X11HotKeys::seesEveryPress() const { return state_->xiOpcode >= 0; }

void X11HotKeys::readEvents() {
  State& s = *state_;
  Display* display = s.display.get();
  if (s.xiOpcode < 0) {
    // Keys that went down since the previous sample count as pressed.
    std::array<char, 32> keymap{};
    XQueryKeymap(display, keymap.data());
    for (std::size_t code = 1; code < s.down.size(); ++code) {
      const int keycode = static_cast<int>(code);
      IsDownIn(keymap, code) ? s.notePress(keycode) : s.noteRelease(keycode);
    }
  }
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      s.mapKeys();
      continue;
    }
    XGenericEventCookie& cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != s.xiOpcode ||
        !XGetEventData(display, &cookie)) {
      continue;
    }
    const int keycode = static_cast<const XIRawEvent*>(cookie.data)->detail;
    if (cookie.evtype == XI_RawKeyPress) s.notePress(keycode);
    if (cookie.evtype == XI_RawKeyRelease) s.noteRelease(keycode);
    XFreeEventData(display, &cookie);
  }
}

bool X11HotKeys::wasPressed(HotKey key) {
  readEvents();
  return std::exchange(state_->pressed[IndexOf(key)], false);
}

void X11HotKeys::waitForPresses(std::stop_token stop) {
  State& s = *state_;
  std::stop_callback wakeOnStop(stop, [&s] { s.wake.raise(); });
  if (stop.stop_requested()) return;
  // Events that Xlib has already read sit in its queue, where poll() cannot see them.
  if (seesEveryPress() && XEventsQueued(s.display.get(), QueuedAfterFlush) > 0) return;
  std::array<pollfd, 2> fds{
      {{ConnectionNumber(s.display.get()), POLLIN, 0}, {s.wake.fd(), POLLIN, 0}}};
  ::poll(fds.data(), fds.size(), seesEveryPress() ? -1 : kSamplePeriodMs);
  if (fds[1].revents & POLLIN) s.wake.clear();
}

namespace {
// Set once before any thread starts, read when the process ends.
std::function<void()>& LastWords() {
  static std::function<void()> words;
  return words;
}
}  // namespace

void EndAtOnceAfterLastWords(int status) {
  // Only the first thread to get here speaks and ends the process; any other (the key
  // thread's connection breaks with the window's) waits for that end.
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (LastWords()) LastWords()();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

void EndProcessAtOnceWhenTheDisplayIsLost(std::function<void()> lastWords) {
  LastWords() = std::move(lastWords);
  XSetIOErrorHandler([](Display*) -> int {
    static const char kLine[] = "vantrel: the connection to the display is lost; ending\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    EndAtOnceAfterLastWords(1);
  });
}

}  // namespace vantrel
