/*
 * Exercises ScriptControl from the outside: each test builds one or more engines, feeds source
 * text through Eval, AddCode or RunBytecode, and checks the ScriptResult's type, error kind and
 * conversions. The call budget and the memory cap are static settings shared by every engine, so
 * the ShortBudget and SmallHeaps guards change them for one test and put the saved value back when
 * they go out of scope. A stop token installed with ScopedStopToken on a thread ends that thread's
 * running call just as an exhausted budget does. Text enters and leaves the engine as code page
 * 936 bytes.
 */
#include "script/script_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "base/stop_signal.h"
#include "failing_engine.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Type = ScriptResult::Type;

// Wraps the bytes unchanged; ASCII bytes mean the same in code page 936, so sources and expected
// results can be written as plain literals.
Text Ascii(std::string_view s) { return Text::fromBytes(s); }

// Shortens the call budget for one test, so runaway scripts cost little time.
class ShortBudget {
 public:
  // The current budget is read before the new one is set, so a nested guard restores the outer
  // guard's value rather than the default.
  explicit ShortBudget(std::chrono::milliseconds budget) : saved_(ScriptControl::CallBudget()) {
    ScriptControl::SetCallBudget(budget);
  }
  ~ShortBudget() { ScriptControl::SetCallBudget(saved_); }

 private:
  std::chrono::milliseconds saved_;
};

// A var declaration and an empty program both complete with undefined; objects, arrays and
// functions all report kObject and give empty text.
TEST(ScriptControl, EvalGivesTheCompletionValue) {
  struct Case {
    const char* code;
    Type type;
    const char* text;
  };
  const Case cases[] = {
      {"1 + 1", Type::kNumber, "2"},
      {"1.5", Type::kNumber, "1.5"},
      {"'abc'", Type::kString, "abc"},
      {"true", Type::kBoolean, "true"},
      {"null", Type::kNull, ""},
      {"var declared = 5", Type::kUndefined, ""},
      {"var x = 5; x * 2", Type::kNumber, "10"},
      {"if (true) { 'then' } else { 'else' }", Type::kString, "then"},
      {"({a: 1})", Type::kObject, ""},
      {"[1, 2]", Type::kObject, ""},
      {"(function () {})", Type::kObject, ""},
      {"", Type::kUndefined, ""},
  };
  ScriptControl control;
  ASSERT_TRUE(control.usable());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const ScriptResult result = control.Eval(Ascii(c.code));
    // The engine's message is printed only when a case unexpectedly fails.
    EXPECT_FALSE(result.failed()) << result.error().message;
    EXPECT_EQ(result.type(), c.type);
    EXPECT_EQ(result.ToText(), Ascii(c.text));
  }
}

// AddCode and Eval share one global object: next() first gives 41, then fromEval = next() + 1 = 42
// + 1 = 43.
TEST(ScriptControl, GlobalsPersistBetweenCalls) {
  ScriptControl control;
  EXPECT_FALSE(
      control.AddCode(Ascii("var counter = 40; function next() { return ++counter; }")).failed());
  EXPECT_EQ(control.Eval(Ascii("next()")).ToInteger(), 41);
  EXPECT_FALSE(control.Eval(Ascii("var fromEval = next() + 1")).failed());
  EXPECT_EQ(control.Eval(Ascii("fromEval")).ToInteger(), 43);
  // AddCode runs the text; its value is not handed back.
  EXPECT_EQ(control.AddCode(Ascii("counter")).type(), Type::kUndefined);
}

// The engine rejects let as a syntax error; a thrown non-Error value such as 5 still counts as a
// runtime error.
TEST(ScriptControl, ErrorsFailTheCallQuietlyAndSayWhy) {
  struct Case {
    const char* code;
    ScriptErrorKind kind;
  };
  const Case cases[] = {
      {"1 +", ScriptErrorKind::kSyntax},
      {"let x = 1", ScriptErrorKind::kSyntax},
      {"missing.member", ScriptErrorKind::kRuntime},
      {"null.x", ScriptErrorKind::kRuntime},
      {"throw 5", ScriptErrorKind::kRuntime},
      {"var partial = 1; throw new Error('late')", ScriptErrorKind::kRuntime},
  };
  ScriptControl control;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const ScriptResult result = control.Eval(Ascii(c.code));
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_FALSE(result.error().message.empty());
    // A failed result converts to empty text, false and 0, so a caller that skips failed() still
    // gets neutral values.
    EXPECT_EQ(result.ToText(), Text{});
    EXPECT_FALSE(result.ToBoolean());
    EXPECT_EQ(result.ToInteger(), 0);
  }
  // What ran before an error stays done, and the engine goes on working.
  EXPECT_EQ(control.Eval(Ascii("partial")).ToInteger(), 1);
  EXPECT_EQ(control.Eval(Ascii("2 * 21")).ToInteger(), 42);
}

