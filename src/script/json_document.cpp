#include "script/json_document.h"

#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "script/prelude.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

// Script fragments are ASCII, so they are the same bytes in code page 936.
Text Ascii(std::string_view s) { return Text::fromBytes(s); }

// The replacement that turns the backslash placeholder back into a backslash; in the
// script, '\\' is the literal of one backslash.
const Text& PlaceholderToBackslash() {
  static const Text text = Ascii(R"(.replace(str_reg, '\\'))");
  return text;
}

Text JsonOf(const Text& expression) {
  return Ascii("JSON.stringify(") + expression + Ascii(")") + PlaceholderToBackslash();
}

Text Index(std::optional<int> index) { return integerToText(index.value_or(0)); }

// A value in text mode of Append and SetItem: between apostrophes, as it is.
Text ScriptValue(const std::optional<Text>& value, const std::optional<bool>& asJson) {
  const Text v = value.value_or(Text{});
  return asJson.value_or(false) ? v : Ascii("'") + v + Ascii("'");
}

// SetValue's text mode: backslash, apostrophe, double quote, CR and LF become script
// escapes, character by character, so the second byte of a two-byte character (which
// may be 0x5C, the backslash) is never taken for one of them.
Text EscapeForScript(const Text& value) {
  std::string out;
  out.reserve(static_cast<std::size_t>(value.size()) + 8);
  const std::string_view bytes = value.view();
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = characterLength(bytes, i);
    if (length == 1) {
      switch (bytes[i]) {
        case '\\':
          out += R"(\\)";
          break;
        case '\'':
          out += R"(\')";
          break;
        case '"':
          out += R"(\")";
          break;
        case '\r':
          out += R"(\r)";
          break;
        case '\n':
          out += R"(\n)";
          break;
        default:
          out += bytes[i];
      }
    } else {
      out.append(bytes.substr(i, length));
    }
    i += length;
  }
  return Text::fromBytes(out);
}

// "%.13g" without the locale's decimal separator.
Text NumberText(double number) {
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 13);
  return ec == std::errc() ? Text::fromBytes(std::string_view(buffer, end - buffer)) : Text{};
}

// Where a value is loaded from a script expression, the expression's value is taken as it
// is. (A global eval of the value would do the same for every value but a string, which
// it would run as code: the JSON text "abc" would fail, and "while(1){}" would loop.)
Text ValueOf(const Text& expression) {
  return Ascii("(function (v) { return v; })(") + expression + Ascii(")");
}

bool StartsWith(const Text& text, const Text& prefix) {
  return text.view().substr(0, prefix.view().size()) == prefix.view();
}

ScriptResult NoEngine() { return ScriptResult::Failure({ScriptErrorKind::kNoEngine, "no engine"}); }

}  // namespace

// The engine of a document and its copies. The heap is made on first use: a document that
// is constructed and then loaded with Parse (the usual life) never pays for the engine
// that Parse would throw away. What the engine holds when first used is what
// CreateEngine puts there, so nothing tells the two ways apart.
class JsonDocument::Engine {
 public:
  explicit Engine(Text rootName) : rootName_(std::move(rootName)) {}

  // The engine with the prelude and the globals; null when it could not be created.
  const std::shared_ptr<ScriptControl>& Get() {
    if (!created_) {
      created_ = true;
      auto control = std::make_shared<ScriptControl>();
      if (control->usable()) {
        const std::string& prelude = PreludeBytecode();
        if (prelude.empty() || control->RunBytecode(prelude).failed()) {
          control->AddCode(Prelude());
        }
        control->Eval(Ascii("var ") + rootName_ +
                      Ascii(" = {}, str_Code = String.fromCharCode(9216), "
                            "str_reg = new RegExp(str_Code, 'g')"));
        control_ = std::move(control);
      }
    }
    return control_;
  }

  bool failed() const { return created_ && !control_; }

 private:
  Text rootName_;
  bool created_ = false;
  std::shared_ptr<ScriptControl> control_;
};

JsonDocument::JsonDocument() : JsonDocument(Ascii("da")) {}

JsonDocument::JsonDocument(Text rootName) : rootName_(std::move(rootName)) { CreateEngine(); }

JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(const JsonDocument& other) = default;
JsonDocument& JsonDocument::operator=(const JsonDocument& other) = default;
JsonDocument::JsonDocument(JsonDocument&& other) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept = default;

void JsonDocument::CreateEngine() { scriptControl_ = std::make_shared<Engine>(rootName_); }

ScriptResult JsonDocument::Eval(const Text& script) const {
  ScriptControl* control = scriptControl_ ? scriptControl_->Get().get() : nullptr;
  ScriptResult result = control ? control->Eval(script) : NoEngine();
  lastError_ = result.error();
  return result;
}

Text JsonDocument::ReadText(const Text& script) const { return Eval(script).ToText(); }

bool JsonDocument::Change(const Text& script) { return Eval(script).ToBoolean(); }

Text JsonDocument::Resolved(const std::optional<Text>& path) const {
  Text p = path.value_or(Text{});
  ResolvePath(&p);
  return p;
}

bool JsonDocument::Parse(const Text& jsonText) {
  // A document whose engine could not be created does not try again.
  if (scriptControl_ && !scriptControl_->failed()) CreateEngine();
  if (!scriptControl_ || !scriptControl_->Get()) {
    scriptControl_.reset();
    lastError_ = NoEngine().error();
    return false;
  }
  ScriptControl& control = *scriptControl_->Get();
  control.Eval(Ascii("var ") + rootName_ + Ascii(" = null"));
  const ScriptResult loaded =
      control.AddCode(Ascii("var ") + rootName_ + Ascii(" = ") + ValueOf(jsonText));
  const bool hasValue = Eval(rootName_ + Ascii(" != null")).ToBoolean();
  if (loaded.failed()) lastError_ = loaded.error();
  return hasValue;
}

