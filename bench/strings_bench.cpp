// Bounded copy and append beside libbsd's, for short, medium and long strings
// and for a copy that is cut.
#include <benchmark/benchmark.h>
#include <bsd/string.h>

#include <cstddef>
#include <string>
#include <vector>

#include "qeutil/strings.h"
#include "side_by_side.h"

namespace {

using Copy = std::size_t (*)(char*, const char*, std::size_t);

// The destination starts with `start_length` characters and is cut back to them
// after each append with one store, the same for both implementations.
void measure_append(benchmark::State& state, Copy append, std::size_t start_length, std::size_t source_length,
                    std::size_t capacity) {
  const std::string source(source_length, 's');
  // The fill is nonzero so that the terminator stored next is the first one an append meets: its
  // scan covers exactly `start_length` characters. That length must stay below `capacity`, or the
  // store would land outside the vector.
  std::vector<char> dest(capacity, 'd');
  dest[start_length] = '\0';
  for (auto _ : state) {
    benchmark::DoNotOptimize(append(dest.data(), source.c_str(), capacity));
    // Without this the string would grow from one iteration to the next: 16+16 of 64 would reach
    // 32, 48, then 63 characters, and from there on only cut appends would be timed.
    dest[start_length] = '\0';
    benchmark::ClobberMemory();
  }
}

// Needs no reset between iterations, since each copy starts again at the first byte of `dest`.
void measure_copy(benchmark::State& state, Copy copy, std::size_t source_length, std::size_t capacity) {
  const std::string source(source_length, 's');
  std::vector<char> dest(capacity);
  for (auto _ : state) {
    benchmark::DoNotOptimize(copy(dest.data(), source.c_str(), capacity));
    benchmark::ClobberMemory();
  }
}

void register_all() {
  // In the cut case 63 characters and the terminator are stored, yet strlcpy returns the full
  // source length, 4096, so the rest of the source is still read.
  const struct {
    const char* name;
    std::size_t source_length, capacity;
  } copies[] = {
      {"strlcpy_16_of_64", 16, 64},
      {"strlcpy_256_of_1024", 256, 1024},
      {"strlcpy_4096_of_8192", 4096, 8192},
      {"strlcpy_4096_cut_to_64", 4096, 64},
  };
  for (const auto& c : copies) {
    // The library keeps its own copy of the name and the arguments, so the temporary string and
    // this local table may go before the benchmarks run. The part after the slash must be "qeutil"
    // on one side, or the reporter prints no ratio for the case.
    benchmark::RegisterBenchmark((std::string(c.name) + "/qeutil").c_str(), measure_copy, qe_strlcpy,
                                 c.source_length, c.capacity);
    benchmark::RegisterBenchmark((std::string(c.name) + "/libbsd").c_str(), measure_copy, strlcpy,
                                 c.source_length, c.capacity);
  }
  // In the cut case 64 - 32 - 1 = 31 characters of the source fit.
  const struct {
    const char* name;
    std::size_t start_length, source_length, capacity;
  } appends[] = {
      {"strlcat_16+16_of_64", 16, 16, 64},
      {"strlcat_256+256_of_1024", 256, 256, 1024},
      {"strlcat_2048+2048_of_8192", 2048, 2048, 8192},
      {"strlcat_32+4096_cut_to_64", 32, 4096, 64},
  };
  for (const auto& a : appends) {
    benchmark::RegisterBenchmark((std::string(a.name) + "/qeutil").c_str(), measure_append, qe_strlcat,
                                 a.start_length, a.source_length, a.capacity);
    benchmark::RegisterBenchmark((std::string(a.name) + "/libbsd").c_str(), measure_append, strlcat,
                                 a.start_length, a.source_length, a.capacity);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must come first: the run covers only what is registered by then.
  register_all();
  return qe::bench::run_side_by_side(argc, argv);
}
