#pragma once

// How a failing test shows a Text: its bytes, escaped where they are not printable
// ASCII, followed by how they read as code page 936 when they are not plain ASCII.

#include <ostream>

#include "text/codepage.h"
#include "text/text.h"

namespace vantrel {

inline void PrintTo(const Text& text, std::ostream* out) {
  static const char kHex[] = "0123456789ABCDEF";
  bool ascii = true;
  *out << '"';
  for (unsigned char c : text.bytes()) {
    if (c >= 0x20 && c < 0x7F) {
      *out << c;
    } else {
      ascii = false;
      *out << "\\x" << kHex[c >> 4] << kHex[c & 15];
    }
  }
  *out << '"';
  if (!ascii) *out << " (" << toUtf8(text) << ")";
}

}  // namespace vantrel
