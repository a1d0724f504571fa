#pragma once

// One owner for a C pointer handle: `using CurlSlist = unique_handle<curl_slist,
// curl_slist_free_all>;`. The deleter runs once, on every path, and never on nullptr.

#include <memory>

namespace vantrel {

template <auto Fn>
struct deleter_from_fn {
  template <typename T>
  void operator()(T* p) const noexcept {
    if (p) Fn(p);
  }
};

template <typename T, auto Fn>
using unique_handle = std::unique_ptr<T, deleter_from_fn<Fn>>;

}  // namespace vantrel
