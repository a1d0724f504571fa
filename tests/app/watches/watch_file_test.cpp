// Reading the watch file: good files give their watches with each query exactly as the
// file writes it (compact, in its key order), bad and hostile files one line that says
// where and what is wrong.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "app/watches/watch_file.h"
#include "support/child_process.h"
#include "support/text_printer.h"
#include "text/cell_text.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using testing::TempFolder;

// A file of one watch whose members are `members`.
std::string OneWatch(const std::string& members) { return R"({"watches": [{)" + members + "}]}"; }
// A complete "query" member whose value is itself an object. The parser keeps that object as the
// watch's query body.
const std::string kQuery = R"("query": {"query": {"type": "崇高石"}})";
const std::string kLabels = R"("category": "通货", "suffix": "崇高")";
// Ends just before the value of "below", so a case appends the value it wants to test. Counting
// code points, that value lands at column 95 of the one line that OneWatch builds.
const std::string kBelow = kLabels + ", " + kQuery + R"(, "below": )";

// Concatenates `piece` `times` times. Zero or fewer times gives an empty string.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Gives `depth` nested empty lists, for example Nested(2) is "[[]]". Each bracket adds one level
// of nesting.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// One accepted file: the test name, the file text, and the league and watches it must yield.
struct GoodCase {
  const char* name;
  std::string file;
  WatchFile expected;
};

class GoodWatchFile : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodWatchFile, GivesItsWatches) {
  // The second argument is the name that every error line starts with, as in "w.json:1:1: ...".
  const WatchFileReading reading = ParseWatchFile(GetParam().file, "w.json");
  // Streams the error so that a refused good file shows why it was refused.
  ASSERT_TRUE(reading.file) << reading.error;
  EXPECT_EQ(reading.error, "");
  // When the file has no "league", the expected league is still "S11赛季", so that is the league a
  // file without one gets.
  EXPECT_EQ(reading.file->league, GetParam().expected.league);
  EXPECT_EQ(reading.file->watches, GetParam().expected.watches);
}

// Builds an entry with only query, labels and limit set. Every other field keeps its default,
// which is enabled and no currency.
WatchFileEntry Entry(const char* query, const char* category, const char* suffix, int below) {
  return {fromUtf8(query), fromUtf8(category), fromUtf8(suffix), below};
}

// Takes the entry by value and returns the changed copy, so it can wrap Entry(...) inline.
WatchFileEntry Disabled(WatchFileEntry entry) {
  entry.enabled = false;
  return entry;
}

// Each good case compares whole entries, so the query must come back compact and in the file's own
// key order. Limits at both ends of int are accepted, "enabled": true reads the same as leaving it
// out, and "league" may follow "watches".
INSTANTIATE_TEST_SUITE_P(
    Table, GoodWatchFile,
    ::testing::Values(
        GoodCase{
            "SpacedOutOverLines",
            "{\n  \"league\": \"S11赛季\",\n  \"watches\": [\n"
            "    {\"category\": \"通货\", \"suffix\": \"崇高\", \"below\": 140,\n"
            "     \"query\": {\"query\": {\"status\": {\"option\": \"online\"}, \"type\": "
            "\"崇高石\", \"stats\": [{\"type\": \"and\", \"filters\": []}]}, \"sort\": "
            "{\"price\": \"asc\"}}}\n  ]\n}\n",
            {"S11赛季"_t,
             {Entry(
                 R"({"query":{"status":{"option":"online"},"type":"崇高石","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
                 "通货", "崇高", 140)}}},
        // Keys keep the file's order, numbers and escapes their spelling, strings their
        // inner spaces; a byte order mark and CR LF line ends are fine.
        GoodCase{"QueryKeptByteForByte",
                 "\xEF\xBB\xBF{\"watches\":[{\"query\" :\r\n { \"z\" : 1.50 ,\"a\":\"\\u5d07 \\\" "
                 "x\", \"n\":[ 1 , -0, 2E+3 ], \"t\": true, \"f\": null },\t" +
                     kLabels + ", \"below\": 5}]}",
                 {"S11赛季"_t,
                  {Entry(R"({"z":1.50,"a":"\u5d07 \" x","n":[1,-0,2E+3],"t":true,"f":null})",
                         "通货", "崇高", 5)}}},
        GoodCase{
            "LeagueOfItsOwnAndDisabledWatchesKept",
            R"({"watches": [{"category": "a", "suffix": "b", "below": -2147483648, "query": {}, "enabled": false},
                                 {"category": "c", "suffix": "d", "below": 2147483647, "query": {"q": 1}, "enabled": true},
                                 {"category": "", "suffix": "", "below": 0, "query": {"q": 2}}],
                    "league": "S12赛季 测试"})",
            {"S12赛季 测试"_t,
             {Disabled(Entry("{}", "a", "b", std::numeric_limits<int>::min())),
              Entry(R"({"q":1})", "c", "d", 2147483647), Entry(R"({"q":2})", "", "", 0)}}},
        GoodCase{"CurrencyOfTheLimit",
                 OneWatch(kBelow + R"(140, "currency": "chaos")"),
                 {"S11赛季"_t, {[] {
                    // Entry has no currency parameter, so a lambda builds the entry and sets it
                    // inside the initializer.
                    WatchFileEntry entry =
                        Entry(R"({"query":{"type":"崇高石"}})", "通货", "崇高", 140);
                    entry.currency = "chaos"_t;
                    return entry;
                  }()}}},
        // Labels are shown in code page 936: what it cannot hold becomes '?'.
        GoodCase{
            "LabelOutsideTheCodePage",
            OneWatch(R"("category": "货😀", "suffix": "\u00e9\ud83d\ude00", "below": 1, )" + kQuery),
            {"S11赛季"_t, {Entry(R"({"query":{"type":"崇高石"}})", "货?", "é?", 1)}}}),
    [](const auto& testCase) { return testCase.param.name; });

