#pragma once

// The hot-key thread: F1, F2 and F3, pressed in any program, put the text of 编辑框1,
// 编辑框2 or 编辑框3 on the clipboard. The keys are polled every 10 ms, never grabbed,
// so the program that has the focus still receives them.

#include <array>
#include <stop_token>

#include "app/ui/window_port.h"
#include "text/text.h"

namespace vantrel {

// One line of the key table: a virtual-key code and the edit box (1 to 3) it copies.
struct HotkeyEntry {
  int virtualKey;
  int editBox;
};

// The key table, polled in this order.
inline constexpr std::array<HotkeyEntry, 3> kHotkeyTable{{
    {0x70, 1},  // F1: 编辑框1
    {0x71, 2},  // F2: 编辑框2
    {0x72, 3},  // F3: 编辑框3
}};

// The global key state the thread polls. Used by one thread only.
class KeyStateSource {
 public:
  virtual ~KeyStateSource() = default;

  // True when the key with this virtual-key code is down now or has been pressed since
  // the previous query of that key. A press that is both is counted once.
  virtual bool GetAsyncKeyState(int virtualKey) = 0;
};

// Puts the text on the system clipboard as plain text (an empty text gives an empty
// clipboard text).
void CopyToClipboard(WindowPort& window, const Text& text);

// One poll: every key of the table that is down, or was pressed since the previous poll,
// copies its edit box's text of that moment, in table order (so with F1 and F3 down the
// clipboard ends with the text of 编辑框3). Keeps no state of its own between polls.
void PollHotkeys(KeyStateSource& keys, WindowPort& window);

// Polls every 10 ms until `stop` is requested; the program never requests it.
void HotkeyThread(WindowPort& window, KeyStateSource& keys, std::stop_token stop = {});

// HotkeyThread over the keys of the X display, read through a connection of this thread's
// own. Without an X display (a Wayland-only desktop, say) it writes one line on standard
// error and returns; the rest of the program goes on without the keys.
void HotkeyThread(WindowPort& window);

// Starts HotkeyThread(window) on a detached thread that runs until the process ends and
// never keeps it from ending. The window must stay alive as long as the process runs.
void StartHotkeyThread(WindowPort& window);

}  // namespace vantrel
