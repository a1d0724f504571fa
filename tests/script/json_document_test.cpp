#include "script/json_document.h"

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "failing_engine.h"
#include "script/script_control.h"
#include "support/fixtures.h"
#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

Text Ascii(std::string_view s) { return Text::fromBytes(s); }

}  // namespace

namespace {

// A document loaded with `json` (a UTF-8 source text, converted to code page 936).
JsonDocument Loaded(std::string_view json) {
  JsonDocument document;
  EXPECT_TRUE(document.Parse(fromUtf8(json))) << json;
  return document;
}

TEST(JsonDocument, ParseTellsWhetherTheTextGaveAValue) {
  struct Case {
    const char* text;
    bool loaded;
    const char* json;  // ToJson afterwards
  };
  const Case cases[] = {
      {"", false, ""},
      {"null", false, "null"},
      {"undefined", false, ""},
      {"{", false, "null"},
      {"{\"a\":", false, "null"},
      {"1 +", false, "null"},
      {"0", true, "0"},
      {"false", true, "false"},
      {"\"quoted\"", true, "\"quoted\""},
      {"'single'", true, "\"single\""},
      {"\"while(1){}\"", true, "\"while(1){}\""},  // a string is a value, not code to run
      {"{unquoted: 1, 'single': 'two'}", true, R"({"unquoted":1,"single":"two"})"},
      {"[1, 2, 3].concat([4])", true, "[1,2,3,4]"},
      {R"({"result": [1, 2, 3]})", true, R"({"result":[1,2,3]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonDocument document;
    EXPECT_EQ(document.Parse(Ascii(c.text)), c.loaded);
    EXPECT_EQ(document.ToJson(), Ascii(c.json));
    if (!c.loaded) {
      EXPECT_EQ(document.GetCount(Ascii("result")), 0);
      EXPECT_EQ(document.GetText(Ascii("result")), Text{});
      EXPECT_EQ(document.GetType(), JsonDocument::kNullKind);             // the root itself
      EXPECT_EQ(document.GetType(Ascii("a")), JsonDocument::kOtherKind);  // below it
    }
  }
}

// ParseJson takes a UTF-8 text only when a strict JSON parser does, and then loads what
// Parse loads from it; anything else leaves the document as it was, without running it.
TEST(JsonDocument, ParseJsonTakesOnlyJsonAndLoadsWhatParseLoads) {
  const std::string texts[] = {
      R"({"result": ["a", "b"], "id": "x"})",
      "null",
      "",
      "  ",
      "{a: 1}",              // a script literal
      "[1, 2].concat([3])",  // an expression
      R"("x" + "y")",
      R"({"s": "中文€"})",              // every character in the code page
      "{\"s\": \"\xE0\xB8\x81\"}",      // Thai: not in the code page
      "{\"s\": \"\xF0\x9F\x98\x80\"}",  // beyond the BMP
      "{\"s\": \"\xFF\"}",              // not UTF-8
      "{\"s\": \"a\xED\xA0\x80\"}",     // an encoded surrogate
      R"({"p": -0})",                   // JSON that only the engine reads
      R"({"__proto__": {"x": 1}})",
      std::string(70, '[') + std::string(70, ']'),
      std::string("{} \0 (1)", 8),  // a strict parser stops at U+0000
      std::string("{\"a\": \"b\0c\"}", 12),
      "[1e400]",
      "\xEF\xBB\xBF{}",  // a byte order mark
      R"({"a": 1} {"b": 2})",
  };
  for (const std::string& utf8 : texts) {
    SCOPED_TRACE(testing::PrintToString(utf8));
    JsonDocument document;
    ASSERT_TRUE(document.Parse(Ascii(R"({"before": 1})")));
    const std::optional<bool> loaded = document.ParseJson(utf8);
    if (!nlohmann::json::accept(utf8)) {
      EXPECT_FALSE(loaded.has_value());
      EXPECT_EQ(document.ToJson(), Ascii(R"({"before":1})"));
      continue;
    }
    JsonDocument reference;
    const bool referenceLoaded = reference.Parse(fromUtf8(utf8));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, referenceLoaded);
    EXPECT_EQ(document.ToJson(), reference.ToJson());
    EXPECT_EQ(document.GetText(Ascii("s")), reference.GetText(Ascii("s")));
  }
}

TEST(JsonDocument, ANewDocumentHoldsAnEmptyObject) {
  JsonDocument document;
  EXPECT_EQ(document.rootName(), Ascii("da"));
  EXPECT_EQ(document.ToJson(), Ascii("{}"));
  EXPECT_EQ(document.GetType(), JsonDocument::kObjectKind);
  // The prelude's globals are in place.
  auto control = document.GetScriptControl();
  ASSERT_TRUE(control);
  EXPECT_EQ(control->Eval(Ascii("str_Code.charCodeAt(0)")).ToInteger(), 9216);
  EXPECT_EQ(control->Eval(Ascii("typeof get__count + typeof get__name_All + typeof get__extend"))
                .ToText(),
            Ascii("functionfunctionfunction"));
}

TEST(JsonDocument, ResolvePathTurnsPathsIntoScriptExpressions) {
  struct Case {
    const char* path;
    const char* resolved;
    bool leadsToValue;
  };
  const Case cases[] = {
      {"result[0]", "da.result[0]", true},
      {"result", "da.result", true},
      {"[3]", "da[3]", false},
      {"", "da", true},
      {"da.result", "da.result", true},  // absolute: begins with the root's name
      {"da", "da", true},                // {"da":5} is not asked for: da leads to a value
      {"da.missing", "da.da.missing", false},
      {"dashboard", "da.dashboard", false},
      {"missing.child", "da.missing.child", false},
      {"result[9]", "da.result[9]", false},
  };
  JsonDocument document = Loaded(R"({"da": 5, "result": [1, 2]})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Text path = Ascii(c.path);
    EXPECT_EQ(document.ResolvePath(&path), c.leadsToValue);
    EXPECT_EQ(path, Ascii(c.resolved));
  }
  EXPECT_TRUE(document.ResolvePath());
  // A relative path that begins with the root's name is absolute when that leads somewhere.
  EXPECT_EQ(document.GetText(Ascii("da")), Ascii("[object Object]"));
  EXPECT_EQ(document.GetText(Ascii("da.da")), Ascii("5"));
}

TEST(JsonDocument, GetTypeGivesTheKindCode) {
  struct Case {
    const char* path;
    int kind;
  };
  const Case cases[] = {
      {"", JsonDocument::kObjectKind},
      {"s", JsonDocument::kStringKind},
      {"n", JsonDocument::kNumberKind},
      {"b", JsonDocument::kBooleanKind},
      {"o", JsonDocument::kObjectKind},
      {"a", JsonDocument::kArrayKind},
      {"z", JsonDocument::kNullKind},
      {"missing", JsonDocument::kNullKind},
      {"missing.child", JsonDocument::kOtherKind},
      {"f", JsonDocument::kOtherKind},
      {"d", JsonDocument::kOtherKind},
      {"r", JsonDocument::kOtherKind},
      {"a[", JsonDocument::kOtherKind},  // not a script at all
  };
  JsonDocument document;
  ASSERT_TRUE(
      document.Parse(Ascii("{s: 'x', n: 1.5, b: true, o: {}, a: [], z: null, "
                           "f: function () {}, d: new Date(0), r: /x/g}")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(document.GetType(Ascii(c.path)), c.kind);
  }
}

TEST(JsonDocument, GetTextReadsValuesAsTextOrJson) {
  struct Case {
    const char* path;
    const char* text;
    const char* json;
  };
  const Case cases[] = {
      {"s", "abc", R"("abc")"},
      {"n", "120", "120"},
      {"f", "1.5", "1.5"},
      {"t", "true", "true"},
      {"a", "1,x,", R"([1,"x",null])"},
      {"o", "[object Object]", R"({"k":1})"},
      {"z", "", "null"},
      {"q", "say \"hi\"\n", R"("say \"hi\"\n")"},
      {"missing", "", ""},
      {"missing.child", "", ""},
      {"a[0]", "1", "1"},
      {"o.k", "1", "1"},
  };
  JsonDocument document = Loaded(R"({"s": "abc", "n": 120, "f": 1.5, "t": true,
      "a": [1, "x", null], "o": {"k": 1}, "z": null, "q": "say \"hi\"\n"})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(document.GetText(Ascii(c.path)), Ascii(c.text));
    EXPECT_EQ(document.GetText(Ascii(c.path), false), Ascii(c.text));
    EXPECT_EQ(document.GetText(Ascii(c.path), true), Ascii(c.json));
    EXPECT_EQ(document.GetJson(Ascii(c.path)), Ascii(c.json));
  }
}

