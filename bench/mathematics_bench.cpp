// Exact rescaling against the plain 128-bit expression (a*b + r) / c that a
// caller would otherwise write inline, in the three magnitude regimes and for
// time-base conversion. Prints nanoseconds per call and the ratio per regime.
#include "qeutil/mathematics.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// __extension__ keeps pedantic builds from warning about a type outside ISO C++.
__extension__ typedef unsigned __int128 u128;

// Calls per benchmark iteration; ReportRuns divides by it to get the time of one call.
constexpr std::size_t kBatch = 4096;

struct Operands {
  int64_t a, b, c;
};

// The values serve as benchmark arguments, as indexes into kRegimeNames and as part of the seed,
// so the order here and in the names must agree.
enum Regime { kSmall, kLargeValue, kLargeTerms };
const char* const kRegimeNames[] = {"small terms", "large value", "large multiplier/divisor"};

// Operands of one regime whose quotient fits in 63 bits, so that the inline
// reference computes the same results.
std::vector<Operands> operands_for(Regime regime) {
  // Seeded by regime alone, so BM_RescaleRnd and BM_Reference work on identical operands.
  std::mt19937_64 rng(42 + regime);
  auto in = [&rng](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  constexpr int64_t k31 = (int64_t{1} << 31) - 1;
  std::vector<Operands> out;
  while (out.size() < kBatch) {
    Operands o{};
    switch (regime) {
      // Divisors start at 1 to rule out division by zero. Small terms pass the check below at
      // once, as (2^31 - 1)^2 is under 2^62.
      case kSmall: o = {in(0, k31), in(0, k31), in(1, k31)}; break;
      case kLargeValue: o = {in(k31 + 1, INT64_MAX), in(0, k31), in(1, k31)}; break;
      // a and b stay below 2^55, so their product stays below 2^110 and fits in 128 bits.
      case kLargeTerms: o = {in(0, INT64_MAX >> 8), in(k31 + 1, INT64_MAX >> 8), in(k31 + 1, INT64_MAX)}; break;
    }
    // The bound of 2^62 leaves room for rounding up. For example, 2^62 * 4 / 2 = 2^63 is rejected
    // and another set is drawn.
    if (static_cast<u128>(o.a) * static_cast<u128>(o.b) / static_cast<u128>(o.c) < (u128{1} << 62))
      out.push_back(o);
  }
  return out;
}

// The expression qe_rescale_rnd stands in for, rounded to nearest, for
// non-negative operands.
inline int64_t reference_rescale(int64_t a, int64_t b, int64_t c) {
  const auto uc = static_cast<uint64_t>(c);
  // a is widened before the multiplication so the product keeps all its bits. Adding half the
  // divisor rounds to nearest with ties upward: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and 10 * 1 / 3
  // gives (10 + 1) / 3 = 3.
  return static_cast<int64_t>((static_cast<u128>(a) * static_cast<uint64_t>(b) + (uc >> 1)) / uc);
}

// Counts each call as an item, so the listing's items per second are calls per second.
void set_per_call_counter(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

void BM_RescaleRnd(benchmark::State& state) {
  // Built before the timed loop, so generating the operands is not measured.
  const auto ops = operands_for(static_cast<Regime>(state.range(0)));
  for (auto _ : state) {
    int64_t sum = 0;
    for (const Operands& o : ops) sum += qe_rescale_rnd(o.a, o.b, o.c, QE_ROUND_NEAREST);
    benchmark::DoNotOptimize(sum);
  }
  set_per_call_counter(state);
}

void BM_Reference(benchmark::State& state) {
  const auto ops = operands_for(static_cast<Regime>(state.range(0)));
  for (auto _ : state) {
    int64_t sum = 0;
    for (const Operands& o : ops) sum += reference_rescale(o.a, o.b, o.c);
    benchmark::DoNotOptimize(sum);
  }
  set_per_call_counter(state);
}

struct Conversion {
  int64_t value;
  QeFraction from, to;
};

// Time stamps moving between the bases of common streams.
std::vector<Conversion> conversions() {
  const QeFraction bases[] = {{1, 90000}, {1, 1000}, {1, 25}, {1001, 30000}, {1, 48000},
                              {1, 44100}, {1001, 24000}, {1, 1000000}, {1, 600}, {1, 30}};
  std::mt19937_64 rng(7);
  std::vector<Conversion> out;
  // The shift leaves 40-bit non-negative values, as reference_rescale needs. Both bases are drawn
  // independently, so some conversions go from a base to itself.
  for (std::size_t i = 0; i < kBatch; i++)
    out.push_back({static_cast<int64_t>(rng() >> 24), bases[rng() % 10], bases[rng() % 10]});
  return out;
}

void BM_RescaleQ(benchmark::State& state) {
  const auto ops = conversions();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const Conversion& o : ops) sum += qe_rescale_q(o.value, o.from, o.to);
    benchmark::DoNotOptimize(sum);
  }
  set_per_call_counter(state);
}

