#include "script/regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include "base/unique_handle.h"

namespace vantrel {

namespace {

using CodeHandle = unique_handle<pcre2_code, pcre2_code_free>;
using MatchDataHandle = unique_handle<pcre2_match_data, pcre2_match_data_free>;
using MatchContextHandle = unique_handle<pcre2_match_context, pcre2_match_context_free>;
using CompileContextHandle = unique_handle<pcre2_compile_context, pcre2_compile_context_free>;

// Backtracking budget of one match attempt. The patterns of the program need a few thousand
// steps on their subjects; a catastrophic pattern hits the limit within milliseconds and
// fails the call instead of running for minutes.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint32_t kHeapLimitKiB = 32 * 1024;

std::string errorMessage(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
  std::string message;
  for (int i = 0; i < n; ++i) message += buffer[i] < 0x80 ? static_cast<char>(buffer[i]) : '?';
  return message;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

struct RegExp::Compiled {
  CodeHandle code;
  MatchContextHandle context;
  std::uint32_t captureCount = 0;
};

RegExp::RegExp() = default;
RegExp::~RegExp() = default;
RegExp::RegExp(RegExp&&) noexcept = default;
RegExp& RegExp::operator=(RegExp&&) noexcept = default;

void RegExp::SetIgnoreCase(bool value) {
  if (value != ignoreCase_) compiled_.reset();
  ignoreCase_ = value;
}

void RegExp::SetMultiline(bool value) {
  if (value != multiline_) compiled_.reset();
  multiline_ = value;
}

void RegExp::SetPattern(std::u16string_view value) {
  pattern_.assign(value);
  compiled_.reset();
}

namespace {

// The expressions this thread compiled last, by options and pattern: the request routines
// and the document run the same few patterns again and again, and compiling costs more
// than matching their short subjects. A compiled expression is only read once made, so a
// RegExp handed to another thread may keep using one from here.
struct CompiledEntry {
  std::uint32_t options;
  std::u16string pattern;
  std::shared_ptr<const RegExp::Compiled> compiled;
};
constexpr std::size_t kCompiledPerThread = 8;
thread_local std::vector<CompiledEntry> compiledOfThisThread;

}  // namespace

bool RegExp::compile() {
  if (compiled_) return true;
  // UTF so that case folding covers the Greek and Cyrillic letters of code page 936; \w, \d
  // and \s stay ASCII as in scripts. ALT_BSUX reads \uXXXX and \xXX the script way; an
  // unset back-reference matches the empty string; $ without multi-line matches only at
  // the very end; [] is an empty class; \C (which could split a surrogate pair) is refused.
  std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF |
                          PCRE2_DOLLAR_ENDONLY | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_NEVER_BACKSLASH_C;
  if (ignoreCase_) options |= PCRE2_CASELESS;
  if (multiline_) options |= PCRE2_MULTILINE;
  std::vector<CompiledEntry>& cache = compiledOfThisThread;
  for (const CompiledEntry& entry : cache) {
    if (entry.options == options && entry.pattern == pattern_) {
      compiled_ = entry.compiled;
      return true;
    }
  }

  CompileContextHandle compileContext(pcre2_compile_context_create(nullptr));
  if (!compileContext) {
    lastError_ = {PCRE2_ERROR_NOMEMORY, errorMessage(PCRE2_ERROR_NOMEMORY)};
    return false;
  }
  // Every line break counts as one, so a dot matches none of them and ^ and $ of a
  // multi-line expression stop at each.
  pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_ANY);

  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  auto compiled = std::make_unique<Compiled>();
  compiled->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
                                     options, &errorCode, &errorOffset, compileContext.get()));
  if (!compiled->code) {
    lastError_ = {errorCode, errorMessage(errorCode) + " at offset " + std::to_string(errorOffset)};
    return false;
  }
  compiled->context.reset(pcre2_match_context_create(nullptr));
  if (!compiled->context) {
    lastError_ = {PCRE2_ERROR_NOMEMORY, errorMessage(PCRE2_ERROR_NOMEMORY)};
    return false;
  }
  pcre2_set_match_limit(compiled->context.get(), kMatchLimit);
  pcre2_set_depth_limit(compiled->context.get(), kDepthLimit);
  pcre2_set_heap_limit(compiled->context.get(), kHeapLimitKiB);
  pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_CAPTURECOUNT, &compiled->captureCount);
  compiled_ = std::move(compiled);
  if (cache.size() == kCompiledPerThread) cache.erase(cache.begin());
  cache.push_back({options, pattern_, compiled_});
  return true;
}