TEST(JsonDocument, CharactersCrossAsCodePage936) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse(Ascii(R"({"zh": "\u6d4b\u8bd5", "thai": "a\u0e01b",
      "emoji": "x\ud83d\ude00y", "nul": "ab\u0000cd", "direct": ")") +
                             "测试物品"_t + Ascii(R"("})")));
  EXPECT_EQ(document.GetText(Ascii("zh")), "测试"_t);
  EXPECT_EQ(document.GetText(Ascii("direct")), "测试物品"_t);
  EXPECT_EQ(document.GetText(Ascii("thai")), Ascii("a?b"));
  EXPECT_EQ(document.GetText(Ascii("emoji")), Ascii("x?y"));
  EXPECT_EQ(document.GetText(Ascii("nul")), Ascii("ab"));
  EXPECT_EQ(document.GetText(Ascii("nul"), true), Ascii(R"("ab\u0000cd")"));
  EXPECT_EQ(document.GetCount(Ascii("direct.split('')")), 4);  // four characters, not bytes
}

TEST(JsonDocument, GetCountCountsArraysOnly) {
  struct Case {
    const char* path;
    int count;
  };
  const Case cases[] = {
      {"a", 3}, {"e", 0},       {"o", 0}, {"s", 0},    {"n", 0},
      {"z", 0}, {"missing", 0}, {"", 0},  {"a[1]", 2},
  };
  JsonDocument document = Loaded(R"({"a": [1, [2, 3], 4], "e": [], "o": {"x": 1}, "s": "abc",
      "n": 7, "z": null})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(document.GetCount(Ascii(c.path)), c.count);
  }
  JsonDocument array = Loaded("[10, 20, 30]");
  EXPECT_EQ(array.GetCount(), 3);
  EXPECT_EQ(array.GetText(Ascii("[0]")), Ascii("10"));
  EXPECT_EQ(array.GetItemText(2, {}, true), Ascii("30"));
}

