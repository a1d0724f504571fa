#include "app/desktop/desktop_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>
#include <QStringList>
#include <QVariantMap>

namespace vantrel {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

// How long a call waits for the service's answer before it counts as unanswered.
constexpr int kCallTimeoutMs = 10000;

// How many notifications are remembered for their action: the service drops old ones
// from view long before this many more have come.
constexpr std::size_t kRemembered = 256;

// The three characters that markup gives a meaning to in text.
QString EscapedForMarkup(const QString& text) {
  QString escaped;
  escaped.reserve(text.size());
  for (const QChar c : text) {
    if (c == QLatin1Char('&')) {
      escaped += QLatin1String("&amp;");
    } else if (c == QLatin1Char('<')) {
      escaped += QLatin1String("&lt;");
    } else if (c == QLatin1Char('>')) {
      escaped += QLatin1String("&gt;");
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

DesktopNotifications::DesktopNotifications(Activated activated, QObject* parent)
    : QObject(parent), activated_(std::move(activated)) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  connected_ = bus.isConnected();
  if (!connected_) return;
  // Any sender: naming the service would make Qt ask the bus for its owner and wait for
  // the answer. Only ids the service gave us count.
  bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
              SLOT(OnActionInvoked(uint, QString)));
  AskCapabilities();
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::Show(HitNotice notice) {
  QMetaObject::invokeMethod(
      this, [this, notice = std::move(notice)] { Send(notice); }, Qt::QueuedConnection);
}

void DesktopNotifications::AskCapabilities() {
  if (askingCapabilities_) return;
  askingCapabilities_ = true;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                     QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(
      QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<QStringList> reply = *w;
    askingCapabilities_ = false;
    if (reply.isValid()) bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
    w->deleteLater();
  });
}

void DesktopNotifications::Send(const HitNotice& notice) {
  if (!connected_) return;
  // A service that was not there at start may be now.
  if (!bodyMarkup_) AskCapabilities();
  const QString body = bodyMarkup_.value_or(true) ? EscapedForMarkup(notice.body) : notice.body;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  const QVariantMap hints{
      {QStringLiteral("desktop-entry"), QStringLiteral("io.github.vantrel.Vantrel")}};
  call << QStringLiteral("Vantrel") << uint{0} << QStringLiteral("vantrel") << notice.summary
       << body << QStringList{kDefaultAction, QStringLiteral("显示")} << hints << int{-1};
  auto* watcher = new QDBusPendingCallWatcher(
      QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, serial = notice.rowSerial](QDBusPendingCallWatcher* w) {
            const QDBusPendingReply<uint> reply = *w;
            if (reply.isValid()) {
              shown_.emplace_back(reply.value(), serial);
              if (shown_.size() > kRemembered) shown_.pop_front();
            }
            w->deleteLater();
          });
}

void DesktopNotifications::OnActionInvoked(uint id, const QString& action) {
  if (action != kDefaultAction) return;
  for (const auto& [shownId, serial] : shown_) {
    if (shownId == id) {
      if (activated_) activated_(serial);
      return;
    }
  }
}

}  // namespace vantrel