TEST(ScriptControl, TextsCrossAsCodePage936) {
  ScriptControl control;
  const Text chinese = "崇高石 €"_t;
  EXPECT_EQ(control.Eval(Ascii("'") + chinese + Ascii("'")).ToText(), chinese);
  EXPECT_EQ(control.Eval(Ascii("'") + chinese + Ascii("'.length")).ToInteger(), 5);
  EXPECT_EQ(control.Eval(Ascii(R"('\u5d07\u9ad8')")).ToText(), "崇高"_t);

  struct Case {
    const char* code;
    const char* text;  // UTF-8
  };
  // Each character code page 936 lacks becomes one '?', including a surrogate pair and a lone
  // surrogate, and U+0000 ends the returned text there.
  const Case cases[] = {
      {R"('a\u0e01b')", "a?b"},        // Thai: not in code page 936
      {R"('x\ud83d\ude00y')", "x?y"},  // beyond the BMP
      {R"('lone\ud800')", "lone?"},    // a lone surrogate
      {R"('ab\u0000cd')", "ab"},       // U+0000 cuts the text
      {R"('\u0000')", ""},
      {R"('\u20ac')", "€"},  // 0x80 in code page 936
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The expected UTF-8 is converted to Text so both sides are compared as code page 936 bytes.
    EXPECT_EQ(control.Eval(Ascii(c.code)).ToText(), fromUtf8(c.text));
  }
}

// Byte sequences that are not valid code page 936, some of them unterminated, may fail or give a
// string, but the engine must go on working, which the last Eval checks.
TEST(ScriptControl, InvalidCodePage936BytesNeverBreakTheEngine) {
  ScriptControl control;
  const char* const inputs[] = {"'\x81'", "'\xff\xff'", "'a\x81", "\x81\x30", "'\xa1'+'\xfe'"};
  for (const char* input : inputs) {
    const ScriptResult result = control.Eval(Text::fromBytes(input));
    if (!result.failed()) {
      EXPECT_EQ(result.type(), Type::kString);
    }
  }
  EXPECT_EQ(control.Eval(Ascii("'still' + ' here'")).ToText(), Ascii("still here"));
}

// ToInteger truncates toward zero (2.9 gives 2, -2.9 gives -2) and clamps to the int32 range (1e12
// gives 2147483647). NaN and non-numeric strings give 0, numeric strings ignore surrounding
// spaces, and true converts to -1 for both integer and number.
TEST(ScriptControl, ValueConversions) {
  struct Case {
    const char* code;
    bool boolean;
    std::int32_t integer;
    double number;
  };
  const Case cases[] = {
      {"true", true, -1, -1},
      {"false", false, 0, 0},
      {"2.9", true, 2, 2.9},
      {"-2.9", true, -2, -2.9},
      {"0", false, 0, 0},
      {"1e12", true, 2147483647, 1e12},
      {"-1e12", true, -2147483647 - 1, -1e12},
      {"NaN", true, 0, std::nan("")},
      {"'42'", true, 42, 42},
      {"' 1.5 '", true, 1, 1.5},
      {"'abc'", true, 0, 0},
      {"''", false, 0, 0},
      {"null", false, 0, 0},
      {"undefined", false, 0, 0},
      {"({})", true, 0, 0},
  };
  ScriptControl control;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const ScriptResult result = control.Eval(Ascii(c.code));
    EXPECT_EQ(result.ToBoolean(), c.boolean);
    EXPECT_EQ(result.ToInteger(), c.integer);
    // NaN never equals itself, so it is checked with isnan instead of EXPECT_EQ.
    if (std::isnan(c.number)) {
      EXPECT_TRUE(std::isnan(result.ToDouble()));
    } else {
      EXPECT_EQ(result.ToDouble(), c.number);
    }
  }
}

