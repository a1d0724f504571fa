/*
 * Paints the coloured round mark as an icon and keeps the flat button's text, icon and accessible
 * name in step with the latest StateGlanceText.
 */
#include "app/ui/state_glance.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace vantrel {
namespace {

constexpr int kMarkSize = 14;

// A filled antialiased circle in ToneColour(tone), 12 pixels across and inset one pixel on each
// side of the transparent 14-pixel square.
QIcon Mark(StateTone tone) {
  QPixmap pixmap(kMarkSize, kMarkSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ToneColour(tone));
  painter.drawEllipse(1, 1, kMarkSize - 2, kMarkSize - 2);
  return QIcon(pixmap);
}

}  // namespace

StateGlance::StateGlance(QWidget* parent) : QPushButton(parent) {
  setObjectName(QStringLiteral("监视状态"));
  setFlat(true);
  setAutoDefault(false);
  setFocusPolicy(Qt::NoFocus);  // the window's tab order stays as it was
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(kMarkSize, kMarkSize));
  setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 6px; }"));
  setToolTip(QStringLiteral("打开监视列表 (Ctrl+L)"));
  setAccessibleDescription(QStringLiteral("点击打开监视列表"));
  setIcon(Mark(tone_));
  // Starts from the text for an empty EngineStates; the icon for the starting kIdle tone is set
  // just above, because setState redraws it only on a change of tone.
  setState(GlanceText(EngineStates{}));
}

void StateGlance::setState(const StateGlanceText& text) {
  const QString words =
      text.summary.isEmpty() ? text.state : text.summary + QLatin1Char('\n') + text.state;
  // Nothing is redone when words and tone both match; the shown text puts summary and state on two
  // lines, while the accessible name joins them with a comma into one phrase.
  if (words == this->text() && text.tone == tone_) return;
  if (text.tone != tone_) setIcon(Mark(text.tone));
  tone_ = text.tone;
  setText(words);
  setAccessibleName(
      QStringLiteral("监视状态：") +
      (text.summary.isEmpty() ? text.state : text.summary + QStringLiteral("，") + text.state));
}

}  // namespace vantrel