TEST(JsonDocument, GetNamesListsThePlainObjectsMembers) {
  struct Case {
    const char* path;
    std::vector<const char*> names;
  };
  const Case cases[] = {
      {"", {"2", "10", "a", "b", "arr", "str"}},
      {"b", {"c"}},
      {"arr", {}},
      {"str", {}},
      {"missing", {}},
  };
  // The engine's for-in order: names that look like array indices first, ascending, then
  // the others in the order they were added.
  JsonDocument document;
  ASSERT_TRUE(document.Parse(Ascii("{a: 1, b: {c: 2}}")));
  ASSERT_TRUE(document.SetValue(Ascii("['10']"), Ascii("ten")));
  ASSERT_TRUE(document.SetValue(Ascii("['2']"), Ascii("two")));
  document.SetJson(Ascii("arr"), Ascii("[1, 2]"));
  document.SetJson(Ascii("str"), Ascii("'text'"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TextList names{Ascii("left over")};
    EXPECT_EQ(document.GetNames(&names, Ascii(c.path)), static_cast<int>(c.names.size()));
    ASSERT_EQ(names.size(), c.names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], Ascii(c.names[i]));
  }
}

TEST(JsonDocument, SetValueInTextModeRoundTripsEveryCharacter) {
  // A two-byte character whose second byte is 0x5C, the backslash.
  const Text trailBackslash = Text::fromBytes("\x81\x5c");
  ASSERT_EQ(toUtf16(trailBackslash).size(), 1u);
  const Text value = Ascii("a\\b'c\"d\re\nf ") + trailBackslash + "崇高石"_t + Ascii(" \\\\");

  JsonDocument document;
  EXPECT_TRUE(document.SetValue(Ascii("v"), value));
  EXPECT_EQ(document.GetText(Ascii("v")), value);
  EXPECT_EQ(document.GetType(Ascii("v")), JsonDocument::kStringKind);
  // Inside the engine each backslash is the placeholder U+2400.
  EXPECT_EQ(document.GetScriptControl()->Eval(Ascii("da.v.indexOf('\\\\')")).ToInteger(), -1);
  // In JSON text the backslashes come out single, everything else escaped as JSON does.
  EXPECT_EQ(document.GetJson(Ascii("v")),
            Ascii(R"("a\b'c\"d\re\nf )") + trailBackslash + "崇高石"_t + Ascii(R"( \\")"));
  EXPECT_EQ(document.ToJson(),
            Ascii(R"({"v":"a\b'c\"d\re\nf )") + trailBackslash + "崇高石"_t + Ascii(R"( \\"})"));
  // A placeholder that came in through Parse reads back as a backslash too.
  JsonDocument parsed = Loaded(R"({"p": "x\u2400y"})");
  EXPECT_EQ(parsed.GetText(Ascii("p")), Ascii("x\\y"));
}

TEST(JsonDocument, SetValueInJsonModeMergesOrStores) {
  JsonDocument document = Loaded(R"({"o": {"a": 1, "b": "x", "in": {"deep": true}}, "l": [1]})");
  EXPECT_TRUE(
      document.SetValue(Ascii("o"), Ascii("{b: 'y', c: false, in: {more: 2}, a: 5}"), true));
  EXPECT_EQ(document.GetJson(Ascii("o")),
            Ascii(R"({"a":5,"b":"y","in":{"deep":true,"more":2},"c":false})"));
  EXPECT_TRUE(document.SetValue(Ascii("l"), Ascii("[2, 3]"), true));  // arrays take the elements
  EXPECT_EQ(document.GetJson(Ascii("l")), Ascii("[1,2,3]"));
  EXPECT_TRUE(document.SetValue(Ascii("o"), {}, true));  // an empty value merges {}
  EXPECT_EQ(document.GetCount(Ascii("o.in.more")), 0);
  EXPECT_TRUE(document.SetValue(Ascii("fresh"), Ascii("[7]"), true));  // nowhere yet: stored
  EXPECT_EQ(document.GetJson(Ascii("fresh")), Ascii("[7]"));
  EXPECT_FALSE(document.SetValue(Ascii("zero"), Ascii("0"), true));  // stored, but 0 is false
  EXPECT_EQ(document.GetText(Ascii("zero")), Ascii("0"));
  EXPECT_FALSE(document.SetValue(Ascii("bad"), Ascii("{"), true));
  EXPECT_EQ(document.GetType(Ascii("bad")), JsonDocument::kNullKind);
}

TEST(JsonDocument, CopiesShareTheEngineUntilParse) {
  JsonDocument original = Loaded(R"({"v": 1})");
  JsonDocument copy = original;
  EXPECT_TRUE(copy.SetNumber(Ascii("v"), 2));
  EXPECT_EQ(original.GetText(Ascii("v")), Ascii("2"));
  EXPECT_EQ(copy.GetScriptControl(), original.GetScriptControl());

  ASSERT_TRUE(original.Parse(Ascii(R"({"v": 3})")));
  EXPECT_EQ(original.GetText(Ascii("v")), Ascii("3"));
  EXPECT_EQ(copy.GetText(Ascii("v")), Ascii("2"));
  EXPECT_NE(copy.GetScriptControl(), original.GetScriptControl());

  // Copied before the engine was first used: still one engine.
  JsonDocument fresh;
  JsonDocument freshCopy = fresh;
  freshCopy.SetValue(Ascii("k"), Ascii("shared"));
  EXPECT_EQ(fresh.GetText(Ascii("k")), Ascii("shared"));

  // A reference to the engine keeps it alive after its documents are gone.
  std::shared_ptr<ScriptControl> engine;
  {
    JsonDocument scoped = Loaded(R"({"kept": "yes"})");
    engine = scoped.GetScriptControl();
  }
  EXPECT_EQ(engine->Eval(Ascii("da.kept")).ToText(), Ascii("yes"));

  // Assignment shares too; moving leaves the source without an engine.
  JsonDocument assigned;
  assigned = copy;
  EXPECT_EQ(assigned.GetScriptControl(), copy.GetScriptControl());
  JsonDocument moved = std::move(assigned);
  EXPECT_EQ(moved.GetText(Ascii("v")), Ascii("2"));
}

TEST(JsonDocument, NumbersAreWrittenWithThirteenDigits) {
  struct Case {
    double number;
    const char* text;
    bool result;
  };
  const Case cases[] = {
      {0.1, "0.1", true},
      {1.0 / 3.0, "0.3333333333333", true},
      {120, "120", true},
      {-2.5, "-2.5", true},
      {1e21, "1e+21", true},
      {0, "0", false},  // stored; the result is the stored value taken as a Boolean
  };
  JsonDocument document;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(document.SetNumber(Ascii("x"), c.number), c.result);
    EXPECT_EQ(document.GetText(Ascii("x")), Ascii(c.text));
  }
  document.SetNumber(Ascii("x"), 0.1);
  EXPECT_EQ(document.GetNumber(Ascii("x")), 0.1);
  EXPECT_EQ(document.GetNumber(Ascii("missing")), 0);
}

TEST(JsonDocument, ArrayOperations) {
  JsonDocument document = Loaded(R"({"list": ["a", "b", "c"], "n": 5})");
  EXPECT_TRUE(document.RemoveItem(0, Ascii("list")));
  EXPECT_EQ(document.GetJson(Ascii("list")), Ascii(R"(["b","c"])"));

  EXPECT_TRUE(document.Append(Ascii("d"), Ascii("list")));
  EXPECT_TRUE(document.Append(Ascii("{k: 1}"), Ascii("list"), true));
  EXPECT_EQ(document.GetJson(Ascii("list")), Ascii(R"(["b","c","d",{"k":1}])"));
  EXPECT_TRUE(document.Append(Ascii("1"), Ascii("n"), true));  // not an array: becomes one
  EXPECT_EQ(document.GetJson(Ascii("n")), Ascii("[1]"));
  EXPECT_TRUE(document.Append(Ascii("x"), Ascii("made")));
  EXPECT_EQ(document.GetJson(Ascii("made")), Ascii(R"(["x"])"));
  EXPECT_FALSE(document.Append(Ascii("it's"), Ascii("list")));  // text mode does not escape

  EXPECT_TRUE(document.SetItem(1, Ascii("list"), Ascii("C")));
  EXPECT_TRUE(document.SetItem(0, Ascii("list"), Ascii("[true]"), true));
  EXPECT_EQ(document.GetItemText(1, Ascii("list")), Ascii("C"));
  EXPECT_EQ(document.GetItemText(0, Ascii("list")), Text{});  // not a string
  EXPECT_EQ(document.GetItemText(0, Ascii("list"), true), Ascii("[true]"));
  EXPECT_EQ(document.GetItemText(9, Ascii("list")), Text{});
}

TEST(JsonDocument, DeleteAndClear) {
  JsonDocument document = Loaded(R"({"a": 1, "b": {"c": 2}})");
  EXPECT_TRUE(document.Delete(Ascii("missing")));
  EXPECT_EQ(document.ToJson(), Ascii(R"({"a":1,"b":{"c":2}})"));
  EXPECT_TRUE(document.Delete(Ascii("b.c")));
  EXPECT_EQ(document.ToJson(), Ascii(R"({"a":1,"b":{}})"));
  EXPECT_FALSE(document.Delete(Ascii("missing.child")));

  auto engine = document.GetScriptControl();
  engine->AddCode(Ascii("var mine = 1"));
  EXPECT_TRUE(document.Clear());
  EXPECT_EQ(document.ToJson(), Ascii("{}"));
  EXPECT_EQ(document.GetScriptControl(), engine);  // same engine, globals kept
  EXPECT_EQ(engine->Eval(Ascii("mine")).ToInteger(), 1);
}

TEST(JsonDocument, SubDocumentsAreCopiesWithTheirOwnEngine) {
  JsonDocument document = Loaded(R"({"result": [{"id": "x1"}, {"id": "x2", "s": "a\\b"}]})");
  JsonDocument item = document.GetItemDocument(1, Ascii("result"));
  EXPECT_EQ(item.GetText(Ascii("id")), Ascii("x2"));
  EXPECT_EQ(item.GetText(Ascii("s")), Ascii("a\\b"));
  EXPECT_NE(item.GetScriptControl(), document.GetScriptControl());
  item.SetValue(Ascii("id"), Ascii("changed"));
  EXPECT_EQ(document.GetText(Ascii("result[1].id")), Ascii("x2"));

  JsonDocument list = document.GetDocument(Ascii("result"));
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetText(Ascii("[0].id")), Ascii("x1"));

  // A placeholder backslash travels as a lone backslash: the new document reads an escape.
  document.SetValue(Ascii("slash"), Ascii("a\\tb"));
  EXPECT_EQ(document.GetDocument(Ascii("slash")).ToJson(), Ascii("\"a\\tb\""));

  JsonDocument nowhere = document.GetDocument(Ascii("missing"));
  EXPECT_EQ(nowhere.GetType(), JsonDocument::kNullKind);
  EXPECT_EQ(nowhere.ToJson(), Text{});
}

TEST(JsonDocument, WithoutAnEngineEveryOperationGivesItsEmptyValue) {
  JsonDocument document;
  {
    FailingEngine failing;
    EXPECT_FALSE(document.Parse(Ascii("{a: 1}")));  // a script literal needs the engine
  }
  EXPECT_FALSE(document.Parse(Ascii("{}")));  // it does not try again
  EXPECT_EQ(document.LastError().kind, ScriptErrorKind::kNoEngine);
  EXPECT_EQ(document.GetText(), Text{});
  EXPECT_EQ(document.GetCount(), 0);
  EXPECT_EQ(document.GetType(), JsonDocument::kOtherKind);
  EXPECT_EQ(document.ToJson(), Text{});
  EXPECT_FALSE(document.SetValue(Ascii("a"), Ascii("b")));
  EXPECT_FALSE(document.Clear());
  EXPECT_FALSE(document.GetScriptControl());
  EXPECT_EQ(document.GetDocument().GetType(), JsonDocument::kNullKind);
  TextList names{Ascii("x")};
  EXPECT_EQ(document.GetNames(&names), 0);
  EXPECT_TRUE(names.empty());
  document.CreateEngine();  // asked for explicitly, an engine comes back
  EXPECT_TRUE(document.Parse(Ascii("{\"a\": 1}")));
  EXPECT_EQ(document.GetText(Ascii("a")), Ascii("1"));
}

// A plain JSON text is read without the engine; the engine is made, and its failure
// seen, only when an operation needs it.
TEST(JsonDocument, APlainTextIsReadWithoutAnEngine) {
  FailingEngine failing;
  JsonDocument document;
  ASSERT_TRUE(document.Parse(Ascii(R"({"a": {"b": [1, "x"]}})")));
  EXPECT_EQ(document.GetCount(Ascii("a.b")), 2);
  EXPECT_EQ(document.GetText(Ascii("a.b[1]")), Ascii("x"));
  EXPECT_EQ(document.GetNumber(Ascii("a.b[0]")), 1);
  EXPECT_FALSE(document.LastError());
  EXPECT_FALSE(document.SetValue(Ascii("c"), Ascii("d")));
  EXPECT_EQ(document.LastError().kind, ScriptErrorKind::kNoEngine);
  EXPECT_EQ(document.GetText(Ascii("a.b[1]")), Text{});
}

// A document's engine comes from a pool of heaps; what one document's scripts set, in
// its root or beside it, is not in the next document's engine.
TEST(JsonDocument, ADocumentSeesNothingOfTheOneBefore) {
  {
    JsonDocument first = Loaded(R"({"result": [1]})");
    ASSERT_TRUE(first.SetJson(Ascii("x"), Ascii("(leaked = 'first')")));
    ASSERT_TRUE(first.SetJson(Ascii("y"), Ascii("(Array.prototype.extra = 'first')")));
    ASSERT_TRUE(first.SetJson(Ascii("z"), Ascii("(get__count = function () { return 9; })")));
    EXPECT_EQ(first.GetCount(Ascii("result")), 9);
  }
  JsonDocument second = Loaded(R"({"result": [1, 2]})");
  EXPECT_EQ(second.GetType(Ascii("x")), JsonDocument::kNullKind);
  EXPECT_EQ(second.GetCount(Ascii("result")), 2);
  EXPECT_EQ(second.ToJson(), Ascii(R"({"result":[1,2]})"));
  const auto engine = second.GetScriptControl();
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->Eval(Ascii("typeof leaked")).ToText(), Ascii("undefined"));
  EXPECT_EQ(engine->Eval(Ascii("typeof [].extra")).ToText(), Ascii("undefined"));
}

TEST(JsonDocument, FailuresSayWhy) {
  JsonDocument document;
  EXPECT_FALSE(document.Parse(Ascii("{")));
  EXPECT_EQ(document.LastError().kind, ScriptErrorKind::kSyntax);
  document.Parse(Ascii("{}"));
  EXPECT_EQ(document.GetText(Ascii("a.b")), Text{});
  EXPECT_EQ(document.LastError().kind, ScriptErrorKind::kRuntime);
  EXPECT_EQ(document.GetText(Ascii("constructor.name")), Ascii("Object"));
  EXPECT_FALSE(document.LastError());
}

// Bad input of every kind gives the operation's empty result within the budget, and the
// document stays usable.
TEST(JsonDocument, BadInputFailsQuietlyAndTheDocumentStaysUsable) {
  // A short budget, and small heaps so that a "huge" text costs little time.
  struct Limits {
    std::chrono::milliseconds budget = ScriptControl::CallBudget();
    std::size_t cap = ScriptControl::MemoryCap();
    Limits() {
      ScriptControl::SetCallBudget(300ms);
      ScriptControl::SetMemoryCap(std::size_t{8} << 20);
    }
    ~Limits() {
      ScriptControl::SetCallBudget(budget);
      ScriptControl::SetMemoryCap(cap);
    }
  } limits;
  const Text runaway = Ascii("while(1){}");
  const Text deep = Text::fromBytes(std::string(100000, '['));
  const Text deepBalanced = Text::fromBytes(std::string(100000, '[') + std::string(100000, ']'));
  const Text huge =
      Ascii("\"") + Text::fromBytes(std::string(std::size_t{10} << 20, 'x')) + Ascii("\"");
  // A string that fits as text but not with the copies the engine makes of it.
  const Text large =
      Ascii("\"") + Text::fromBytes(std::string(std::size_t{5} << 20, 'y')) + Ascii("\".repeat(3)");
  const Text invalidBytes = Text::fromBytes("{\"a\": \"\x81\", \"b\": \"\xff\xfe\x80\"}");
  const Text cutByNul = Text::fromBytes(std::string_view("{\"a\": 1}\0 trailing junk", 23));
  const Text inputs[] = {Ascii("{\"a\": }"),
                         Ascii("function ("),
                         deep,
                         deepBalanced,
                         huge,
                         large,
                         runaway,
                         Ascii("(function f() { f() })()"),
                         invalidBytes};

  JsonDocument document;
  for (const Text& input : inputs) {
    SCOPED_TRACE(input.view().substr(0, 20));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(document.Parse(input) && document.GetCount(Ascii("result")) != 0);
    EXPECT_EQ(document.GetText(input), Text{});
    if (input.size() < (1 << 20)) {  // a huge text once or twice is enough
      EXPECT_FALSE(document.SetValue(input, Ascii("v"), true) && input.size() > 1000);
      EXPECT_FALSE(document.SetJson(Ascii("x"), input) && input.size() > 1000);
      EXPECT_FALSE(document.Append(input, Ascii("list"), true) && input.size() > 1000);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    ASSERT_TRUE(document.Parse(Ascii(R"({"result": [1, 2, 3]})")));
    EXPECT_EQ(document.GetCount(Ascii("result")), 3);
  }
  ASSERT_TRUE(document.Parse(cutByNul));
  EXPECT_EQ(document.GetText(Ascii("a")), Ascii("1"));
}

TEST(JsonDocument, ReadsTheWatchCyclesPathsFromAFetchAnswer) {
  const std::string answer = ReadFixture("fetch-answer.json");
  ASSERT_GT(answer.size(), 5000u);
  JsonDocument document;
  ASSERT_TRUE(document.Parse(fromUtf8(answer)));
  ASSERT_EQ(document.GetCount(Ascii("result")), 3);
  const char* const prices[] = {"120", "125", "130"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Text at = Ascii("result[") + integerToText(i);
    EXPECT_EQ(document.GetText(at + Ascii("].item.typeLine")), "测试物品"_t);
    EXPECT_EQ(document.GetText(at + Ascii("].item.properties[0].values[0][0]")),
              Ascii(std::to_string(i + 1) + "/10"));
    EXPECT_EQ(document.GetText(at + Ascii("].item.note")),
              fromUtf8("~价格 " + std::string(prices[i]) + " 金币"));
    EXPECT_EQ(document.GetText(at + Ascii("].listing.price.amount")), Ascii(prices[i]));
    EXPECT_EQ(textToInteger(document.GetText(at + Ascii("].listing.price.amount"))),
              std::stoi(prices[i]));
    EXPECT_EQ(document.GetText(at + Ascii("].id")).size(), 64);
  }
  EXPECT_EQ(document.GetText(Ascii("result[3].listing.price.amount")), Text{});
}

TEST(JsonDocument, ReadsASearchAnswer) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse(fromUtf8(ReadFixture("search-answer.json"))));
  EXPECT_GE(document.GetCount(Ascii("result")), 3);
  EXPECT_EQ(document.GetText(Ascii("id")), Ascii("Gq3Lb8Ze0"));
  EXPECT_EQ(document.GetText(Ascii("result[0]")).size(), 64);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// The engine's answer to every read beside the answer of a document that reads the
// parsed text: a fresh one per read, since asking a document why a read failed makes
// its engine.
void ExpectSameReads(const Text& text, JsonDocument& engine, const std::string& path) {
  SCOPED_TRACE("path " + path);
  const Text p = Ascii(path);
  const auto fresh = [&] {
    JsonDocument document;
    document.Parse(text);
    return document;
  };
  const auto sameError = [&](const JsonDocument& fast) {
    EXPECT_EQ(fast.LastError().kind, engine.LastError().kind);
    EXPECT_EQ(fast.LastError().message, engine.LastError().message);
  };
  JsonDocument fast = fresh();
  EXPECT_EQ(fast.GetType(p), engine.GetType(p));
  sameError(fast);
  fast = fresh();
  EXPECT_EQ(fast.GetText(p), engine.GetText(p));
  sameError(fast);
  fast = fresh();
  EXPECT_EQ(fast.GetCount(p), engine.GetCount(p));
  sameError(fast);
  fast = fresh();
  const double fastNumber = fast.GetNumber(p);
  const double engineNumber = engine.GetNumber(p);
  EXPECT_TRUE(fastNumber == engineNumber || (std::isnan(fastNumber) && std::isnan(engineNumber)))
      << fastNumber << " " << engineNumber;
  EXPECT_EQ(std::signbit(fastNumber), std::signbit(engineNumber));
  sameError(fast);
  fast = fresh();
  Text fastPath = p;
  Text enginePath = p;
  EXPECT_EQ(fast.ResolvePath(&fastPath), engine.ResolvePath(&enginePath));
  EXPECT_EQ(fastPath, enginePath);
  sameError(fast);
}

// A document whose reads all go to its engine.
JsonDocument EngineDocument(const Text& text) {
  JsonDocument document;
  document.Parse(text);
  EXPECT_TRUE(document.GetScriptControl());
  return document;
}

// The texts whose reads are compared with the engine's, each a test of its own: the
// table takes a while under the sanitizers.
struct EngineText {
  const char* name;
  std::string json;
};

const EngineText kEngineTexts[] = {
    {"Object",
     R"({"a": {"b": [1, "x", null, true, {"c": -2.5}], "n": null, "s": "t\u2400u\u0000v"},
          "num": [0, -0.0, 0.1, 1e21, 123456789012345, 1234567890123456789, 1e400, -7],
          "str": ["12", " 3 ", "0x10", "", "中文", "\ud83d\ude00", "\u20ac", "a\\b"],
          "o": {"toString": 1, "0": "zero", "length": 3}, "da": {"x": 1}, "e": [], "f": false})"},
    {"Arrays", R"([1, [2, [3]], {"k": "v"}])"},
    {"String", R"("just a string")"},
    {"Number", R"(42)"},
    {"Null", R"(null)"},
    {"NegativeZero", R"({"p": -0})"},                    // the engine keeps its sign
    {"ProtoKey", R"({"__proto__": {"x": 1}, "y": 2})"},  // sets the prototype in a script literal
    {"ProtoKeyEscaped", R"({"\u005f_pro\u0074o__": {"x": 1}, "y": 2})"},  // the same, escaped
    {"LineSeparator", "{\"line\": \"a\u2028b\"}"},  // a line break inside a script string
    {"ScriptLiteral", R"({a: 1, 'b': 'c'})"},       // a script literal, not JSON
    {"DeepNesting", std::string(70, '[') + std::string(70, ']')},
};

