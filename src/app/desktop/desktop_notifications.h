#pragma once

// Desktop notifications of hits, through the desktop's notification service (the
// freedesktop notification interface, org.freedesktop.Notifications on the session bus).
// Each notification's default action (a click on it, in most desktops) hands its row back
// through `activated`, for the window to show.
//
// Nothing waits on the bus: each notification goes out as an asynchronous call whose
// answer (the service's id for it) comes back later on the event loop. Where no session
// bus runs, or no service owns the name, the notifications go nowhere, without a word.
// Only the connection to the session bus itself is made while constructing (a local
// socket, as any desktop program makes at start).
//
// Owned by main() and living on the user-interface thread, where `activated` runs; Show
// may be called from any thread while the object exists.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include <QObject>
#include <QString>

#include "app/desktop/hit_notice.h"

namespace vantrel {

class DesktopNotifications : public QObject {
  Q_OBJECT

 public:
  using Activated = std::function<void(std::uint64_t rowSerial)>;

  explicit DesktopNotifications(Activated activated, QObject* parent = nullptr);
  ~DesktopNotifications() override;

  // Sends the notice from the user-interface thread; returns at once. Any thread.
  void Show(HitNotice notice);

  // Whether a session bus was reached (the service itself may still be missing).
  bool connected() const { return connected_; }

 private slots:
  void OnActionInvoked(uint id, const QString& action);

 private:
  void Send(const HitNotice& notice);
  void AskCapabilities();

  Activated activated_;
  bool connected_ = false;
  // Whether the service reads the body as markup; unknown until it has said so, meanwhile
  // the body is escaped as for markup (what most services read).
  std::optional<bool> bodyMarkup_;
  bool askingCapabilities_ = false;
  // The service's ids of the latest notifications and their rows, newest last.
  std::deque<std::pair<uint, std::uint64_t>> shown_;
};

}  // namespace vantrel
