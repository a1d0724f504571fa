// The prelude's JSON serializer, run in an engine whose own JSON object and conversion
// methods were taken away first, against the engine's own where it has them.

#include <gtest/gtest.h>

#include <string>

#include "script/prelude.h"
#include "script/script_control.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

Text Ascii(std::string_view s) { return Text::fromBytes(s); }

// Provides two engines per test. polyfilled_ loses JSON and Date.prototype.toJSON before the
// prelude runs, so the prelude's own serializer and parser fill the gap. native_ keeps the
// engine's members and runs the prelude beside them. Most tests run one expression in both engines
// and compare the strings.
class JsonPolyfill : public ::testing::Test {
 protected:
  JsonPolyfill() {
    // The deletion has to come before Prelude(), or the prelude would find a JSON object and keep
    // it. The EXPECT below confirms that the deletion took effect.
    polyfilled_.AddCode(Ascii("delete this.JSON; delete Date.prototype.toJSON;"));
    EXPECT_EQ(polyfilled_.Eval(Ascii("typeof JSON")).ToText(), Ascii("undefined"));
    EXPECT_FALSE(polyfilled_.AddCode(Prelude()).failed());
    // Keeps the engine's members in globals before the prelude runs. The first test can then check
    // by identity that the prelude replaced none of them.
    native_.AddCode(
        Ascii("var nativeStringify = JSON.stringify, nativeParse = JSON.parse,"
              " nativeDateToJson = Date.prototype.toJSON;"));
    EXPECT_FALSE(native_.AddCode(Prelude()).failed());
  }

  std::string Poly(const std::string& code) { return Run(polyfilled_, code); }
  std::string Native(const std::string& code) { return Run(native_, code); }

  // Turns success and failure into one string: the UTF-8 result, or "error: " plus the engine's
  // message. Tests check the error kind with rfind(prefix, 0) == 0, which is a prefix test.
  static std::string Run(ScriptControl& control, const std::string& code) {
    const ScriptResult result = control.Eval(Ascii(code));
    if (result.failed()) return "error: " + result.error().message;
    return toUtf8(result.ToText());
  }

  ScriptControl polyfilled_;
  ScriptControl native_;
};

TEST_F(JsonPolyfill, TheEnginesOwnMembersStayInPlace) {
  EXPECT_EQ(Native("JSON.stringify === nativeStringify && JSON.parse === nativeParse && "
                   "Date.prototype.toJSON === nativeDateToJson"),
            "true");
  // Members the engine lacks are added, also next to its own JSON object.
  EXPECT_EQ(Native("({a: [1]}).toJSONString()"), R"({"a":[1]})");
  EXPECT_EQ(Native("'[1, 2]'.parseJSON()[1]"), "2");
  // Shows that in polyfilled_ all three members exist again, and that each is supplied by the
  // prelude.
  EXPECT_EQ(Poly("typeof JSON.stringify + typeof JSON.parse + typeof Date.prototype.toJSON"),
            "functionfunctionfunction");
  // Running the prelude again changes nothing.
  EXPECT_FALSE(polyfilled_.AddCode(Prelude()).failed());
  // After the second prelude run the serializer still gives the same output.
  EXPECT_EQ(Poly("JSON.stringify({a: 'b'})"), R"({"a":"b"})");
}

