/*
 * Copies an edit box's text to the clipboard on each hot-key press. The X11 overload opens the
 * display's keys and reports on standard error when it cannot. It then hands them to the loop that
 * waits for presses and polls the key table.
 */
#include "app/desktop/hotkey_thread.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/desktop/x11_keys.h"

namespace vantrel {

void CopyToClipboard(WindowPort& window, const Text& text) { window.setClipboardText(text); }

void PollHotkeys(HotKeySource& keys, WindowPort& window) {
  for (const HotkeyEntry& entry : kHotkeyTable) {
    if (keys.wasPressed(entry.key)) CopyToClipboard(window, window.editBoxText(entry.editBox));
  }
}

void HotkeyThread(WindowPort& window, HotKeySource& keys, std::stop_token stop) {
  while (!stop.stop_requested()) {
    keys.waitForPresses(stop);
    // A stop that woke the wait ends the loop before any copy is made.
    if (stop.stop_requested()) break;
    PollHotkeys(keys, window);
  }
}

void HotkeyThread(WindowPort& window, std::stop_token stop) {
  std::string error;
  std::unique_ptr<X11HotKeys> keys = X11HotKeys::Open(nullptr, &error);
  if (!keys) {
    std::fprintf(stderr, "vantrel: %s; F1, F2 and F3 do not copy to the clipboard\n",
                 error.c_str());
    return;
  }
  if (!keys->seesEveryPress()) {
    std::fputs(
        "vantrel: the X server has no XInput 2.2; a very short press of F1, F2 or F3 "
        "may be missed\n",
        stderr);
  }
  HotkeyThread(window, *keys, std::move(stop));
}

}  // namespace vantrel
