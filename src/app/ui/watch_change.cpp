/*
 * Applies one WatchChange to a copy of a WatchFile and returns the result; the given file is never
 * changed. Each kind but kAdd first finds its watch again with Find and reports it gone when it is
 * no longer there. Afterwards the file must keep at least one watch and at least one enabled
 * watch; a change that leaves the file equal returns neither file nor problem. Name and
 * DescribeChange build the quoted wording used in messages.
 */
#include "app/ui/watch_change.h"

#include <algorithm>
#include <utility>

#include "app/ui/qt_text.h"

namespace vantrel {
namespace {

// The place of `shown` in `file`: `index` when it is still there, else its first place.
std::optional<std::size_t> Find(const WatchFile& file, int index, const WatchFileEntry& shown) {
  // A stale index, out of range or now holding another entry, falls back to searching; among equal
  // entries the search takes the first.
  if (index >= 0 && static_cast<std::size_t>(index) < file.watches.size() &&
      file.watches[static_cast<std::size_t>(index)] == shown) {
    return static_cast<std::size_t>(index);
  }
  const auto found = std::find(file.watches.begin(), file.watches.end(), shown);
  if (found == file.watches.end()) return std::nullopt;
  return static_cast<std::size_t>(found - file.watches.begin());
}

QString Name(const WatchFileEntry& watch) {
  QString name = toQString(watch.categoryLabel);
  if (!watch.valueSuffix.empty()) name += QLatin1Char(' ') + toQString(watch.valueSuffix);
  // For example category 通货 with suffix 崇高 gives “通货 崇高”; with no suffix just “通货”.
  return QStringLiteral("“") + name + QStringLiteral("”");
}

}  // namespace

ChangedWatchFile ApplyChange(const WatchFile& file, const WatchChange& change) {
  using Kind = WatchChange::Kind;
  ChangedWatchFile changed;
  WatchFile next = file;
  std::vector<WatchFileEntry>& watches = next.watches;

  if (change.kind == Kind::kAdd) {
    // kAdd checks only the count limit and returns here, so the enabled-watch check below never
    // runs for it; the new watch goes last.
    if (watches.size() >= kMaxWatchesInFile) {
      changed.problem = QStringLiteral("最多只能有 %1 个监视").arg(kMaxWatchesInFile);
      return changed;
    }
    watches.push_back(change.entry);
    changed.index = static_cast<int>(watches.size()) - 1;
    changed.file = std::move(next);
    return changed;
  }

  const std::optional<std::size_t> at = Find(file, change.index, change.shown);
  if (!at) {
    changed.problem =
        QStringLiteral("监视%1已不在文件里了（文件在别处被改过）").arg(Name(change.shown));
    return changed;
  }
  std::size_t to = *at;
  switch (change.kind) {
    case Kind::kAdd:
      break;
    case Kind::kReplace: {
      // A replaced watch keeps its own enabled flag, whatever the new entry holds.
      const bool enabled = watches[*at].enabled;
      watches[*at] = change.entry;
      watches[*at].enabled = enabled;
      break;
    }
    case Kind::kEnable:
    case Kind::kDisable:
      watches[*at].enabled = change.kind == Kind::kEnable;
      break;
    case Kind::kRemove:
      watches.erase(watches.begin() + static_cast<std::ptrdiff_t>(*at));
      // After the erase, *at names the next watch, or one past the end when the last was removed;
      // e.g. removing place 2 of 3 leaves 2 watches, to = 2, and the clamp below makes it 1.
      to = std::min(*at, watches.size());  // the watch that took its place
      if (watches.empty()) {
        changed.problem = QStringLiteral("至少要留一个监视");
        return changed;
      }
      break;
    case Kind::kMoveUp:
    case Kind::kMoveDown:
      // Moving the first watch up or the last down returns with no file and no problem.
      if (change.kind == Kind::kMoveUp ? *at == 0 : *at + 1 == watches.size()) return changed;
      to = change.kind == Kind::kMoveUp ? *at - 1 : *at + 1;
      std::swap(watches[*at], watches[to]);
      break;
  }
  // Refuses disabling or removing the last enabled watch.
  if (EnabledWatches(next).empty()) {
    changed.problem = QStringLiteral("至少要有一个启用的监视");
    return changed;
  }
  // For example enabling a watch that is already enabled, or replacing one with an equal entry.
  if (next == file) return changed;
  changed.index = static_cast<int>(std::min(to, watches.size() - 1));
  changed.file = std::move(next);
  return changed;
}

QString DescribeChange(const WatchChange& change) {
  using Kind = WatchChange::Kind;
  switch (change.kind) {
    case Kind::kAdd:
      return QStringLiteral("添加监视") + Name(change.entry);
    case Kind::kReplace:
      return QStringLiteral("修改监视") + Name(change.shown);
    case Kind::kEnable:
      return QStringLiteral("启用监视") + Name(change.shown);
    case Kind::kDisable:
      return QStringLiteral("停用监视") + Name(change.shown);
    case Kind::kRemove:
      return QStringLiteral("删除监视") + Name(change.shown);
    case Kind::kMoveUp:
      return QStringLiteral("上移监视") + Name(change.shown);
    case Kind::kMoveDown:
      return QStringLiteral("下移监视") + Name(change.shown);
  }
  // Reached only for a Kind value outside the enum.
  return {};
}

}  // namespace vantrel
