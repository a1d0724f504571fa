/*
 * Gives the watches window the file it shows and saves its changes to that file. Reads come from
 * the reloader when there is one, and from the fixed watches otherwise. Save first compares the
 * snapshot the player saw with what the reloader last read, re-reading the disk through CatchUp
 * when that read had a problem. It then applies the change to the reloader's watches and writes
 * them with SaveWatchFile against the same snapshot. After a write the reloader is reloaded, so
 * file() and snapshot() give the new contents at once, and each path ends in an Outcome with a
 * message for the player.
 */
#include "app/ui/watch_file_editor.h"

#include <filesystem>
#include <system_error>

#include "app/watches/watch_file_reloader.h"
#include "app/watches/watch_file_save.h"

namespace vantrel {

WatchFileEditor::WatchFileEditor(WatchFileReloader* reloader, WatchFile fixed)
    : reloader_(reloader), fixed_(std::move(fixed)) {}

const WatchFile& WatchFileEditor::file() const {
  // A null reloader is never dereferenced here: the fixed watches stand in for it.
  return reloader_ != nullptr ? reloader_->file() : fixed_;
}

WatchFileSnapshot WatchFileEditor::snapshot() const {
  // Nowhere to save: an empty snapshot, the same as no file being there.
  if (reloader_ == nullptr) return {};
  // A file removed since it was read is saved as a new one.
  if (!reloader_->problem().empty() && ReadWatchFileBytes(reloader_->path()).missing) return {};
  return reloader_->snapshot();
}

QString WatchFileEditor::path() const {
  return reloader_ != nullptr ? QString::fromStdString(reloader_->path()) : QString();
}

QString WatchFileEditor::problem() const {
  return reloader_ != nullptr ? QString::fromStdString(reloader_->problem()) : QString();
}

// Reads the disk afresh instead of trusting the reloader's last read; Save calls it only with a
// non-null reloader. kGood means the reloader now holds what is on disk, so the player's snapshot
// is out of date. `problem` is written only for kBroken.
WatchFileEditor::Disk WatchFileEditor::CatchUp(QString& problem) {
  const WatchFileReading reading = ReadWatchFile(reloader_->path());
  if (reading.file) {
    // Mended or replaced since the reloader read it: it takes it up now.
    if (reading.snapshot != reloader_->snapshot() || !reloader_->problem().empty()) {
      reloader_->Reload();
    }
    return Disk::kGood;
  }
  if (reading.missing) return Disk::kMissing;
  problem = QString::fromStdString(reading.error);
  return Disk::kBroken;
}

WatchFileEditor::Result WatchFileEditor::Save(const WatchChange& change,
                                              const WatchFileSnapshot& seen) {
  if (reloader_ == nullptr || reloader_->path().empty()) {
    return {Outcome::kFailed,
            QStringLiteral("没有地方保存监视文件：HOME 和 XDG_CONFIG_HOME 都没有设置。")};
  }
  const auto broken = [](const QString& problem) {
    return Result{Outcome::kRefused,
                  QStringLiteral("磁盘上的监视文件现在不能用，先修好它（未保存）：") + problem};
  };
  const auto changedOnDisk = [] {
    return Result{Outcome::kChangedOnDisk,
                  QStringLiteral("监视文件在别处被改过（或删除了），未保存。")};
  };

  // The file on disk as the reloader last read it; a broken one is looked at again.
  WatchFileSnapshot onDisk = reloader_->snapshot();
  // A reloader with a problem may hold an old read. If the disk file is now good, the window still
  // shows older watches, so the player must see the new file first. If the file is gone, the save
  // goes on as a first save against an empty snapshot.
  if (!reloader_->problem().empty()) {
    QString problem;
    switch (CatchUp(problem)) {
      case Disk::kGood:
        return changedOnDisk();
      case Disk::kMissing:
        onDisk = {};
        break;
      case Disk::kBroken:
        return broken(problem);
    }
  }
  // Example: the player saw snapshot A, a hand edit wrote B and the reloader read it; A differs
  // from B, so nothing is written.
  if (seen != onDisk) return changedOnDisk();

  ChangedWatchFile changed = ApplyChange(reloader_->file(), change);
  if (!changed.file) {
    // No file and no problem means the change leaves the watches as they were.
    return {changed.problem.isEmpty() ? Outcome::kNothingToDo : Outcome::kRefused, changed.problem};
  }
  const std::filesystem::path path = reloader_->path();
  if (!onDisk.present) {
    // A first save: its folder may not be there yet. When it cannot be made, the save
    // says why.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  // onDisk goes with the write; kChangedOnDisk below is what comes back when the disk no longer
  // matches it.
  const WatchFileSave save = SaveWatchFile(path.string(), *changed.file, onDisk);
  switch (save.status) {
    case WatchFileSaveStatus::kSaved:
      // Reloading at once lets the window show the saved watches without waiting for the reloader
      // to notice the file.
      reloader_->Reload();
      return {Outcome::kSaved, {}, changed.index};
    case WatchFileSaveStatus::kChangedOnDisk: {
      QString problem;
      // CatchUp lets the reloader take up the newer file so the window can show it with the
      // question; a broken one is refused instead.
      if (CatchUp(problem) == Disk::kBroken) return broken(problem);
      return changedOnDisk();
    }
    case WatchFileSaveStatus::kFailed:
      break;
  }
  return {Outcome::kFailed,
          QStringLiteral("未能保存，监视文件保持原样：") + QString::fromStdString(save.error)};
}

}  // namespace vantrel
