#pragma once

// ScriptControl: one JavaScript engine that runs texts of the program: a global
// environment of its own (built-in objects and globals) in an engine heap taken from the
// process's pool of idle heaps and given back, cleaned, when the engine ends.
// AddCode runs a text as global code; Eval evaluates a text as global code (statements
// and var declarations allowed, globals persist between calls) and gives its completion
// value. Texts go in as code page 936 and strings come back as code page 936: a character
// that code page 936 cannot hold becomes '?', and a string is cut at its first U+0000.
//
// Every call is protected: a syntax error, a run-time error, a script that runs longer
// than the call budget (5 s) or one that needs more than the heap's memory cap (64 MiB)
// fails that call quietly, carrying the reason in the result, and the engine stays usable.
// A call on a thread whose stop signal (base/stop_signal.h) is raised gives up as one over
// its budget does. A text larger than the memory cap fails at once.
//
// A ScriptControl owns its heap while it lives. It is used by one thread at a time (the thread of
// the document that made it); different controls may run on different threads at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "text/text.h"

struct duk_hthread;

namespace vantrel {

class EngineHeap;
class EngineHeapPool;

enum class ScriptErrorKind {
  kNone,
  kNoEngine,     // the heap could not be created
  kSyntax,       // the text did not compile
  kRuntime,      // the script threw
  kTimeout,      // the call ran over its budget
  kOutOfMemory,  // the heap's memory cap refused an allocation during the call
};

// Why an engine call failed; false when it did not.
struct ScriptError {
  ScriptErrorKind kind = ScriptErrorKind::kNone;
  std::string message;  // the engine's message, UTF-8
  explicit operator bool() const { return kind != ScriptErrorKind::kNone; }
};

// The value of an engine call, taken out of the engine, and the conversions of the value
// table: a failed call and a value that cannot be converted give the empty value.
class ScriptResult {
 public:
  enum class Type { kUndefined, kNull, kBoolean, kNumber, kString, kObject };

  ScriptResult() = default;
  static ScriptResult Failure(ScriptError error);
  static ScriptResult Undefined() { return {}; }
  static ScriptResult Null();
  static ScriptResult Boolean(bool value);
  static ScriptResult Number(double value, Text asText);
  static ScriptResult String(Text value);
  static ScriptResult Object();

  bool failed() const { return static_cast<bool>(error_); }
  const ScriptError& error() const { return error_; }
  Type type() const { return type_; }

  // A string as itself; a number or boolean as the engine writes it; anything else empty.
  Text ToText() const;
  // A boolean unchanged; a number true when not 0; a string true when not empty; an object
  // true; undefined and null false.
  bool ToBoolean() const;
  // A number unchanged; true as -1; false, undefined and null 0; a string that reads as a
  // number gives that number, any other 0.
  double ToDouble() const;
  // ToDouble truncated toward zero, saturating at the 32-bit range (NaN gives 0).
  std::int32_t ToInteger() const;

 private:
  Type type_ = Type::kUndefined;
  bool boolean_ = false;
  double number_ = 0;
  Text text_;  // strings, and numbers and booleans as the engine writes them
  ScriptError error_;
};

class ScriptControl {
 public:
  static constexpr std::size_t kDefaultMemoryCap = std::size_t{64} << 20;
  static constexpr std::chrono::milliseconds kDefaultCallBudget{5000};

  // Takes a heap and makes the engine's environment in it; usable() tells whether that
  // worked.
  ScriptControl();
  ~ScriptControl();
  ScriptControl(const ScriptControl&) = delete;
  ScriptControl& operator=(const ScriptControl&) = delete;

  bool usable() const { return ctx_ != nullptr; }

  // Runs `code` as global code (a program). The result is undefined or the failure.
  ScriptResult AddCode(const Text& code);
  // Evaluates `code` as global code, as an indirect eval would, and gives its completion
  // value.
  ScriptResult Eval(const Text& code);
  // The same for code that is already UTF-8 (CESU-8) as the engine takes it.
  ScriptResult EvalUtf8(std::string_view code);

  // Runs global code compiled by CompileProgram into this heap.
  ScriptResult RunBytecode(std::string_view bytecode);
  // Compiles `code` as global code in a scratch heap and gives the bytecode for
  // RunBytecode; empty when it does not compile. Bytecode only ever comes from here.
  static std::string CompileProgram(const Text& code);

  // Bytes the heap holds now (at most its memory cap).
  std::size_t memoryInUse() const;

  // Budget of every call from now on, process-wide (tests shorten it).
  static void SetCallBudget(std::chrono::milliseconds budget);
  static std::chrono::milliseconds CallBudget();
  // Memory cap of every engine made from now on, process-wide (tests lower it: a full
  // heap of small objects takes long to collect in a sanitizer build).
  static void SetMemoryCap(std::size_t cap);
  static std::size_t MemoryCap();

 private:
  enum class Kind { kProgram, kEval };
  ScriptResult Run(std::string_view utf8, Kind kind);
  ScriptResult TakeResult(int status, bool compiled);
  void StartCall();
  bool Oversized(std::size_t size) const;

  EngineHeapPool* pool_;              // where the heap came from and goes back to
  std::unique_ptr<EngineHeap> heap_;  // null: no engine
  duk_hthread* ctx_ = nullptr;        // this engine's thread in the heap
};

}  // namespace vantrel
