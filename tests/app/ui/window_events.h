/*
 * Builds mouse and key events by hand and delivers each one synchronously with
 * QApplication::sendEvent, so the widget's handlers have already run when a helper returns. Every
 * event carries no modifiers, and clicks, double clicks and typed text are built as sequences of
 * single events.
 */
#pragma once

// Mouse and key input for window tests: the same QMouseEvent and QKeyEvent objects that
// the platform delivers, sent through the application to the widget under test.

#include <QtCore/qtestsupport_core.h>
#include <QtWidgets/qtestsupport_widgets.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QString>
#include <QWidget>

namespace vantrel::input {

inline void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint at) {
  // Only a release reports no buttons held; a press or a double-click reports the button as still
  // down.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

inline void mouseClick(QWidget* widget, Qt::MouseButton button, QPoint at) {
  sendMouse(widget, QEvent::MouseButtonPress, button, at);
  sendMouse(widget, QEvent::MouseButtonRelease, button, at);
}

inline void mouseDoubleClick(QWidget* widget, Qt::MouseButton button, QPoint at) {
  mouseClick(widget, button, at);
  sendMouse(widget, QEvent::MouseButtonDblClick, button, at);
  // This second release completes the press, release, double-click, release sequence.
  sendMouse(widget, QEvent::MouseButtonRelease, button, at);
}

inline void keyClick(QWidget* widget, Qt::Key key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &release);
}

inline void keyClicks(QWidget* widget, const QString& text) {
  // Each character becomes a key from its uppercase code, so 'a' sends Qt::Key_A while the event
  // text stays "a".
  for (QChar c : text) keyClick(widget, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c));
}

}  // namespace vantrel::input
