// JsonDocument with arbitrary document texts, paths and values: Parse, the reads the
// watch cycle makes, and the changing operations. Besides the sanitizers, checks that a
// document stays usable after whatever it was given: a known value can still be stored
// and read back.

#include <chrono>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "script/json_document.h"
#include "script/script_control.h"
#include "text/codepage.h"

namespace {

using vantrel::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Runaway scripts and huge values fail sooner than in the program, so the fuzzer
  // spends its time on inputs rather than on waiting.
  vantrel::ScriptControl::SetCallBudget(std::chrono::milliseconds(200));
  vantrel::ScriptControl::SetMemoryCap(16 << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  const fuzz::Input input(data, size);
  const Text document = input.text(0);
  const Text path = input.text(1);
  const Text value = input.text(2);
  const int index = input.number(1);
  const bool asJson = input.byte(2) & 1;

  JsonDocument json;
  json.Parse(document);
  json.GetCount(path);
  json.GetText(path, asJson);
  json.GetType(path);
  json.GetNumber(path);
  TextList names;
  json.GetNames(&names, path);
  json.GetItemText(index, path, asJson);
  JsonDocument part = json.GetDocument(path);
  part.ToJson();

  switch (input.byte(0) % 6) {
    case 0:
      json.SetValue(path, value, asJson);
      break;
    case 1:
      json.SetJson(path, value);
      break;
    case 2:
      json.Append(value, path, asJson);
      break;
    case 3:
      json.SetItem(index, path, value, asJson);
      break;
    case 4:
      json.RemoveItem(index, path);
      break;
    case 5:
      json.Delete(path);
      break;
  }
  json.ToJson();

  // Whatever came before, the document can be loaded afresh and read.
  check(json.Parse(fromUtf8(R"({"da":{"n":5,"s":"中"}})")));
  check(json.GetText(fromUtf8("da.s")) == fromUtf8("中"));
  return 0;
}