// A bare loop, a loop that catches the timeout and re-enters, and a loop inside a callback run by
// built-in code must each end as kTimeout, and the same engine must then evaluate normally.
TEST(ScriptControl, ARunawayScriptStopsWithinTheBudget) {
  ShortBudget budget(200ms);
  ScriptControl control;
  const char* const scripts[] = {
      "while (1) {}",
      "for (;;) { try { while (1) {} } catch (e) {} }",  // catching the timeout does not help
      "function f() { for (;;) {} } [1, 2].map(f)",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    const auto start = std::chrono::steady_clock::now();
    const ScriptResult result = control.Eval(Ascii(script));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.error().kind, ScriptErrorKind::kTimeout);
    // Far above the 200 ms budget, so only a loop that is never stopped fails this.
    EXPECT_LT(elapsed, 3s);
    EXPECT_EQ(control.Eval(Ascii("6 * 7")).ToInteger(), 42);
  }
}

// A raised stop signal ends a call as an exhausted budget does, whether it was raised
// before the call or while the call runs. The budget here is far longer than the test.
TEST(ScriptControl, AStopRequestEndsACallLikeItsBudget) {
  // A 30-minute budget means any kTimeout here can only come from the stop token.
  ShortBudget budget(std::chrono::minutes(30));
  ScriptControl control;
  {
    // The stop is already requested when Eval starts, so the loop must not run at all past the
    // first check.
    std::stop_source stop;
    stop.request_stop();
    ScopedStopToken scoped(stop.get_token());
    EXPECT_EQ(control.Eval(Ascii("while (1) {}")).error().kind, ScriptErrorKind::kTimeout);
  }
  // With the scoped token gone, the same engine runs normally.
  EXPECT_EQ(control.Eval(Ascii("6 * 7")).ToInteger(), 42);

  ScriptResult result;
  std::atomic<bool> running{false};
  // The jthread hands its own stop_token to the lambda; request_stop below raises it while the
  // engine, created on that thread, is looping.
  std::jthread worker([&](std::stop_token token) {
    ScopedStopToken scoped(token);
    ScriptControl own;
    running = true;
    result = own.Eval(Ascii("for (;;) { try { while (1) {} } catch (e) {} }"));
  });
  while (!running) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  worker.request_stop();
  worker.join();
  // join orders the worker's write of result before this read.
  EXPECT_EQ(result.error().kind, ScriptErrorKind::kTimeout);
}

// Destroying the engine runs the finalizer registered on kept; its endless loop must be cut off by
// the budget so the scope closes within 3 s.
TEST(ScriptControl, AFinalizerThatLoopsCannotHoldTheDestructor) {
  ShortBudget budget(200ms);
  const auto start = std::chrono::steady_clock::now();
  {
    ScriptControl control;
    EXPECT_FALSE(
        control.AddCode(Ascii("var kept = {}; Duktape.fin(kept, function () { while (1) {} });"))
            .failed());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// Lowers the memory cap of the heaps created during one test: collecting a full heap of
// small objects, which the engine does before it gives up, is slow in sanitizer builds.
class SmallHeaps {
 public:
  // Saves the cap in force before setting the new one, so the destructor restores it even when
  // guards nest.
  explicit SmallHeaps(std::size_t cap) : saved_(ScriptControl::MemoryCap()) {
    ScriptControl::SetMemoryCap(cap);
  }
  ~SmallHeaps() { ScriptControl::SetMemoryCap(saved_); }

 private:
  std::size_t saved_;
};

// Doubling a string, filling an array, filling while catching each failure, and one huge join must
// each fail without the heap passing the cap; the script that catches its errors can only end by
// timeout.
TEST(ScriptControl, MemoryIsCappedAndTheEngineStaysUsable) {
  const char* const scripts[] = {
      "var s = 'x'; while (true) s += s;",
      "var a = []; for (;;) a.push({k: 'value' + a.length});",
      "var b = []; for (;;) { try { b.push([b.length]); } catch (e) {} }",
      "new Array(1e8).join('abc')",
  };
  // 8 << 20 is 8 MiB.
  SmallHeaps small(std::size_t{8} << 20);
  ShortBudget budget(300ms);  // the script that catches each failure runs until then
  ScriptControl control;
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    const ScriptResult result = control.Eval(Ascii(script));
    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.error().kind == ScriptErrorKind::kOutOfMemory ||
                result.error().kind == ScriptErrorKind::kTimeout)
        << result.error().message;
    EXPECT_LE(control.memoryInUse(), std::size_t{8} << 20);
    // Dropping the globals the scripts built frees their memory before the next script runs.
    control.Eval(Ascii("s = a = b = null"));
    EXPECT_EQ(control.Eval(Ascii("'ok'")).ToText(), Ascii("ok"));
  }
}

