// Cost of reading one answer of the trade service through a JsonDocument, as the watch
// cycle does it: construct a document, Parse the fetch answer (UTF-8 converted to code
// page 936), GetCount of "result" and four GetText per listing. Measured against the
// plain reading in the same run: two engines per answer, each compiling the prelude from
// its source, and the same script texts.

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "script/json_document.h"
#include "script/prelude.h"
#include "script/script_control.h"
#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

Text Ascii(std::string_view s) { return Text::fromBytes(s); }

const Text& FetchAnswer() {
  static const Text answer = [] {
    std::ifstream file(VANTREL_FIXTURES_DIR "/fetch-answer.json", std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return fromUtf8(content.str());
  }();
  return answer;
}

const char* const kListingMembers[] = {"].item.typeLine", "].item.properties[0].values[0][0]",
                                       "].item.note", "].listing.price.amount"};

std::vector<Text> ListingPaths(int count) {
  std::vector<Text> paths;
  for (int i = 0; i < count; ++i) {
    for (const char* member : kListingMembers) {
      paths.push_back(Ascii("result[") + integerToText(i) + Ascii(member));
    }
  }
  return paths;
}

void WatchCycleReading(benchmark::State& state) {
  const Text& answer = FetchAnswer();
  const Text result = Ascii("result");
  const std::vector<Text> paths = ListingPaths(3);
  for (auto _ : state) {
    JsonDocument document;
    document.Parse(answer);
    const int count = document.GetCount(result);
    Text last;
    for (int i = 0; i < count * 4 && i < static_cast<int>(paths.size()); ++i) {
      last = document.GetText(paths[static_cast<std::size_t>(i)]);
    }
    if (count != 3 || last != Ascii("130")) state.SkipWithError("wrong reading");
    benchmark::DoNotOptimize(last);
  }
}

// The reading as the document's algorithm states it, step by step, with nothing saved:
// the constructor's engine, then Parse's, each compiling the prelude.
void PlainReading(benchmark::State& state) {
  const Text& answer = FetchAnswer();
  const std::vector<Text> paths = ListingPaths(3);
  const Text globals = Ascii(
      "var da = {}, str_Code = String.fromCharCode(9216), str_reg = new RegExp(str_Code, 'g')");
  auto createEngine = [&] {
    auto engine = std::make_unique<ScriptControl>();
    engine->AddCode(Prelude());
    engine->Eval(globals);
    return engine;
  };
  for (auto _ : state) {
    auto engine = createEngine();
    engine.reset();
    engine = createEngine();
    engine->Eval(Ascii("var da = null"));
    engine->AddCode(Ascii("var da = eval(") + answer + Ascii(")"));
    engine->Eval(Ascii("da != null"));
    engine->Eval(Ascii("da.result != null"));
    const int count = engine->Eval(Ascii("get__count(da.result)")).ToInteger();
    Text last;
    for (int i = 0; i < count * 4 && i < static_cast<int>(paths.size()); ++i) {
      const Text p = Ascii("da.") + paths[static_cast<std::size_t>(i)];
      engine->Eval(p + Ascii(" != null"));
      last = engine->Eval(p + Ascii(R"(.toString().replace(str_reg, '\\'))")).ToText();
    }
    if (count != 3 || last != Ascii("130")) state.SkipWithError("wrong reading");
    benchmark::DoNotOptimize(last);
  }
}

// The parts of the cycle on their own.
void ConstructDocument(benchmark::State& state) {
  for (auto _ : state) {
    JsonDocument document;
    benchmark::DoNotOptimize(document);
  }
}

void ConstructAndUseEngine(benchmark::State& state) {
  for (auto _ : state) {
    JsonDocument document;
    benchmark::DoNotOptimize(document.GetCount());
  }
}

void ParseOnly(benchmark::State& state) {
  const Text& answer = FetchAnswer();
  JsonDocument document;
  for (auto _ : state) {
    benchmark::DoNotOptimize(document.Parse(answer));
  }
}

void ReadsOnly(benchmark::State& state) {
  const std::vector<Text> paths = ListingPaths(3);
  JsonDocument document;
  document.Parse(FetchAnswer());
  for (auto _ : state) {
    benchmark::DoNotOptimize(document.GetCount(Ascii("result")));
    for (const Text& path : paths) benchmark::DoNotOptimize(document.GetText(path));
  }
}

constexpr int kRepetitions = 10;

BENCHMARK(WatchCycleReading)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(PlainReading)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(ConstructDocument)->Unit(benchmark::kMicrosecond);
BENCHMARK(ConstructAndUseEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel
