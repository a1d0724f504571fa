#pragma once

// A label that says something (a message, a field's fault, a file's name) to a screen
// reader as well: its accessible name is "NAME：TEXT", or NAME alone while it shows
// nothing, so that reading the label's name reads what it shows. User-interface thread.

#include <QLabel>
#include <QString>

namespace vantrel {

inline void SetSpokenText(QLabel* label, const QString& name, const QString& text) {
  label->setText(text);
  label->setAccessibleName(text.isEmpty() ? name : name + QStringLiteral("：") + text);
}

}  // namespace vantrel
