/*
 * Turns the stored price history into CSV. It labels each stored watch's points by the watch-file
 * entry with the same query bytes, or as gone. It sorts all points by time, then by watch number,
 * and writes one line per point. It also holds the time and price formatting the CSV uses.
 */
#include "app/history/history_export.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>
#include <unordered_map>

#include "app/history/history_store.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& value) {
  // Only a comma, quote, CR or LF forces quoting, and each quote inside is doubled: a"b becomes
  // "a""b".
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

struct Line {
  HistoryTime time;
  int watchNumber;  // 0: not in the watch file
  const std::string* category;
  const std::string* suffix;
  double price;
};

}  // namespace

std::string LocalIsoTime(HistoryTime time) {
  // Floor division to whole seconds. For -1500 ms, -1500/1000 gives -1 with remainder -500, so one
  // more second is taken off: -2.
  const std::time_t seconds = static_cast<std::time_t>(time / 1000 - (time % 1000 < 0 ? 1 : 0));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  // tm_gmtoff is the offset east of UTC in seconds: 3600 prints +01:00, and -19800 prints -05:30.
  const long offset = local.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  char zone[40];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600,
                (magnitude / 60) % 60);
  return std::string(text) + zone;
}

std::string PriceText(double price) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, price);
  return std::string(text, written.ptr);
}

int ExportHistoryCsv(const std::filesystem::path& file, const std::vector<ExportWatch>& watches,
                     std::optional<int> watchNumber, std::ostream& out, std::ostream& err) {
  const auto named = [&](int number) {
    return std::any_of(watches.begin(), watches.end(),
                       [number](const ExportWatch& watch) { return watch.number == number; });
  };
  // Checked before the file is opened, so a wrong number gives status 2 even when the history is
  // unreadable.
  if (watchNumber && (*watchNumber < 1 || !named(*watchNumber))) {
    err << "vantrel: --watch " << *watchNumber << ": no watch has that number" << std::endl;
    return 2;
  }
  HistoryStore::Opened opened = HistoryStore::OpenForReading(file);
  if (!opened.problem.empty()) {
    err << "vantrel: cannot export the price history: " << opened.problem << std::endl;
    return 1;
  }

  // Labels in UTF-8, by query (the first watch using it) or for a watch no longer there.
  struct Labels {
    int number;
    std::string category;
    std::string suffix;
  };
  std::unordered_map<std::string, Labels> current;
  for (const ExportWatch& watch : watches) {
    // try_emplace keeps the first watch listed for a query, so watches sharing a search export
    // under that one's number.
    current.try_emplace(watch.queryBody.bytes(),
                        Labels{watch.number, toUtf8(watch.category), toUtf8(watch.suffix)});
  }
  std::vector<HistoryStore::WatchPoints> history;
  // A missing or still empty file gives no store and no problem, and exports the header alone.
  if (opened.store) history = opened.store->AllPoints();
  std::vector<Labels> gone;
  // With one slot per stored watch, emplace_back never reallocates, so the label pointers held by
  // earlier lines stay valid.
  gone.reserve(history.size());  // the lines point into it
  std::vector<Line> lines;
  for (const HistoryStore::WatchPoints& watch : history) {
    const auto found = current.find(watch.watchKey.bytes());
    const Labels* labels = nullptr;
    if (found != current.end()) {
      labels = &found->second;
    } else {
      labels = &gone.emplace_back(Labels{0, toUtf8(watch.category), {}});
    }
    if (watchNumber && labels->number != *watchNumber) continue;
    for (const PricePoint& point : watch.points) {
      lines.push_back(
          {point.since, labels->number, &labels->category, &labels->suffix, point.price});
    }
  }
  // Equal times go by watch number, with 0 mapped to the largest int so gone watches sort last.
  // stable_sort keeps a watch's points in stored order.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    const int aNumber = a.watchNumber == 0 ? std::numeric_limits<int>::max() : a.watchNumber;
    const int bNumber = b.watchNumber == 0 ? std::numeric_limits<int>::max() : b.watchNumber;
    return a.time != b.time ? a.time < b.time : aNumber < bNumber;
  });

  out << "time,watch,category,suffix,price\n";
  for (const Line& line : lines) {
    out << LocalIsoTime(line.time) << ','
        << (line.watchNumber > 0 ? std::to_string(line.watchNumber) : std::string()) << ','
        << CsvField(*line.category) << ',' << CsvField(*line.suffix) << ',' << PriceText(line.price)
        << '\n';
  }
  out.flush();
  // Status 1 when any write to `out` failed.
  return out ? 0 : 1;
}

}  // namespace vantrel
