#pragma once

// The hot-key thread's work: F1, F2 and F3, pressed in any program, put the text of
// 编辑框1, 编辑框2 or 编辑框3 on the clipboard. The thread waits for key presses as
// events; nothing is grabbed, so the program that has the focus still receives the keys.

#include <array>
#include <stop_token>

#include "app/desktop/hot_key_source.h"
#include "app/ui/window_port.h"
#include "text/text.h"

namespace vantrel {

// One line of the key table: a key and the edit box (1 to 3) it copies.
struct HotkeyEntry {
  HotKey key;
  int editBox;
};

// The key table, asked in this order.
inline constexpr std::array<HotkeyEntry, 3> kHotkeyTable{{
    {HotKey::F1, 1},  // 编辑框1
    {HotKey::F2, 2},  // 编辑框2
    {HotKey::F3, 3},  // 编辑框3
}};

// Puts the text on the system clipboard as plain text (an empty text gives an empty
// clipboard text).
void CopyToClipboard(WindowPort& window, const Text& text);

// Every key of the table pressed since the previous call copies its edit box's text of
// that moment, once, in table order (so F1 and F3 pressed together leave the text of
// 编辑框3 on the clipboard).
void PollHotkeys(HotKeySource& keys, WindowPort& window);

// Waits for presses and copies them until `stop` is requested.
void HotkeyThread(WindowPort& window, HotKeySource& keys, std::stop_token stop);

// HotkeyThread over the keys of the X display, read through a connection of this
// thread's own. Without an X display (a Wayland-only desktop, say) it writes one line on
// standard error and returns; the rest of the program goes on without the keys.
void HotkeyThread(WindowPort& window, std::stop_token stop);

}  // namespace vantrel
