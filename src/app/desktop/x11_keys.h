#pragma once

// The global key state on X11: GetAsyncKeyState for the hot-key thread.

#include <array>
#include <memory>
#include <string>

#include "app/desktop/hotkey_thread.h"

struct _XDisplay;

namespace vantrel {

// The key state of an X display, read through a connection of its own. XInput2 raw key
// presses, selected on the root window, tell which keys were pressed since the previous
// query, however short the press; XQueryKeymap tells which keys are down now. Nothing is
// grabbed, so every key still reaches the focused program. Owned by the thread that
// polls it and used on that thread only.
class X11KeyState final : public KeyStateSource {
 public:
  // Opens the display named (DISPLAY when null). Null when it cannot, with the reason
  // in *error.
  static std::unique_ptr<X11KeyState> Open(const char* displayName, std::string* error);

  ~X11KeyState() override;
  X11KeyState(const X11KeyState&) = delete;
  X11KeyState& operator=(const X11KeyState&) = delete;

  // False when the server lacks XInput 2.2: then only keys down at a query count, and a
  // press shorter than the poll period may be missed.
  bool seesEveryPress() const { return xiOpcode_ >= 0; }

  bool GetAsyncKeyState(int virtualKey) override;

 private:
  explicit X11KeyState(_XDisplay* display);
  void readEvents();

  _XDisplay* display_;  // owned: closed by the destructor
  int xiOpcode_ = -1;   // major opcode of XInputExtension, -1 without raw presses
  std::array<bool, 256> pressedSinceQuery_{};  // by key code
};

// When the X server goes away, Xlib ends the process through exit(), which would tear
// down static objects under the feet of the threads still running. This makes every
// Xlib connection of the process end it at once instead, after one line on standard
// error. Called once by main() before any thread starts.
void EndProcessAtOnceWhenTheDisplayIsLost();

}  // namespace vantrel
