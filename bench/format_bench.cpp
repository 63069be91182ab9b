// Timings of the two number forms: a whole table row through ROW_FORMAT, and the free form of
// single and double numbers over a spread of magnitudes.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <string>

#include "kovalt/number_format.hpp"
#include "report/trajectory_rows.hpp"

namespace {

// The muzzle row and one in flight, as the default case gives them; one at the edges of the
// fields, where the time rounds up past its field and two minus signs need a column more than
// theirs ("%" in front); one too wide for every field.
constexpr std::array<std::array<double, 8>, 4> ROWS = {{
    {0, -1.5, 0, 2800, 0, 2800, 4.5, 0},
    {250, -3.1764, 5.4021, 2254.5912, 0.299337, 2254.5831, -5.1032, 2.8877},
    {4999, -123456.78, -9876.54, 99999.9, 999.9995, -99999.94, -12345.6, -999.94},
    {1234567, 1.5e9, 123456789, -1e7, 12345.678, 3.25e6, -7.5e6, 1e5},
}};

// One row: a fresh format, then the eight fields one after another, as one formatted print.
void FormatRow(benchmark::State& state) {
  std::size_t k = 0;
  std::size_t width = 0;
  for (auto _ : state) {
    const auto& row = ROWS[k];
    kv::NumericFormat format(kv::ROW_FORMAT);
    std::string line;
    for (double value : row)
      line += kv::format_next(format, value);
    width = line.size();
    benchmark::DoNotOptimize(line.data());
    k = (k + 1) % ROWS.size();
  }
  // A row that fits is the 72 columns of the format; the wide ones are longer.
  if (width < kv::ROW_FORMAT.size()) state.SkipWithError("a row came out narrower than its format");
  state.SetItemsProcessed(state.iterations());
  state.counters["fields_per_row"] = 8;
}
BENCHMARK(FormatRow);

// From the tiny to the huge, both signs, with and without an exponent in the free form.
constexpr std::array<double, 16> NUMBERS = {
    0,     1,        -1,         0.5,    2800,  -48.6123,  1.0 / 3, 123456.789,
    1e-05, -3.7e-12, 9.999999e6, 1.5e15, 1e300, -2.5e-300, 0.1,     -65536.0625,
};

// One free-form number; the argument is the digit count (15 for a double, 7 for a single).
void FormatNumber(benchmark::State& state) {
  const int digits = static_cast<int>(state.range(0));
  std::size_t k = 0;
  for (auto _ : state) {
    std::string text = kv::format_number(NUMBERS[k], digits);
    benchmark::DoNotOptimize(text.data());
    k = (k + 1) % NUMBERS.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormatNumber)->Arg(kv::DOUBLE_DIGITS)->Arg(kv::SINGLE_DIGITS);

}  // namespace
