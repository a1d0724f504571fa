#pragma once

// Text and Bytes: the two string types of the program.
//
// Text is a byte string in code page 936 (GBK, with 0x80 as the euro sign), cut into
// characters of one or two bytes as text/character.h says. A Text never holds a NUL byte:
// every way of making one stops at the first NUL, as a C string would. Text is
// deliberately not interchangeable with std::string, so UTF-8 texts of Qt, libcurl or
// Duktape can only become Text through an explicit conversion (see codepage.h).
//
// Bytes is a counted byte buffer that may hold NUL bytes (bodies, UTF-16 units).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class Text {
 public:
  Text() = default;

  // Takes code page 936 bytes as they are, up to the first NUL byte.
  static Text fromBytes(std::string_view cp936);
  // The same, taking over the buffer of `cp936` instead of copying it.
  static Text takeBytes(std::string&& cp936);

  const std::string& bytes() const { return bytes_; }
  std::string_view view() const { return bytes_; }
  const char* c_str() const { return bytes_.c_str(); }
  int size() const { return static_cast<int>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }
  unsigned char at(int index0) const { return static_cast<unsigned char>(bytes_[index0]); }

  Text& operator+=(const Text& other) {
    bytes_ += other.bytes_;
    return *this;
  }
  friend Text operator+(Text a, const Text& b) { return a += b; }
  friend bool operator==(const Text&, const Text&) = default;
  friend auto operator<=>(const Text&, const Text&) = default;

 private:
  std::string bytes_;
};

using TextList = std::vector<Text>;

class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(std::string_view raw) : data_(raw.begin(), raw.end()) {}
  explicit Bytes(std::vector<std::uint8_t> raw) : data_(std::move(raw)) {}
  Bytes(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data),
              static_cast<const std::uint8_t*>(data) + size) {}

  const std::uint8_t* data() const { return data_.data(); }
  std::uint8_t* data() { return data_.data(); }
  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(data_.data()), data_.size()};
  }
  const std::vector<std::uint8_t>& vector() const { return data_; }
  std::vector<std::uint8_t>& vector() { return data_; }

  void append(const void* data, std::size_t size) {
    auto* p = static_cast<const std::uint8_t*>(data);
    data_.insert(data_.end(), p, p + size);
  }
  void append(const Bytes& other) {
    data_.insert(data_.end(), other.data_.begin(), other.data_.end());
  }
  void clear() { data_.clear(); }

  friend bool operator==(const Bytes&, const Bytes&) = default;

 private:
  std::vector<std::uint8_t> data_;
};

}  // namespace vantrel
