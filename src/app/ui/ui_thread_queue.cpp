#include "app/ui/ui_thread_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace vantrel {

namespace {

// Tells ThreadSanitizer that what happened before handing `address` over happens before
// what follows taking it over; nothing without the sanitizer.
void HandOver([[maybe_unused]] void* address) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(address);
#endif
}

void TakeOver([[maybe_unused]] void* address) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(address);
#endif
}

QEvent::Type CallEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// One posted call, owned by Qt's event queue once posted.
class CallEvent final : public QEvent {
 public:
  explicit CallEvent(std::function<void()> call)
      : QEvent(CallEventType()), call_(std::move(call)) {}
  void run() { call_(); }

 private:
  std::function<void()> call_;
};

}  // namespace

UiThreadQueue::UiThreadQueue(QObject* parent) : QObject(parent) {}

void UiThreadQueue::post(std::function<void()> call) {
  auto* event = new CallEvent(std::move(call));
  HandOver(event);
  QCoreApplication::postEvent(this, event);
}

bool UiThreadQueue::event(QEvent* event) {
  TakeOver(event);  // before the first read: the event may come from another thread
  if (event->type() != CallEventType()) return QObject::event(event);
  static_cast<CallEvent*>(event)->run();
  return true;
}

}  // namespace vantrel