namespace {

// Runs the expression over `subject` and calls `onMatch` for each match in order; false (with
// `error` set) when a match attempt fails for another reason than "no match".
template <typename OnMatch>
bool forEachMatch(const pcre2_code* code, pcre2_match_context* context, std::uint32_t captureCount,
                  bool global, std::u16string_view subject, RegExpError* error, OnMatch onMatch) {
  MatchDataHandle matchData(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!matchData) {
    *error = {PCRE2_ERROR_NOMEMORY, errorMessage(PCRE2_ERROR_NOMEMORY)};
    return false;
  }
  auto subjectPtr = reinterpret_cast<PCRE2_SPTR>(subject.data());
  std::uint32_t matchOptions = 0;  // the first call checks the subject is valid UTF-16
  std::size_t offset = 0;
  while (offset <= subject.size()) {
    int rc = pcre2_match(code, subjectPtr, subject.size(), offset, matchOptions, matchData.get(),
                         context);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) {
      *error = {rc, errorMessage(rc)};
      return false;
    }
    matchOptions = PCRE2_NO_UTF_CHECK;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData.get());
    std::size_t start = ovector[0];
    std::size_t end = ovector[1];
    if (start > end) end = start;  // \K inside a look-ahead; cannot happen with default extras

    RegExpMatch match;
    match.value.assign(subject.substr(start, end - start));
    match.firstIndex = static_cast<int>(start);
    match.subMatches.resize(captureCount);
    for (std::uint32_t group = 1; group <= captureCount; ++group) {
      // Groups above the highest one set have unset offsets as well.
      PCRE2_SIZE groupStart = ovector[2 * group];
      PCRE2_SIZE groupEnd = ovector[2 * group + 1];
      if (group < static_cast<std::uint32_t>(rc) && groupStart != PCRE2_UNSET &&
          groupStart <= groupEnd) {
        match.subMatches[group - 1].emplace(
            RegExpGroup{std::u16string(subject.substr(groupStart, groupEnd - groupStart)),
                        static_cast<int>(groupStart)});
      }
    }
    onMatch(std::move(match), start, end);
    if (!global) break;

    offset = end;
    if (end == start) {
      // After an empty match the search goes on one character further, never inside a
      // surrogate pair.
      ++offset;
      if (offset < subject.size() && isHighSurrogate(subject[offset - 1]) &&
          isLowSurrogate(subject[offset])) {
        ++offset;
      }
    }
  }
  return true;
}

}  // namespace

std::shared_ptr<const RegExpMatchCollection> RegExp::Execute(std::u16string_view subject) {
  lastError_ = {};
  if (!compile()) return nullptr;
  auto matches = std::make_shared<RegExpMatchCollection>();
  bool ok = forEachMatch(
      compiled_->code.get(), compiled_->context.get(), compiled_->captureCount, global_, subject,
      &lastError_,
      [&](RegExpMatch&& match, std::size_t, std::size_t) { matches->push_back(std::move(match)); });
  if (!ok) return nullptr;
  return matches;
}

std::optional<std::u16string> RegExp::Replace(std::u16string_view subject,
                                              std::u16string_view replacement) {
  lastError_ = {};
  if (!compile()) return std::nullopt;
  std::u16string out;
  std::size_t copied = 0;
  bool ok = forEachMatch(compiled_->code.get(), compiled_->context.get(), compiled_->captureCount,
                         global_, subject, &lastError_,
                         [&](RegExpMatch&& match, std::size_t start, std::size_t end) {
                           out.append(subject.substr(copied, start - copied));
                           ExpandReplacement(replacement, subject, match, &out);
                           copied = end;
                         });
  if (!ok) return std::nullopt;
  out.append(subject.substr(copied));
  return out;
}

void ExpandReplacement(std::u16string_view replacement, std::u16string_view subject,
                       const RegExpMatch& match, std::u16string* out) {
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  auto appendGroup = [&](std::size_t group) {
    const auto& text = match.subMatches[group - 1];
    if (text) out->append(text->value);
  };
  const std::size_t groupCount = match.subMatches.size();
  const std::size_t start = static_cast<std::size_t>(match.firstIndex);
  const std::size_t end = start + match.value.size();

  for (std::size_t i = 0; i < replacement.size(); ++i) {
    char16_t c = replacement[i];
    if (c != u'$' || i + 1 == replacement.size()) {
      out->push_back(c);
      continue;
    }
    char16_t next = replacement[i + 1];
    if (next == u'$') {
      out->push_back(u'$');
      ++i;
    } else if (next == u'&') {
      out->append(match.value);
      ++i;
    } else if (next == u'`') {
      out->append(subject.substr(0, std::min(start, subject.size())));
      ++i;
    } else if (next == u'\'') {
      if (end < subject.size()) out->append(subject.substr(end));
      ++i;
    } else if (isDigit(next)) {
      std::size_t one = static_cast<std::size_t>(next - u'0');
      if (i + 2 < replacement.size() && isDigit(replacement[i + 2])) {
        std::size_t two = one * 10 + static_cast<std::size_t>(replacement[i + 2] - u'0');
        if (two >= 1 && two <= groupCount) {
          appendGroup(two);
          i += 2;
          continue;
        }
      }
      if (one >= 1 && one <= groupCount) {
        appendGroup(one);
        ++i;
      } else {
        out->push_back(u'$');  // $0 or a group the pattern does not have: literal
      }
    } else {
      out->push_back(u'$');
    }
  }
}

}  // namespace vantrel
