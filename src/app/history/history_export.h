#pragma once

// The price history as CSV: a header line "time,watch,category,suffix,price", then one
// line per recorded point in time order, the time in ISO 8601 local time with its UTC
// offset, the watch's number in the watch file (empty for a watch no longer in it), its
// category and suffix (the category as last recorded and no suffix for a watch no longer
// in the file) and the price in the shortest form that reads back as the same number
// (117.5, 120). UTF-8 throughout.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/history/price_check.h"
#include "text/text.h"

namespace vantrel {

// A watch of the watch file, named as everywhere else by its number in the file
// (disabled watches counted), its category and its suffix.
struct ExportWatch {
  int number = 0;
  Text queryBody;
  Text category;
  Text suffix;
};

// "2026-12-12T21:08:56+01:00" for a time in this process's time zone.
std::string LocalIsoTime(HistoryTime time);

// The shortest text that reads back as `price`: "117.5", "120", "0.1".
std::string PriceText(double price);

// Writes the history in `file` to `out`, only the watch numbered `watchNumber` when given.
// Problems go to `err` as one line. Returns the exit status: 0, 1 for an unreadable
// history, 2 for a watch number that names no watch. A missing file is an empty history.
int ExportHistoryCsv(const std::filesystem::path& file, const std::vector<ExportWatch>& watches,
                     std::optional<int> watchNumber, std::ostream& out, std::ostream& err);

}  // namespace vantrel