const std::string kPaths[] = {"",
                              "a",
                              "a.b",
                              "a.b[0]",
                              "a.b[1]",
                              "a.b[2]",
                              "a.b[3]",
                              "a.b[4]",
                              "a.b[4].c",
                              "a.b[5]",
                              "a.b[5].c",
                              "a.b[2].c",
                              "a.n",
                              "a.n.x",
                              "a.s",
                              "a.missing",
                              "a.missing.deeper",
                              "a.b.length",
                              "a.b[01]",
                              "a.b[ 1]",
                              "a['b']",
                              "a.toString",
                              "a.constructor",
                              "a.hasOwnProperty",
                              "a.toJSONString",
                              "a.__proto__",
                              "a.valueOf",
                              "num[0]",
                              "num[1]",
                              "num[2]",
                              "num[3]",
                              "num[4]",
                              "num[5]",
                              "num[6]",
                              "num[7]",
                              "str[0]",
                              "str[1]",
                              "str[2]",
                              "str[3]",
                              "str[4]",
                              "str[5]",
                              "str[6]",
                              "str[7]",
                              "str[0].length",
                              "o",
                              "o[0]",
                              "o.length",
                              "o.toString",
                              "da",
                              "da.x",
                              "da.da",
                              "data",
                              "dax",
                              "e",
                              "e[0]",
                              "f",
                              "[0]",
                              "[1][1][0]",
                              "[2].k",
                              "[9]",
                              "p",
                              "y",
                              "x",
                              "line"};

