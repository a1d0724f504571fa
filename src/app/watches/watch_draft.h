#pragma once

// A watch as the watches window takes it from the player, checked field by field before
// it becomes a watch: each field gives either its value, mended where mending is what the
// player would want, or a short reason in plain words to show beside it.
//
// - `category` and `suffix` are mended as the watch file's labels are (watch_text.h):
//   control characters dropped, cut to the length of a cell; never refused.
// - `limit` is a whole number from 1 to 2147483647, as typed: spaces around it are
//   dropped and full-width digits (from a Chinese input method) read as digits.
// - `query` is pasted JSON text that must be one JSON object; it is kept compact (the
//   white space between its tokens dropped), every token and the keys' order as pasted,
//   at most kMaxDraftQueryCharacters characters, each one code page 936 can hold.
// - `currency` is optional (empty: any currency); spaces around it are dropped, and it
//   is refused as the watch file refuses it.
//
// Nothing is cut silently but the labels: a limit, query or currency of ten thousand
// characters is refused as too long. Each refusal comes as a kind (for a window to word
// in its own language) and as a short English reason. A pure function, any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "app/watches/watch_file.h"

namespace vantrel {

// The longest query the window takes, in characters of its compact form: real searches
// are far shorter, and a hundred watches must still fit in one watch file.
inline constexpr int kMaxDraftQueryCharacters = 8000;

// The fields as typed or pasted, in UTF-8.
struct WatchDraft {
  std::string category;
  std::string suffix;
  std::string limit;
  std::string query;
  std::string currency;
};

// Why a field gives no value.
enum class DraftFault {
  kNone,
  kEmpty,
  kNotWholeNumber,
  kBelowOne,          // zero or negative
  kTooLarge,          // over 2147483647
  kNotJson,           // at `line`, `column`
  kNotObject,         // JSON, but not one object
  kTooLong,           // more characters than the field takes
  kOutsideCodePage,   // a character code page 936 cannot hold
  kControlCharacter,  // in a currency
};

// One field: its value, or why it gives none.
template <typename T>
struct DraftField {
  std::optional<T> value;
  std::string reason;  // empty when there is a value
  DraftFault fault = DraftFault::kNone;
  // Where in the pasted text a kNotJson fault is, 1-based (column in characters).
  int line = 0;
  int column = 0;
};

struct WatchDraftCheck {
  DraftField<Text> category;
  DraftField<Text> suffix;
  DraftField<std::int32_t> limit;
  DraftField<Text> query;  // compact JSON
  DraftField<Text> currency;

  // The watch, enabled, when every field gives a value.
  std::optional<WatchFileEntry> entry() const;
};

WatchDraftCheck CheckWatchDraft(const WatchDraft& draft);

}  // namespace vantrel
