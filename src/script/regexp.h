#pragma once

// A regular-expression object over PCRE2's 16-bit library, with the members the regex
// matcher drives: the properties IgnoreCase, Multiline, Global and Pattern, Execute and
// Replace. Subjects, patterns and results are UTF-16, so a match's FirstIndex counts UTF-16
// units. The pattern syntax is the usual script one (\w, [^\w], lazy quantifiers, groups,
// \uXXXX); a dot never matches a line break (CR, LF, CR LF and the Unicode line breaks),
// and with Multiline ^ and $ match at those breaks. A match that backtracks beyond a fixed
// budget gives up and fails the call instead of running for minutes.
//
// A RegExp belongs to the thread that uses it; it owns its compiled pattern. Matches come
// back as a shared, immutable collection that outlives the object if needed.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Why the last Execute or Replace failed; false when it did not.
struct RegExpError {
  int code = 0;         // a PCRE2 error code (negative) or 0
  std::string message;  // PCRE2's message, with the pattern offset for a compile error
  explicit operator bool() const { return code != 0; }
};

struct RegExpGroup {
  std::u16string value;
  int firstIndex = 0;  // in UTF-16 units of the subject
};

struct RegExpMatch {
  std::u16string value;
  int firstIndex = 0;  // in UTF-16 units of the subject
  // Groups 1..n of the pattern, in order; nullopt for a group that took no part.
  std::vector<std::optional<RegExpGroup>> subMatches;
};

using RegExpMatchCollection = std::vector<RegExpMatch>;

class RegExp {
 public:
  RegExp();
  ~RegExp();
  RegExp(RegExp&&) noexcept;
  RegExp& operator=(RegExp&&) noexcept;
  RegExp(const RegExp&) = delete;
  RegExp& operator=(const RegExp&) = delete;

  bool IgnoreCase() const { return ignoreCase_; }
  void SetIgnoreCase(bool value);
  bool Multiline() const { return multiline_; }
  void SetMultiline(bool value);
  bool Global() const { return global_; }
  void SetGlobal(bool value) { global_ = value; }
  const std::u16string& Pattern() const { return pattern_; }
  void SetPattern(std::u16string_view value);

  // All matches in order (only the first unless Global); an empty collection when nothing
  // matched. Null when the pattern does not compile or a match gave up (see LastError).
  // After an empty match the search goes on one character further.
  std::shared_ptr<const RegExpMatchCollection> Execute(std::u16string_view subject);

  // `subject` with the first match (every match when Global) replaced by `replacement`, in
  // which $1..$99, $&, $`, $' and $$ are expanded as scripts do. Nullopt on failure.
  std::optional<std::u16string> Replace(std::u16string_view subject,
                                        std::u16string_view replacement);

  const RegExpError& LastError() const { return lastError_; }

 public:
  struct Compiled;  // made in regexp.cpp only

 private:
  bool compile();  // (re)compiles when the pattern or an option changed

  bool ignoreCase_ = false;
  bool multiline_ = false;
  bool global_ = false;
  std::u16string pattern_;
  std::shared_ptr<const Compiled> compiled_;
  RegExpError lastError_;
};

// Expands $1..$99, $&, $`, $' and $$ in `replacement` for the match `match` of `subject`
// (groups as in RegExpMatch), appending to `out`. Any other "$" stays as it is. A two-digit
// reference beyond the groups falls back to one digit followed by a literal digit.
void ExpandReplacement(std::u16string_view replacement, std::u16string_view subject,
                       const RegExpMatch& match, std::u16string* out);

}  // namespace vantrel
