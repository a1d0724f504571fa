/*
 * Turns engine conditions and times into the watches' words and colours. ToneOf sorts each listed
 * condition into a tone, and ToneColour gives each tone a fixed colour. ConditionWords, ClockText,
 * NextCheckText and PriceText give the cell texts. GlanceText combines them into the main window's
 * summary of the worst state.
 */
#include "app/ui/watch_state_words.h"

#include <QDateTime>
#include <QLocale>

namespace vantrel {

StateTone ToneOf(WatchCondition condition) {
  switch (condition) {
    case WatchCondition::Checking:
      return StateTone::kNormal;
    case WatchCondition::WaitingForBudget:
    case WatchCondition::Held:
    case WatchCondition::PausedByService:
      return StateTone::kWaiting;
    case WatchCondition::AnswersRefused:
    case WatchCondition::Unreachable:
    case WatchCondition::CertificateRefused:
      return StateTone::kFailing;
  }
  // Reached only for a value outside the listed conditions, which is then shown as idle.
  return StateTone::kIdle;
}

QColor ToneColour(StateTone tone) {
  switch (tone) {
    case StateTone::kNormal:
      return QColor(0x2e, 0x7d, 0x32);
    case StateTone::kWaiting:
      return QColor(0xe0, 0x8e, 0x00);
    case StateTone::kFailing:
      return QColor(0xc6, 0x28, 0x28);
    case StateTone::kIdle:
      break;
  }
  return QColor(0x75, 0x75, 0x75);
}

QString ConditionWords(WatchCondition condition, int status) {
  switch (condition) {
    case WatchCondition::Checking:
      return QStringLiteral("正常");
    case WatchCondition::WaitingForBudget:
      return QStringLiteral("等待配额");
    case WatchCondition::Held:
      return QStringLiteral("已暂停");
    case WatchCondition::PausedByService:
      return QStringLiteral("服务要求暂停");
    case WatchCondition::AnswersRefused:
      // A positive status is shown in the words, for example 503 in brackets; 0 or below reads as
      // a broken answer.
      return status > 0 ? QStringLiteral("服务拒绝 (%1)").arg(status) : QStringLiteral("应答有误");
    case WatchCondition::Unreachable:
      return QStringLiteral("无法连接");
    case WatchCondition::CertificateRefused:
      return QStringLiteral("证书不受信任");
  }
  return {};
}

QString DisabledWords() { return QStringLiteral("已停用"); }
QString StartingWords() { return QStringLiteral("启动中"); }

QString ClockText(std::optional<WallTime> time) {
  if (!time) return QStringLiteral("—");
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count();
  // fromMSecsSinceEpoch gives local time, so the clock follows the machine's time zone.
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

QString NextCheckText(std::optional<WallTime> next, WallTime now) {
  if (!next) return QStringLiteral("—");
  const auto left = *next - now;
  // Past-due checks land here too, since `left` is then negative.
  if (left <= std::chrono::milliseconds(500)) return QStringLiteral("即将");
  if (left < std::chrono::minutes(1)) {
    // Whole seconds, rounded up: "1 秒后" until the check is due.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    return QStringLiteral("%1 秒后").arg(seconds);
  }
  // A minute or more away shows the clock time instead of a count.
  return ClockText(next);
}

QString PriceText(std::optional<double> price) {
  if (!price) return QStringLiteral("—");
  // The shortest text that reads back to the same double, so 120.0 shows as 120.
  return QString::number(*price, 'g', QLocale::FloatingPointShortest);
}

StateGlanceText GlanceText(const EngineStates& states) {
  // An empty list means the engine has reported nothing yet.
  if (states.watches.empty()) return {QString(), QStringLiteral("正在启动"), StateTone::kIdle};
  StateGlanceText text;
  text.summary = (states.held ? QStringLiteral("%1 个监视") : QStringLiteral("%1 个监视运行中"))
                     .arg(states.watches.size());
  const WatchCondition worst = WorstCondition(states);
  // The status comes from the first watch in the worst condition, so a refused summary shows that
  // watch's code.
  int status = 0;
  for (const WatchState& state : states.watches) {
    if (state.condition == worst) {
      status = state.status;
      break;
    }
  }
  text.state = ConditionWords(worst, status);
  // Only a service pause with a known end names the time; otherwise the plain condition words
  // stay.
  if (worst == WatchCondition::PausedByService && states.pausedUntil) {
    text.state = QStringLiteral("服务要求暂停至 ") + ClockText(states.pausedUntil);
  }
  text.tone = ToneOf(worst);
  return text;
}

}  // namespace vantrel
