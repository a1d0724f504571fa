#pragma once

// RegexMatcher runs one regular expression over one subject Text and keeps the matches for
// later questions: their number, the text and byte position of a match or of a group in it,
// and the subject with the matches replaced. Failures are quiet: every question gives its
// empty value (empty Text, 0) when there is no expression, no match or the index is out of
// range.
//
// The matcher owns shared references to its expression and its matches: a copy shares both
// (reference counted) and has its own copy of the subject. It belongs to the thread that
// made it, copies included.

#include <memory>
#include <optional>

#include "script/regexp.h"
#include "text/text.h"

namespace vantrel {

class RegexMatcher {
 public:
  RegexMatcher() = default;
  ~RegexMatcher() = default;
  RegexMatcher(const RegexMatcher&) = default;
  RegexMatcher& operator=(const RegexMatcher&) = default;

  // Replaces expression, subject and matches. Defaults: caseSensitive false, multiline true,
  // global true, expandQuotePlaceholder false; with the last one true every "#引号" in the
  // pattern stands for one double quote. True when the expression ran (also when nothing
  // matched); false for an invalid pattern or a match that gave up.
  bool Create(const Text& pattern, const Text& subject,
              std::optional<bool> caseSensitive = std::nullopt,
              std::optional<bool> multiline = std::nullopt,
              std::optional<bool> global = std::nullopt,
              std::optional<bool> expandQuotePlaceholder = std::nullopt);

  // (The operation after Create takes nothing and does nothing, so there is none here.)

  Text GetPattern() const;

  // The subject with the first match, or every match for a global expression, replaced;
  // $1..$99, $&, $`, $' and $$ in `replacement` are expanded. Empty without an expression.
  Text Replace(std::optional<Text> replacement = std::nullopt) const;

  int GetMatchCount() const;

  // Text of match `matchIndex` (from 1). `position`, when given, receives the 0-based byte
  // offset of that text in the subject, searched from where the match stands onwards (-2
  // when it does not occur there). An empty text gives 0 when the subject has text from
  // there on, else -2.
  Text GetMatchText(int matchIndex, int* position = nullptr) const;

  // Text of group `submatchIndex` (from 1) of match `matchIndex` (from 1); empty for a group
  // that took no part. `position` as for GetMatchText, searched from where the group stands
  // (from the enclosing match for a group that took no part).
  Text GetSubmatchText(int matchIndex, int submatchIndex, int* position = nullptr) const;

  // The number of groups of the first match; 0 when nothing matched.
  int GetSubmatchCount() const;

  // Why the last Create or Replace failed, for tests and diagnostics.
  RegExpError LastError() const;

 private:
  const RegExpMatch* match(int matchIndex) const;
  int bytePosition(int firstIndex, const Text& text) const;

  std::shared_ptr<RegExp> regExp_;
  std::shared_ptr<const RegExpMatchCollection> matches_;
  Text subject_;
};

}  // namespace vantrel
