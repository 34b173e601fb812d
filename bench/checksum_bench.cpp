// Adler-32 and CRC-32 against zlib, side by side in one run. Each size runs the
// library and zlib back to back; the table at the end gives zlib's time over the
// library's (above 1 means the library is faster).
#include "qeutil/checksum.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::vector<std::uint8_t>& input() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> v(1 << 20);
    std::mt19937 rng(2026);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
  }();
  return bytes;
}

const QeCrcTable* four_table_crc32() {
  static QeCrcTable table[1024];
  static const bool built = qe_crc_init(table, 1, 32, 0xEDB88320u, sizeof table) == 0;
  return built ? table : nullptr;
}

const QeCrcTable* bytewise_crc32() {
  static QeCrcTable table[257];
  static const bool built = qe_crc_init(table, 1, 32, 0xEDB88320u, sizeof table) == 0;
  return built ? table : nullptr;
}

template <typename F>
void run(benchmark::State& state, F checksum) {
  const auto size = static_cast<std::size_t>(state.range(0));
  // An odd start address, as data inside a stream usually has.
  const std::uint8_t* data = input().data() + 1;
  std::uint32_t value = 0;
  for (auto _ : state) {
    value = checksum(value, data, size);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void adler_qeutil(benchmark::State& s) {
  run(s, [](std::uint32_t v, const std::uint8_t* p, std::size_t n) {
    return qe_adler32_update(v, p, static_cast<unsigned>(n));
  });
}
void adler_zlib(benchmark::State& s) {
  run(s, [](std::uint32_t v, const std::uint8_t* p, std::size_t n) {
    return static_cast<std::uint32_t>(adler32(v, p, static_cast<uInt>(n)));
  });
}
void crc32_four_table(benchmark::State& s) {
  const QeCrcTable* t = four_table_crc32();
  run(s, [t](std::uint32_t v, const std::uint8_t* p, std::size_t n) { return qe_crc(t, v, p, n); });
}
void crc32_bytewise(benchmark::State& s) {
  const QeCrcTable* t = qe_crc_get_table(QE_CRC32_LSB_EDB88320);
  run(s, [t](std::uint32_t v, const std::uint8_t* p, std::size_t n) { return qe_crc(t, v, p, n); });
}
void crc32_own_bytewise(benchmark::State& s) {
  const QeCrcTable* t = bytewise_crc32();
  run(s, [t](std::uint32_t v, const std::uint8_t* p, std::size_t n) { return qe_crc(t, v, p, n); });
}
void crc32_zlib(benchmark::State& s) {
  run(s, [](std::uint32_t v, const std::uint8_t* p, std::size_t n) {
    return static_cast<std::uint32_t>(crc32(v, p, static_cast<uInt>(n)));
  });
}

// Remembers each benchmark's best time per iteration over the rounds (and
// repetitions) so the ratios can be printed at the end; the best time is the
// one least disturbed by other work on the machine.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      const double t = r.GetAdjustedRealTime();
      auto [it, inserted] = times_.emplace(r.benchmark_name(), t);
      if (!inserted && t < it->second) it->second = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

constexpr int kRounds = 3;
const std::int64_t kSizes[] = {64, 256, 1024, 4096, 16384, 1 << 20};

struct Comparison {
  const char* label;
  const char* ours;
  const char* peer;
};

const Comparison kComparisons[] = {
    {"Adler-32 vs zlib adler32", "adler32/qeutil", "adler32/zlib"},
    {"CRC-32 four-table vs zlib crc32", "crc32/qeutil_four_table", "crc32/zlib"},
    {"CRC-32 predefined byte-wise vs zlib crc32", "crc32/qeutil_bytewise", "crc32/zlib"},
    {"CRC-32 caller's byte-wise vs zlib crc32", "crc32/qeutil_own_bytewise", "crc32/zlib"},
};

// The name Google Benchmark gives a run with one argument.
std::string run_name(const char* benchmark, std::int64_t size) {
  char name[96];
  std::snprintf(name, sizeof name, "%s/%lld", benchmark, static_cast<long long>(size));
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  // Several rounds, each running library and peer back to back, so that a busy
  // spell on the machine is unlikely to hit only one side; the best round counts.
  for (int round = 0; round < kRounds; round++) {
    for (std::int64_t size : kSizes) {
      benchmark::RegisterBenchmark("adler32/qeutil", adler_qeutil)->Arg(size);
      benchmark::RegisterBenchmark("adler32/zlib", adler_zlib)->Arg(size);
      benchmark::RegisterBenchmark("crc32/qeutil_four_table", crc32_four_table)->Arg(size);
      benchmark::RegisterBenchmark("crc32/qeutil_bytewise", crc32_bytewise)->Arg(size);
      benchmark::RegisterBenchmark("crc32/qeutil_own_bytewise", crc32_own_bytewise)->Arg(size);
      benchmark::RegisterBenchmark("crc32/zlib", crc32_zlib)->Arg(size);
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nzlib time / qeutil time (above 1: qeutil faster)\n%-44s", "");
  for (std::int64_t size : kSizes) std::printf("%10lld", static_cast<long long>(size));
  std::printf("\n");
  for (const Comparison& c : kComparisons) {
    std::printf("%-44s", c.label);
    for (std::int64_t size : kSizes) {
      const double ours = reporter.time(run_name(c.ours, size));
      const double peer = reporter.time(run_name(c.peer, size));
      if (ours > 0 && peer > 0) {
        std::printf("%10.2f", peer / ours);
      } else {
        std::printf("%10s", "-");
      }
    }
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
