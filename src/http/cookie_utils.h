#pragma once

// Cookie lists: items separated by "; ", each a name, "=" and a value. An item ending in
// "=deleted" stands for a cookie the server has deleted. Stateless; any thread.

#include "text/text.h"

namespace vantrel {

// The text before the first "=" of an item, trimmed; the whole item trimmed without one.
Text CookieName(const Text& item);

// True when the CookieName of some item equals `name` byte for byte.
bool HasCookieNamed(const TextList& items, const Text& name);

// Merges the cookies that were sent (`current`) with those a response set (`received`):
// received cookies come first and replace sent ones of the same name, deleted cookies and
// exact duplicates disappear. Both arguments are trimmed in place (a trailing ";" gets a
// space after it); `current` receives the merged list, which is also returned. A null
// argument counts as an empty list.
Text MergeCookies(Text* current, Text* received);

}  // namespace vantrel
