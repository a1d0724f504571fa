#pragma once

// Whether the desktop session has a message bus (D-Bus) for notifications and the tray.
// Without one, asking for the session bus makes the D-Bus library start a bus of its own
// (dbus-launch) and wait for it, which holds the window back for a quarter of a second or
// more: the program says there is none before anything asks.

namespace vantrel {

// True when DBUS_SESSION_BUS_ADDRESS names a bus, or $XDG_RUNTIME_DIR/bus (where a
// systemd session keeps it) is there. Otherwise sets DBUS_SESSION_BUS_ADDRESS to an
// address that fails at once, so that nothing in the process starts a bus, and returns
// false. Call in main() before any thread starts.
bool UseSessionBusIfThere();

}  // namespace vantrel