class ReadsOfAParsedText : public ::testing::TestWithParam<EngineText> {};

// Every read of a parsed text gives what the engine gives, also where the path runs
// into nothing, null, an inherited member or a value only the engine can write, and for
// texts the parsed copy does not take.
TEST_P(ReadsOfAParsedText, MatchTheEngine) {
  const Text text = fromUtf8(GetParam().json);
  JsonDocument engine = EngineDocument(text);
  JsonDocument fast;
  EXPECT_EQ(fast.Parse(text), engine.ResolvePath(nullptr));  // whether the root is a value
  for (const std::string& path : kPaths) ExpectSameReads(text, engine, path);
}

INSTANTIATE_TEST_SUITE_P(Texts, ReadsOfAParsedText, ::testing::ValuesIn(kEngineTexts),
                         [](const auto& testCase) { return testCase.param.name; });

TEST(JsonDocument, InheritedMembersReadAsTheEngineReadsThem) {
  // Every member every object inherits in the engine reads as the engine reads it.
  const Text text = Ascii(R"({"a": {}})");
  JsonDocument engine = EngineDocument(text);
  const ScriptResult names = engine.GetScriptControl()->Eval(
      Ascii("Object.getOwnPropertyNames(Object.prototype).join(',')"));
  ASSERT_FALSE(names.failed());
  for (const Text& name : split(names.ToText(), Ascii(","))) {
    ExpectSameReads(text, engine, "a." + std::string(name.view()));
  }
}

}  // namespace
}  // namespace vantrel
