/*
 * A single-shot timer delays the show: Refresh asks the source and starts the timer, and the
 * timer's timeout reads the source again and shows the result.
 */
#include "app/ui/fresh_states.h"

#include <QTimer>

namespace vantrel {

FreshStates::FreshStates(Source source, Show show, QObject* parent)
    : QObject(parent), source_(std::move(source)), show_(std::move(show)), wait_(new QTimer(this)) {
  wait_->setSingleShot(true);
  wait_->setInterval(kPublishWaitMs);
  connect(wait_, &QTimer::timeout, this, [this] {
    if (source_ && show_) show_(source_());
  });
}

void FreshStates::Refresh() {
  if (!source_) return;
  // While the timer runs, a repeated Refresh neither asks again nor restarts it.
  if (wait_->isActive()) return;
  source_();  // what was published before: only the request counts
  wait_->start();
}

}  // namespace vantrel