// Runs without any guard: the last s assigned before the failure is longer than 8 << 20
// characters, and usage still stays at or below 64 MiB.
TEST(ScriptControl, TheDefaultCapIs64MiB) {
  EXPECT_EQ(ScriptControl::MemoryCap(), std::size_t{64} << 20);
  ScriptControl control;
  const ScriptResult result = control.Eval(Ascii("var s = 'x'; while (true) s += s;"));
  EXPECT_EQ(result.error().kind, ScriptErrorKind::kOutOfMemory) << result.error().message;
  EXPECT_GT(control.Eval(Ascii("s.length")).ToInteger(), 8 << 20);
  EXPECT_LE(control.memoryInUse(), std::size_t{64} << 20);
}

// 100000 unclosed brackets must be a syntax error; closed nesting and deep parentheses may fail in
// any way, but must fail rather than crash.
TEST(ScriptControl, HostileSourceTextsFailQuietly) {
  ScriptControl control;
  const std::string deep(100000, '[');
  EXPECT_EQ(control.Eval(Text::fromBytes(deep)).error().kind, ScriptErrorKind::kSyntax);
  const std::string deepClosed = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(control.Eval(Text::fromBytes(deepClosed)).failed());
  const std::string deepCalls = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_TRUE(control.Eval(Text::fromBytes(deepCalls)).failed());

  // A text larger than the heap may hold, and a string literal that does not fit either.
  const std::string huge = "'" + std::string(std::size_t{80} << 20, 'x') + "'";
  EXPECT_EQ(control.Eval(Text::fromBytes(huge)).error().kind, ScriptErrorKind::kOutOfMemory);
  EXPECT_EQ(control.AddCode(Text::fromBytes(huge)).error().kind, ScriptErrorKind::kOutOfMemory);
  {
    // With a 4 MiB cap even a 3 MiB literal does not fit, and the small engine stays usable
    // afterwards.
    SmallHeaps small(std::size_t{4} << 20);
    ScriptControl smallControl;
    const std::string tooLarge = "'" + std::string(std::size_t{3} << 20, 'x') + "'";
    EXPECT_EQ(smallControl.Eval(Text::fromBytes(tooLarge)).error().kind,
              ScriptErrorKind::kOutOfMemory);
    EXPECT_EQ(smallControl.Eval(Ascii("'fine'")).ToText(), Ascii("fine"));
  }
  // One that fits comes back whole.
  const std::string large = "'" + std::string(std::size_t{4} << 20, 'y') + "'";
  // Under the default cap a literal of 4 << 20 bytes comes back at its full length.
  EXPECT_EQ(control.Eval(Text::fromBytes(large)).ToText().size(), 4 << 20);

  EXPECT_EQ(control.Eval(Ascii("[1, 2, 3].length")).ToInteger(), 3);
}

// Recursion through the engine's own C code is bounded by the engine's limits, well within
// the stack of a worker thread (a watch cycle runs on one).
TEST(ScriptControl, DeepRecursionStaysWithinAWorkerThreadsStack) {
  // 9000 nested groups around a single letter, for the regular expression compiler.
  const std::string deepGroups = std::string(9000, '(') + "a" + std::string(9000, ')');
  // Each script recurses through built-in code: toString calling String, JSON.stringify and
  // JSON.parse on deep nesting, a deep regular expression, String on nested arrays, and map
  // callbacks 100000 deep.
  const std::string scripts[] = {
      "var o = {}; o.toString = function () { return String(o) + 1; }; String(o)",
      "var a = []; for (var i = 0; i < 100000; i++) a = [a]; JSON.stringify(a)",
      "var s = '[1]'; for (var i = 0; i < 5000; i++) s = '[' + s + ']'; JSON.parse(s)",
      "new RegExp('" + deepGroups + "')",
      "var a = []; for (var i = 0; i < 20000; i++) a = [a]; String(a)",
      "function f(n) { return n ? [0].map(function () { return f(n - 1); }) : 0; } f(100000)",
  };
  // A std::thread has the default thread stack rather than the main thread's, so this is where a
  // recursion limit that is too loose would show.
  std::thread worker([&] {
    ScriptControl control;
    for (const std::string& script : scripts) {
      SCOPED_TRACE(script.substr(0, 60));
      const ScriptResult result = control.Eval(Text::fromBytes(script));
      if (result.failed()) {
        // Every script is valid, so any failure must come from an engine limit, never from
        // parsing.
        EXPECT_NE(result.error().kind, ScriptErrorKind::kSyntax) << result.error().message;
      }
      EXPECT_EQ(control.Eval(Ascii("1 + 1")).ToInteger(), 2);
    }
  });
  worker.join();
}