// One refused file: the test name, the file text, and the whole error line it must give.
struct BadCase {
  const char* name;
  std::string file;
  // Positions are line:column, with columns counted in characters rather than bytes. For example,
  // kLabels ends at column 46, so "bellow" in UnknownKey starts at 49.
  std::string error;  // the whole line
};

class BadWatchFile : public ::testing::TestWithParam<BadCase> {};

// Every refusal must give no file, exactly the expected message, and a single line.
TEST_P(BadWatchFile, SaysWhereAndWhatIsWrong) {
  const WatchFileReading reading = ParseWatchFile(GetParam().file, "w.json");
  EXPECT_FALSE(reading.file);
  EXPECT_EQ(reading.error, GetParam().error);
  // Holds even when the file puts newlines or NULs in a key that the message quotes.
  EXPECT_EQ(reading.error.find('\n'), std::string::npos);
}

// Builds `count` valid watches. The first follows "\n" and each later one ",\n", so watch k starts
// at column 1 of line k + 1. For watch 101 that is 102:1.
std::string ManyWatches(int count) {
  std::string file = R"({"watches": [)";
  for (int i = 0; i < count; ++i) {
    file += (i ? ",\n" : "\n") + std::string("{") + kLabels + R"(, "below": 1, )" + kQuery + "}";
  }
  return file + "]}";
}

