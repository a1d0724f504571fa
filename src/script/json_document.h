#pragma once

// JsonDocument: one JSON value held in a JavaScript engine and read and changed by path.
// Every operation is a short script evaluated in the engine, on the global variable named
// by rootName ("da"). A path is a member-access suffix such as "result[0].item.note" or
// "[2]"; the empty path names the root. A document loaded from a plain JSON text answers
// the plain reads (the kind, text, count or number at a simple path) from a parsed copy
// of the text, exactly as the engine would, and makes the engine only when an operation
// needs it.
//
// A document owns a reference to its engine; a copy shares the engine (both see and
// change the same root) until one of them runs Parse, which gives that one a fresh
// engine. The engine ends with its last reference: a copy, or a ScriptControl handed out
// by GetScriptControl, keeps it alive after the document is gone. A document and its
// copies belong to the thread that made them; documents of different threads are
// independent.
//
// Failures are quiet: an operation that fails gives the empty value of its result (false,
// 0, empty Text, a document without a root value); LastError() tells why.
//
// Every parameter but Parse's jsonText and SetNumber's number is optional; an absent one
// is its empty value.

#include <memory>
#include <optional>
#include <string_view>

#include "script/script_control.h"
#include "text/text.h"

namespace vantrel {

class JsonSnapshot;

class JsonDocument {
 public:
  // Kind codes of GetType.
  static constexpr int kNullKind = 0;
  static constexpr int kBooleanKind = 1;
  static constexpr int kNumberKind = 2;
  static constexpr int kObjectKind = 4;
  static constexpr int kArrayKind = 5;
  static constexpr int kStringKind = 6;
  static constexpr int kOtherKind = -1;

  // Root name "da", then CreateEngine.
  JsonDocument();
  // The same with another root name (a name of a global script variable).
  explicit JsonDocument(Text rootName);

  // Releases this document's reference to the engine.
  ~JsonDocument();
  // A copy shares the engine.
  JsonDocument(const JsonDocument& other);
  JsonDocument& operator=(const JsonDocument& other);
  JsonDocument(JsonDocument&& other) noexcept;
  JsonDocument& operator=(JsonDocument&& other) noexcept;

  // A new engine with the prelude and an empty root object, in place of the one held
  // before.
  void CreateEngine();
  // A new engine whose root is the value of jsonText evaluated as a script expression;
  // true when that value is neither null nor undefined.
  bool Parse(const Text& jsonText);
  // Parse(fromUtf8(utf8)) for a text that must be well-formed JSON (RFC 8259): what Parse
  // returns, or nothing, with the document left as it was, when `utf8` is not JSON.
  std::optional<bool> ParseJson(std::string_view utf8);
  // Makes the root an empty object in the current engine.
  bool Clear();
  // The root as JSON text.
  Text ToJson() const;
  // Stores value at path, as text (asJson false) or as a script value merged
  // into an existing one (asJson true).
  bool SetValue(std::optional<Text> path = {}, std::optional<Text> value = {},
                std::optional<bool> asJson = {});
  // Stores the value of the script expression `value` at path.
  bool SetJson(std::optional<Text> path = {}, std::optional<Text> value = {});
  // Turns a path into the full script expression (in place); true when it leads
  // to a value that is neither null nor undefined. nullptr is an absent path.
  bool ResolvePath(Text* path = nullptr) const;
  // The kind code of the value at path.
  int GetType(std::optional<Text> path = {}) const;
  // The value at path as text, or as JSON text.
  Text GetText(std::optional<Text> path = {}, std::optional<bool> asJson = {}) const;
  // The member names of the plain object at path, into *names (replacing what it
  // held); their number.
  int GetNames(TextList* names = nullptr, std::optional<Text> path = {}) const;
  // The length of the array at path; 0 for anything else.
  int GetCount(std::optional<Text> path = {}) const;
  // A new document (own engine) holding a copy of the value at path.
  JsonDocument GetDocument(std::optional<Text> path = {}) const;
  // Pushes value onto the array at path (made an array first if it is none).
  bool Append(std::optional<Text> value = {}, std::optional<Text> path = {},
              std::optional<bool> asJson = {});
  // A new document holding a copy of element index of the array at path.
  JsonDocument GetItemDocument(std::optional<int> index = {}, std::optional<Text> path = {}) const;
  // Element index of the array at path, as text (a string only) or JSON text.
  Text GetItemText(std::optional<int> index = {}, std::optional<Text> path = {},
                   std::optional<bool> asJson = {}) const;
  // Stores value as element index of the array at path.
  bool SetItem(std::optional<int> index = {}, std::optional<Text> path = {},
               std::optional<Text> value = {}, std::optional<bool> asJson = {});
  // Removes element index of the array at path.
  bool RemoveItem(std::optional<int> index = {}, std::optional<Text> path = {});
  // Deletes the member at path.
  bool Delete(std::optional<Text> path = {});
  // Stores number at path, written with at most 13 significant digits.
  bool SetNumber(std::optional<Text> path, double number);
  // The number at path.
  double GetNumber(std::optional<Text> path = {}) const;
  // The value at path as JSON text.
  Text GetJson(std::optional<Text> path = {}) const;
  // One more reference to the engine; empty when the document has none.
  std::shared_ptr<ScriptControl> GetScriptControl() const;

  const Text& rootName() const { return rootName_; }
  // Why the last failed engine call of this document failed (false when none has). After
  // a read answered from the parsed text, the engine works the reason out when asked (on
  // the document as it is then).
  const ScriptError& LastError() const;

 private:
  class Engine;
  struct SnapshotValue;

  // Parse, with the snapshot of the text already read into `*snapshot`; null: read it
  // from `jsonText` when it is needed.
  bool Load(const Text& jsonText, std::optional<JsonSnapshot>* snapshot);
  ScriptResult Eval(const Text& script) const;
  Text Resolved(const std::optional<Text>& path) const;
  // The path as a member of the root: "a.b" as "da.a.b", "[1]" as "da[1]", "" as "da".
  Text Rooted(const Text& path) const;
  Text ReadText(const Text& script) const;
  bool Change(const Text& script);
  // The reads answered from the snapshot of a plain JSON text while the document has no
  // engine (json_snapshot.h); nothing where only the engine can tell.
  const JsonSnapshot* Snapshot() const;
  // Whether `at.expression` names a value, recording in `at.found` what it names.
  std::optional<bool> SnapshotNotNull(const JsonSnapshot& snapshot, SnapshotValue& at) const;
  // ResolvePath on the snapshot: `at.expression` goes in as the path and comes out as the
  // expression resolved, with what it names.
  std::optional<bool> SnapshotResolvePath(const JsonSnapshot& snapshot, SnapshotValue& at) const;
  std::optional<SnapshotValue> SnapshotFind(const std::optional<Text>& path) const;
  std::optional<Text> SnapshotText(const SnapshotValue& at) const;
  // The last call succeeded; or it failed as `script` would in the engine, which LastError
  // runs to learn why.
  void Succeeded() const;
  void FailsAs(Text script) const;

  Text rootName_;
  std::shared_ptr<Engine> scriptControl_;  // null: no engine
  mutable ScriptError lastError_;
  mutable std::optional<Text> pendingError_;
};

}  // namespace vantrel
