#pragma once

#include <ctime>

#include "text/text.h"

namespace vantrel {

// A local date and time as the list shows it: "2020年5月8日9时5分7秒", leaving out the
// trailing parts that are zero ("…9时5分", "…9时", "2020年5月8日" at midnight).
Text DateTimeText(const std::tm& local);

// The current local date and time.
std::tm LocalNow();

}  // namespace vantrel
