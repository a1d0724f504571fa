#include "script/json_document.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/stop_signal.h"
#include "script/json_snapshot.h"
#include "script/prelude.h"
#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

// The character (U+2400) that stands for a backslash inside the engine's strings, in
// UTF-8.
constexpr std::string_view kPlaceholderUtf8 = "\xE2\x90\x80";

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
//
// A document loaded from a plain JSON text starts with a snapshot of it instead of an
// engine: the plain reads are answered from the snapshot, and the first operation that
// needs the engine makes it and loads the text, as Parse would have, before it runs.
class JsonDocument::Engine {
 public:
  explicit Engine(Text rootName) : rootName_(std::move(rootName)) {}

  // An engine that starts from `snapshot`, the snapshot of `source`.
  Engine(Text rootName, JsonSnapshot snapshot, Text source)
      : rootName_(std::move(rootName)),
        snapshot_(std::move(snapshot)),
        source_(std::move(source)) {}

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
        if (snapshot_) Load(*control, source_);
        control_ = std::move(control);
      }
      snapshot_.reset();
      source_ = Text{};
    }
    return control_;
  }

  // Makes the root the value of `jsonText` evaluated as a script expression; the failure
  // of that evaluation, if any.
  ScriptResult Load(ScriptControl& control, const Text& jsonText) const {
    control.Eval(Ascii("var ") + rootName_ + Ascii(" = null"));
    return control.AddCode(Ascii("var ") + rootName_ + Ascii(" = ") + ValueOf(jsonText));
  }

  bool failed() const { return created_ && !control_; }

  // The snapshot the plain reads are answered from, while there is no engine; null when
  // every operation goes to the engine.
  const JsonSnapshot* snapshot() const { return snapshot_ ? &*snapshot_ : nullptr; }

 private:
  Text rootName_;
  bool created_ = false;
  std::shared_ptr<ScriptControl> control_;
  std::optional<JsonSnapshot> snapshot_;
  Text source_;  // the text the snapshot was read from, loaded when the engine is made
};

// A value read from the snapshot: the script expression of the path and what it names.
struct JsonDocument::SnapshotValue {
  Text expression;
  JsonSnapshot::Lookup found;
};

// GetText's answer from the snapshot: what `value.toString()` gives, with the backslash
// placeholder turned back into a backslash; nothing when only the engine can tell.
std::optional<Text> JsonDocument::SnapshotText(const SnapshotValue& at) const {
  const nlohmann::json* value = at.found.value;
  if (at.found.kind != JsonSnapshot::Lookup::Kind::kValue || value->is_null()) {
    // null.toString() and undefined.toString() throw.
    FailsAs(at.expression + Ascii(".toString()") + PlaceholderToBackslash());
    return Text{};
  }
  if (value->is_string()) {
    Succeeded();
    const std::string& raw = value->get_ref<const std::string&>();
    if (raw.find(kPlaceholderUtf8) == std::string::npos) return JsonSnapshot::StringText(raw);
    std::string utf8;
    utf8.reserve(raw.size());
    std::size_t from = 0;
    for (std::size_t pos = raw.find(kPlaceholderUtf8); pos != std::string::npos;
         pos = raw.find(kPlaceholderUtf8, from)) {
      utf8.append(raw, from, pos - from).push_back('\\');
      from = pos + kPlaceholderUtf8.size();
    }
    utf8.append(raw, from);
    return JsonSnapshot::StringText(utf8);
  }
  if (value->is_boolean()) {
    Succeeded();
    return Ascii(value->get<bool>() ? "true" : "false");
  }
  if (value->is_number()) {
    // Whole numbers below 10^15 the engine writes as plain digits; the rest it writes in
    // its own shortest form, which only it knows.
    const double number = value->get<double>();
    if (!(std::trunc(number) == number && std::fabs(number) < 1e15)) return std::nullopt;
    Succeeded();
    return Ascii(std::to_string(static_cast<std::int64_t>(number)));
  }
  if (value->is_object() && !value->contains("toString")) {
    Succeeded();
    return Ascii("[object Object]");
  }
  return std::nullopt;  // an array joins its elements, an own toString runs
}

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
  pendingError_.reset();
  return result;
}

