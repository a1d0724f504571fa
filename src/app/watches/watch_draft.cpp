/*
 * Turns the watches window's typed fields into checked values; each helper returns a DraftField
 * holding either a value or a reason with its fault kind. CheckWatchDraft runs every check on its
 * own, so all reasons can be shown at once, and entry() builds the watch only when all five fields
 * gave a value. The query passes the same JSON check as the watch file, three levels shallower,
 * then is compacted, counted in characters and tested against the code page before it becomes
 * Text.
 */
#include "app/watches/watch_draft.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "app/watches/json_check.h"
#include "app/watches/json_scan.h"
#include "app/watches/watch_text.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

// `text` without the white space around it.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot fail here, since at least one byte is not white space.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Counts UTF-8 characters by counting the bytes that are not continuation bytes.
int CountCharacters(std::string_view utf8) {
  int characters = 0;
  for (const char byte : utf8) {
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++characters;
  }
  return characters;
}

DraftField<std::int32_t> CheckLimit(std::string_view typed) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::string range = "must be from 1 to " + std::to_string(kMax);
  typed = Trimmed(typed);
  if (typed.empty()) return {std::nullopt, "empty", DraftFault::kEmpty};
  bool negative = false;
  // A leading minus is remembered, not refused, so "-5" is told as below one instead of as not a
  // whole number.
  if (typed.front() == '-') {
    negative = true;
    typed.remove_prefix(1);
  }
  // The digits, full-width ones (U+FF10–U+FF19) read as ASCII.
  std::string digits;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const char c = typed[i];
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
    } else if (typed.substr(i, 2) == "\xEF\xBC" && i + 2 < typed.size() &&
               static_cast<unsigned char>(typed[i + 2]) >= 0x90 &&
               static_cast<unsigned char>(typed[i + 2]) <= 0x99) {
      digits.push_back(static_cast<char>('0' + (static_cast<unsigned char>(typed[i + 2]) - 0x90)));
      i += 2;
    } else {
      return {std::nullopt, "not a whole number", DraftFault::kNotWholeNumber};
    }
  }
  if (digits.empty()) return {std::nullopt, "not a whole number", DraftFault::kNotWholeNumber};
  if (negative) return {std::nullopt, range, DraftFault::kBelowOne};
  // Leading zeros go before the length test, so "0000000001" reads as 1; all zeros leaves nothing,
  // which is below one.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.empty()) return {std::nullopt, range, DraftFault::kBelowOne};
  // The length test comes first so std::stoll never meets a number too large for long long;
  // "2147483648" has ten digits and is caught by the comparison.
  if (digits.size() > 10 || std::stoll(digits) > kMax) {
    return {std::nullopt, "too large (at most " + std::to_string(kMax) + ")",
            DraftFault::kTooLarge};
  }
  return {static_cast<std::int32_t>(std::stoll(digits)), ""};
}

DraftField<Text> CheckQuery(std::string_view pasted) {
  pasted = Trimmed(pasted);
  if (pasted.empty()) return {std::nullopt, "empty", DraftFault::kEmpty};
  const std::string tooLong =
      "too long (at most " + std::to_string(kMaxDraftQueryCharacters) + " characters)";
  // A paste larger than the watch file itself is refused before the JSON check, with the same
  // wording as a query over the character limit.
  if (pasted.size() > kMaxWatchFileBytes) return {std::nullopt, tooLong, DraftFault::kTooLong};
  // In the file the query sits in a watch, in the list, in the file's object.
  if (auto fault = CheckJsonText(pasted, kMaxWatchFileDepth - 3)) {
    // The fault's byte offset becomes a line and column, both for the reason and for the window to
    // mark.
    const TextPosition at = PositionOf(pasted, fault->at);
    return {std::nullopt,
            fault->what + " (line " + std::to_string(at.line) + ", column " +
                std::to_string(at.column) + ")",
            DraftFault::kNotJson, at.line, at.column};
  }
  // Surrounding space is already trimmed and the text is one JSON text, so its first byte tells
  // whether it is an object.
  if (pasted.front() != '{') {
    return {std::nullopt, "the query must be a JSON object", DraftFault::kNotObject};
  }
  const std::string compact = CompactJson(pasted);
  // The limit counts the compact form, so indentation in the paste does not count against it.
  if (CountCharacters(compact) > kMaxDraftQueryCharacters) {
    return {std::nullopt, tooLong, DraftFault::kTooLong};
  }
  if (FirstCharacterOutsideCodePage(compact)) {
    return {std::nullopt,
            "holds a character that code page 936 cannot hold (write it as a \\u escape)",
            DraftFault::kOutsideCodePage};
  }
  return {fromUtf8(compact), ""};
}

DraftField<Text> CheckCurrencyField(std::string_view typed) {
  typed = Trimmed(typed);
  // Empty is a value, not a fault: an empty Text means any currency.
  if (typed.empty()) return {Text{}, ""};  // any currency
  const std::optional<CurrencyFault> fault = CheckCurrency(typed);
  if (!fault) return {fromUtf8(typed), ""};
  switch (*fault) {
    case CurrencyFault::kEmpty:
      // kEmpty falls through to the empty value, the same as a blank field.
      break;
    case CurrencyFault::kTooLong:
      return {std::nullopt,
              "too long (at most " + std::to_string(kMaxCurrencyCharacters) + " characters)",
              DraftFault::kTooLong};
    case CurrencyFault::kControlCharacter:
      return {std::nullopt, "holds a control character", DraftFault::kControlCharacter};
    case CurrencyFault::kOutsideCodePage:
      return {std::nullopt, "holds a character that code page 936 cannot hold",
              DraftFault::kOutsideCodePage};
  }
  return {Text{}, ""};
}

}  // namespace

std::optional<WatchFileEntry> WatchDraftCheck::entry() const {
  // Any field without a value leaves no watch; a watch built here is always enabled.
  if (!category.value || !suffix.value || !limit.value || !query.value || !currency.value) {
    return std::nullopt;
  }
  return WatchFileEntry{*query.value, *category.value, *suffix.value,
                        *limit.value, *currency.value, true};
}

WatchDraftCheck CheckWatchDraft(const WatchDraft& draft) {
  WatchDraftCheck check;
  // Labels are mended, never refused, so these two fields always have a value.
  check.category = {MendWatchLabel(draft.category), ""};
  check.suffix = {MendWatchLabel(draft.suffix), ""};
  check.limit = CheckLimit(draft.limit);
  check.query = CheckQuery(draft.query);
  check.currency = CheckCurrencyField(draft.currency);
  return check;
}

}  // namespace vantrel
