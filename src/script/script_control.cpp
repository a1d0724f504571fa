#include "script/script_control.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "script/duktape_config.h"
#include "text/codepage.h"

namespace vantrel {

// Per-heap bookkeeping, the heap's user data: the memory the counting allocator has
// handed out and the deadline of the call in progress.
struct ScriptControl::HeapState {
  duk_hthread* ctx = nullptr;  // set once the heap exists, cleared before it goes
  std::size_t cap = ScriptControl::MemoryCap();
  std::size_t used = 0;
  bool refused = false;  // an allocation was refused since the call started
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  bool timedOut = false;
};

}  // namespace vantrel

extern "C" duk_bool_t vantrel_duktape_exec_timeout(void* udata) {
  auto* state = static_cast<vantrel::ScriptControl::HeapState*>(udata);
  if (state == nullptr) return 0;
  if (std::chrono::steady_clock::now() < state->deadline) return 0;
  state->timedOut = true;
  return 1;
}

namespace vantrel {
namespace {

std::atomic<std::int64_t> callBudgetMs{ScriptControl::kDefaultCallBudget.count()};
std::atomic<std::size_t> memoryCap{ScriptControl::kDefaultMemoryCap};
thread_local bool failCreation = false;

// The counting allocator: every block carries its size in a header of 16 bytes (which
// keeps malloc's alignment), and a request that would take the heap past its limit fails.
// Duktape answers a failed allocation with up to ten garbage collections and retries,
// then with a RangeError that a protected call catches; the heap stays consistent.
// Until the first refusal of a call the limit is the cap less a reserve of 1/16, so that
// building and throwing that error succeeds at once instead of paying ten more collections
// of a full heap for each of its allocations.
constexpr std::size_t kHeader = 16;

std::size_t& BlockSize(void* base) { return *static_cast<std::size_t*>(base); }

bool Fits(ScriptControl::HeapState* state, std::size_t growth) {
  const std::size_t limit = state->refused ? state->cap : state->cap - state->cap / 16;
  if (growth <= limit && state->used <= limit - growth) return true;
  state->refused = true;
  if (state->ctx != nullptr) vantrel_duktape_interrupt_soon(state->ctx);
  return false;
}

void* CountingAlloc(void* udata, duk_size_t size) {
  auto* state = static_cast<ScriptControl::HeapState*>(udata);
  if (!Fits(state, size)) return nullptr;
  void* base = std::malloc(size + kHeader);
  if (base == nullptr) return nullptr;
  BlockSize(base) = size;
  state->used += size;
  return static_cast<char*>(base) + kHeader;
}

void CountingFree(void* udata, void* ptr) {
  if (ptr == nullptr) return;
  auto* state = static_cast<ScriptControl::HeapState*>(udata);
  void* base = static_cast<char*>(ptr) - kHeader;
  state->used -= BlockSize(base);
  std::free(base);
}

void* CountingRealloc(void* udata, void* ptr, duk_size_t size) {
  if (ptr == nullptr) return CountingAlloc(udata, size);
  if (size == 0) {
    CountingFree(udata, ptr);
    return nullptr;
  }
  auto* state = static_cast<ScriptControl::HeapState*>(udata);
  void* base = static_cast<char*>(ptr) - kHeader;
  const std::size_t old = BlockSize(base);
  if (size > old && !Fits(state, size - old)) {
    return nullptr;  // the old block stays valid, as realloc promises
  }
  void* grown = std::realloc(base, size + kHeader);
  if (grown == nullptr) return nullptr;
  BlockSize(grown) = size;
  state->used = state->used - old + size;
  return static_cast<char*>(grown) + kHeader;
}

// Reached only by an error outside every protected call, which our calls never leave.
void FatalHandler(void*, const char*) { std::abort(); }

duk_hthread* CreateHeap(ScriptControl::HeapState* state) {
  return duk_create_heap(CountingAlloc, CountingRealloc, CountingFree, state, FatalHandler);
}

std::string_view StringAt(duk_hthread* ctx, duk_idx_t index) {
  duk_size_t length = 0;
  const char* data = duk_get_lstring(ctx, index, &length);
  return data ? std::string_view(data, length) : std::string_view();
}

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

duk_ret_t RunSource(duk_hthread* ctx, void* udata) {
  auto* args = static_cast<RunArgs*>(udata);
  const char* code = args->code.empty() ? "" : args->code.data();
  duk_compile_lstring(ctx, args->flags, code, args->code.size());
  args->compiled = true;
  duk_call(ctx, 0);
  PushResultText(ctx);
  return 2;
}

duk_ret_t RunLoadedBytecode(duk_hthread* ctx, void* udata) {
  auto* args = static_cast<RunArgs*>(udata);
  void* buffer = duk_push_fixed_buffer(ctx, args->code.size());
  std::memcpy(buffer, args->code.data(), args->code.size());
  duk_load_function(ctx);
  args->compiled = true;
  duk_call(ctx, 0);
  PushResultText(ctx);
  return 2;
}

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
      return boolean_ ? -1 : 0;
    case Type::kString: {
      std::string_view s = text_.view();
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      if (!s.empty() && s.front() == '+') s.remove_prefix(1);
      double value = 0;
      const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
      if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return 0;
      return value;
    }
    default:
      return 0;
  }
}

