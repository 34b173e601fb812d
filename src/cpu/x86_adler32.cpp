// Adler-32 with AVX2 on x86-64.
//
// Each 64-byte block adds its byte sum to A and, to B, 64 times the A before
// it plus each byte weighted by how many of the block's sums it enters (64 for
// the first byte down to 1 for the last). The byte sums come from SAD against
// zero, the weighted sums from a multiply-add against the weights; the A
// before each block is gathered as a sum of the partial sums, and everything
// is reduced once per run of blocks. The multiplier ports are the bottleneck,
// so the two 32-byte halves of a block share one widening multiply-add.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "internal/adler32_sums.h"

#define QE_ADLER_TARGET [[gnu::target("avx2")]]

namespace qe::internal::cpu {

namespace {

using qe::internal::Adler32Sums;
constexpr std::uint32_t kModulus = qe::internal::kAdler32Modulus;
constexpr std::size_t kUnit = 32;

// Blocks of two units per run between reductions. A 32-bit weighted lane
// gains at most eight bytes times their weights per block, 2 (32 + 31 + 30 +
// 29) * 255 for the first lane, and must stay below 2^31; the other sums are
// 64-bit.
constexpr std::size_t kBlock = 2 * kUnit;
constexpr std::size_t kBlocksPerRun = 4096;
static_assert(2 * (32 + 31 + 30 + 29) * 255 * kBlocksPerRun < (1u << 31));
// The two units' multiply-adds of bytes and weights are added in 16-bit pairs,
// which the largest, four 0xFF bytes with the weights 32 and 31, must fit.
static_assert(2 * (32 + 31) * 255 <= 0x7FFF);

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

// Adds `blocks` blocks of 64 bytes. A byte j of a unit weighs 32 - j, plus
// 32 in the first unit of a block, plus 64 for each block after its own; the
// first weights come from one multiply-add of both units, the others from
// the byte sums: those of each first unit, and those before each block.
QE_ADLER_TARGET Adler32Sums add_blocks(Adler32Sums s, const std::uint8_t* data, std::size_t blocks) {
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                           14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  __m256i byte_sums = zero;    // four 64-bit lanes
  __m256i first_sums = zero;   // those of the first units
  __m256i earlier_sums = zero; // byte_sums before each block, added up
  __m256i weighted = zero;     // eight 32-bit lanes
#pragma GCC unroll 2
  for (std::size_t k = 0; k < blocks; k++, data += kBlock) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + kUnit));
    const __m256i first_sum = _mm256_sad_epu8(first, zero);
    earlier_sums = _mm256_add_epi64(earlier_sums, byte_sums);
    first_sums = _mm256_add_epi64(first_sums, first_sum);
    byte_sums = _mm256_add_epi64(byte_sums, _mm256_add_epi64(first_sum, _mm256_sad_epu8(second, zero)));
    const __m256i pairs = _mm256_add_epi16(_mm256_maddubs_epi16(first, weights), _mm256_maddubs_epi16(second, weights));
    weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(pairs, ones));
  }
  const std::uint64_t n = blocks * kBlock;
  const std::uint64_t b =
      s.b + n * s.a + kBlock * sum_lanes64(earlier_sums) + kUnit * sum_lanes64(first_sums) + sum_lanes32(weighted);
  return {(s.a + sum_lanes64(byte_sums)) % kModulus, b % kModulus};
}

// Adds one unit to reduced sums, leaving them unreduced.
QE_ADLER_TARGET Adler32Sums add_unit(Adler32Sums s, const std::uint8_t* data) {
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                           14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
  const __m256i weighted = _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), _mm256_set1_epi16(1));
  const std::uint64_t sum = sum_lanes64(_mm256_sad_epu8(bytes, _mm256_setzero_si256()));
  return {s.a + sum, s.b + kUnit * s.a + sum_lanes32(weighted)};
}

}  // namespace

std::uint32_t adler32(std::uint32_t running, const std::uint8_t* data, std::size_t size) {
  Adler32Sums s = qe::internal::adler32_sums(running);
  data = qe::internal::adler32_add_runs<kBlock, kBlocksPerRun>(s, data, size, add_blocks);
  std::size_t left = size % kBlock;
  if (left >= kUnit) {
    s = add_unit(s, data);
    data += kUnit;
    left -= kUnit;
  }
  qe::internal::adler32_add_bytes(s, data, left);
  return qe::internal::adler32_value(s);
}

}  // namespace qe::internal::cpu

#endif
