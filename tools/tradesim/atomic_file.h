#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

namespace vantrel::tradesim {

// Writes `contents` to `path` whole or not at all: into a fresh file beside it, flushed to
// disk and given `mode` (whatever the umask), then renamed over `path`. A reader sees the
// old file or the new one, never a part. False with `error` filled when it fails; the fresh
// file is then removed.
bool WriteFileAtomically(const std::string& path, std::string_view contents, mode_t mode,
                         std::string& error);

}  // namespace vantrel::tradesim
