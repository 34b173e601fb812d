// Adler-32 with AVX2 on x86-64.
//
// Each 32-byte unit adds its byte sum to A and, to B, 32 times the A before it
// plus each byte weighted by how many of the unit's sums it enters (32 for the
// first byte down to 1 for the last). The byte sums come from SAD against
// zero, the weighted sums from a multiply-add against the weights; the A
// before each unit is gathered as a sum of the partial sums, and everything
// is reduced once per run of units.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define QE_ADLER_TARGET [[gnu::target("avx2")]]

namespace qe::internal::cpu {

namespace {

constexpr std::uint32_t kModulus = 65521;
constexpr std::size_t kUnit = 32;

// The multiply-add of bytes and weights saturates its 16-bit pairs, so the
// largest pair, two 0xFF bytes with the weights 32 and 31, must fit in them.
static_assert((32 + 31) * 255 <= 0x7FFF);

// Units per run between reductions. A 32-bit weighted lane gains at most its
// four bytes times their weights per unit, (32 + 31 + 30 + 29) * 255 for the
// first lane, and must stay below 2^31; the other sums are 64-bit.
constexpr std::size_t kUnitsPerRun = 4096;
static_assert((32 + 31 + 30 + 29) * 255 * kUnitsPerRun < (1u << 31));

QE_ADLER_TARGET inline std::uint64_t sum_lanes64(__m256i v) {
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(s)) + static_cast<std::uint64_t>(_mm_extract_epi64(s, 1));
}

QE_ADLER_TARGET inline std::uint64_t sum_lanes32(__m256i v) {
  // The 32-bit lanes are non-negative: widen them to 64 bits and add.
  const __m256i low = _mm256_unpacklo_epi32(v, _mm256_setzero_si256());
  const __m256i high = _mm256_unpackhi_epi32(v, _mm256_setzero_si256());
  return sum_lanes64(_mm256_add_epi64(low, high));
}

struct Sums {
  std::uint64_t a, b;
};

QE_ADLER_TARGET Sums add_units(Sums s, const std::uint8_t* data, std::size_t units) {
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                           14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  __m256i byte_sums = zero;     // four 64-bit lanes
  __m256i earlier_sums = zero;  // byte_sums before each unit, added up
  __m256i weighted = zero;      // eight 32-bit lanes
  for (std::size_t u = 0; u < units; u++, data += kUnit) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    earlier_sums = _mm256_add_epi64(earlier_sums, byte_sums);
    byte_sums = _mm256_add_epi64(byte_sums, _mm256_sad_epu8(bytes, zero));
    weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
  }
  const std::uint64_t n = units * kUnit;
  const std::uint64_t b = s.b + n * s.a + kUnit * sum_lanes64(earlier_sums) + sum_lanes32(weighted);
  return {(s.a + sum_lanes64(byte_sums)) % kModulus, b % kModulus};
}

}  // namespace

std::uint32_t adler32(std::uint32_t running, const std::uint8_t* data, std::size_t size) {
  Sums s{(running & 0xFFFF) % kModulus, (running >> 16) % kModulus};
  for (std::size_t units = size / kUnit; units > 0;) {
    const std::size_t run = units < kUnitsPerRun ? units : kUnitsPerRun;
    s = add_units(s, data, run);
    data += run * kUnit;
    units -= run;
  }
  // Fewer than 32 bytes: B stays far below 2^64.
  for (std::size_t i = 0; i < size % kUnit; i++) {
    s.a += data[i];
    s.b += s.a;
  }
  return static_cast<std::uint32_t>(s.b % kModulus) << 16 | static_cast<std::uint32_t>(s.a % kModulus);
}

}  // namespace qe::internal::cpu

#endif
