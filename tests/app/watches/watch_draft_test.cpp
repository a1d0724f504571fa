// A watch as the watches window takes it: each field gives its value, mended where that
// is sensible, or a short reason; ten thousand characters anywhere are mended or refused.

#include "app/watches/watch_draft.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/text_printer.h"
#include "text/cell_text.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

// Builds the long inputs, such as the 10 000-character cases; a count of zero or less gives an
// empty string.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A draft whose every field passes, in the order category, suffix, limit, query, currency; each
// case copies it and changes one field, so any fault it reports comes from that field alone.
const WatchDraft kGood{"通货", "崇高", "140", R"({"query": {"type": "崇高石"}})", "chaos"};

TEST(WatchDraft, LimitIsAWholeNumberFromOne) {
  using enum DraftFault;
  struct Case {
    std::string typed;
    std::optional<std::int32_t> value;
    std::string reason;
    DraftFault fault = kNone;
  };
  // Surrounding whitespace, full-width digits and leading zeros are accepted. "+5" is refused as
  // no number, while "-5" is read as a number and refused as below one. Overflow, even nine
  // repeated 10 000 times, gets its own reason.
  const Case cases[] = {
      {"140", 140, ""},
      {" 140\t", 140, ""},
      {"１４０", 140, ""},  // full-width digits of a Chinese input method
      {"0140", 140, ""},
      {"1", 1, ""},
      {"2147483647", std::numeric_limits<std::int32_t>::max(), ""},
      {"", std::nullopt, "empty", kEmpty},
      {"  ", std::nullopt, "empty", kEmpty},
      {"cheap", std::nullopt, "not a whole number", kNotWholeNumber},
      {"1.5", std::nullopt, "not a whole number", kNotWholeNumber},
      {"1e3", std::nullopt, "not a whole number", kNotWholeNumber},
      {"1 000", std::nullopt, "not a whole number", kNotWholeNumber},
      {"+5", std::nullopt, "not a whole number", kNotWholeNumber},
      {"-", std::nullopt, "not a whole number", kNotWholeNumber},
      {"0", std::nullopt, "must be from 1 to 2147483647", kBelowOne},
      {"000", std::nullopt, "must be from 1 to 2147483647", kBelowOne},
      {"-5", std::nullopt, "must be from 1 to 2147483647", kBelowOne},
      {"2147483648", std::nullopt, "too large (at most 2147483647)", kTooLarge},
      {Repeat("9", 10000), std::nullopt, "too large (at most 2147483647)", kTooLarge},
      {Repeat("x", 10000), std::nullopt, "not a whole number", kNotWholeNumber},
  };
  for (const Case& c : cases) {
    WatchDraft draft = kGood;
    draft.limit = c.typed;
    const WatchDraftCheck check = CheckWatchDraft(draft);
    // Only the first 20 characters are printed, so a failing 10 000-character case does not flood
    // the output.
    EXPECT_EQ(check.limit.value, c.value) << c.typed.substr(0, 20);
    EXPECT_EQ(check.limit.reason, c.reason) << c.typed.substr(0, 20);
    EXPECT_EQ(check.limit.fault, c.fault) << c.typed.substr(0, 20);
  }
}

TEST(WatchDraft, QueryIsOneJsonObjectKeptCompactAsPasted) {
  using enum DraftFault;
  struct Case {
    const char* name;
    std::string pasted;
    // An empty expected form means the case expects the query to be refused; the check below
    // branches on it.
    std::string compact;  // empty: refused
    std::string reason;
    DraftFault fault = kNone;
    int line = 0;
    int column = 0;
  };
  // Depth counts the outer object. `{"a":` takes five columns, so 61 brackets fill columns 6 to
  // 66, and the 61st, the 62nd level, is refused at column 66. With 60 brackets the depth is 61
  // and the query is kept. The last two cases show that 10 000 x's exceed the 8000-character
  // limit, while 10 000 spaces, which compaction drops, do not.
  const Case cases[] = {
      {"spread over lines, keys in their order",
       "\n {\"z\" : 1.50,\r\n \"a\": [ \"\\u5d07 x\", -0, 2E+3 ], \"t\" : true }\t\n",
       R"({"z":1.50,"a":["\u5d07 x",-0,2E+3],"t":true})", ""},
      {"Chinese as written", R"({"type": "崇高石"})", R"({"type":"崇高石"})", ""},
      {"empty", " \n ", "", "empty", kEmpty},
      {"a list", "[{}]", "", "the query must be a JSON object", kNotObject},
      {"a string", R"("{}")", "", "the query must be a JSON object", kNotObject},
      {"not JSON", "{\"a\": 1,\n \"b\" }", "",
       "not valid JSON: unexpected '}'; expected ':' (line 2, column 6)", kNotJson, 2, 6},
      {"two objects", "{} {}", "",
       "not valid JSON: unexpected '{'; expected end of input (line 1, column 4)", kNotJson, 1, 4},
      {"a character the code page cannot hold", R"({"type": "崇高😀"})", "",
       "holds a character that code page 936 cannot hold (write it as a \\u escape)",
       kOutsideCodePage},
      {"nested too deep", "{\"a\":" + Repeat("[", 61) + Repeat("]", 61) + "}", "",
       "nested deeper than 61 levels (line 1, column 66)", kNotJson, 1, 66},
      {"as deep as the file allows", "{\"a\":" + Repeat("[", 60) + Repeat("]", 60) + "}",
       "{\"a\":" + Repeat("[", 60) + Repeat("]", 60) + "}", ""},
      {"10 000 characters", R"({"a": ")" + Repeat("x", 10000) + R"("})", "",
       "too long (at most 8000 characters)", kTooLong},
      {"10 000 characters mostly spaces", R"({"a":)" + Repeat(" ", 10000) + "1}", R"({"a":1})", ""},
  };
  for (const Case& c : cases) {
    WatchDraft draft = kGood;
    draft.query = c.pasted;
    const WatchDraftCheck check = CheckWatchDraft(draft);
    if (c.compact.empty()) {
      EXPECT_FALSE(check.query.value) << c.name;
    } else {
      // fromUtf8 turns the expected UTF-8 into the Text that the check holds, so the two compare
      // as equal types.
      EXPECT_EQ(check.query.value, fromUtf8(c.compact)) << c.name;
    }
    EXPECT_EQ(check.query.reason, c.reason) << c.name;
    EXPECT_EQ(check.query.fault, c.fault) << c.name;
    EXPECT_EQ(check.query.line, c.line) << c.name;
    EXPECT_EQ(check.query.column, c.column) << c.name;
  }
}

