#include "app/desktop/tray_icon.h"

#include <algorithm>

#include <QAction>
#include <QColor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

namespace vantrel {
namespace {

// The engine's states may lag a command by a second or so; after this many refreshes
// without them showing it, the states are believed again (someone else decided).
constexpr int kRefreshesToConfirm = 3;

QColor ColourOf(TrayLight light) {
  switch (light) {
    case TrayLight::Green:
      return QColor(0x2e, 0x9d, 0x3a);
    case TrayLight::Amber:
      return QColor(0xf0, 0xa3, 0x00);
    case TrayLight::Red:
      return QColor(0xd3, 0x2f, 0x2f);
  }
  return {};
}

// A filled dot with a darker rim, drawn large: the tray scales it to its own size.
QIcon DotIcon(TrayLight light) {
  constexpr int kSize = 64;
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor colour = ColourOf(light);
  painter.setPen(QPen(colour.darker(150), 4));
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(4, 4, kSize - 8, kSize - 8));
  painter.end();
  return QIcon(pixmap);
}

QString ConditionText(WatchCondition condition) {
  switch (condition) {
    case WatchCondition::Checking:
      return QStringLiteral("监视正常");
    case WatchCondition::WaitingForBudget:
      return QStringLiteral("等待服务额度");
    case WatchCondition::Held:
      return QStringLiteral("已暂停全部监视");
    case WatchCondition::PausedByService:
      return QStringLiteral("服务要求暂停");
    case WatchCondition::AnswersRefused:
      return QStringLiteral("服务应答出错");
    case WatchCondition::Unreachable:
      return QStringLiteral("无法连接服务");
    case WatchCondition::CertificateRefused:
      return QStringLiteral("服务证书不受信任");
  }
  return {};
}

// The condition the icon speaks for: the worst watch's, or the engine's own hold or pause
// when that is worse.
WatchCondition ShownCondition(const EngineStates& states) {
  WatchCondition shown = WorstCondition(states);
  if (states.pausedUntil) shown = std::max(shown, WatchCondition::PausedByService);
  if (states.held) shown = std::max(shown, WatchCondition::Held);
  return shown;
}

TrayLight LightOf(WatchCondition condition) {
  switch (condition) {
    case WatchCondition::Checking:
      return TrayLight::Green;
    case WatchCondition::WaitingForBudget:
    case WatchCondition::Held:
    case WatchCondition::PausedByService:
      return TrayLight::Amber;
    case WatchCondition::AnswersRefused:
    case WatchCondition::Unreachable:
    case WatchCondition::CertificateRefused:
      return TrayLight::Red;
  }
  return TrayLight::Red;
}

}  // namespace

TrayLight TrayLightFor(const EngineStates& states) { return LightOf(ShownCondition(states)); }

TrayIcon::TrayIcon(Actions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), menu_(std::make_unique<QMenu>()) {
  menu_->setObjectName(QStringLiteral("托盘菜单"));
  showAction_ = menu_->addAction(QStringLiteral("显示窗口"));
  holdAction_ = menu_->addAction(QStringLiteral("暂停全部监视"));
  menu_->addSeparator();
  quitAction_ = menu_->addAction(QStringLiteral("退出"));
  connect(showAction_, &QAction::triggered, this, [this] {
    if (actions_.showWindow) actions_.showWindow();
  });
  connect(holdAction_, &QAction::triggered, this, &TrayIcon::OnHoldChosen);
  connect(quitAction_, &QAction::triggered, this, [this] {
    if (actions_.quit) actions_.quit();
  });

  icon_ = new QSystemTrayIcon(this);
  icon_->setContextMenu(menu_.get());
  // A click on the icon itself shows the window, as the menu's first item does.
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger && actions_.showWindow) actions_.showWindow();
  });

  Apply(TrayLight::Green, QStringLiteral("Vantrel"));
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &TrayIcon::Refresh);
  Refresh();
  timer_->start(kRefreshMs);
}

TrayIcon::~TrayIcon() {
  // The icon goes from the tray before the menu it shows goes.
  delete icon_;
}

void TrayIcon::show() { icon_->show(); }

QIcon TrayIcon::icon() const { return icon_->icon(); }

void TrayIcon::OnHoldChosen() {
  askedHeld_ = !held_;
  refreshesSinceAsked_ = 0;
  if (actions_.setHeld) actions_.setHeld(*askedHeld_);
  ShowStates(lastStates_);  // at once; the engine's states catch up within a second or so
}

void TrayIcon::Refresh() {
  if (!actions_.states) return;
  lastStates_ = actions_.states();
  if (askedHeld_ &&
      (lastStates_.held == *askedHeld_ || ++refreshesSinceAsked_ >= kRefreshesToConfirm)) {
    askedHeld_.reset();
  }
  ShowStates(lastStates_);
}

void TrayIcon::ShowStates(EngineStates states) {
  // The menu's last word stands until the states show it.
  if (askedHeld_) {
    states.held = *askedHeld_;
    for (WatchState& watch : states.watches) {
      if (!states.held && watch.condition == WatchCondition::Held) {
        watch.condition = WatchCondition::Checking;
      }
    }
  }
  held_ = states.held;
  const WatchCondition shown = ShownCondition(states);
  Apply(LightOf(shown), QStringLiteral("Vantrel：") + ConditionText(shown));
}

void TrayIcon::Apply(TrayLight light, const QString& toolTip) {
  if (light != light_ || icon_->icon().isNull()) icon_->setIcon(DotIcon(light));
  light_ = light;
  icon_->setToolTip(toolTip);
  holdAction_->setText(held_ ? QStringLiteral("继续全部监视") : QStringLiteral("暂停全部监视"));
}

}  // namespace vantrel
