// A desktop notification service for tests, on the session bus that
// DBUS_SESSION_BUS_ADDRESS names:
//   notification_sink                  owns org.freedesktop.Notifications, prints "ready"
//                                      once it does, then one JSON line per notification:
//                                      {"id", "app_name", "replaces_id", "app_icon",
//                                      "summary", "body", "actions", "hints",
//                                      "expire_timeout"}
//   notification_sink --invoke ID      has the running service invoke the default action
//                                      of notification ID, as a click on it does: it
//                                      sends ActionInvoked(ID, "default"), then
//                                      NotificationClosed(ID, 2)
// The service says it reads the body as markup ("body-markup").

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

namespace {

const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kControlPath = QStringLiteral("/sink");

// The service's interface, as the desktop's would have it.
class Notifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public slots:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int expireTimeout) {
    const uint id = ++lastId_;
    QJsonObject hintTexts;
    for (auto hint = hints.begin(); hint != hints.end(); ++hint) {
      hintTexts[hint.key()] = hint.value().toString();
    }
    const QJsonObject line{{"id", static_cast<qint64>(id)},
                           {"app_name", appName},
                           {"replaces_id", static_cast<qint64>(replacesId)},
                           {"app_icon", appIcon},
                           {"summary", summary},
                           {"body", body},
                           {"actions", QJsonArray::fromStringList(actions)},
                           {"hints", hintTexts},
                           {"expire_timeout", expireTimeout}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return id;
  }
  QStringList GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
  }
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notification_sink");
  }
  void CloseNotification(uint) {}

 private:
  uint lastId_ = 0;
};

// What a test asks of the running service.
class Control : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.vantrel.tests.NotificationSink")

 public slots:
  void Invoke(uint id) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage invoked =
        QDBusMessage::createSignal(kPath, kName, QStringLiteral("ActionInvoked"));
    invoked << id << QStringLiteral("default");
    bus.send(invoked);
    QDBusMessage closed =
        QDBusMessage::createSignal(kPath, kName, QStringLiteral("NotificationClosed"));
    closed << id << uint{2};
    bus.send(closed);
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "notification_sink: no session bus: %s\n",
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() == 3 && arguments[1] == QLatin1String("--invoke")) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kName, kControlPath, QStringLiteral("org.vantrel.tests.NotificationSink"),
        QStringLiteral("Invoke"));
    call << arguments[2].toUInt();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
      std::fprintf(stderr, "notification_sink: %s\n", qPrintable(reply.errorMessage()));
      return 1;
    }
    return 0;
  }
  Notifications notifications;
  Control control;
  if (!bus.registerObject(kPath, &notifications, QDBusConnection::ExportAllSlots) ||
      !bus.registerObject(kControlPath, &control, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(kName)) {
    std::fprintf(stderr, "notification_sink: cannot own %s\n", qPrintable(kName));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return application.exec();
}

#include "notification_sink.moc"
