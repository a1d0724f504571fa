#pragma once

// One heap of the script engine with the bookkeeping that caps it: a counting allocator
// that refuses to grow past the memory cap, and the deadline of the call in progress,
// which the engine's budget check reads. Only the engine layer includes this header.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "base/unique_handle.h"

struct duk_hthread;

namespace vantrel {

// The heap's user data: what the allocator has handed out and where the call stands.
struct HeapState {
  duk_hthread* ctx = nullptr;  // set once the heap exists, cleared before it goes
  std::size_t cap = 0;
  std::size_t used = 0;
  bool refused = false;  // an allocation was refused since the call started
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  bool timedOut = false;  // the call ran over its budget or was asked to stop
};

void DestroyEngineHeap(duk_hthread* ctx);

// Owns one engine heap and its state. Used by one thread at a time; the heap pool hands
// it from one thread to the next.
class EngineHeap {
 public:
  // A new heap capped at `cap` bytes; null when the engine could not create it.
  static std::unique_ptr<EngineHeap> Create(std::size_t cap);

  EngineHeap(const EngineHeap&) = delete;
  EngineHeap& operator=(const EngineHeap&) = delete;
  ~EngineHeap();

  // The heap's first thread: the engine calls that manage the heap go through it.
  duk_hthread* context() const { return ctx_.get(); }
  HeapState& state() { return *state_; }
  const HeapState& state() const { return *state_; }

  // Starts the budget of one call: it may run until now + budget.
  void StartCall(std::chrono::milliseconds budget);

 private:
  EngineHeap() = default;

  std::unique_ptr<HeapState> state_;  // the heap keeps its address
  unique_handle<duk_hthread, DestroyEngineHeap> ctx_;
};

// Heaps that no engine uses now, kept for the next engine instead of being destroyed and
// created again. Any thread may use a pool. An engine takes its heap from the pool of its
// thread (Current()) and gives it back there: the pool a ScopedEngineHeapPool installed
// (the program's, owned by main() and outliving the threads that use it), else Shared(),
// which is never destroyed, so that an engine ending on a thread that outlives main()
// still has somewhere to return its heap.
class EngineHeapPool {
 public:
  static EngineHeapPool& Shared();
  static EngineHeapPool& Current();

  EngineHeapPool() = default;
  EngineHeapPool(const EngineHeapPool&) = delete;
  EngineHeapPool& operator=(const EngineHeapPool&) = delete;

  // An idle heap, or a new one when none is idle; capped at `cap` bytes. Null when a new
  // heap could not be created.
  std::unique_ptr<EngineHeap> Acquire(std::size_t cap);
  // Takes a heap back once nothing of it is in use: collects what the engine left and
  // keeps it for the next Acquire, or destroys it when enough heaps are idle already.
  void Release(std::unique_ptr<EngineHeap> heap);

  static constexpr std::size_t kMaxIdle = 8;

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<EngineHeap>> idle_;
};

// Makes `pool` the calling thread's pool until destruction, then restores the one before.
// Stays on the thread that made it.
class ScopedEngineHeapPool {
 public:
  explicit ScopedEngineHeapPool(EngineHeapPool& pool);
  ~ScopedEngineHeapPool();
  ScopedEngineHeapPool(const ScopedEngineHeapPool&) = delete;
  ScopedEngineHeapPool& operator=(const ScopedEngineHeapPool&) = delete;

 private:
  EngineHeapPool* previous_;
};

}  // namespace vantrel
