// Adler-32 with NEON (Advanced SIMD) on aarch64.
//
// A run of 32-byte blocks keeps, per byte position, the column sum of the
// bytes in that position in 16-bit lanes, beside the byte sums in 32-bit lanes
// and the byte sums before each block added up. At the end of a run B gains
// 32 times the latter plus each column weighted by how many of its block's
// sums a byte there enters (32 for the first position down to 1 for the
// last), and everything is reduced.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__aarch64__)

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "internal/adler32_sums.h"

namespace qe::internal::cpu {

namespace {

using qe::internal::Adler32Sums;
constexpr std::uint32_t kModulus = qe::internal::kAdler32Modulus;
constexpr std::size_t kBlock = 32;

// Blocks per run: a 16-bit column sum gains at most 255 a block.
constexpr std::size_t kBlocksPerRun = 257;
static_assert(255 * kBlocksPerRun <= 0xFFFF);

inline std::uint32_t weighted_columns(uint16x8_t c0, uint16x8_t c1, uint16x8_t c2, uint16x8_t c3) {
  static constexpr std::uint16_t kWeights[kBlock] = {32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                                     16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
  // A product is at most 32 * 0xFFFF, eight of them to a lane.
  uint32x4_t sum = vmull_u16(vget_low_u16(c0), vld1_u16(kWeights));
  sum = vmlal_u16(sum, vget_high_u16(c0), vld1_u16(kWeights + 4));
  sum = vmlal_u16(sum, vget_low_u16(c1), vld1_u16(kWeights + 8));
  sum = vmlal_u16(sum, vget_high_u16(c1), vld1_u16(kWeights + 12));
  sum = vmlal_u16(sum, vget_low_u16(c2), vld1_u16(kWeights + 16));
  sum = vmlal_u16(sum, vget_high_u16(c2), vld1_u16(kWeights + 20));
  sum = vmlal_u16(sum, vget_low_u16(c3), vld1_u16(kWeights + 24));
  sum = vmlal_u16(sum, vget_high_u16(c3), vld1_u16(kWeights + 28));
  return vaddvq_u32(sum);
}

// Adds `blocks` (at most kBlocksPerRun) blocks to reduced sums and reduces them.
Adler32Sums add_blocks(Adler32Sums s, const std::uint8_t* data, std::size_t blocks) {
  uint32x4_t byte_sums = vdupq_n_u32(0);
  uint32x4_t earlier_sums = vdupq_n_u32(0);
  uint16x8_t c0 = vdupq_n_u16(0), c1 = c0, c2 = c0, c3 = c0;
  for (std::size_t k = 0; k < blocks; k++, data += kBlock) {
    const uint8x16_t first = vld1q_u8(data);
    const uint8x16_t second = vld1q_u8(data + 16);
    earlier_sums = vaddq_u32(earlier_sums, byte_sums);
    byte_sums = vpadalq_u16(byte_sums, vpadalq_u8(vpaddlq_u8(first), second));
    c0 = vaddw_u8(c0, vget_low_u8(first));
    c1 = vaddw_high_u8(c1, first);
    c2 = vaddw_u8(c2, vget_low_u8(second));
    c3 = vaddw_high_u8(c3, second);
  }
  const std::uint64_t n = blocks * kBlock;
  const std::uint64_t b =
      s.b + n * s.a + kBlock * std::uint64_t{vaddvq_u32(earlier_sums)} + weighted_columns(c0, c1, c2, c3);
  return {(s.a + vaddvq_u32(byte_sums)) % kModulus, b % kModulus};
}

}  // namespace

std::uint32_t adler32(std::uint32_t running, const std::uint8_t* data, std::size_t size) {
  Adler32Sums s = qe::internal::adler32_sums(running);
  data = qe::internal::adler32_add_runs<kBlock, kBlocksPerRun>(s, data, size, add_blocks);
  qe::internal::adler32_add_bytes(s, data, size % kBlock);
  return qe::internal::adler32_value(s);
}

}  // namespace qe::internal::cpu

#endif