const ScriptError& JsonDocument::LastError() const {
  // A read answered from the snapshot that the engine would have failed names the script
  // that fails; the engine says why only when asked.
  if (pendingError_) Eval(std::exchange(pendingError_, std::nullopt).value());
  return lastError_;
}

void JsonDocument::Succeeded() const {
  lastError_ = {};
  pendingError_.reset();
}

void JsonDocument::FailsAs(Text script) const {
  lastError_ = {};
  pendingError_ = std::move(script);
}

const JsonSnapshot* JsonDocument::Snapshot() const {
  // On a thread asked to stop, every engine call fails: the engine path says so.
  if (!scriptControl_ || StopRequested()) return nullptr;
  return scriptControl_->snapshot();
}

std::optional<bool> JsonDocument::SnapshotNotNull(const JsonSnapshot& snapshot,
                                                  SnapshotValue& at) const {
  at.found = snapshot.Find(at.expression.view(), rootName_.view());
  switch (at.found.kind) {
    case JsonSnapshot::Lookup::Kind::kUnknown:
      return std::nullopt;
    case JsonSnapshot::Lookup::Kind::kThrows:
      FailsAs(at.expression + Ascii(" != null"));
      return false;
    case JsonSnapshot::Lookup::Kind::kUndefined:
      Succeeded();
      return false;
    case JsonSnapshot::Lookup::Kind::kValue:
      Succeeded();
      return !at.found.value->is_null();
  }
  return std::nullopt;
}

std::optional<bool> JsonDocument::SnapshotResolvePath(const JsonSnapshot& snapshot,
                                                      SnapshotValue& at) const {
  if (StartsWith(at.expression, rootName_)) {
    const std::optional<bool> leads = SnapshotNotNull(snapshot, at);
    if (!leads || *leads) return leads;
  }
  at.expression = Rooted(at.expression);
  return SnapshotNotNull(snapshot, at);
}

std::optional<JsonDocument::SnapshotValue> JsonDocument::SnapshotFind(
    const std::optional<Text>& path) const {
  const JsonSnapshot* snapshot = Snapshot();
  if (!snapshot) return std::nullopt;
  // What resolving the path looked up last is what the path names.
  SnapshotValue at{path.value_or(Text{}), {}};
  if (!SnapshotResolvePath(*snapshot, at)) return std::nullopt;
  return at;
}

Text JsonDocument::ReadText(const Text& script) const { return Eval(script).ToText(); }

bool JsonDocument::Change(const Text& script) { return Eval(script).ToBoolean(); }

Text JsonDocument::Resolved(const std::optional<Text>& path) const {
  Text p = path.value_or(Text{});
  ResolvePath(&p);
  return p;
}

bool JsonDocument::Parse(const Text& jsonText) { return Load(jsonText, nullptr); }

std::optional<bool> JsonDocument::ParseJson(std::string_view utf8) {
  bool exact = false;
  const Text text = fromUtf8(utf8, exact);
  // When the conversion kept every character, Parse would read `utf8` itself: one parse
  // then both checks the text and makes its snapshot.
  if (exact) {
    JsonSnapshot::Reading reading = JsonSnapshot::ReadUtf8(utf8);
    if (!reading.wellFormed) return std::nullopt;
    return Load(text, &reading.snapshot);
  }
  if (!nlohmann::json::accept(utf8)) return std::nullopt;
  return Parse(text);
}

