#include "script/engine_heap.h"

#include <cstdlib>
#include <utility>

#include "base/stop_signal.h"
#include "script/duktape_config.h"

// The engine's budget check: true once the call in progress is over its deadline, or the
// thread running it has been asked to stop.
extern "C" duk_bool_t vantrel_duktape_exec_timeout(void* udata) {
  auto* state = static_cast<vantrel::HeapState*>(udata);
  if (state == nullptr) return 0;
  if (std::chrono::steady_clock::now() < state->deadline && !vantrel::StopRequested()) return 0;
  state->timedOut = true;
  return 1;
}

namespace vantrel {
namespace {

// The counting allocator: every block carries its size in a header of 16 bytes (which
// keeps malloc's alignment), and a request that would take the heap past its limit fails.
// Duktape answers a failed allocation with up to ten garbage collections and retries,
// then with a RangeError that a protected call catches; the heap stays consistent.
// Until the first refusal of a call the limit is the cap less a reserve of 1/16, so that
// building and throwing that error succeeds at once instead of paying ten more collections
// of a full heap for each of its allocations.
constexpr std::size_t kHeader = 16;

std::size_t& BlockSize(void* base) { return *static_cast<std::size_t*>(base); }

bool Fits(HeapState* state, std::size_t growth) {
  const std::size_t limit = state->refused ? state->cap : state->cap - state->cap / 16;
  if (growth <= limit && state->used <= limit - growth) return true;
  state->refused = true;
  if (state->ctx != nullptr) vantrel_duktape_interrupt_soon(state->ctx);
  return false;
}

void* CountingAlloc(void* udata, duk_size_t size) {
  auto* state = static_cast<HeapState*>(udata);
  if (!Fits(state, size)) return nullptr;
  void* base = std::malloc(size + kHeader);
  if (base == nullptr) return nullptr;
  BlockSize(base) = size;
  state->used += size;
  return static_cast<char*>(base) + kHeader;
}

void CountingFree(void* udata, void* ptr) {
  if (ptr == nullptr) return;
  auto* state = static_cast<HeapState*>(udata);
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
  auto* state = static_cast<HeapState*>(udata);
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

}  // namespace

void DestroyEngineHeap(duk_hthread* ctx) { duk_destroy_heap(ctx); }

std::unique_ptr<EngineHeap> EngineHeap::Create(std::size_t cap) {
  std::unique_ptr<EngineHeap> heap(new EngineHeap);
  heap->state_ = std::make_unique<HeapState>();
  heap->state_->cap = cap;
  heap->ctx_.reset(duk_create_heap(CountingAlloc, CountingRealloc, CountingFree, heap->state_.get(),
                                   FatalHandler));
  if (!heap->ctx_) return nullptr;
  heap->state_->ctx = heap->ctx_.get();
  return heap;
}

EngineHeap::~EngineHeap() {
  if (!ctx_) return;
  state_->ctx = nullptr;
  ctx_.reset();
}

void EngineHeap::StartCall(std::chrono::milliseconds budget) {
  state_->deadline = std::chrono::steady_clock::now() + budget;
  state_->timedOut = false;
  state_->refused = false;
}

namespace {
thread_local EngineHeapPool* threadPool = nullptr;
}  // namespace

EngineHeapPool& EngineHeapPool::Shared() {
  static EngineHeapPool* const pool = new EngineHeapPool;
  return *pool;
}

EngineHeapPool& EngineHeapPool::Current() { return threadPool != nullptr ? *threadPool : Shared(); }

ScopedEngineHeapPool::ScopedEngineHeapPool(EngineHeapPool& pool)
    : previous_(std::exchange(threadPool, &pool)) {}

ScopedEngineHeapPool::~ScopedEngineHeapPool() { threadPool = previous_; }

std::unique_ptr<EngineHeap> EngineHeapPool::Acquire(std::size_t cap) {
  std::unique_ptr<EngineHeap> heap;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      heap = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!heap) return EngineHeap::Create(cap);
  heap->state().cap = cap;
  return heap;
}

void EngineHeapPool::Release(std::unique_ptr<EngineHeap> heap) {
  if (!heap) return;
  // What the last engine left is unreachable now, but its objects hold cycles (every
  // built-in object does) that only a full collection frees. Finalizers that run here
  // have what is left of the budget of the engine's last call.
  duk_gc(heap->context(), 0);
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(heap));
}

}  // namespace vantrel
