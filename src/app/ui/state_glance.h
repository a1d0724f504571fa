#pragma once

// The watches' state at a glance, in the main window's free space right of "清空": how
// many watches run and the worst state among them, in a few words beside a coloured mark
// (green normal, amber waiting or paused, red failing). It is a flat button: a click opens
// the watches window. Its accessible name says the same as its text. Owned by the main
// window (its child); user-interface thread only.

#include <QPushButton>

#include "app/ui/watch_state_words.h"

namespace vantrel {

class StateGlance : public QPushButton {
  Q_OBJECT

 public:
  explicit StateGlance(QWidget* parent = nullptr);

  // Shows the words and the mark of `text`; the same text again changes nothing.
  void setState(const StateGlanceText& text);

  StateTone tone() const { return tone_; }

 private:
  StateTone tone_ = StateTone::kIdle;
};

}  // namespace vantrel
