// RegexMatcher with arbitrary patterns, subjects, options and replacements, and the RegExp
// layer below it with arbitrary (also invalid) UTF-16. Besides the sanitizers, checks that
// every reported byte position points at the reported text in the subject.

#include <string>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "script/regex_matcher.h"
#include "script/regexp.h"

namespace {

using vantrel::fuzz::check;

// A position of -2 is passed over; any other must lie inside the subject and, when the text is not
// empty, start exactly that text there.
void checkPosition(const vantrel::Text& subject, const vantrel::Text& text, int position) {
  if (position == -2) return;
  check(position >= 0 && position < subject.size());
  if (!text.empty()) check(subject.view().substr(position, text.view().size()) == text.view());
}

// Pairs bytes little-endian into UTF-16 units, so any unit, lone surrogates included, can occur:
// bytes 41 00 give u'A', and an odd last byte is dropped.
std::u16string units(std::string_view bytes) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  const fuzz::Input in(data, size);
  const std::uint8_t options = in.byte(0);

  // The options byte's high bit picks the RegExp layer; its low three bits set ignore case,
  // multiline and global.
  if (options & 0x80) {
    RegExp regExp;
    regExp.SetIgnoreCase(options & 1);
    regExp.SetMultiline(options & 2);
    regExp.SetGlobal(options & 4);
    regExp.SetPattern(units(in.part(0)));
    const std::u16string subject = units(in.part(1));
    if (auto matches = regExp.Execute(subject)) {
      for (const RegExpMatch& match : *matches) {
        // Range is checked first, so the compare below never gets a start past the subject's end.
        check(match.firstIndex >= 0 &&
              static_cast<std::size_t>(match.firstIndex) + match.value.size() <= subject.size());
        check(subject.compare(match.firstIndex, match.value.size(), match.value) == 0);
      }
    }
    regExp.Replace(subject, units(in.part(2)));
    return 0;
  }

  const Text subject = in.text(1);
  RegexMatcher matcher;
  matcher.Create(in.text(0), subject, options & 1, options & 2, options & 4, options & 8);
  matcher.GetPattern();
  matcher.Replace(in.text(2));
  const int count = matcher.GetMatchCount();
  check(count >= 0);
  const int groups = matcher.GetSubmatchCount();
  // Asks one match and one group beyond the reported counts, so out-of-range requests are checked
  // too; with count 2, m runs 1 to 3, and never past 8.
  for (int m = 1; m <= count + 1 && m <= 8; ++m) {
    int position = 0;
    const Text text = matcher.GetMatchText(m, &position);
    checkPosition(subject, text, position);
    for (int g = 0; g <= groups + 1 && g <= 4; ++g) {
      const Text group = matcher.GetSubmatchText(m, g, &position);
      checkPosition(subject, group, position);
    }
  }
  // Re-creating the copy must leave the original's matches untouched: the two share no match
  // state.
  RegexMatcher copy = matcher;
  copy.Create(in.text(2), subject);
  check(matcher.GetMatchCount() == count);
  return 0;
}
