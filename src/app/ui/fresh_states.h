#pragma once

// Reads the watch engine's states for a view that shows them once a second. The engine
// hands out the states it last published and publishes fresh ones when asked, so a view
// that showed what one call returned would show them up to a second late; this asks, then
// reads again a moment later, when the engine has published, and shows what is at most
// that moment old. Owned by its view (as a child); user-interface thread only.

#include <functional>

#include <QObject>

#include "app/engine/watch_state.h"

class QTimer;

namespace vantrel {

class FreshStates : public QObject {
  Q_OBJECT

 public:
  // How long the engine is given to publish: its thread wakes at once when asked.
  static constexpr int kPublishWaitMs = 100;

  using Source = std::function<EngineStates()>;
  using Show = std::function<void(const EngineStates&)>;

  FreshStates(Source source, Show show, QObject* parent);

  // Asks for fresh states now and shows them kPublishWaitMs later. Asked again before
  // then, it shows them once.
  void Refresh();

 private:
  Source source_;
  Show show_;
  QTimer* wait_;
};

}  // namespace vantrel
