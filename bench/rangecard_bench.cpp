// Timings of rangecard's work for one case, apart from the process and the threads: the case
// resolved from its texts, computed, and rendered in each format.

#include <benchmark/benchmark.h>

#include <string>

#include "rangecard/compute.hpp"
#include "rangecard/formats.hpp"
#include "rangecard/runner.hpp"

namespace {

using namespace kv::rangecard;

// The start-up default case (zeroed at 200 yards, to 500) as a cases-file row gives it.
void run_default_case(benchmark::State& state, std::string_view format_name) {
  DragLibrary library({KV_SOURCE_DIR "/data"});
  auto format = (*find_format(format_name))(FormatSettings{});
  Sink sink(-1, "nothing");
  Progress progress(false, std::nullopt);
  StderrDiagnostics diagnostics;
  CaseTexts defaults;
  Runner runner(defaults, library, *format, sink, progress, diagnostics, RunSettings{});
  CaseRecord record;
  record.texts[Key::id] = Cell{"case 1", {2, 1}};
  for (auto _ : state) {
    CaseOutcome outcome = runner.process(1, record);
    benchmark::DoNotOptimize(outcome.out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RangecardCaseCsv(benchmark::State& state) {
  run_default_case(state, "csv");
}
void BM_RangecardCaseJsonLines(benchmark::State& state) {
  run_default_case(state, "jsonl");
}
void BM_RangecardCaseTable(benchmark::State& state) {
  run_default_case(state, "table");
}
void BM_RangecardCaseText(benchmark::State& state) {
  run_default_case(state, "text");
}
BENCHMARK(BM_RangecardCaseCsv);
BENCHMARK(BM_RangecardCaseJsonLines);
BENCHMARK(BM_RangecardCaseTable);
BENCHMARK(BM_RangecardCaseText);

}  // namespace