bool JsonDocument::Load(const Text& jsonText, std::optional<JsonSnapshot>* snapshot) {
  // A document whose engine could not be created does not try again.
  if (scriptControl_ && !scriptControl_->failed()) {
    // A plain JSON text needs no engine until an operation asks for one; a stop already
    // requested fails the load as it would fail the engine's.
    if (!StopRequested()) {
      std::optional<JsonSnapshot> read;
      if (!snapshot) {
        read = JsonSnapshot::Read(jsonText);
        snapshot = &read;
      }
      if (*snapshot) {
        const bool hasValue = !(*snapshot)->root().is_null();
        scriptControl_ = std::make_shared<Engine>(rootName_, std::move(**snapshot), jsonText);
        Succeeded();
        return hasValue;
      }
    }
    CreateEngine();
  }
  if (!scriptControl_ || !scriptControl_->Get()) {
    scriptControl_.reset();
    lastError_ = NoEngine().error();
    pendingError_.reset();
    return false;
  }
  const ScriptResult loaded = scriptControl_->Load(*scriptControl_->Get(), jsonText);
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
  if (const JsonSnapshot* snapshot = Snapshot()) {
    SnapshotValue at{p, {}};
    if (const std::optional<bool> leads = SnapshotResolvePath(*snapshot, at)) {
      p = std::move(at.expression);
      return *leads;
    }
  }
  if (StartsWith(p, rootName_) && Eval(p + Ascii(" != null")).ToBoolean()) return true;
  p = Rooted(p);
  return Eval(p + Ascii(" != null")).ToBoolean();
}

Text JsonDocument::Rooted(const Text& path) const {
  if (path.empty()) return rootName_;
  if (path.at(0) == '[') return rootName_ + path;
  return rootName_ + Ascii(".") + path;
}

int JsonDocument::GetType(std::optional<Text> path) const {
  if (const std::optional<SnapshotValue> at = SnapshotFind(path)) {
    if (at->found.kind == JsonSnapshot::Lookup::Kind::kThrows) {
      FailsAs(Ascii("Object.prototype.toString.call(") + at->expression + Ascii(")"));
      return kOtherKind;
    }
    Succeeded();
    if (at->found.kind == JsonSnapshot::Lookup::Kind::kUndefined) return kNullKind;
    switch (at->found.value->type()) {
      case nlohmann::json::value_t::null:
        return kNullKind;
      case nlohmann::json::value_t::string:
        return kStringKind;
      case nlohmann::json::value_t::array:
        return kArrayKind;
      case nlohmann::json::value_t::object:
        return kObjectKind;
      case nlohmann::json::value_t::boolean:
        return kBooleanKind;
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned:
      case nlohmann::json::value_t::number_float:
        return kNumberKind;
      default:
        return kOtherKind;
    }
  }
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
  if (!asJson.value_or(false)) {
    if (const std::optional<SnapshotValue> at = SnapshotFind(path)) {
      if (std::optional<Text> text = SnapshotText(*at)) return *std::move(text);
    }
  }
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
  if (const std::optional<SnapshotValue> at = SnapshotFind(path)) {
    if (at->found.kind == JsonSnapshot::Lookup::Kind::kThrows) {
      FailsAs(Ascii("get__count(") + at->expression + Ascii(")"));
      return 0;
    }
    Succeeded();
    const nlohmann::json* value = at->found.value;
    if (!value || !value->is_array()) return 0;
    return static_cast<int>(std::min<std::size_t>(value->size(), INT32_MAX));
  }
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
  if (const std::optional<SnapshotValue> at = SnapshotFind(path)) {
    if (at->found.kind == JsonSnapshot::Lookup::Kind::kThrows) {
      FailsAs(at->expression);
      return 0;
    }
    Succeeded();
    const nlohmann::json* value = at->found.value;
    if (!value) return 0;
    if (value->is_number()) return value->get<double>();
    if (value->is_boolean()) return ScriptResult::Boolean(value->get<bool>()).ToDouble();
    if (value->is_string()) {
      const Text text = JsonSnapshot::StringText(value->get_ref<const std::string&>());
      return ScriptResult::String(text).ToDouble();
    }
    return 0;  // null, an object or an array
  }
  return Eval(Resolved(path)).ToDouble();
}

Text JsonDocument::GetJson(std::optional<Text> path) const {
  return ReadText(JsonOf(Resolved(path)));
}

std::shared_ptr<ScriptControl> JsonDocument::GetScriptControl() const {
  return scriptControl_ ? scriptControl_->Get() : nullptr;
}

}  // namespace vantrel
