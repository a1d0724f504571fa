#pragma once

// The hot-key thread as an object: started once the window exists, stopped and joined
// before the window goes away.

#include <functional>
#include <memory>
#include <thread>

#include "app/desktop/hot_key_source.h"
#include "app/ui/window_port.h"

namespace vantrel {

// Runs HotkeyThread on a thread of its own from construction until stop() or
// destruction, which wake it and join it at once (well within a second), whatever it
// is waiting for. Owned by whoever started the keys (main); the window must outlive it.
// Its members are called on the owner's thread.
class KeyThread {
 public:
  // The keys of the X display, opened on the new thread.
  explicit KeyThread(WindowPort& window);

  // The keys that `openKeys` makes on the new thread; a null source ends the thread.
  using KeySourceFactory = std::function<std::unique_ptr<HotKeySource>()>;
  KeyThread(WindowPort& window, KeySourceFactory openKeys);

  ~KeyThread();
  KeyThread(const KeyThread&) = delete;
  KeyThread& operator=(const KeyThread&) = delete;

  // Asks the thread to end and waits until it has.
  void stop();

 private:
  std::jthread thread_;
};

}  // namespace vantrel
