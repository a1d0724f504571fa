/*
 * Runs JavaScript texts in a Duktape heap taken from a process-wide pool and turns each call's
 * outcome into a ScriptResult. The constructor makes a thread with a fresh global environment in
 * that heap, and the engine keeps it until it ends. Each run restarts the heap's call budget,
 * makes a protected call whose callback leaves two values on the stack, and hands them to
 * TakeResult, which classifies them and pops both. The call budget and memory cap are process-wide
 * atomics: the cap is read when a heap is taken, and the budget at each call. CompileProgram works
 * in a scratch heap of its own and shares nothing with any engine.
 */
#include "script/script_control.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "script/duktape_config.h"
#include "script/engine_heap.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

// Kept as a plain count of milliseconds so that any thread may set or read it; relaxed order
// suffices because only the value itself is shared.
std::atomic<std::int64_t> callBudgetMs{ScriptControl::kDefaultCallBudget.count()};
std::atomic<std::size_t> memoryCap{ScriptControl::kDefaultMemoryCap};

// duk_get_lstring gives null for a value that is not a string, which becomes an empty view; the
// explicit length keeps any embedded U+0000.
std::string_view StringAt(duk_hthread* ctx, duk_idx_t index) {
  duk_size_t length = 0;
  const char* data = duk_get_lstring(ctx, index, &length);
  return data ? std::string_view(data, length) : std::string_view();
}

// `compiled` turns true only once compiling or loading has returned. A failure after that point is
// a run-time error, and one before it is a syntax error.
struct RunArgs {
  std::string_view code;
  duk_uint_t flags = 0;
  bool compiled = false;
};

// Leaves [value, value as text] on the stack: the second is the engine's ToString of a
// number or boolean, undefined for any other value.
void PushResultText(duk_hthread* ctx) {
  if (duk_is_number(ctx, -1) || duk_is_boolean(ctx, -1)) {
    duk_dup_top(ctx);
    duk_to_string(ctx, -1);
  } else {
    duk_push_undefined(ctx);
  }
}

// Returns 2 to match the two results duk_safe_call is asked for: the completion value and its
// text.
duk_ret_t RunSource(duk_hthread* ctx, void* udata) {
  auto* args = static_cast<RunArgs*>(udata);
  // An empty view's data() may be null, so "" supplies a valid pointer for a zero-length compile.
  const char* code = args->code.empty() ? "" : args->code.data();
  duk_compile_lstring(ctx, args->flags, code, args->code.size());
  args->compiled = true;
  duk_call(ctx, 0);
  PushResultText(ctx);
  return 2;
}

duk_ret_t RunLoadedBytecode(duk_hthread* ctx, void* udata) {
  auto* args = static_cast<RunArgs*>(udata);
  // duk_load_function takes its bytecode from a buffer on top of the stack, so the bytes are
  // copied into one first.
  void* buffer = duk_push_fixed_buffer(ctx, args->code.size());
  std::memcpy(buffer, args->code.data(), args->code.size());
  duk_load_function(ctx);
  args->compiled = true;
  duk_call(ctx, 0);
  PushResultText(ctx);
  return 2;
}

// Flags 0 compile the text as a program. duk_dump_function replaces the function with its bytecode
// buffer, which is the one value returned.
duk_ret_t DumpCompiled(duk_hthread* ctx, void* udata) {
  auto* args = static_cast<RunArgs*>(udata);
  duk_compile_lstring(ctx, 0, args->code.empty() ? "" : args->code.data(), args->code.size());
  args->compiled = true;
  duk_dump_function(ctx);
  return 1;
}

}  // namespace

ScriptResult ScriptResult::Failure(ScriptError error) {
  ScriptResult result;
  result.error_ = std::move(error);
  return result;
}

ScriptResult ScriptResult::Null() {
  ScriptResult result;
  result.type_ = Type::kNull;
  return result;
}

ScriptResult ScriptResult::Boolean(bool value) {
  ScriptResult result;
  result.type_ = Type::kBoolean;
  result.boolean_ = value;
  result.text_ = Text::fromBytes(value ? "true" : "false");
  return result;
}

ScriptResult ScriptResult::Number(double value, Text asText) {
  ScriptResult result;
  result.type_ = Type::kNumber;
  result.number_ = value;
  result.text_ = std::move(asText);
  return result;
}

ScriptResult ScriptResult::String(Text value) {
  ScriptResult result;
  result.type_ = Type::kString;
  result.text_ = std::move(value);
  return result;
}

ScriptResult ScriptResult::Object() {
  ScriptResult result;
  result.type_ = Type::kObject;
  return result;
}

Text ScriptResult::ToText() const {
  if (failed()) return {};
  return text_;
}

