/*
 * Builds the program's watch table from compiled-in definitions on the first call of Watches(),
 * converting each query and label from UTF-8 with fromUtf8.
 */
#include "app/watch/watch_table.h"

#include "text/codepage.h"

namespace vantrel {
namespace {

// Plain pointers and an integer keep the table constexpr; the conversion to Text is left to fill.
struct WatchDefinition {
  const char* queryBody;
  const char* categoryLabel;
  const char* valueSuffix;
  std::int32_t priceLimit;
};

// The array is sized by kWatchCount, so an extra initializer fails to compile; entry i becomes
// watch i + 1.
constexpr WatchDefinition kDefinitions[kWatchCount] = {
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

void fill(std::array<Watch, kWatchCount>& watches) {
  for (int i = 0; i < kWatchCount; ++i) {
    // Only the fixed fields are set; previousPrice, currentPrice and busy keep their member
    // defaults.
    watches[i].queryBody = fromUtf8(kDefinitions[i].queryBody);
    watches[i].categoryLabel = fromUtf8(kDefinitions[i].categoryLabel);
    watches[i].valueSuffix = fromUtf8(kDefinitions[i].valueSuffix);
    watches[i].priceLimit = kDefinitions[i].priceLimit;
  }
}

}  // namespace

std::array<Watch, kWatchCount>& Watches() {
  // Never destroyed: detached watch threads may still use it while the process ends.
  static auto* const watches = [] {
    // The static's initializer runs once even if several threads reach it together, so every
    // caller gets this one table.
    auto* table = new std::array<Watch, kWatchCount>;
    fill(*table);
    return table;
  }();
  return *watches;
}

}  // namespace vantrel