bool JsonDocument::Clear() { return Change(rootName_ + Ascii(" = {}")); }

Text JsonDocument::ToJson() const { return ReadText(JsonOf(rootName_)); }

bool JsonDocument::SetValue(std::optional<Text> path, std::optional<Text> value,
                            std::optional<bool> asJson) {
  Text p = path.value_or(Text{});
  const bool leadsToValue = ResolvePath(&p);
  const Text v = value.value_or(Text{});
  if (asJson.value_or(false)) {
    if (leadsToValue) {
      const Text merged = v.empty() ? Ascii("{}") : v;
      return Change(p + Ascii(" = get__extend(") + p + Ascii(", ") + merged + Ascii(")"));
    }
    return Change(p + Ascii(" = ") + ValueOf(v));
  }
  return Change(p + Ascii(" = '") + EscapeForScript(v) + Ascii(R"('.replace(/\\/g, str_Code))"));
}

bool JsonDocument::SetJson(std::optional<Text> path, std::optional<Text> value) {
  return Change(Resolved(path) + Ascii(" = ") + ValueOf(value.value_or(Text{})));
}

bool JsonDocument::ResolvePath(Text* path) const {
  Text local;
  Text& p = path ? *path : local;
  if (StartsWith(p, rootName_) && Eval(p + Ascii(" != null")).ToBoolean()) return true;
  if (p.empty()) {
    p = rootName_;
  } else if (p.at(0) == '[') {
    p = rootName_ + p;
  } else {
    p = rootName_ + Ascii(".") + p;
  }
  return Eval(p + Ascii(" != null")).ToBoolean();
}

int JsonDocument::GetType(std::optional<Text> path) const {
  const Text p = Resolved(path);
  if (Eval(p + Ascii(" == null")).ToBoolean()) return kNullKind;
  const Text kind = ReadText(Ascii("Object.prototype.toString.call(") + p + Ascii(")"));
  const std::string_view k = kind.view();
  if (k == "[object String]") return kStringKind;
  if (k == "[object Array]") return kArrayKind;
  if (k == "[object Object]") return kObjectKind;
  if (k == "[object Number]") return kNumberKind;
  if (k == "[object Boolean]") return kBooleanKind;
  return kOtherKind;
}

Text JsonDocument::GetText(std::optional<Text> path, std::optional<bool> asJson) const {
  const Text p = Resolved(path);
  if (asJson.value_or(false)) return ReadText(JsonOf(p));
  return ReadText(p + Ascii(".toString()") + PlaceholderToBackslash());
}

int JsonDocument::GetNames(TextList* names, std::optional<Text> path) const {
  const Text p = Resolved(path);
  TextList found = split(ReadText(Ascii("get__name_All(") + p + Ascii(")")), Ascii("\r\n"));
  const int count = static_cast<int>(found.size());
  if (names) *names = std::move(found);
  return count;
}

int JsonDocument::GetCount(std::optional<Text> path) const {
  const Text p = Resolved(path);
  return Eval(Ascii("get__count(") + p + Ascii(")")).ToInteger();
}

JsonDocument JsonDocument::GetDocument(std::optional<Text> path) const {
  const Text json = ReadText(JsonOf(Resolved(path)));
  JsonDocument document;
  document.Parse(json);
  return document;
}

bool JsonDocument::Append(std::optional<Text> value, std::optional<Text> path,
                          std::optional<bool> asJson) {
  const Text p = Resolved(path);
  return Change(Ascii("if (Object.prototype.toString.call(") + p +
                Ascii(") != '[object Array]') { ") + p + Ascii(" = new Array() } ") + p +
                Ascii(".push(") + ScriptValue(value, asJson) + Ascii(")"));
}

JsonDocument JsonDocument::GetItemDocument(std::optional<int> index,
                                           std::optional<Text> path) const {
  const Text p = Resolved(path);
  const Text json = ReadText(JsonOf(p + Ascii("[") + Index(index) + Ascii("]")));
  JsonDocument document;
  document.Parse(json);
  return document;
}

Text JsonDocument::GetItemText(std::optional<int> index, std::optional<Text> path,
                               std::optional<bool> asJson) const {
  const Text p = Resolved(path);
  const Text item = p + Ascii("[") + Index(index) + Ascii("]");
  if (asJson.value_or(false)) return ReadText(JsonOf(item));
  return ReadText(item + PlaceholderToBackslash());
}

bool JsonDocument::SetItem(std::optional<int> index, std::optional<Text> path,
                           std::optional<Text> value, std::optional<bool> asJson) {
  const Text p = Resolved(path);
  return Change(p + Ascii("[") + Index(index) + Ascii("] = ") + ScriptValue(value, asJson));
}

bool JsonDocument::RemoveItem(std::optional<int> index, std::optional<Text> path) {
  const Text p = Resolved(path);
  return Change(p + Ascii(".splice(") + Index(index) + Ascii(", 1)"));
}

bool JsonDocument::Delete(std::optional<Text> path) {
  return Change(Ascii("delete ") + Resolved(path));
}

bool JsonDocument::SetNumber(std::optional<Text> path, double number) {
  const Text p = Resolved(path);
  return Change(p + Ascii(" = ") + NumberText(number));
}

double JsonDocument::GetNumber(std::optional<Text> path) const {
  return Eval(Resolved(path)).ToDouble();
}

Text JsonDocument::GetJson(std::optional<Text> path) const {
  return ReadText(JsonOf(Resolved(path)));
}

std::shared_ptr<ScriptControl> JsonDocument::GetScriptControl() const {
  return scriptControl_ ? scriptControl_->Get() : nullptr;
}

}  // namespace vantrel
