#pragma once

// The three keys that copy an edit box, and the desktop's source of their presses.

#include <stop_token>

namespace vantrel {

enum class HotKey { F1, F2, F3 };

// Where the presses of F1, F2 and F3 come from, pressed in any program. Owned by the key
// thread and used on that thread only; the stop token is the one way another thread
// reaches it.
class HotKeySource {
 public:
  virtual ~HotKeySource() = default;

  // True when `key` was pressed since the previous call for that key. A press counts
  // once however long the key is held, and however short the press was.
  virtual bool wasPressed(HotKey key) = 0;

  // Blocks until a press may have come in, or until `stop` is requested. May return
  // with nothing pressed.
  virtual void waitForPresses(std::stop_token stop) = 0;
};

}  // namespace vantrel
