/*
 * Parses and merges "; "-separated cookie lists held as Text. CookieName isolates an item's name,
 * and HasCookieNamed searches a split list with it. MergeCookies uses both to put received items
 * ahead of sent ones and to drop sent items whose name was received. It then drops items ending in
 * "=deleted" and removes duplicates.
 */
#include "http/cookie_utils.h"

#include "http/header_utils.h"
#include "text/text_ops.h"

namespace vantrel {

namespace {

// Trims a cookie list and makes a final ";" a full "; " separator.
Text tidyList(const Text& list) {
  Text tidy = trim(list);
  if (!tidy.empty() && tidy.bytes().back() == ';') tidy += Text::fromBytes(" ");
  return tidy;
}

}  // namespace

Text CookieName(const Text& item) {
  int equals = find(item, Text::fromBytes("="));
  if (equals < 0) return trim(item);
  return trim(left(item, equals - 1));
}

bool HasCookieNamed(const TextList& items, const Text& name) {
  for (const Text& item : items) {
    if (CookieName(item) == name) return true;
  }
  return false;
}

Text MergeCookies(Text* current, Text* received) {
  static const Text separator = Text::fromBytes("; ");
  static const Text deleted = Text::fromBytes("=deleted");
  Text currentLocal;
  Text receivedLocal;
  // References give one code path for both cases: a non-null argument is written back through,
  // while a null one writes to a local that is discarded.
  Text& sent = current ? *current : currentLocal;
  Text& set = received ? *received : receivedLocal;

  sent = tidyList(sent);
  set = tidyList(set);
  const TextList sentItems = split(sent, separator);
  TextList merged = split(set, separator);

  // Sent cookies that the response did not touch follow the received ones.
  for (const Text& item : sentItems) {
    if (!HasCookieNamed(merged, CookieName(item))) merged.push_back(item);
  }

  Text list;
  bool first = true;
  for (const Text& item : merged) {
    // Deleted items are dropped only here, after the name check. So a received "=deleted" item
    // still keeps out a sent cookie of the same name, and both vanish.
    if (right(item, deleted.size()) == deleted) continue;
    if (!first) list += separator;
    list += item;
    first = false;
  }
  // The merged list is stored back into the caller's `current` as well as returned.
  sent = RemoveDuplicates(list, separator, true);
  return sent;
}

}  // namespace vantrel
