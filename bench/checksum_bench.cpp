// Adler-32 and CRC-32 against zlib, side by side in one run. Each size runs the
// library and zlib back to back; the table at the end gives zlib's time over the
// library's (above 1 means the library is faster). A build with the library's
// processor-specific paths also measures its portable code and folded peers:
// libdeflate's CRC-32 and Adler-32 and ISA-L's CRC-32C, which use carry-less
// multiplication and vectors; their rows give the peer's time over the
// library's too.
#include "qeutil/checksum.h"

#include <benchmark/benchmark.h>
#include <isa-l/crc.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "own_paths.h"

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

const QeCrcTable* four_table_crc32c() {
  static QeCrcTable table[1024];
  static const bool built = qe_crc_init(table, 1, 32, 0x82F63B78u, sizeof table) == 0;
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

// The library's portable code, in a build that also has processor paths.
template <typename F>
void run_portable(benchmark::State& state, F checksum) {
  const qe::bench::PortableCode portable;
  run(state, checksum);
}

void adler_portable(benchmark::State& s) {
  run_portable(s, [](std::uint32_t v, const std::uint8_t* p, std::size_t n) {
    return qe_adler32_update(v, p, static_cast<unsigned>(n));
  });
}
void crc32_four_table_portable(benchmark::State& s) {
  const QeCrcTable* t = four_table_crc32();
  run_portable(s, [t](std::uint32_t v, const std::uint8_t* p, std::size_t n) { return qe_crc(t, v, p, n); });
}
void crc32c_four_table(benchmark::State& s) {
  const QeCrcTable* t = four_table_crc32c();
  run(s, [t](std::uint32_t v, const std::uint8_t* p, std::size_t n) { return qe_crc(t, v, p, n); });
}
void crc32c_four_table_portable(benchmark::State& s) {
  const QeCrcTable* t = four_table_crc32c();
  run_portable(s, [t](std::uint32_t v, const std::uint8_t* p, std::size_t n) { return qe_crc(t, v, p, n); });
}
void adler_libdeflate(benchmark::State& s) {
  run(s, [](std::uint32_t v, const std::uint8_t* p, std::size_t n) { return libdeflate_adler32(v, p, n); });
}
void crc32_libdeflate(benchmark::State& s) {
  run(s, [](std::uint32_t v, const std::uint8_t* p, std::size_t n) { return libdeflate_crc32(v, p, n); });
}
void crc32c_isal(benchmark::State& s) {
  run(s, [](std::uint32_t v, const std::uint8_t* p, std::size_t n) {
    return crc32_iscsi(const_cast<unsigned char*>(p), static_cast<int>(n), v);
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
const std::int64_t kSizes[] = {64, 256, 1024, 4096, 16384, 65536, 1 << 20};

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

// With processor paths: the paths against the folded peers and against the
// library's portable code.
const Comparison kPathComparisons[] = {
    {"Adler-32 vs libdeflate adler32", "adler32/qeutil", "adler32/libdeflate"},
    {"Adler-32 vs qeutil portable", "adler32/qeutil", "adler32/qeutil_portable"},
    {"CRC-32 four-table vs libdeflate crc32", "crc32/qeutil_four_table", "crc32/libdeflate"},
    {"CRC-32 four-table vs qeutil portable", "crc32/qeutil_four_table", "crc32/qeutil_four_table_portable"},
    {"CRC-32C four-table vs ISA-L crc32_iscsi", "crc32c/qeutil_four_table", "crc32c/isal"},
    {"CRC-32C four-table vs qeutil portable", "crc32c/qeutil_four_table", "crc32c/qeutil_four_table_portable"},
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
      if (qe::bench::kHasOwnPaths) {
        benchmark::RegisterBenchmark("adler32/qeutil_portable", adler_portable)->Arg(size);
        benchmark::RegisterBenchmark("adler32/libdeflate", adler_libdeflate)->Arg(size);
        benchmark::RegisterBenchmark("crc32/qeutil_four_table_portable", crc32_four_table_portable)->Arg(size);
        benchmark::RegisterBenchmark("crc32/libdeflate", crc32_libdeflate)->Arg(size);
        benchmark::RegisterBenchmark("crc32c/qeutil_four_table", crc32c_four_table)->Arg(size);
        benchmark::RegisterBenchmark("crc32c/qeutil_four_table_portable", crc32c_four_table_portable)->Arg(size);
        benchmark::RegisterBenchmark("crc32c/isal", crc32c_isal)->Arg(size);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nqeutil's processor-specific paths here: %s\n", qe::bench::own_paths_available().c_str());
  std::printf("peer time / qeutil time (above 1: qeutil faster)\n%-44s", "");
  for (std::int64_t size : kSizes) std::printf("%10lld", static_cast<long long>(size));
  std::printf("\n");
  std::vector<Comparison> comparisons(std::begin(kComparisons), std::end(kComparisons));
  if (qe::bench::kHasOwnPaths) comparisons.insert(comparisons.end(), std::begin(kPathComparisons), std::end(kPathComparisons));
  for (const Comparison& c : comparisons) {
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
