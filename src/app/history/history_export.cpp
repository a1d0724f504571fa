#include "app/history/history_export.h"

#include <algorithm>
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
  int watchNumber;  // 0: not in the current list
  std::string category;
  std::int32_t price;
};

}  // namespace

std::string LocalIsoTime(HistoryTime time) {
  const std::time_t seconds = static_cast<std::time_t>(time / 1000 - (time % 1000 < 0 ? 1 : 0));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  char zone[40];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600,
                (magnitude / 60) % 60);
  return std::string(text) + zone;
}

int ExportHistoryCsv(const std::filesystem::path& file, const std::vector<ExportWatch>& watches,
                     std::optional<int> watchNumber, std::ostream& out, std::ostream& err) {
  if (watchNumber && (*watchNumber < 1 || *watchNumber > static_cast<int>(watches.size()))) {
    err << "vantrel: --watch " << *watchNumber << ": there is no such watch (the list has "
        << watches.size() << ")" << std::endl;
    return 2;
  }
  HistoryStore::Opened opened = HistoryStore::OpenForReading(file);
  if (!opened.problem.empty()) {
    err << "vantrel: cannot export the price history: " << opened.problem << std::endl;
    return 1;
  }

  std::unordered_map<std::string, int> numbers;  // query -> first watch number using it
  for (std::size_t i = watches.size(); i-- > 0;) {
    numbers[watches[i].queryBody.bytes()] = static_cast<int>(i) + 1;
  }
  std::vector<Line> lines;
  if (opened.store) {
    for (const HistoryStore::WatchPoints& watch : opened.store->AllPoints()) {
      const auto found = numbers.find(watch.watchKey.bytes());
      const int number = found == numbers.end() ? 0 : found->second;
      if (watchNumber && number != *watchNumber) continue;
      const std::string category =
          toUtf8(number > 0 ? watches[number - 1].category : watch.category);
      for (const PricePoint& point : watch.points) {
        lines.push_back({point.since, number, category, point.price});
      }
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    const int aNumber = a.watchNumber == 0 ? std::numeric_limits<int>::max() : a.watchNumber;
    const int bNumber = b.watchNumber == 0 ? std::numeric_limits<int>::max() : b.watchNumber;
    return a.time != b.time ? a.time < b.time : aNumber < bNumber;
  });

  out << "time,watch,category,price\n";
  for (const Line& line : lines) {
    out << LocalIsoTime(line.time) << ','
        << (line.watchNumber > 0 ? std::to_string(line.watchNumber) : std::string()) << ','
        << CsvField(line.category) << ',' << line.price << '\n';
  }
  out.flush();
  return out ? 0 : 1;
}

}  // namespace vantrel
