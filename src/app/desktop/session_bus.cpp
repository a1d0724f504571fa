/*
 * Decides from the environment whether a session bus exists; if none does, it points
 * DBUS_SESSION_BUS_ADDRESS at an address that cannot connect.
 */
#include "app/desktop/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace vantrel {

bool UseSessionBusIfThere() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    struct stat info {};
    const std::string bus = std::string(runtime) + "/bus";
    if (::stat(bus.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return true;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  return false;
}

}  // namespace vantrel
