#include "app/desktop/hotkey_thread.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/desktop/x11_keys.h"

namespace vantrel {

namespace {
constexpr std::chrono::milliseconds kPollPeriod{10};
}  // namespace

void CopyToClipboard(WindowPort& window, const Text& text) { window.setClipboardText(text); }

void PollHotkeys(KeyStateSource& keys, WindowPort& window) {
  for (const HotkeyEntry& entry : kHotkeyTable) {
    if (keys.GetAsyncKeyState(entry.virtualKey)) {
      CopyToClipboard(window, window.editBoxText(entry.editBox));
    }
  }
}

void HotkeyThread(WindowPort& window, KeyStateSource& keys, std::stop_token stop) {
  while (!stop.stop_requested()) {
    PollHotkeys(keys, window);
    std::this_thread::sleep_for(kPollPeriod);
  }
}

void HotkeyThread(WindowPort& window) {
  std::string error;
  std::unique_ptr<X11KeyState> keys = X11KeyState::Open(nullptr, &error);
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
  HotkeyThread(window, *keys);
}

void StartHotkeyThread(WindowPort& window) {
  std::thread([&window] { HotkeyThread(window); }).detach();
}

}  // namespace vantrel