std::int32_t ScriptResult::ToInteger() const {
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

ScriptControl::ScriptControl() : state_(std::make_unique<HeapState>()) {
  if (failCreation) return;
  ctx_ = CreateHeap(state_.get());
  state_->ctx = ctx_;
}

ScriptControl::~ScriptControl() {
  if (ctx_ == nullptr) return;
  // Finalizers of the script may run while the heap is torn down: they get a budget too.
  StartCall();
  state_->ctx = nullptr;
  duk_destroy_heap(ctx_);
}

void ScriptControl::StartCall() {
  state_->deadline = std::chrono::steady_clock::now() + CallBudget();
  state_->timedOut = false;
  state_->refused = false;
}

namespace {

// A text larger than the heap's cap cannot be run within it: it fails at once, without
// being converted or handed to the compiler.
bool Oversized(std::size_t size, const ScriptControl::HeapState& state) { return size > state.cap; }

ScriptResult OversizedFailure() {
  return ScriptResult::Failure(
      {ScriptErrorKind::kOutOfMemory, "script text larger than the memory cap"});
}

}  // namespace

ScriptResult ScriptControl::AddCode(const Text& code) {
  if (Oversized(static_cast<std::size_t>(code.size()), *state_)) return OversizedFailure();
  ScriptResult result = Run(toUtf8(code), Kind::kProgram);
  return result.failed() ? result : ScriptResult::Undefined();
}

ScriptResult ScriptControl::Eval(const Text& code) {
  if (Oversized(static_cast<std::size_t>(code.size()), *state_)) return OversizedFailure();
  return Run(toUtf8(code), Kind::kEval);
}

ScriptResult ScriptControl::EvalUtf8(std::string_view code) { return Run(code, Kind::kEval); }

ScriptResult ScriptControl::Run(std::string_view utf8, Kind kind) {
  if (ctx_ == nullptr) return ScriptResult::Failure({ScriptErrorKind::kNoEngine, "no engine"});
  if (Oversized(utf8.size(), *state_)) return OversizedFailure();
  StartCall();
  RunArgs args{utf8, kind == Kind::kEval ? DUK_COMPILE_EVAL : 0u};
  const duk_int_t status = duk_safe_call(ctx_, RunSource, &args, 0, 2);
  return TakeResult(status, args.compiled);
}

ScriptResult ScriptControl::RunBytecode(std::string_view bytecode) {
  if (ctx_ == nullptr) return ScriptResult::Failure({ScriptErrorKind::kNoEngine, "no engine"});
  if (bytecode.empty()) return ScriptResult::Failure({ScriptErrorKind::kSyntax, "no bytecode"});
  StartCall();
  RunArgs args{bytecode, 0};
  const duk_int_t status = duk_safe_call(ctx_, RunLoadedBytecode, &args, 0, 2);
  return TakeResult(status, args.compiled);
}

// Takes the two values a run leaves (value and its text, or error and undefined) off the
// stack.
ScriptResult ScriptControl::TakeResult(int status, bool compiled) {
  ScriptResult result;
  if (status != DUK_EXEC_SUCCESS) {
    ScriptError error;
    error.message = duk_safe_to_string(ctx_, -2);
    if (state_->timedOut) {
      error.kind = ScriptErrorKind::kTimeout;
    } else if (state_->refused) {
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
        result =
            ScriptResult::Number(duk_get_number(ctx_, -2), Text::fromBytes(StringAt(ctx_, -1)));
        break;
      case DUK_TYPE_STRING:
        result = duk_is_symbol(ctx_, -2) ? ScriptResult::Object()
                                         : ScriptResult::String(fromCesu8(StringAt(ctx_, -2)));
        break;
      default:
        result = ScriptResult::Object();
        break;
    }
  }
  duk_pop_2(ctx_);
  return result;
}

std::string ScriptControl::CompileProgram(const Text& code) {
  HeapState state;
  duk_hthread* ctx = CreateHeap(&state);
  if (ctx == nullptr) return {};
  state.deadline = std::chrono::steady_clock::now() + CallBudget();
  const std::string utf8 = toUtf8(code);
  RunArgs args{utf8, 0};
  std::string bytecode;
  if (duk_safe_call(ctx, DumpCompiled, &args, 0, 1) == DUK_EXEC_SUCCESS) {
    duk_size_t size = 0;
    const void* data = duk_get_buffer(ctx, -1, &size);
    if (data != nullptr) bytecode.assign(static_cast<const char*>(data), size);
  }
  duk_pop(ctx);
  duk_destroy_heap(ctx);
  return bytecode;
}

std::size_t ScriptControl::memoryInUse() const { return state_->used; }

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

void ScriptControl::FailCreationForTesting(bool fail) { failCreation = fail; }

}  // namespace vantrel