// The compiled program does not belong to any engine: two fresh engines each define base and
// triple from it, and triple(14) gives 3 * 14 = 42.
TEST(ScriptControl, BytecodeCompiledOnceRunsInAnyEngine) {
  const std::string bytecode =
      ScriptControl::CompileProgram(Ascii("var base = 3; function triple(x) { return base * x; }"));
  ASSERT_FALSE(bytecode.empty());
  for (int i = 0; i < 2; ++i) {
    ScriptControl control;
    EXPECT_FALSE(control.RunBytecode(bytecode).failed());
    EXPECT_EQ(control.Eval(Ascii("triple(14)")).ToInteger(), 42);
  }
  // A source with a syntax error compiles to an empty string, and running empty bytecode fails.
  EXPECT_TRUE(ScriptControl::CompileProgram(Ascii("function (")).empty());
  ScriptControl control;
  EXPECT_TRUE(control.RunBytecode({}).failed());
}

TEST(ScriptControl, EnginesAreIndependent) {
  ScriptControl a;
  ScriptControl b;
  a.AddCode(Ascii("var onlyInA = 1"));
  EXPECT_EQ(a.Eval(Ascii("typeof onlyInA")).ToText(), Ascii("number"));
  EXPECT_EQ(b.Eval(Ascii("typeof onlyInA")).ToText(), Ascii("undefined"));
}

// Engines take their heaps from a pool: one made after another has ended (and so, on this
// thread, in the same heap) sees nothing of it: no global, no changed built-in object, and
// none of the memory it used.
TEST(ScriptControl, AnEngineAfterAnotherStartsClean) {
  // Measured right after creation, this is the baseline for what a fresh engine uses.
  std::size_t freshUse = 0;
  {
    ScriptControl first;
    freshUse = first.memoryInUse();
    ASSERT_FALSE(first
                     .AddCode(Ascii("var leaked = 'first'; Array.prototype.extra = 1;"
                                    "Object.prototype.shared = 2; JSON.stringify = null;"
                                    "Math.max = function () { return -1; };"
                                    "var kept = new Array(1 << 20).join('x');"))
                     .failed());
    // The join of 1 << 20 empty slots leaves a string of 1048575 characters, which by itself
    // pushes usage past the baseline plus 1 MiB.
    EXPECT_GT(first.memoryInUse(), freshUse + (1 << 20));
  }
  ScriptControl second;
  // Less than 256 KiB above the baseline means none of the first engine's megabyte string remains.
  EXPECT_LT(second.memoryInUse(), freshUse + (256 << 10));
  // Each pair holds code and its expected text: globals are gone and every patched built-in
  // behaves as standard again.
  const char* const clean[][2] = {
      {"typeof leaked", "undefined"},
      {"typeof kept", "undefined"},
      {"typeof [].extra", "undefined"},
      {"typeof ({}).shared", "undefined"},
      {"JSON.stringify({a: [1]})", R"({"a":[1]})"},
      {"Math.max(1, 2)", "2"},
  };
  for (const auto& [code, expected] : clean) {
    EXPECT_EQ(second.Eval(Ascii(code)).ToText(), Ascii(expected)) << code;
  }
}

// While the FailingEngine is alive the ScriptControl is built and its engine cannot be created;
// the FailingEngine is gone before any call is made.
TEST(ScriptControl, AnEngineThatCouldNotBeCreatedFailsEveryCall) {
  const auto made = [] {
    FailingEngine failing;
    return std::make_unique<ScriptControl>();
  }();
  ScriptControl& control = *made;
  EXPECT_FALSE(control.usable());
  EXPECT_EQ(control.Eval(Ascii("1")).error().kind, ScriptErrorKind::kNoEngine);
  EXPECT_EQ(control.AddCode(Ascii("1")).error().kind, ScriptErrorKind::kNoEngine);
  // With no engine, every call reports kNoEngine and memory in use is 0.
  EXPECT_EQ(control.memoryInUse(), 0u);
}

}  // namespace
}  // namespace vantrel
