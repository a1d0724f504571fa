#pragma once

// Calls that other threads hand to the user-interface thread.

#include <functional>

#include <QObject>

class QEvent;

namespace vantrel {

// A queue of calls into the thread this object lives on (the user-interface thread):
// post() may be called from any thread and returns at once; each call then runs there,
// in the order posted. Owned by the window (as its child) and living on its thread;
// calls still queued when it is destroyed are dropped.
//
// The hand-over goes through Qt's event queue, whose lock sits in a library that
// ThreadSanitizer does not see; the post marks it so that every write the calling thread
// made before posting is seen as done before the call runs, and nothing broader needs
// to be hidden from the sanitizer.
class UiThreadQueue : public QObject {
  Q_OBJECT

 public:
  explicit UiThreadQueue(QObject* parent);

  void post(std::function<void()> call);

 protected:
  bool event(QEvent* event) override;
};

}  // namespace vantrel
