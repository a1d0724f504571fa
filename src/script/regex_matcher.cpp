#include "script/regex_matcher.h"

#include <string_view>

#include "text/character.h"
#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {

bool RegexMatcher::Create(const Text& pattern, const Text& subject,
                          std::optional<bool> caseSensitive, std::optional<bool> multiline,
                          std::optional<bool> global, std::optional<bool> expandQuotePlaceholder) {
  regExp_.reset();
  matches_.reset();

  regExp_ = std::make_shared<RegExp>();
  regExp_->SetIgnoreCase(!caseSensitive.value_or(false));
  regExp_->SetMultiline(multiline.value_or(true));
  regExp_->SetGlobal(global.value_or(true));
  Text expanded =
      expandQuotePlaceholder.value_or(false) ? replace(pattern, "#引号"_t, "\""_t) : pattern;
  regExp_->SetPattern(toUtf16(expanded));
  subject_ = subject;
  matches_ = regExp_->Execute(toUtf16(subject_));
  return matches_ != nullptr;
}

Text RegexMatcher::GetPattern() const {
  if (!regExp_) return {};
  return fromUtf16(regExp_->Pattern());
}

Text RegexMatcher::Replace(std::optional<Text> replacement) const {
  if (!regExp_) return {};
  std::optional<std::u16string> result =
      regExp_->Replace(toUtf16(subject_), toUtf16(replacement.value_or(Text())));
  if (!result) return {};
  return fromUtf16(*result);
}

int RegexMatcher::GetMatchCount() const {
  if (!matches_) return 0;
  return static_cast<int>(matches_->size());
}

const RegExpMatch* RegexMatcher::match(int matchIndex) const {
  if (!matches_ || matchIndex < 1 || static_cast<std::size_t>(matchIndex) > matches_->size()) {
    return nullptr;
  }
  return &(*matches_)[static_cast<std::size_t>(matchIndex) - 1];
}

Text RegexMatcher::GetMatchText(int matchIndex, int* position) const {
  const RegExpMatch* found = match(matchIndex);
  Text text = found ? fromUtf16(found->value) : Text();
  if (position) *position = bytePosition(found ? found->firstIndex : 0, text);
  return text;
}

Text RegexMatcher::GetSubmatchText(int matchIndex, int submatchIndex, int* position) const {
  const RegExpMatch* found = match(matchIndex);
  Text text;
  int firstIndex = found ? found->firstIndex : 0;
  if (found && submatchIndex >= 1 &&
      static_cast<std::size_t>(submatchIndex) <= found->subMatches.size()) {
    const auto& group = found->subMatches[static_cast<std::size_t>(submatchIndex) - 1];
    if (group) {
      text = fromUtf16(group->value);
      firstIndex = group->firstIndex;
    }
  }
  if (position) *position = bytePosition(firstIndex, text);
  return text;
}

int RegexMatcher::GetSubmatchCount() const {
  const RegExpMatch* first = match(1);
  return first ? static_cast<int>(first->subMatches.size()) : 0;
}

RegExpError RegexMatcher::LastError() const {
  return regExp_ ? regExp_->LastError() : RegExpError{};
}

namespace {

// Byte offset in `subject` of its UTF-16 unit `unitIndex`: the conversion to UTF-16 gives
// one unit per character.
int byteOffsetOfUnit(const Text& subject, int unitIndex) {
  const std::string_view bytes = subject.view();
  std::size_t offset = 0;
  for (int unit = 0; unit < unitIndex && offset < bytes.size(); ++unit) {
    offset += characterLength(bytes, offset);
  }
  return static_cast<int>(offset);
}

bool sameAt(std::string_view bytes, std::size_t at, std::string_view text, bool ignoreCase) {
  if (at + text.size() > bytes.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto a = static_cast<unsigned char>(bytes[at + i]);
    auto b = static_cast<unsigned char>(text[i]);
    if (ignoreCase) {
      if (a >= 'a' && a <= 'z') a -= 'a' - 'A';
      if (b >= 'a' && b <= 'z') b -= 'a' - 'A';
    }
    if (a != b) return false;
  }
  return true;
}

}  // namespace

// The text is looked for in the subject from the byte offset of its own UTF-16 index on, so
// that it is found where it was matched, not at an earlier equal text (another match, or
// the same letters earlier in the enclosing match). Where the text does not read back as the
// subject's bytes (an invalid byte pair became '?'), the first occurrence after that offset
// counts, and -2 means there is none.
int RegexMatcher::bytePosition(int firstIndex, const Text& text) const {
  const int offset = byteOffsetOfUnit(subject_, firstIndex);
  if (offset >= subject_.size()) return -2;
  if (text.empty()) return 0;
  const bool ignoreCase = regExp_ && regExp_->IgnoreCase();
  if (sameAt(subject_.view(), static_cast<std::size_t>(offset), text.view(), ignoreCase)) {
    return offset;
  }
  const int at = find(subject_, text, offset + 1, ignoreCase);
  return at < 0 ? -2 : at - 1;
}

}  // namespace vantrel
