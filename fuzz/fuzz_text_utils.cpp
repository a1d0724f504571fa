// Header blocks, header lines, cookie lists and the text cuts around them, on arbitrary
// bytes. Besides the sanitizers, checks the shape of each result: a text before a marker is
// a prefix, a text after one a suffix, a text between two a part of the text.

#include <string_view>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "http/base64.h"
#include "http/cookie_utils.h"
#include "http/header_utils.h"
#include "http/wide_text.h"

namespace {

using vantrel::fuzz::check;

bool isPrefix(const vantrel::Text& part, const vantrel::Text& whole) {
  return whole.view().substr(0, part.view().size()) == part.view();
}
bool isSuffix(const vantrel::Text& part, const vantrel::Text& whole) {
  return whole.view().size() >= part.view().size() &&
         whole.view().substr(whole.view().size() - part.view().size()) == part.view();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  const fuzz::Input in(data, size);
  const Text a = in.text(0);
  const Text b = in.text(1);
  const Text c = in.text(2);
  const bool fold = in.byte(2) & 1;

  NormalizeHeaderBlock(a);
  CapitalizeFirst(a);
  HeaderName(a);
  HeaderValue(a);
  FindHeaderValue(a, b);

  const Text before = TextBefore(a, b, in.number(0), fold);
  check(isPrefix(before, a));
  const Text after = TextAfter(a, b, in.number(1), fold);
  check(isSuffix(after, a));
  const Text between = TextBetween(a, b, c, in.number(0), fold);
  check(a.view().find(between.view()) != std::string_view::npos);

  TextList items;
  const int count = SplitCharacters(a, &items);
  check(count == static_cast<int>(items.size()));
  Text joined;
  for (const Text& item : items) joined += item;
  check(joined == a);
  check(FindItem(items, b) <= count);
  RemoveDuplicates(a, b, in.byte(3) & 1);

  Text current = a;
  Text received = b;
  const Text merged = MergeCookies(&current, &received);
  check(merged == current);
  CookieName(c);

  const Bytes raw(in.raw());
  const Text encoded = EncodeBase64(raw);
  check(static_cast<std::size_t>(encoded.size()) == (raw.size() + 2) / 3 * 4);
  WideToAnsi(raw);
  const Bytes wide = AnsiToWide(a, fold);
  check(a.empty() ? wide.empty() : wide.size() % 2 == 0 && wide.size() >= 2);
  return 0;
}