void BM_ReferenceQ(benchmark::State& state) {
  const auto ops = conversions();
  for (auto _ : state) {
    int64_t sum = 0;
    // Cross-multiplying turns the conversion into one rescale: 90000 in units of 1/90000 to 1/1000
    // is 90000 * 1000 / 90000 = 1000. The int64_t factors widen the products before they are
    // formed.
    for (const Conversion& c : ops)
      sum += reference_rescale(c.value, int64_t{c.from.num} * c.to.den, int64_t{c.to.num} * c.from.den);
    benchmark::DoNotOptimize(sum);
  }
  set_per_call_counter(state);
}

// Registers arguments 0, 1 and 2, giving names such as "BM_RescaleRnd/0" that print_ratios looks
// up.
BENCHMARK(BM_RescaleRnd)->DenseRange(kSmall, kLargeTerms);
BENCHMARK(BM_Reference)->DenseRange(kSmall, kLargeTerms);
BENCHMARK(BM_RescaleQ);
BENCHMARK(BM_ReferenceQ);

// Keeps each run's time per call beside the console output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The fastest repetition is the one least disturbed by other work on the
    // machine; repetitions of all benchmarks are interleaved.
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      // Benchmarks without an argument, such as BM_RescaleQ, are stored under the bare function
      // name.
      const std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      // The adjusted time covers one iteration, that is a whole batch: 20480 ns over 4096 calls is
      // 5 ns per call.
      const double ns = run.GetAdjustedCPUTime() / static_cast<double>(kBatch) *
                        (run.time_unit == benchmark::kNanosecond ? 1.0 : 1e3);
      auto [slot, inserted] = per_call_ns_.emplace(name, ns);
      if (!inserted && ns < slot->second) slot->second = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Call it after the benchmarks have run, since the rows come from the times that ReportRuns has
  // gathered.
  void print_ratios() const {
    std::printf("\n%-28s %12s %12s %16s\n", "regime", "qeutil ns", "inline ns", "inline/qeutil");
    for (int r = kSmall; r <= kLargeTerms; r++)
      print_row(kRegimeNames[r], "BM_RescaleRnd/" + std::to_string(r), "BM_Reference/" + std::to_string(r));
    print_row("qe_rescale_q", "BM_RescaleQ", "BM_ReferenceQ");
    std::printf("(above 1: qeutil is faster; the goal is at least 0.91, i.e. at most 1.1 times the time)\n");
  }

 private:
  void print_row(const std::string& label, const std::string& ours, const std::string& theirs) const {
    const auto a = per_call_ns_.find(ours), b = per_call_ns_.find(theirs);
    // A filter on the command line may leave out either side, and then the row is dropped.
    if (a == per_call_ns_.end() || b == per_call_ns_.end()) return;
    // Inline time over qeutil time: 6 ns against 5 ns prints 1.20.
    std::printf("%-28s %12.2f %12.2f %16.2f\n", label.c_str(), a->second, b->second, b->second / a->second);
  }
  std::map<std::string, double> per_call_ns_;
};

}  // namespace

int main(int argc, char** argv) {
  // Interleaved repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  // Writable arrays, because Initialize takes char**; they must live as long as args points to
  // them.
  char repetitions[] = "--benchmark_repetitions=12";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char min_time[] = "--benchmark_min_time=0.05";
  // A single argument of the user's turns off all three defaults, not just the one it sets.
  if (argc == 1) args.insert(args.end(), {repetitions, interleave, min_time});
  argc = static_cast<int>(args.size());
  // Taken after the insertion, which may move the vector's storage.
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so whatever remains besides the program name is an
  // error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
