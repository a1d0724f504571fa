/*
 * Turns a broken-down local time into the list's Chinese date text, built as UTF-8 and converted
 * to Text last; LocalNow supplies the current time for it.
 */
#include "app/engine/date_time_text.h"

#include <string>

#include "text/codepage.h"

namespace vantrel {

Text DateTimeText(const std::tm& local) {
  std::string utf8 = std::to_string(local.tm_year + 1900) + "年" +
                     std::to_string(local.tm_mon + 1) + "月" + std::to_string(local.tm_mday) + "日";
  const std::string hour = std::to_string(local.tm_hour) + "时";
  const std::string minute = std::to_string(local.tm_min) + "分";
  // Only trailing zero parts drop: 0:05:00 still writes 0时5分.
  if (local.tm_sec != 0) {
    utf8 += hour + minute + std::to_string(local.tm_sec) + "秒";
  } else if (local.tm_min != 0) {
    utf8 += hour + minute;
  } else if (local.tm_hour != 0) {
    utf8 += hour;
  }
  return fromUtf8(utf8);
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace vantrel
