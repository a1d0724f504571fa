#pragma once

// F1, F2 and F3 as the X server sees them, pressed in any program.

#include <functional>
#include <memory>
#include <string>

#include "app/desktop/hot_key_source.h"

namespace vantrel {

// The presses of F1, F2 and F3 on an X display, read through a connection of its own:
// XInput2 raw key presses and releases, selected on the root window, so every press
// counts whichever program has the focus, and nothing is grabbed, so the focused
// program still receives the key. The key thread waits on the connection's descriptor
// (and on a wake-up for stop), never on a timer. Owned by the key thread and used on
// that thread only.
class X11HotKeys final : public HotKeySource {
 public:
  // Opens the display named (DISPLAY when null). Null when it cannot, with the reason
  // in *error.
  static std::unique_ptr<X11HotKeys> Open(const char* displayName, std::string* error);

  ~X11HotKeys() override;
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;

  // False when the server lacks XInput 2.2: then the keys are sampled every 10 ms, and a
  // press shorter than that may be missed.
  bool seesEveryPress() const;

  bool wasPressed(HotKey key) override;
  void waitForPresses(std::stop_token stop) override;

 private:
  struct State;
  explicit X11HotKeys(std::unique_ptr<State> state);
  void readEvents();
  std::unique_ptr<State> state_;
};

// When the X server goes away, Xlib ends the process through exit(), which would tear
// down static objects under the feet of the threads still running. This makes every
// Xlib connection of the process end it at once instead, after one line on standard
// error and `lastWords` (which writes what must not be lost; it must be quick and must
// not touch the display). Called once by main() before any thread starts.
void EndProcessAtOnceWhenTheDisplayIsLost(std::function<void()> lastWords = nullptr);

// Ends the process at once with `status` after the last words given above.
[[noreturn]] void EndAtOnceAfterLastWords(int status);

}  // namespace vantrel
