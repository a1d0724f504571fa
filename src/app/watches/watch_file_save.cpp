#include "app/watches/watch_file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "app/watches/link_chain.h"
#include "base/file_descriptor.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// A new file beside the one it is to replace, open for writing. Removed when it goes,
// unless it has taken that file's place. Owned by one save, on its thread.
class TemporaryFile {
 public:
  // Makes a file of a name no other file has in the folder of `target`; `error` says why
  // when there is none.
  TemporaryFile(const fs::path& target, std::string& error) {
    const fs::path folder = target.parent_path();
    const std::string stem =
        "." + target.filename().string() + ".saving-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path candidate = folder / (stem + std::to_string(attempt));
      // 0666 less the user's umask, as any new file of theirs.
      fd_ = FileDescriptor(
          ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
      if (fd_) {
        path_ = candidate;
        return;
      }
      if (errno != EEXIST) break;
    }
    error = folder.string() + ": " + std::strerror(errno);
  }
  ~TemporaryFile() {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  explicit operator bool() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

  // Renames the file over `target`; from then on it is no longer removed.
  bool Replace(const fs::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  FileDescriptor fd_;
  fs::path path_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    if (wrote == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Flushes the folder's entries, so the rename outlasts a crash. Some file systems cannot
// sync a folder; the file is in place by then either way.
void SyncFolder(const fs::path& folder) {
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// What the file at `target` holds against what the caller last read.
enum class OnDisk { kAsSeen, kChanged, kUnreadable };
OnDisk Compare(const std::string& target, const WatchFileSnapshot& seen, std::string& error) {
  const WatchFileReading disk = ReadWatchFileBytes(target);
  if (disk.missing) return seen.present ? OnDisk::kChanged : OnDisk::kAsSeen;
  if (!disk.snapshot.present) {
    error = disk.error;
    return OnDisk::kUnreadable;
  }
  return disk.snapshot == seen ? OnDisk::kAsSeen : OnDisk::kChanged;
}

// The reason of an error line of ParseWatchFile, without the name and place in front.
std::string Reason(const std::string& line) {
  const std::size_t separator = line.find(": ");
  return separator == std::string::npos ? line : line.substr(separator + 2);
}

}  // namespace

WatchFileSave SaveWatchFile(const std::string& path, const WatchFile& file,
                            const WatchFileSnapshot& seen) {
  WatchFileSave save;
  auto fail = [&](WatchFileSaveStatus status, const std::string& why) {
    save.status = status;
    save.error = path + ": " + why;
    return save;
  };
  auto failed = [&](const std::string& why) {
    return fail(WatchFileSaveStatus::kFailed, "not saved: " + why);
  };
  const auto changed = [&] {
    return fail(WatchFileSaveStatus::kChangedOnDisk,
                "changed on disk since it was last read; not saved, so as not to lose that "
                "change");
  };

  // Only what reads back as the very same watches is written.
  std::string text = FormatWatchFile(file);
  const WatchFileReading check = ParseWatchFile(text, "watches");
  if (!check.file) return failed(Reason(check.error));
  if (*check.file != file) {
    return failed("a label, currency or query the file cannot hold as it is");
  }

  const LinkChain chain = FollowLinks(path);
  if (chain.loops) return failed(std::strerror(ELOOP));
  const fs::path target = chain.file();

  // Why to stop when the file is no longer what the caller read.
  const auto notAsSeen = [&]() -> std::optional<WatchFileSave> {
    std::string unreadable;
    switch (Compare(target, seen, unreadable)) {
      case OnDisk::kAsSeen:
        return std::nullopt;
      case OnDisk::kChanged:
        return changed();
      case OnDisk::kUnreadable:
        return failed(unreadable);
    }
    return std::nullopt;
  };
  if (auto stop = notAsSeen()) return *stop;
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;

  std::string why;
  TemporaryFile temporary(target, why);
  if (!temporary) return failed(why);
  // The new file keeps the old one's permissions (a private file stays private); one
  // that cannot take them on keeps the default ones.
  if (replacing) ::fchmod(temporary.fd(), old.st_mode & 07777);
  if (!WriteAll(temporary.fd(), text) || ::fsync(temporary.fd()) != 0) {
    return failed(std::strerror(errno));
  }
  // Once more, right before the file is replaced: an edit saved meanwhile is kept.
  if (auto stop = notAsSeen()) return *stop;
  if (!temporary.Replace(target)) return failed(std::strerror(errno));
  SyncFolder(target.parent_path());

  save.status = WatchFileSaveStatus::kSaved;
  save.written = {true, std::move(text)};
  return save;
}

}  // namespace vantrel
