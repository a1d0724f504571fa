/*
 * Builds the built-in watch list from a fixed table. Each row's UTF-8 strings are converted to
 * Text and paired with the row's price limit, giving one fresh Watch object per row, in table
 * order, on every call.
 */
#include "app/watches/watch_table.h"

#include <iterator>

#include "text/codepage.h"

namespace vantrel {
namespace {

// One row of the table: plain pointers to string literals, so the whole table can be constexpr and
// needs no construction at start.
struct WatchDefinition {
  const char* queryBody;
  const char* categoryLabel;
  const char* valueSuffix;
  std::int32_t priceLimit;
};

// Each query is already compact JSON with no white space between tokens, the form a watch file's
// query takes once read.
constexpr WatchDefinition kDefinitions[] = {
    {R"({"query":{"status":{"option":"online"},"type":"崇高石","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
     "通货", "崇高", 140},
    {R"({"query":{"status":{"option":"online"},"name":"恐惧之环","type":"蓝玉戒指","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
     "珠宝", "忆镜戒指", 300},
    {R"({"query":{"status":{"option":"online"},"name":"瓶中信仰","type":"硫磺药剂","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
     "功能药剂", "硫磺药剂", 21},
    {R"({"query":{"status":{"option":"online"},"type":"三相珠宝","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
     "珠宝", "三相珠宝价", 300},
    {R"({"query":{"status":{"option":"online"},"name":"卡斯普里怨恨","type":"宝饰细剑","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
     "细剑", "-冰剑", 100},
    {R"({"query":{"status":{"option":"online"},"type":"猎人的崇高石","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
     "通货", "猎人的崇高石", 300},
    {R"({"query":{"status":{"option":"online"},"stats":[{"type":"and","filters":[]}],"filters":{"type_filters":{"filters":{"category":{"option":"weapon.oneaxe"}}}}},"sort":{"price":"asc"}})",
     "单手斧", "斧子", 95},
};

}  // namespace

WatchList BuiltInWatches() {
  WatchList watches;
  watches.reserve(std::size(kDefinitions));
  for (const WatchDefinition& definition : kDefinitions) {
    // A new shared object for every row and call, so no two lists share a watch's remembered
    // prices or busy flag.
    auto watch = std::make_shared<Watch>();
    watch->queryBody = fromUtf8(definition.queryBody);
    watch->categoryLabel = fromUtf8(definition.categoryLabel);
    watch->valueSuffix = fromUtf8(definition.valueSuffix);
    watch->priceLimit = definition.priceLimit;
    watches.push_back(std::move(watch));
  }
  return watches;
}

Text BuiltInLeague() { return fromUtf8("S11赛季"); }

}  // namespace vantrel
