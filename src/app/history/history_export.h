#pragma once

// The price history as CSV: a header line "time,watch,category,price", then one line per
// recorded point in time order, the time in ISO 8601 local time with its UTC offset, the
// watch's number in the current watch list (empty for a watch no longer in it), its
// category and the price. UTF-8 throughout.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/history/price_check.h"
#include "text/text.h"

namespace vantrel {

// A watch of the current list, in list order (watch 1 first).
struct ExportWatch {
  Text queryBody;
  Text category;
};

// "2026-12-12T21:08:56+01:00" for a time in this process's time zone.
std::string LocalIsoTime(HistoryTime time);

// Writes the history in `file` to `out`, only watch `watchNumber` when given. Problems go
// to `err` as one line. Returns the exit status: 0, 1 for an unreadable history, 2 for a
// watch number that names no watch. A missing file is an empty history.
int ExportHistoryCsv(const std::filesystem::path& file, const std::vector<ExportWatch>& watches,
                     std::optional<int> watchNumber, std::ostream& out, std::ostream& err);

}  // namespace vantrel
