// Reading a watch file: the built-in seven, a hundred watches, and a file at the 1 MiB
// limit, each beside a plain parse of the same bytes into a JSON document (the cost of
// reading any JSON file of that size).

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

#include "app/watches/watch_file.h"

namespace {

// A hundred watches whose queries are padded with a list of names up to `bytes` in all.
std::string HundredWatches(std::size_t bytes) {
  std::string padding;
  const std::size_t perWatch = bytes > 20000 ? (bytes - 20000) / 100 : 0;
  while (padding.size() + 16 < perWatch)
    padding += (padding.empty() ? "" : ", ") + std::string("\"崇高石 一\"");
  std::string file = "{\n  \"watches\": [\n";
  for (int i = 0; i < 100; ++i) {
    file +=
        std::string(i ? ",\n" : "") +
        "    {\"category\": \"通货\", \"suffix\": \"崇高\", \"below\": " + std::to_string(100 + i) +
        ",\n     \"query\": {\"query\": {\"status\": {\"option\": \"online\"}, \"type\": "
        "\"崇高石\", \"names\": [" +
        padding + "]}, \"sort\": {\"price\": \"asc\"}}}";
  }
  return file + "\n  ]\n}\n";
}

const std::string& Sample(int which) {
  static const std::string samples[] = {
      vantrel::FormatWatchFile(vantrel::BuiltInWatchFile()),
      HundredWatches(0),
      HundredWatches(vantrel::kMaxWatchFileBytes - 4096),
  };
  return samples[which];
}

void BM_ParseWatchFile(benchmark::State& state) {
  const std::string& file = Sample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    vantrel::WatchFileReading reading = vantrel::ParseWatchFile(file, "watches.json");
    if (!reading.file) state.SkipWithError(reading.error.c_str());
    benchmark::DoNotOptimize(reading);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_ParseWatchFile)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_JsonDocumentBaseline(benchmark::State& state) {
  const std::string& file = Sample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nlohmann::json document = nlohmann::json::parse(file);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_JsonDocumentBaseline)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
