#pragma once

// One row of the list of hits, as the watch engine hands it out: the cells under the
// columns "#", "1", "2", "3", "4", "5" (empty, category, item, value and suffix, note in
// quotes, date and time).

#include <array>

#include "text/text.h"

namespace vantrel {

using ListRow = std::array<Text, 6>;

}  // namespace vantrel
