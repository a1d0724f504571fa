#pragma once

// Cuts a fuzz input into texts at its NUL bytes (a Text cannot hold one) and hands out
// small integers from its first bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace vantrel::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : raw_(reinterpret_cast<const char*>(data), size) {
    std::string_view rest = raw_.size() > 4 ? raw_.substr(4) : std::string_view();
    while (true) {
      std::size_t nul = rest.find('\0');
      parts_.push_back(rest.substr(0, nul));
      if (nul == std::string_view::npos) break;
      rest.remove_prefix(nul + 1);
    }
  }

  // Byte `index` of the 4-byte header, 0 when the input is shorter.
  std::uint8_t byte(std::size_t index) const {
    return index < raw_.size() && index < 4 ? static_cast<std::uint8_t>(raw_[index]) : 0;
  }
  // A small signed number around zero (-8..+8) or an extreme one.
  int number(std::size_t index) const {
    std::uint8_t b = byte(index);
    if (b == 0xFF) return INT32_MIN;
    if (b == 0xFE) return INT32_MAX;
    return static_cast<int>(b % 17) - 8;
  }
  std::string_view part(std::size_t index) const {
    return index < parts_.size() ? parts_[index] : std::string_view();
  }
  Text text(std::size_t index) const { return Text::fromBytes(part(index)); }
  std::string_view raw() const { return raw_; }

 private:
  std::string_view raw_;
  std::vector<std::string_view> parts_;
};

}  // namespace vantrel::fuzz
