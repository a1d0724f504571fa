#pragma once

// The prelude: the JavaScript that every engine of a JsonDocument runs first. It defines
// get__count, get__name_All and get__extend, and a JSON serializer for an engine that has
// none (members that the engine already has stay as they are).

#include <string>

#include "text/text.h"

namespace vantrel {

// The prelude's source text (ASCII).
const Text& Prelude();

// The prelude compiled once per process, for ScriptControl::RunBytecode: loading it into
// a new engine costs a fraction of compiling it again. Safe to call from any thread.
const std::string& PreludeBytecode();

}  // namespace vantrel
