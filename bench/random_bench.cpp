// The lagged Fibonacci generator beside std::mt19937, and normal pairs beside
// std::normal_distribution<double> over std::mt19937 (libstdc++'s polar
// method, which takes two 32-bit draws per uniform double). Every iteration
// produces kBatch numbers, so items_per_second is their throughput (draws per
// ns times 10^9), and the ratio printed at the end is peer time over qeutil
// time.
#include "qeutil/random.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "side_by_side.h"

namespace {

constexpr int kBatch = 4096;

void count_draws(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kBatch); }

void uniform_qeutil(benchmark::State& state) {
  QeLaggedFibonacci ctx;
  qe_lfg_init(&ctx, 1);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (int i = 0; i < kBatch; i++) sum += qe_lfg_next(&ctx);
    benchmark::DoNotOptimize(sum);
  }
  count_draws(state);
}

void uniform_mt19937(benchmark::State& state) {
  std::mt19937 rng(1);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (int i = 0; i < kBatch; i++) sum += static_cast<std::uint32_t>(rng());
    benchmark::DoNotOptimize(sum);
  }
  count_draws(state);
}

void normal_qeutil(benchmark::State& state) {
  QeLaggedFibonacci ctx;
  qe_lfg_init(&ctx, 1);
  for (auto _ : state) {
    double sum = 0, pair[2];
    for (int i = 0; i < kBatch; i += 2) {
      qe_bmg_get(&ctx, pair);
      sum += pair[0] + pair[1];
    }
    benchmark::DoNotOptimize(sum);
  }
  count_draws(state);
}

void normal_std(benchmark::State& state) {
  std::mt19937 rng(1);
  std::normal_distribution<double> normal;
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kBatch; i++) sum += normal(rng);
    benchmark::DoNotOptimize(sum);
  }
  count_draws(state);
}

}  // namespace

BENCHMARK(uniform_qeutil)->Name("uniform/qeutil");
BENCHMARK(uniform_mt19937)->Name("uniform/mt19937");
BENCHMARK(normal_qeutil)->Name("normal/qeutil");
BENCHMARK(normal_std)->Name("normal/std");

int main(int argc, char** argv) { return qe::bench::run_side_by_side(argc, argv); }
