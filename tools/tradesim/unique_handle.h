#pragma once

#include <memory>

namespace vantrel::tradesim {

// Turns a C release function into a deleter, so that one alias names each owned C handle.
template <auto Fn>
struct DeleterFromFn {
  template <typename T>
  void operator()(T* handle) const noexcept {
    Fn(handle);
  }
};

template <typename T, auto Fn>
using UniqueHandle = std::unique_ptr<T, DeleterFromFn<Fn>>;

}  // namespace vantrel::tradesim
