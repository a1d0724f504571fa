#pragma once

// The list's cells are cut to the length the text layer sets for every shown text, so
// the watch file's labels and the service's answers are held to the same limit.

#include "text/cell_text.h"