// An error points at the offending token. For a type error that is the value, for a repeated key
// it is the second key (column 98), and for a missing key it is the watch's '{'. A limit on
// watches or nesting points at the first item past the limit. In NestedTooDeep, four levels come
// before the brackets start at column 76, so the 61st bracket (column 136) opens level 65. An
// oversize file is refused before any position exists.
INSTANTIATE_TEST_SUITE_P(
    Table, BadWatchFile,
    ::testing::Values(
        BadCase{"Empty", "",
                "w.json:1:1: not valid JSON: unexpected end of input; expected '[', "
                "'{', or a literal"},
        BadCase{"NotJson", "{\"watches\": [\n  {\"below\": 1,}\n]}",
                "w.json:2:15: not valid JSON: unexpected '}'; expected string literal"},
        BadCase{"TrailingText", R"({"watches": []} x)",
                "w.json:1:17: not valid JSON: invalid literal"},
        BadCase{"NotAnObject", "[1]",
                "w.json:1:1: the file must hold one JSON object with a \"watches\" list"},
        BadCase{"NoWatchesKey", " {\"league\": \"x\"}", "w.json:1:2: \"watches\" is missing"},
        BadCase{"WatchesNotAList", R"({"watches": {}})", "w.json:1:13: \"watches\" must be a list"},
        BadCase{"NoWatches", R"({"watches": [ ]})", "w.json:1:13: \"watches\" lists no watch"},
        BadCase{"MoreThan100", ManyWatches(101), "w.json:102:1: more than 100 watches"},
        BadCase{"EmptyWatch", R"({"watches": [{}]})",
                "w.json:1:14: watch 1: \"category\" is missing"},
        BadCase{"WatchNotAnObject", ManyWatches(1).insert(13, R"("x", )"),
                "w.json:1:14: watch 1: must be an object"},
        BadCase{"MissingQuery", OneWatch(kLabels + R"(, "below": 1)"),
                "w.json:1:14: watch 1: \"query\" is missing"},
        // Without a limit a watch could never hit: the second watch of the file is named
        // where it starts, on its own line.
        BadCase{"MissingBelow",
                R"({"watches": [{)" + kLabels + R"(, "below": 1, )" + kQuery + "},\n  {" + kLabels +
                    ", " + kQuery + "}]}",
                "w.json:2:3: watch 2: \"below\" is missing"},
        BadCase{"CategoryNotAString",
                OneWatch(R"("category": 5, "suffix": "", "below": 1, )" + kQuery),
                "w.json:1:27: watch 1: \"category\" must be a string"},
        BadCase{"SuffixNull", OneWatch(R"("category": "", "suffix": null, "below": 1, )" + kQuery),
                "w.json:1:41: watch 1: \"suffix\" must be a string"},
        BadCase{"BelowAString", OneWatch(kBelow + R"("140")"),
                "w.json:1:95: watch 1: \"below\" must be a whole number from -2147483648 to "
                "2147483647"},
        BadCase{"BelowAFraction", OneWatch(kBelow + "1.5"),
                "w.json:1:95: watch 1: \"below\" must be a whole number from -2147483648 to "
                "2147483647"},
        BadCase{"BelowWithExponent", OneWatch(kBelow + "1e2"),
                "w.json:1:95: watch 1: \"below\" must be a whole number from -2147483648 to "
                "2147483647"},
        BadCase{"BelowTooLarge", OneWatch(kBelow + "2147483648"),
                "w.json:1:95: watch 1: \"below\" must be a whole number from -2147483648 to "
                "2147483647"},
        BadCase{"BelowTooSmall", OneWatch(kBelow + "-2147483649"),
                "w.json:1:95: watch 1: \"below\" must be a whole number from -2147483648 to "
                "2147483647"},
        BadCase{"BelowBeyondEveryNumber", OneWatch(kBelow + std::string(400, '9')),
                "w.json:1:95: a number too large to read"},
        BadCase{"QueryAString", OneWatch(kLabels + R"(, "below": 1, "query": "{}")"),
                "w.json:1:70: watch 1: \"query\" must be a JSON object"},
        BadCase{"QueryAList", OneWatch(kLabels + R"(, "below": 1, "query": [{}])"),
                "w.json:1:70: watch 1: \"query\" must be a JSON object"},
        BadCase{"QueryOutsideTheCodePage",
                OneWatch(kLabels + R"(, "below": 1, "query": {"type": "崇高😀"})"),
                "w.json:1:82: watch 1: \"query\" holds a character that code page 936 cannot hold "
                "(write it as a \\u escape)"},
        BadCase{"EnabledNotABoolean", OneWatch(kBelow + R"(1, "enabled": "no")"),
                "w.json:1:109: watch 1: \"enabled\" must be true or false"},
        BadCase{"EveryWatchDisabled", OneWatch(kBelow + R"(1, "enabled": false)"),
                "w.json:1:13: every watch is disabled"},
        BadCase{"CurrencyNotAString", OneWatch(kBelow + R"(1, "currency": 5)"),
                "w.json:1:110: watch 1: \"currency\" must be a string"},
        BadCase{"CurrencyEmpty", OneWatch(kBelow + R"(1, "currency": "")"),
                "w.json:1:110: watch 1: \"currency\" is empty"},
        BadCase{"CurrencyTooLong",
                OneWatch(kBelow + R"(1, "currency": ")" + std::string(65, 'c') + "\""),
                "w.json:1:110: watch 1: \"currency\" is longer than 64 characters"},
        BadCase{"CurrencyWithAControlCharacter", OneWatch(kBelow + R"(1, "currency": "a\tb")"),
                "w.json:1:110: watch 1: \"currency\" holds a control character"},
        BadCase{"CurrencyOutsideTheCodePage", OneWatch(kBelow + R"(1, "currency": "😀")"),
                "w.json:1:110: watch 1: \"currency\" holds a character that code page 936 cannot "
                "hold"},
        BadCase{"UnknownKey", OneWatch(kLabels + R"(, "bellow": 1, )" + kQuery),
                "w.json:1:49: watch 1: unknown key \"bellow\" (expected \"category\", \"suffix\", "
                "\"below\", \"query\", \"enabled\", \"currency\")"},
        BadCase{"UnknownKeyShownOnOneShortLine",
                R"({"watches": [], "a\nb\u0000)" + std::string(100, 'x') + R"(": 1})",
                "w.json:1:17: unknown key \"a\\nb\\u0000" + std::string(36, 'x') +
                    "...\" (expected \"league\", \"watches\")"},
        BadCase{"KeyTwice", OneWatch(kBelow + R"(1, "below": 2)"),
                "w.json:1:98: watch 1: \"below\" is given twice"},
        BadCase{"LeagueNotAString", R"({"league": 11, "watches": []})",
                "w.json:1:12: \"league\" must be a string"},
        BadCase{"LeagueEmpty", R"({"league": "", "watches": []})",
                "w.json:1:12: \"league\" is empty"},
        BadCase{"LeagueOutsideTheCodePage", R"({"league": "S😀", "watches": []})",
                "w.json:1:12: \"league\" holds a character that code page 936 cannot hold"},
        BadCase{"NotUtf8", OneWatch("\"category\": \"\xC3\x28\""),
                "w.json:1:28: not UTF-8 (a byte sequence that is no UTF-8 character)"},
        BadCase{"NulByte", std::string("{\"watches\":\n [\0]}", 17),
                "w.json:2:3: holds a NUL byte (not a text file)"},
        BadCase{"NestedTooDeep",
                OneWatch(kLabels + R"(, "below": 1, "query": {"a": )" + Nested(100) + "}"),
                "w.json:1:136: nested deeper than 64 levels"},
        BadCase{"OverOneMebibyte", ManyWatches(1) + std::string(kMaxWatchFileBytes, ' '),
                "w.json: larger than 1 MiB"}),
    [](const auto& testCase) { return testCase.param.name; });