// Each expression is stringified once without a space argument and once per space value. 2 and
// '--' indent normally. 20 and the 13-character string go past the ten-character limit that
// JSON.stringify puts on indentation. 0 gives no indentation. Undefined, functions and NaN cover
// the values that are left out or written as null.
TEST_F(JsonPolyfill, StringifyWritesWhatTheEnginesSerializerWrites) {
  const char* const expressions[] = {
      "null",
      "true",
      "0",
      "-1.5e-7",
      "1e21",
      "NaN",
      "-Infinity",
      "'plain'",
      "'quote \" backslash \\\\ slash / tab \\t nl \\n cr \\r bs \\b ff \\f ctl \\u0001\\u001f'",
      "'\\u6d4b\\u8bd5'",
      "[]",
      "{}",
      "[1, 'two', null, undefined, function () {}, [3, [4]]]",
      "{a: 1, b: undefined, c: function () {}, d: {e: [true, false]}, 'quoted key': 2}",
      "{n: new Number(3), s: new String('x'), b: new Boolean(false)}",
      "new Date(86400000)",
      "{toJSON: function (key) { return 'custom:' + key; }}",
      "{inner: {toJSON: function (key) { return key; }}}",
      "[new Date(NaN)]",
      "undefined",
      "function () {}",
      "(function () { var o = Object.create({inherited: 1}); o.own = 2; return o; })()",
  };
  for (const char* expression : expressions) {
    SCOPED_TRACE(expression);
    const std::string call = std::string("JSON.stringify(") + expression + ")";
    EXPECT_EQ(Poly(call), Native(call));
    // Builds calls such as JSON.stringify([], null, '--'), so that both engines see the same text.
    for (const char* space : {"2", "'--'", "20", "'0123456789abc'", "0"}) {
      const std::string spaced =
          std::string("JSON.stringify(") + expression + ", null, " + space + ")";
      EXPECT_EQ(Poly(spaced), Native(spaced)) << space;
    }
  }
}

// The first two calls use a replacer array, which limits the written keys at every depth. In the
// second array, the number 1 names the key "1" and {} is ignored. The function replacers change
// values, drop a key by returning undefined, or turn array elements into strings while leaving the
// root (key '') as it is.
TEST_F(JsonPolyfill, ReplacersWorkAsTheEnginesDo) {
  const char* const calls[] = {
      "JSON.stringify({a: 1, b: 2, c: {a: 3, d: 4}}, ['a', 'c'])",
      "JSON.stringify({1: 'one', b: 2}, [1, 'b', {}])",
      "JSON.stringify({a: 1, b: 'x', c: [1, 2]}, function (k, v) {"
      " return typeof v === 'number' ? v * 10 : v; })",
      "JSON.stringify({a: 1, b: 2}, function (k, v) { return k === 'a' ? undefined : v; })",
      "JSON.stringify([1, 2], function (k, v) { return k === '' ? v : String(v); }, 1)",
  };
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    EXPECT_EQ(Poly(call), Native(call));
  }
  // A name listed twice is written once.
  EXPECT_EQ(Poly("JSON.stringify({a: 1, b: 2}, ['b', 'b'])"), R"({"b":2})");
}

TEST_F(JsonPolyfill, StringifyEscapesTheCharactersThatProgramsMangle) {
  EXPECT_EQ(Poly(R"(JSON.stringify('\u007f\u0080\u009f\u00ad\u0600\u0604\u070f\u17b4\u17b5'))"),
            R"("\u007f\u0080\u009f\u00ad\u0600\u0604\u070f\u17b4\u17b5")");
  EXPECT_EQ(Poly(R"(JSON.stringify('\u200c\u200f\u2028\u202f\u2060\u206f\ufeff\ufff0\uffff'))"),
            R"("\u200c\u200f\u2028\u202f\u2060\u206f\ufeff\ufff0\uffff")");
  EXPECT_EQ(Poly(R"(JSON.stringify('\u0000\u001b\b\t\n\f\r'))"), R"("\u0000\u001b\b\t\n\f\r")");
  // Neighbours of those ranges stay as they are.
  EXPECT_EQ(
      Poly(
          R"(JSON.stringify('\u00a0\u00ae\u0605\u200b\u2030') === '"\u00a0\u00ae\u0605\u200b\u2030"')"),
      "true");
  // Keys pass through the same escaping as values.
  EXPECT_EQ(Poly(R"(JSON.stringify({'\u2028': 1}))"), R"({"\u2028":1})");
}

// A value that contains itself, directly or through an array, makes stringify throw a TypeError
// instead of recursing.
TEST_F(JsonPolyfill, StringifyRefusesCycles) {
  EXPECT_EQ(Poly("var o = {}; o.self = o; JSON.stringify(o)").rfind("error: TypeError", 0), 0u);
  EXPECT_EQ(Poly("var a = []; a.push({back: a}); JSON.stringify(a)").rfind("error: TypeError", 0),
            0u);
  // The same object twice, but not inside itself, is no cycle.
  EXPECT_EQ(Poly("var shared = {x: 1}; JSON.stringify([shared, shared])"), R"([{"x":1},{"x":1}])");
}

