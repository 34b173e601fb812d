// The bit-format conversions beside what a caller would otherwise write
// inline: std::bit_cast for the binary64 and binary32 patterns, and on x86 a
// long double stored with memcpy and its ten bytes reversed for the extended
// record. Each iteration converts a batch of kBatch values of every class;
// the ratio printed at the end is inline time over qeutil time.
#include "qeutil/float_format.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "side_by_side.h"

namespace {

// Measures small conversion functions over batches derived from one seeded set of doubles, so an
// implementation and its peer see identical inputs. Patterns, floats and extended records are each
// made from that set on first use. Each row passes its batch and a callable to run, which times
// whole passes; main registers the rows before starting the side-by-side runner.
constexpr std::size_t kBatch = 4096;

// Mostly normal values, with a few zeros, subnormals, infinities and NaNs.
const std::vector<double>& doubles() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(1);
    std::vector<double> v(kBatch);
    for (double& d : v) {
      std::uint64_t bits = rng();
      // Keeps the sign and the 52 fraction bits but clears the exponent, giving a subnormal, or
      // zero if the fraction is zero too.
      if (rng() % 64 == 0) bits &= 0x800FFFFFFFFFFFFF;
      // Sets all exponent bits, which makes a NaN, or an infinity when the fraction is zero.
      if (rng() % 64 == 0) bits |= 0x7FF0000000000000;
      // Three times in four, flipping bit 62 turns exponent 0x7FF into 0x3FF, a magnitude from 1
      // up to 2. About one value in 256 stays non-finite through the step above.
      if ((bits >> 52 & 0x7FF) > 0x7FE && rng() % 4) bits ^= 0x4000000000000000;  // mostly finite
      d = std::bit_cast<double>(bits);
    }
    return v;
  }();
  return values;
}

const std::vector<std::int64_t>& patterns() {
  static const std::vector<std::int64_t> values = [] {
    std::vector<std::int64_t> v;
    for (double d : doubles()) v.push_back(std::bit_cast<std::int64_t>(d));
    return v;
  }();
  return values;
}

const std::vector<float>& floats() {
  static const std::vector<float> values = [] {
    std::vector<float> v;
    // Converting a double beyond float's range is undefined, so 1e300 is first limited to 1e30,
    // well under the float maximum of about 3.4e38.
    for (double d : doubles()) v.push_back(static_cast<float>(std::clamp(d, -1e30, 1e30)));
    return v;
  }();
  return values;
}

const std::vector<QeExtendedFloat>& records() {
  static const std::vector<QeExtendedFloat> values = [] {
    std::vector<QeExtendedFloat> v;
    for (double d : doubles()) v.push_back(qe_dbl2ext(d));
    return v;
  }();
  return values;
}

// The inputs arrive already built, so generating them stays outside the timing. Taking the
// callable as a template parameter lets the compiler inline it, as it would in a caller's own
// loop.
template <typename Input, typename Convert>
void run(benchmark::State& state, const std::vector<Input>& inputs, Convert convert) {
  for (auto _ : state) {
    for (const Input& x : inputs) {
      auto y = convert(x);
      // Forces every single result to exist; otherwise the compiler could discard the conversions.
      benchmark::DoNotOptimize(y);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
}

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
// The x87 format fills ten bytes, lowest first, and the rest of the long double is padding.
// Reversing those ten puts sign and exponent in front: 1.0 becomes 3F FF 80 followed by seven zero
// bytes.
QeExtendedFloat record_by_long_double(double d) {
  const long double e = d;
  std::uint8_t raw[sizeof e];
  std::memcpy(raw, &e, sizeof e);
  QeExtendedFloat r;
  std::reverse(raw, raw + 10);
  std::memcpy(&r, raw, sizeof r);
  return r;
}

double double_by_long_double(const QeExtendedFloat& r) {
  // Zeroed because the record does not cover the padding bytes, which are copied into the long
  // double as well.
  std::uint8_t raw[sizeof(long double)] = {};
  std::memcpy(raw, &r, sizeof r);
  std::reverse(raw, raw + 10);
  long double e;
  std::memcpy(&e, raw, sizeof e);
  return static_cast<double>(e);
}
#endif

void register_all() {
  benchmark::RegisterBenchmark("dbl2int/qeutil", [](benchmark::State& s) { run(s, doubles(), qe_dbl2int); });
  benchmark::RegisterBenchmark("dbl2int/bit_cast", [](benchmark::State& s) {
    run(s, doubles(), [](double d) { return std::bit_cast<std::int64_t>(d); });
  });
  benchmark::RegisterBenchmark("int2dbl/qeutil", [](benchmark::State& s) { run(s, patterns(), qe_int2dbl); });
  benchmark::RegisterBenchmark("int2dbl/bit_cast", [](benchmark::State& s) {
    run(s, patterns(), [](std::int64_t b) { return std::bit_cast<double>(b); });
  });
  benchmark::RegisterBenchmark("flt2int/qeutil", [](benchmark::State& s) { run(s, floats(), qe_flt2int); });
  benchmark::RegisterBenchmark("flt2int/bit_cast", [](benchmark::State& s) {
    run(s, floats(), [](float f) { return std::bit_cast<std::int32_t>(f); });
  });
  benchmark::RegisterBenchmark("dbl2ext/qeutil", [](benchmark::State& s) { run(s, doubles(), qe_dbl2ext); });
  benchmark::RegisterBenchmark("ext2dbl/qeutil", [](benchmark::State& s) { run(s, records(), qe_ext2dbl); });
#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
  // Needs the same condition as the two helpers; on other platforms the extended conversions are
  // listed without a peer.
  benchmark::RegisterBenchmark("dbl2ext/long_double", [](benchmark::State& s) { run(s, doubles(), record_by_long_double); });
  benchmark::RegisterBenchmark("ext2dbl/long_double", [](benchmark::State& s) { run(s, records(), double_by_long_double); });
#endif
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  return qe::bench::run_side_by_side(argc, argv);
}
