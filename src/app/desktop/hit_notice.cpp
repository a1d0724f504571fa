#include "app/desktop/hit_notice.h"

#include "app/ui/qt_text.h"

namespace vantrel {
namespace {

// The cells of a row, as list_row.h numbers them.
constexpr int kCategory = 1;
constexpr int kItem = 2;
constexpr int kNote = 4;

}  // namespace

HitNotice HitNoticeFor(const ListRow& row, std::uint64_t rowSerial) {
  HitNotice notice;
  notice.rowSerial = rowSerial;
  notice.summary = toQString(row[kCategory]);
  notice.body = toQString(row[kItem]);
  const QString note = toQString(row[kNote]);
  if (!note.isEmpty()) notice.body += QLatin1Char('\n') + note;
  return notice;
}

}  // namespace vantrel