// Each text is parsed and written back in both engines, so any difference in parsing shows up in
// the output. With duplicate keys the last one wins, giving {"dup":2}. The second EXPECT stops
// both engines from passing by failing in the same way.
TEST_F(JsonPolyfill, ParseReadsJsonAsTheEnginesParserDoes) {
  const char* const texts[] = {
      R"('{"a": [1, -2.5e3, true, false, null, "s"], "b": {}, "c": []}')",
      R"(' \t\n\r 42 ')",
      R"('"esc \\" \\\\ \\/ \\b \\f \\n \\r \\t \\u0041\\u6d4b"')",
      R"('[[[[]]]]')",
      R"('{"dup": 1, "dup": 2}')",
      R"('-0')",
      R"('0.5')",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::string call = std::string("JSON.stringify(JSON.parse(") + text + "))";
    EXPECT_EQ(Poly(call), Native(call));
    EXPECT_EQ(Poly(call).rfind("error", 0), std::string::npos);
  }
}

// Both engines have to throw SyntaxError for each text. In the C++ literal '\"tab\\there\"', the
// script sees \t inside a script string, so the JSON it parses holds a raw tab inside quotes,
// which JSON forbids.
TEST_F(JsonPolyfill, ParseRejectsWhatIsNotJson) {
  const char* const texts[] = {
      "''",          "'{a: 1}'",    "'[1,]'", "\"'single'\"", "'01'",         "'1.'",
      "'.5'",        "'+1'",        "'1e'",   R"('"\\x"')",   R"('"\\u12"')", "'\"tab\\there\"'",
      "'[1] 2'",     "'{\"a\" 1}'", "'tru'",  "'\"open'",     "'['",          "'NaN'",
      "'undefined'",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Poly(std::string("JSON.parse(") + text + ")").rfind("error: SyntaxError", 0), 0u);
    EXPECT_EQ(Native(std::string("JSON.parse(") + text + ")").rfind("error: SyntaxError", 0), 0u);
  }
}

// The reviver records each key it is called with and adds 1 to each number.
TEST_F(JsonPolyfill, ParseCallsTheReviverBottomUp) {
  const std::string call =
      "var seen = []; var r = JSON.parse('{\"a\": [1, 2], \"b\": {\"c\": 3}, \"d\": 4}',"
      " function (k, v) { seen.push(k); if (k === 'd') return undefined;"
      " return typeof v === 'number' ? v + 1 : v; });"
      " JSON.stringify(r) + ' ' + seen.join(',')";
  EXPECT_EQ(Poly(call), Native(call));
  // Trace: the reviver reaches the array elements "0" and "1" before their parent "a", reaches "c"
  // before "b", then "d", and last the root with key "". That root call leaves the trailing comma
  // after join. Returning undefined for "d" removes it, and each number grows by one.
  EXPECT_EQ(Poly(call), R"({"a":[2,3],"b":{"c":4}} 0,1,a,c,b,d,)");
}

// Date toJSON gives the ISO form with milliseconds, and an invalid date gives null. The wrapper
// objects' toJSON returns their primitive values, which concatenate to "s2true". toJSONString and
// parseJSON are the methods the prelude adds, and parseJSON passes its reviver on to the parse.
TEST_F(JsonPolyfill, ConversionMethods) {
  EXPECT_EQ(Poly("new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 6)).toJSON()"),
            "2024-01-02T03:04:05.006Z");
  EXPECT_EQ(Poly("new Date(NaN).toJSON() === null"), "true");
  EXPECT_EQ(Poly("new String('s').toJSON() + new Number(2).toJSON() + new Boolean(true).toJSON()"),
            "s2true");
  EXPECT_EQ(Poly("({a: [1, 'x']}).toJSONString()"), R"({"a":[1,"x"]})");
  EXPECT_EQ(Poly("'{\"k\": [5]}'.parseJSON().k[0]"), "5");
  EXPECT_EQ(Poly("'{\"k\": 1}'.parseJSON(function (k, v) { return k === 'k' ? 7 : v; }).k"), "7");
  // The methods added to every object are functions, which get__name_All leaves out.
  EXPECT_EQ(Poly("get__name_All({a: 1, b: 2})"), "a\r\nb");
}

}  // namespace
}  // namespace vantrel