// Labels are held to the length of every cell of a row and lose the control characters
// that would break or hide a cell's text; a label is mended, never refused.
TEST(WatchFile, LabelsAreCutAndCleaned) {
  // Each label is written into the JSON as escapes and then compared with what it must show after
  // cleaning and cutting.
  struct Case {
    const char* name;
    std::string json;  // the label as the file writes it, without its quotes
    std::string shown;
  };
  // The cut is applied after cleaning. In the 10 000 case, 5 000 '注' remain and are cut to
  // kMaxCellCharacters - 1 plus '…'. The full-cell case has exactly kMaxCellCharacters left and
  // gets no '…'.
  const Case cases[] = {
      {"line breaks and tabs", R"(a\tb\nc\r\nd)", "abcd"},
      {"NUL no longer ends the label", R"(a\u0000b)", "ab"},
      {"DEL and the C1 range", R"(x\u007fy\u0080\u0085z\u009f)", "xyz"},
      {"the first characters past C1 stay", R"(\u00a7\u00b7)", "§·"},
      {"unknown characters still show as ?", R"(😀\u0007货)", "?货"},
      {"10 000 characters, half of them control characters", Repeat(R"(注\u0001)", 5000),
       Repeat("注", kMaxCellCharacters - 1) + "…"},
      {"a full cell once cleaned is kept whole", Repeat(R"(\n注)", kMaxCellCharacters),
       Repeat("注", kMaxCellCharacters)},
  };
  // The same text goes into both labels, so category and suffix must be treated alike.
  for (const Case& c : cases) {
    const std::string file = OneWatch(R"("category": ")" + c.json + R"(", "suffix": ")" + c.json +
                                      R"(", "below": 1, )" + kQuery);
    const WatchFileReading reading = ParseWatchFile(file, "w.json");
    // Asserts, since a refused file has no watches[0] to read.
    ASSERT_TRUE(reading.file) << c.name << ": " << reading.error;
    EXPECT_EQ(reading.file->watches[0].categoryLabel, fromUtf8(c.shown)) << c.name;
    EXPECT_EQ(reading.file->watches[0].valueSuffix, fromUtf8(c.shown)) << c.name;
  }
}

