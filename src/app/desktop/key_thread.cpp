/*
 * Wraps a jthread whose stop token drives HotkeyThread's loop; the key source is opened inside
 * that thread.
 */
#include "app/desktop/key_thread.h"

#include <utility>

#include "app/desktop/hotkey_thread.h"

namespace vantrel {

KeyThread::KeyThread(WindowPort& window)
    : thread_([&window](std::stop_token stop) { HotkeyThread(window, std::move(stop)); }) {}

KeyThread::KeyThread(WindowPort& window, KeySourceFactory openKeys)
    : thread_([&window, open = std::move(openKeys)](std::stop_token stop) {
        std::unique_ptr<HotKeySource> keys = open();
        if (keys) HotkeyThread(window, *keys, std::move(stop));
      }) {}

KeyThread::~KeyThread() { stop(); }

void KeyThread::stop() {
  // The stop request wakes the wait, so the join returns promptly.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vantrel
