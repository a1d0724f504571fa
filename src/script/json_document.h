#pragma once

// JsonDocument: one JSON value held in a JavaScript engine and read and changed by path.
// The document keeps no tree of its own: every operation is a short script evaluated in
// the engine, on the global variable named by rootName ("da"). A path is a member-access
// suffix such as "result[0].item.note" or "[2]"; the empty path names the root.
//
// A document owns a reference to its engine; a copy shares the engine (both see and
// change the same root) until one of them runs Parse, which gives that one a fresh
// engine. The engine ends with its last reference: a copy, or a ScriptControl handed out
// by GetScriptControl, keeps it alive after the document is gone. A document and its
// copies belong to the thread that made them; documents of different threads are
// independent.
//
// Failures are quiet: an operation that fails gives the empty value of its result (false,
// 0, empty Text, a document without a root value); lastError() tells why.
//
// Operations are declared in the order of their slots. Every parameter but Parse's
// jsonText and SetNumber's number is optional; an absent one is its empty value.

#include <memory>
#include <optional>

#include "script/script_control.h"
#include "text/text.h"

namespace vantrel {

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

  // Slot 0: releases this document's reference to the engine.
  ~JsonDocument();
  // Slot 1: a copy shares the engine.
  JsonDocument(const JsonDocument& other);
  JsonDocument& operator=(const JsonDocument& other);
  JsonDocument(JsonDocument&& other) noexcept;
  JsonDocument& operator=(JsonDocument&& other) noexcept;

  // Slot 2: a new engine with the prelude and an empty root object, in place of the one
  // held before.
  void CreateEngine();
  // Slot 3: a new engine, then the root := the value of jsonText evaluated as a script
  // expression; true when that value is neither null nor undefined.
  bool Parse(const Text& jsonText);
  // Slot 4: the root := {} in the current engine.
  bool Clear();
  // Slot 5: the root as JSON text.
  Text ToJson() const;
  // Slot 6: stores value at path, as text (asJson false) or as a script value merged
  // into an existing one (asJson true).
  bool SetValue(std::optional<Text> path = {}, std::optional<Text> value = {},
                std::optional<bool> asJson = {});
  // Slot 7: path := the value of the script expression value.
  bool SetJson(std::optional<Text> path = {}, std::optional<Text> value = {});
  // Slot 8: turns a path into the full script expression (in place); true when it leads
  // to a value that is neither null nor undefined. nullptr is an absent path.
  bool ResolvePath(Text* path = nullptr) const;
  // Slot 9: the kind code of the value at path.
  int GetType(std::optional<Text> path = {}) const;
  // Slot 10: the value at path as text, or as JSON text.
  Text GetText(std::optional<Text> path = {}, std::optional<bool> asJson = {}) const;
  // Slot 11: the member names of the plain object at path, into *names (replacing what it
  // held); their number.
  int GetNames(TextList* names = nullptr, std::optional<Text> path = {}) const;
  // Slot 12: the length of the array at path; 0 for anything else.
  int GetCount(std::optional<Text> path = {}) const;
  // Slot 13: a new document (own engine) holding a copy of the value at path.
  JsonDocument GetDocument(std::optional<Text> path = {}) const;
  // Slot 14: pushes value onto the array at path (made an array first if it is none).
  bool Append(std::optional<Text> value = {}, std::optional<Text> path = {},
              std::optional<bool> asJson = {});
  // Slot 15: a new document holding a copy of element index of the array at path.
  JsonDocument GetItemDocument(std::optional<int> index = {}, std::optional<Text> path = {}) const;
  // Slot 16: element index of the array at path, as text (a string only) or JSON text.
  Text GetItemText(std::optional<int> index = {}, std::optional<Text> path = {},
                   std::optional<bool> asJson = {}) const;
  // Slot 17: element index of the array at path := value.
  bool SetItem(std::optional<int> index = {}, std::optional<Text> path = {},
               std::optional<Text> value = {}, std::optional<bool> asJson = {});
  // Slot 18: removes element index of the array at path.
  bool RemoveItem(std::optional<int> index = {}, std::optional<Text> path = {});
  // Slot 19: deletes the member at path.
  bool Delete(std::optional<Text> path = {});
  // Slot 20: path := number, written with at most 13 significant digits.
  bool SetNumber(std::optional<Text> path, double number);
  // Slot 21: the number at path.
  double GetNumber(std::optional<Text> path = {}) const;
  // Slot 22: the value at path as JSON text.
  Text GetJson(std::optional<Text> path = {}) const;
  // Slot 23: one more reference to the engine; empty when the document has none.
  std::shared_ptr<ScriptControl> GetScriptControl() const;

  const Text& rootName() const { return rootName_; }
  // Why the last failed engine call of this document failed (false when none has).
  const ScriptError& lastError() const { return lastError_; }

 private:
  class Engine;

  ScriptResult Eval(const Text& script) const;
  Text Resolved(const std::optional<Text>& path) const;
  Text ReadText(const Text& script) const;
  bool Change(const Text& script);

  Text rootName_;
  std::shared_ptr<Engine> scriptControl_;  // null: no engine
  mutable ScriptError lastError_;
};

}  // namespace vantrel
