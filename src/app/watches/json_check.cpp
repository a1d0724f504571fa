#include "app/watches/json_check.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

namespace vantrel {
namespace {

// Records the first syntax error of the JSON text; accepts everything else.
class SyntaxCheck final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit SyntaxCheck(std::string_view text) : text_(text) {}
  std::optional<JsonFault> fault;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    // The library counts the bytes read, the offending one included.
    const std::size_t at = std::min(position > 0 ? position - 1 : 0, text_.size());
    const std::string_view message = error.what();
    if (message.find("ill-formed UTF-8") != std::string_view::npos) {
      fault =
          JsonFault{StartOfSequence(at), "not UTF-8 (a byte sequence that is no UTF-8 character)"};
    } else if (message.find("number overflow") != std::string_view::npos) {
      fault = JsonFault{StartOfNumber(at), "a number too large to read"};
    } else {
      fault = JsonFault{at, "not valid JSON: " + Reason(message)};
    }
    return false;
  }

 private:
  unsigned char Byte(std::size_t i) const { return static_cast<unsigned char>(text_[i]); }

  // The library notices a cut-short character at the byte after it: point at its start.
  std::size_t StartOfSequence(std::size_t at) const {
    if (at >= text_.size() || (Byte(at) >= 0x80 && (Byte(at) & 0xC0) != 0x80)) return at;
    std::size_t start = at;
    while (start > 0 && (Byte(start - 1) & 0xC0) == 0x80) --start;
    if (start > 0 && Byte(start - 1) >= 0xC0) --start;
    return start;
  }

  // The library reads a number whole before it finds it too large.
  std::size_t StartOfNumber(std::size_t at) const {
    while (at > 0 && std::strchr("0123456789+-.eE", text_[at - 1]) != nullptr) --at;
    return at;
  }

  // The library says "... syntax error while parsing value - invalid literal; last read:
  // '...'": keep the reason, not the bytes it quotes (they may span lines).
  static std::string Reason(std::string_view message) {
    const std::size_t dash = message.find(" - ");
    if (dash != std::string_view::npos) message.remove_prefix(dash + 3);
    const std::size_t lastRead = message.find("; last read");
    if (lastRead != std::string_view::npos) message = message.substr(0, lastRead);
    return std::string(message);
  }

  std::string_view text_;
};

// The first place where objects and arrays nest deeper than the limit; strings are
// skipped.
std::optional<JsonFault> CheckDepth(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > maxDepth) {
        return JsonFault{i, "nested deeper than " + std::to_string(maxDepth) + " levels"};
      }
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<JsonFault> CheckJsonText(std::string_view text, int maxDepth) {
  if (auto fault = CheckDepth(text, maxDepth)) return fault;
  SyntaxCheck syntax(text);
  nlohmann::json::sax_parse(text, &syntax);
  return syntax.fault;
}

}  // namespace vantrel
