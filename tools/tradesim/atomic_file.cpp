/*
 * Writes a file through a temporary sibling: it is filled, given its mode, synced and then renamed
 * over the target, and the temporary is removed on any failure.
 */
#include "atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_descriptor.h"

namespace vantrel::tradesim {

bool WriteFileAtomically(const std::string& path, std::string_view contents, mode_t mode,
                         std::string& error) {
  // mkstemp replaces the X's with a unique name in the same directory, so the later rename stays
  // on one filesystem.
  std::string temporary = path + ".XXXXXX";
  FileDescriptor file(::mkstemp(temporary.data()));
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  auto fail = [&](const std::string& step) {
    error = step + " " + temporary + ": " + std::strerror(errno);
    file.reset();
    ::unlink(temporary.c_str());
    return false;
  };
  for (std::string_view rest = contents; !rest.empty();) {
    const ssize_t written = ::write(file.get(), rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, so the loop cannot spin forever.
    if (written <= 0) return fail("write");
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fchmod(file.get(), mode) != 0) return fail("chmod");
  // Synced before the rename, so that after a crash the name holds the whole new file.
  if (::fsync(file.get()) != 0) return fail("sync");
  file.reset();
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return fail("rename to " + path);
  return true;
}

}  // namespace vantrel::tradesim