// A disabled watch keeps its place, so the file's watch N is always watches[N - 1]; only
// the enabled ones run.
TEST(WatchFile, DisabledWatchesKeepTheirNumbers) {
  // Five watches whose limit and query both equal their number n, with watches 2 and 4 disabled.
  std::string file = R"({"watches": [)";
  for (int n = 1; n <= 5; ++n) {
    file += (n > 1 ? ", " : "") + std::string(R"({"category": "c", "suffix": "s", "below": )") +
            std::to_string(n) + R"(, "query": {"n": )" + std::to_string(n) + "}" +
            (n == 2 || n == 4 ? R"(, "enabled": false)" : "") + "}";
  }
  // The list and the object are closed here, after the loop.
  const WatchFileReading reading = ParseWatchFile(file + "]}", "w.json");
  ASSERT_TRUE(reading.file) << reading.error;
  ASSERT_EQ(reading.file->watches.size(), 5u);
  for (int n = 1; n <= 5; ++n) {
    // priceLimit equal to n shows that watch n sits at index n - 1, with disabled watches counted
    // in place.
    EXPECT_EQ(reading.file->watches[n - 1].priceLimit, n);
    EXPECT_EQ(reading.file->watches[n - 1].enabled, n != 2 && n != 4) << n;
  }
  std::vector<int> running;
  // EnabledWatches skips the disabled entries and keeps the file's order, giving limits 1, 3 and
  // 5.
  for (const WatchFileEntry& watch : EnabledWatches(*reading.file)) {
    running.push_back(watch.priceLimit);
  }
  EXPECT_EQ(running, (std::vector<int>{1, 3, 5}));
}

// What FormatWatchFile writes reads back as the same watches: a currency only where one
// is named, "enabled" only for a disabled watch, each query byte for byte.
TEST(WatchFile, CurrencyAndDisabledWatchesAreWrittenBack) {
  // The first watch has a currency and a query with an escape, a trailing zero and -0. The second
  // watch is disabled.
  WatchFile file{"S12赛季"_t,
                 {Entry(R"({"q":"\u5d07","n":[1.50,-0]})", "通货", "崇高", 140),
                  Disabled(Entry(R"({"q":2})", "珠宝", "戒指", 300))}};
  file.watches[0].currency = "chaos"_t;
  const std::string text = FormatWatchFile(file);
  // Checks the member order FormatWatchFile writes: "below", then "currency" if any, then "query".
  EXPECT_NE(text.find(R"("below": 140, "currency": "chaos",)"), std::string::npos) << text;
  // Only the disabled watch gets "enabled": false, placed where "currency" would be.
  EXPECT_NE(text.find(R"("below": 300, "enabled": false,)"), std::string::npos) << text;
  // The query is written exactly as it is held, escape and number spelling included, not
  // re-encoded.
  EXPECT_NE(text.find(R"("query": {"q":"\u5d07","n":[1.50,-0]}})"), std::string::npos) << text;
  // Searches from the second watch's label on, so a "currency" found there would belong to the
  // second watch, which has none.
  EXPECT_EQ(text.find("currency", text.find("珠宝")), std::string::npos) << text;
  const WatchFileReading reading = ParseWatchFile(text, "w.json");
  ASSERT_TRUE(reading.file) << reading.error << "\n" << text;
  // Equality of the whole WatchFile covers league, labels, limits, currency and enabled state
  // after the round trip.
  EXPECT_EQ(*reading.file, file);
}

// The deepest nesting allowed is read like any other file.
TEST(WatchFile, NestingUpToTheLimitIsRead) {
  // Four levels are already open before the brackets: the root object, the "watches" list, the
  // watch, and the query object. So kMaxWatchFileDepth - 4 brackets reach the limit exactly.
  const std::string file =
      OneWatch(kLabels + R"(, "below": 1, "query": {"a": )" + Nested(kMaxWatchFileDepth - 4) + "}");
  const WatchFileReading reading = ParseWatchFile(file, "w.json");
  ASSERT_TRUE(reading.file) << reading.error;
  // Even at the limit, the query comes back compact and unchanged.
  EXPECT_EQ(reading.file->watches[0].queryBody.bytes(),
            R"({"a":)" + Nested(kMaxWatchFileDepth - 4) + "}");
}

// 100 is the largest count that MoreThan100 does not refuse.
TEST(WatchFile, OneHundredWatchesAreRead) {
  const WatchFileReading reading = ParseWatchFile(ManyWatches(100), "w.json");
  ASSERT_TRUE(reading.file) << reading.error;
  EXPECT_EQ(reading.file->watches.size(), 100u);
}

