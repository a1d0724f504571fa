#include "script/json_snapshot.h"

#include <array>
#include <charconv>
#include <string>

#include "text/codepage.h"

namespace vantrel {
namespace {

// What a text holds that the engine would read differently from a JSON parser, or that
// is too deep to walk: found in one pass over the UTF-8 bytes.
bool IsPlainEnough(std::string_view utf8) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    // U+2028 and U+2029 (E2 80 A8 and E2 80 A9) end a line inside a script string literal.
    if (c == '\xE2' && utf8.substr(i + 1, 1) == "\x80" &&
        (utf8.substr(i + 2, 1) == "\xA8" || utf8.substr(i + 2, 1) == "\xA9")) {
      return false;
    }
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > JsonSnapshot::kMaxDepth) return false;
        break;
      case ']':
      case '}':
        --depth;
        break;
      case '-': {
        // "-0" not followed by a fraction or an exponent: a negative zero.
        const std::string_view rest = utf8.substr(i + 1, 2);
        if (!rest.empty() && rest[0] == '0' &&
            (rest.size() == 1 ||
             std::string_view(".eE0123456789").find(rest[1]) == std::string_view::npos)) {
          return false;
        }
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// Whether a member of the text could be named "__proto__": only when those letters stand
// in it, or a \u escape that could spell one of them. Most answers have neither, and the
// walk through every member is spared.
bool MayNameProto(std::string_view utf8) {
  return utf8.find("__proto__") != std::string_view::npos ||
         utf8.find("\\u") != std::string_view::npos;
}

bool HasProtoMember(const nlohmann::json& value) {
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      if (name == "__proto__" || HasProtoMember(member)) return true;
    }
  } else if (value.is_array()) {
    for (const nlohmann::json& element : value) {
      if (HasProtoMember(element)) return true;
    }
  }
  return false;
}

// The properties every object inherits in the engine (its own built-ins and what the
// prelude adds): a member of that name that an object lacks is not "nothing" there.
bool IsInheritedByObjects(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kNames = {
      "constructor",      "toString",         "toLocaleString",       "valueOf",
      "hasOwnProperty",   "isPrototypeOf",    "propertyIsEnumerable", "__proto__",
      "__defineGetter__", "__defineSetter__", "__lookupGetter__",     "__lookupSetter__",
      "toJSONString",     "parseJSON"};
  for (const std::string_view inherited : kNames) {
    if (name == inherited) return true;
  }
  return false;
}

bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}

bool IsNamePart(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<JsonSnapshot> JsonSnapshot::Read(const Text& jsonText) {
  if (static_cast<std::size_t>(jsonText.size()) > kMaxBytes) return std::nullopt;
  return ReadUtf8(toUtf8(jsonText)).snapshot;
}

JsonSnapshot::Reading JsonSnapshot::ReadUtf8(std::string_view utf8) {
  if (utf8.size() > kMaxBytes || !IsPlainEnough(utf8)) {
    return {nlohmann::json::accept(utf8), std::nullopt};
  }
  nlohmann::json root = nlohmann::json::parse(utf8, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return {false, std::nullopt};
  if (MayNameProto(utf8) && HasProtoMember(root)) return {true, std::nullopt};
  return {true, JsonSnapshot(std::move(root))};
}

JsonSnapshot::Lookup JsonSnapshot::Find(std::string_view expression,
                                        std::string_view rootName) const {
  using Kind = Lookup::Kind;
  if (expression.substr(0, rootName.size()) != rootName) return {};
  std::string_view rest = expression.substr(rootName.size());
  // The root name must end where the steps begin ("dab" is another variable than "da").
  if (!rest.empty() && rest[0] != '.' && rest[0] != '[') return {};

  const nlohmann::json* current = &root_;
  bool missing = false;  // the previous step found nothing
  while (!rest.empty()) {
    std::string key;
    std::optional<std::size_t> index;
    if (rest[0] == '.') {
      std::size_t end = 1;
      if (end >= rest.size() || !IsNameStart(rest[end])) return {};
      while (end < rest.size() && IsNamePart(rest[end])) ++end;
      key = rest.substr(1, end - 1);
      rest.remove_prefix(end);
    } else if (rest[0] == '[') {
      const std::size_t close = rest.find(']');
      if (close == std::string_view::npos) return {};
      const std::string_view digits = rest.substr(1, close - 1);
      // Decimal digits without a leading zero (the engine reads "01" as an octal literal).
      if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) {
        return {};
      }
      std::size_t n = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (ec != std::errc() || end != digits.data() + digits.size()) return {};
      index = n;
      key = digits;
      rest.remove_prefix(close + 1);
    } else {
      return {};
    }

    if (missing || current->is_null()) return {Kind::kThrows, nullptr};
    if (current->is_object()) {
      const auto found = current->find(key);
      if (found != current->end()) {
        current = &*found;
      } else if (IsInheritedByObjects(key)) {
        return {};
      } else {
        missing = true;
      }
    } else if (current->is_array() && index) {
      if (*index < current->size()) {
        current = &(*current)[*index];
      } else {
        missing = true;
      }
    } else {
      // A member of an array ("length"), a string, a number or a boolean.
      return {};
    }
  }
  if (missing) return {Kind::kUndefined, nullptr};
  return {Kind::kValue, current};
}

Text JsonSnapshot::StringText(std::string_view utf8) {
  return fromUtf8(utf8.substr(0, utf8.find('\0')));
}

}  // namespace vantrel
