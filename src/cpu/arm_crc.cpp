// CRCs by carry-less multiplication (PMULL) on aarch64.
//
// The same folding as the x86-64 kernel, with the same keys: four 128-bit
// remainders take turns with the 16-byte units of each 64 bytes, each step
// multiplying a remainder by x^512 modulo the generator (its low 64-bit lane
// by one key, its high lane by the other) and adding the next unit; the four
// are then folded into one, which the table code finishes with any bytes
// left. A most-significant-bit-first CRC reverses the bytes of each unit, so
// that bit i of a register holds x^i.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__aarch64__)

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#define QE_CRC_TARGET [[gnu::target("+crypto")]]

namespace qe::internal::cpu {

namespace {

constexpr std::size_t kUnit = 16;
constexpr std::size_t kLanes = 4;

QE_CRC_TARGET inline poly64x2_t pair(const CrcFoldPair& p) {
  return vcombine_p64(vcreate_p64(p.low_lane), vcreate_p64(p.high_lane));
}

QE_CRC_TARGET [[gnu::always_inline]] inline uint8x16_t fold(uint8x16_t remainder, poly64x2_t keys) {
  const poly64x2_t r = vreinterpretq_p64_u8(remainder);
  const poly128_t low = vmull_p64(vgetq_lane_p64(r, 0), vgetq_lane_p64(keys, 0));
  const poly128_t high = vmull_high_p64(r, keys);
  return veorq_u8(vreinterpretq_u8_p128(low), vreinterpretq_u8_p128(high));
}

// A unit of the message as a register of its polynomial.
template <bool Reflected>
QE_CRC_TARGET [[gnu::always_inline]] inline uint8x16_t unit(uint8x16_t bytes) {
  if constexpr (Reflected) return bytes;
  const uint8x16_t reversed_halves = vrev64q_u8(bytes);
  return vextq_u8(reversed_halves, reversed_halves, 8);
}

QE_CRC_TARGET inline uint8x16_t load(const std::uint8_t* p) { return vld1q_u8(p); }

template <bool Reflected>
QE_CRC_TARGET std::size_t fold_units(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data,
                                     std::size_t size, std::uint8_t* remainder) {
  // The running value enters as the first four message bytes, added in.
  const uint8x16_t first = vreinterpretq_u8_u32(vsetq_lane_u32(running, vdupq_n_u32(0), 0));
  uint8x16_t r[kLanes];
  r[0] = unit<Reflected>(veorq_u8(load(data), first));
  for (std::size_t j = 1; j < kLanes; j++) r[j] = unit<Reflected>(load(data + kUnit * j));
  const std::uint8_t* p = data + kUnit * kLanes;
  std::size_t left = size - kUnit * kLanes;
  const poly64x2_t by_64 = pair(keys.by_64);
  for (; left >= kUnit * kLanes; left -= kUnit * kLanes, p += kUnit * kLanes) {
    for (std::size_t j = 0; j < kLanes; j++) r[j] = veorq_u8(fold(r[j], by_64), unit<Reflected>(load(p + kUnit * j)));
  }
  const poly64x2_t by_16 = pair(keys.by_16);
  uint8x16_t x = r[0];
  for (std::size_t j = 1; j < kLanes; j++) x = veorq_u8(fold(x, by_16), r[j]);
  for (; left >= kUnit; left -= kUnit, p += kUnit) x = veorq_u8(fold(x, by_16), unit<Reflected>(load(p)));
  // Reversing the bytes again gives the unit as message bytes.
  vst1q_u8(remainder, unit<Reflected>(x));
  return size - left;
}

}  // namespace

std::size_t crc_fold(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data, std::size_t size,
                     std::uint8_t* remainder) {
  return keys.reflected ? fold_units<true>(keys, running, data, size, remainder)
                        : fold_units<false>(keys, running, data, size, remainder);
}

}  // namespace qe::internal::cpu

#endif