// What the file on disk is: hostile kinds are refused without reading them, or hanging.
TEST(WatchFile, ReadsOnlyRegularFilesOfSaneSize) {
  // Each file lives in a temporary folder, so missing.json is sure not to exist.
  TempFolder folder;
  const std::string good = folder.path() + "/good.json";
  std::ofstream(good) << ManyWatches(2);
  const WatchFileReading read = ReadWatchFile(good);
  ASSERT_TRUE(read.file) << read.error;
  EXPECT_EQ(read.file->watches.size(), 2u);

  const std::string missing = folder.path() + "/missing.json";
  const WatchFileReading none = ReadWatchFile(missing);
  // A missing file is told apart from other failures through `missing`, which the folder case
  // shows false.
  EXPECT_TRUE(none.missing);
  EXPECT_EQ(none.error, missing + ": no such file");

  const WatchFileReading folderRead = ReadWatchFile(folder.path());
  EXPECT_FALSE(folderRead.missing);
  EXPECT_EQ(folderRead.error, folder.path() + ": not a regular file");

  // Reading a FIFO would block until a writer opens it. The expected error shows it is refused as
  // not a regular file.
  const std::string pipe = folder.path() + "/pipe.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(ReadWatchFile(pipe).error, pipe + ": not a regular file");

  // 100 MB (sparse, so the test writes nothing): refused from its size alone.
  const std::string huge = folder.path() + "/huge.json";
  std::ofstream(huge) << ManyWatches(1);
  // Extending with truncate leaves a sparse hole, so the size check alone must refuse the file,
  // before any read.
  ASSERT_EQ(::truncate(huge.c_str(), 100 * 1000 * 1000), 0);
  EXPECT_EQ(ReadWatchFile(huge).error, huge + ": larger than 1 MiB");

  const std::string unreadable = folder.path() + "/unreadable.json";
  std::ofstream(unreadable) << ManyWatches(1);
  ::chmod(unreadable.c_str(), 0);
  // A process with effective uid 0 can open the file regardless of its mode, so the check only
  // holds for other users.
  if (::geteuid() != 0) {
    // The error ends in the system's text for the failed open.
    EXPECT_EQ(ReadWatchFile(unreadable).error, unreadable + ": Permission denied");
  }
}

// What --print-watches prints reads back to exactly the built-in watches.
TEST(WatchFile, BuiltInWatchesReadBackFromTheirFile) {
  // The count pins the built-in list at seven watches.
  const WatchFile builtIn = BuiltInWatchFile();
  ASSERT_EQ(builtIn.watches.size(), 7u);
  const std::string text = FormatWatchFile(builtIn);
  // Parsed under the name "built-in", so any error would name it and not a file path.
  const WatchFileReading reading = ParseWatchFile(text, "built-in");
  ASSERT_TRUE(reading.file) << reading.error << "\n" << text;
  EXPECT_EQ(*reading.file, builtIn);
  // Checks that the first built-in watch is written with labels and limit in this order on one
  // line.
  EXPECT_NE(text.find("\"category\": \"通货\", \"suffix\": \"崇高\", \"below\": 140,"),
            std::string::npos)
      << text;
}

// A config home is used only when it is set, non-empty and absolute. Otherwise the path falls back
// to home plus /.config. With no usable home, the result is an empty path.
TEST(WatchFile, DefaultPlace) {
  struct Case {
    const char* xdgConfigHome;
    const char* home;
    std::string path;
  };
  for (const Case& c : {Case{"/x/config", "/home/u", "/x/config/vantrel/watches.json"},
                        Case{nullptr, "/home/u", "/home/u/.config/vantrel/watches.json"},
                        Case{"", "/home/u", "/home/u/.config/vantrel/watches.json"},
                        Case{"relative", "/home/u", "/home/u/.config/vantrel/watches.json"},
                        Case{nullptr, nullptr, ""}, Case{nullptr, "", ""}}) {
    // Unset values print as "(unset)", because streaming a null char pointer is undefined.
    EXPECT_EQ(DefaultWatchFilePath(c.xdgConfigHome, c.home), c.path)
        << (c.xdgConfigHome ? c.xdgConfigHome : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

}  // namespace
}  // namespace vantrel