TEST(WatchDraft, LabelsAreMendedAndCurrencyIsOptional) {
  WatchDraft draft = kGood;
  // Five thousand two-character pieces make 10 000 characters. Labels are mended, not refused: the
  // controls are dropped and the rest is cut to kMaxCellCharacters - 1 characters plus an
  // ellipsis.
  draft.category = Repeat("注\x01", 5000);  // 10 000 characters, half of them controls
  // The tab and U+0085 are both controls, so they are removed and the suffix is kept as the two
  // remaining characters with no reason.
  draft.suffix = "崇\t高\u0085";
  const WatchDraftCheck labels = CheckWatchDraft(draft);
  EXPECT_EQ(labels.category.value, fromUtf8(Repeat("注", kMaxCellCharacters - 1) + "…"));
  EXPECT_EQ(labels.suffix.value, "崇高"_t);
  EXPECT_EQ(labels.category.reason, "");

  using enum DraftFault;
  struct Case {
    std::string typed;
    std::optional<Text> value;
    std::string reason;
    DraftFault fault = kNone;
  };
  // Unlike labels, the currency is refused instead of mended. Empty or blank input gives an empty
  // Text, standing for any currency. Sixty-four characters pass and sixty-five do not.
  const Case cases[] = {
      {"", Text{}, ""},  // any currency
      {"  ", Text{}, ""},
      {" chaos ", "chaos"_t, ""},
      {"崇高石", "崇高石"_t, ""},
      {Repeat("c", 64), fromUtf8(Repeat("c", 64)), ""},
      {Repeat("c", 65), std::nullopt, "too long (at most 64 characters)", kTooLong},
      {Repeat("c", 10000), std::nullopt, "too long (at most 64 characters)", kTooLong},
      {"a\tb", std::nullopt, "holds a control character", kControlCharacter},
      {"😀", std::nullopt, "holds a character that code page 936 cannot hold", kOutsideCodePage},
  };
  for (const Case& c : cases) {
    // The draft keeps the long labels set above; only the currency varies from case to case.
    draft.currency = c.typed;
    const WatchDraftCheck check = CheckWatchDraft(draft);
    EXPECT_EQ(check.currency.value, c.value) << c.typed.substr(0, 20);
    EXPECT_EQ(check.currency.reason, c.reason) << c.typed.substr(0, 20);
    EXPECT_EQ(check.currency.fault, c.fault) << c.typed.substr(0, 20);
  }
}

// A draft whose every field is good is a watch that a watch file holds as it is.
TEST(WatchDraft, GoodDraftIsAWatchTheFileHolds) {
  // entry() exists only when every field passed; the query is stored in its compact form and the
  // watch is enabled.
  const std::optional<WatchFileEntry> entry = CheckWatchDraft(kGood).entry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, (WatchFileEntry{R"({"query":{"type":"崇高石"}})"_t, "通货"_t, "崇高"_t, 140,
                                    "chaos"_t, true}));
  const WatchFile file{"S11赛季"_t, {*entry}};
  // Formatting and parsing again must give the same file, which shows the entry is one the file
  // holds unchanged.
  const WatchFileReading reading = ParseWatchFile(FormatWatchFile(file), "w.json");
  ASSERT_TRUE(reading.file) << reading.error;
  EXPECT_EQ(*reading.file, file);

  // A single bad field, here a limit of zero, is enough to leave entry() empty.
  WatchDraft bad = kGood;
  bad.limit = "0";
  EXPECT_FALSE(CheckWatchDraft(bad).entry());
}

}  // namespace
}  // namespace vantrel