bool ScriptResult::ToBoolean() const {
  if (failed()) return false;
  switch (type_) {
    case Type::kBoolean:
      return boolean_;
    case Type::kNumber:
      return number_ != 0;
    case Type::kString:
      return !text_.empty();
    case Type::kObject:
      return true;
    default:
      return false;
  }
}

double ScriptResult::ToDouble() const {
  if (failed()) return 0;
  switch (type_) {
    case Type::kNumber:
      return number_;
    case Type::kBoolean:
      // Gives -1 for true, as the header's table asks.
      return boolean_ ? -1 : 0;
    case Type::kString: {
      std::string_view s = text_.view();
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      // std::from_chars accepts a leading '-' but not a '+', so one '+' is stripped. For example,
      // " +12.5\t" is trimmed to "12.5" and gives 12.5.
      if (!s.empty() && s.front() == '+') s.remove_prefix(1);
      double value = 0;
      const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
      // The whole rest must parse. "12abc" stops before 'a', and "0x10" stops at 'x', so both give
      // 0; an empty or blank string also gives 0.
      if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return 0;
      return value;
    }
    default:
      return 0;
  }
}

std::int32_t ScriptResult::ToInteger() const {
  // Truncating first makes -2.7 give -2. A value of 3e9 then meets the upper bound and saturates
  // to INT32_MAX.
  const double value = std::trunc(ToDouble());
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

namespace {

// Runs inside duk_safe_call because making the environment allocates and may throw when the heap
// is short of memory.
duk_ret_t PushEnvironment(duk_hthread* ctx, void*) {
  duk_push_thread_new_globalenv(ctx);
  return 1;
}

}  // namespace

// The engine takes a heap from the pool and makes a thread with a global environment of
// its own in it: fresh built-in objects and no global of an engine before it. The thread
// stays on the heap's first thread's stack, which keeps it alive, until the engine ends.
ScriptControl::ScriptControl()
    : pool_(&EngineHeapPool::Current()), heap_(pool_->Acquire(MemoryCap())) {
  // No heap leaves ctx_ null, so usable() is false and every run fails with kNoEngine.
  if (!heap_) return;
  duk_hthread* main = heap_->context();
  // Making the environment runs under a budget of its own.
  heap_->StartCall(CallBudget());
  if (duk_safe_call(main, PushEnvironment, nullptr, 0, 1) != DUK_EXEC_SUCCESS) {
    // On failure the stack is emptied before the heap goes back to the pool, and ctx_ stays null.
    duk_set_top(main, 0);
    pool_->Release(std::move(heap_));
    return;
  }
  ctx_ = duk_get_context(main, -1);
}

ScriptControl::~ScriptControl() {
  if (!heap_) return;
  // Finalizers of the script may run while its objects are collected: they get a budget.
  heap_->StartCall(CallBudget());
  // Clearing the stack drops the only reference to the engine's thread, so its objects can be
  // collected before the heap returns to the pool.
  ctx_ = nullptr;
  duk_set_top(heap_->context(), 0);
  pool_->Release(std::move(heap_));
}

void ScriptControl::StartCall() { heap_->StartCall(CallBudget()); }

namespace {

ScriptResult OversizedFailure() {
  return ScriptResult::Failure(
      {ScriptErrorKind::kOutOfMemory, "script text larger than the memory cap"});
}

}  // namespace

// A text larger than the heap's cap cannot be run within it: it fails at once, without
// being converted or handed to the compiler.
bool ScriptControl::Oversized(std::size_t size) const {
  // Without a heap, the current process-wide cap is used instead.
  return size > (heap_ ? heap_->state().cap : MemoryCap());
}

ScriptResult ScriptControl::AddCode(const Text& code) {
  // This checks the code page 936 size, but the UTF-8 form can be up to three times larger, so Run
  // checks again after conversion. For example, 30 MiB of two-byte characters becomes 45 MiB.
  if (Oversized(static_cast<std::size_t>(code.size()))) return OversizedFailure();
  ScriptResult result = Run(toUtf8(code), Kind::kProgram);
  // A program's completion value is discarded: success is always undefined.
  return result.failed() ? result : ScriptResult::Undefined();
}

ScriptResult ScriptControl::Eval(const Text& code) {
  if (Oversized(static_cast<std::size_t>(code.size()))) return OversizedFailure();
  return Run(toUtf8(code), Kind::kEval);
}

ScriptResult ScriptControl::EvalUtf8(std::string_view code) { return Run(code, Kind::kEval); }

ScriptResult ScriptControl::Run(std::string_view utf8, Kind kind) {
  if (ctx_ == nullptr) return ScriptResult::Failure({ScriptErrorKind::kNoEngine, "no engine"});
  if (Oversized(utf8.size())) return OversizedFailure();
  StartCall();
  RunArgs args{utf8, kind == Kind::kEval ? DUK_COMPILE_EVAL : 0u};
  const duk_int_t status = duk_safe_call(ctx_, RunSource, &args, 0, 2);
  return TakeResult(status, args.compiled);
}

ScriptResult ScriptControl::RunBytecode(std::string_view bytecode) {
  if (ctx_ == nullptr) return ScriptResult::Failure({ScriptErrorKind::kNoEngine, "no engine"});
  // Empty bytecode fails as a syntax error without entering the engine.
  if (bytecode.empty()) return ScriptResult::Failure({ScriptErrorKind::kSyntax, "no bytecode"});
  StartCall();
  RunArgs args{bytecode, 0};
  const duk_int_t status = duk_safe_call(ctx_, RunLoadedBytecode, &args, 0, 2);
  return TakeResult(status, args.compiled);
}

// Takes the two values a run leaves (value and its text, or error and undefined) off the
// stack.
ScriptResult ScriptControl::TakeResult(int status, bool compiled) {
  // A default result is undefined, which covers DUK_TYPE_NONE and DUK_TYPE_UNDEFINED.
  ScriptResult result;
  if (status != DUK_EXEC_SUCCESS) {
    ScriptError error;
    // duk_safe_to_string turns the error into a message without throwing again.
    error.message = duk_safe_to_string(ctx_, -2);
    // A timeout takes precedence over a refused allocation, and either one over the compiled flag.
    if (heap_->state().timedOut) {
      error.kind = ScriptErrorKind::kTimeout;
    } else if (heap_->state().refused) {
      error.kind = ScriptErrorKind::kOutOfMemory;
    } else {
      error.kind = compiled ? ScriptErrorKind::kRuntime : ScriptErrorKind::kSyntax;
    }
    result = ScriptResult::Failure(std::move(error));
  } else {
    switch (duk_get_type(ctx_, -2)) {
      case DUK_TYPE_NONE:
      case DUK_TYPE_UNDEFINED:
        break;
      case DUK_TYPE_NULL:
        result = ScriptResult::Null();
        break;
      case DUK_TYPE_BOOLEAN:
        result = ScriptResult::Boolean(duk_get_boolean(ctx_, -2) != 0);
        break;
      case DUK_TYPE_NUMBER:
        // The text comes from the second value, which PushResultText filled with the engine's own
        // ToString.
        result =
            ScriptResult::Number(duk_get_number(ctx_, -2), Text::fromBytes(StringAt(ctx_, -1)));
        break;
      case DUK_TYPE_STRING:
        // The engine stores symbols as strings, so they are reported as objects. Real strings are
        // CESU-8 and are decoded with fromCesu8.
        result = duk_is_symbol(ctx_, -2) ? ScriptResult::Object()
                                         : ScriptResult::String(fromCesu8(StringAt(ctx_, -2)));
        break;
      default:
        result = ScriptResult::Object();
        break;
    }
  }
  // Both values are popped on success and on failure alike, which keeps the thread's stack
  // balanced for the next call.
  duk_pop_2(ctx_);
  return result;
}

std::string ScriptControl::CompileProgram(const Text& code) {
  // The scratch heap is not taken from the pool and is freed on return.
  std::unique_ptr<EngineHeap> heap = EngineHeap::Create(MemoryCap());
  if (!heap) return {};
  heap->StartCall(CallBudget());
  duk_hthread* ctx = heap->context();
  const std::string utf8 = toUtf8(code);
  RunArgs args{utf8, 0};
  std::string bytecode;
  if (duk_safe_call(ctx, DumpCompiled, &args, 0, 1) == DUK_EXEC_SUCCESS) {
    duk_size_t size = 0;
    const void* data = duk_get_buffer(ctx, -1, &size);
    if (data != nullptr) bytecode.assign(static_cast<const char*>(data), size);
  }
  // One value is left on the stack in either case, the buffer or the error, so it is popped
  // unconditionally.
  duk_pop(ctx);
  return bytecode;
}

// Gives 0 when there is no engine.
std::size_t ScriptControl::memoryInUse() const { return heap_ ? heap_->state().used : 0; }

void ScriptControl::SetCallBudget(std::chrono::milliseconds budget) {
  callBudgetMs.store(budget.count(), std::memory_order_relaxed);
}

std::chrono::milliseconds ScriptControl::CallBudget() {
  return std::chrono::milliseconds(callBudgetMs.load(std::memory_order_relaxed));
}

void ScriptControl::SetMemoryCap(std::size_t cap) {
  memoryCap.store(cap, std::memory_order_relaxed);
}

std::size_t ScriptControl::MemoryCap() { return memoryCap.load(std::memory_order_relaxed); }

}  // namespace vantrel
