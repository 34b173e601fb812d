// CRCs by carry-less multiplication (PMULL) on aarch64.
//
// The same folding as the x86-64 kernel, with the same keys: four 128-bit
// remainders take turns with the 16-byte units of each 64 bytes, each step
// multiplying a remainder by x^512 modulo the generator (its low 64-bit lane
// by one key, its high lane by the other) and adding the next unit; the four
// and the whole units after them are joined in one step, a last partial unit
// takes one more, and Barrett's reduction gives the 32-bit value. A
// most-significant-bit-first CRC reverses the bytes of each unit, so that bit
// i of a register holds x^i.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__aarch64__)

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "internal/bytes.h"

#define QE_CRC_TARGET [[gnu::target("+crypto")]]

namespace qe::internal::cpu {

namespace {

constexpr std::size_t kUnit = 16;
constexpr std::size_t kLanes = 4;
// The four lanes pay from two rounds of them on; below, the units are joined
// directly, at most seven of them.
constexpr std::size_t kLanesFrom = 2 * kLanes * kUnit;
constexpr std::size_t kMostJoined = kLanes + 3;
static_assert(kMostJoined <= kCrcFoldDistances + 1);

// Table indices for a last partial unit of t bytes, loaded from t and 16 + t:
// an index of 16 or more gives a zero byte.
alignas(16) constexpr std::uint8_t kShiftIndices[3 * kUnit] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

QE_CRC_TARGET inline poly64x2_t pair(const CrcFoldPair& p) {
  return vcombine_p64(vcreate_p64(p.low_lane), vcreate_p64(p.high_lane));
}

QE_CRC_TARGET inline poly64x2_t over(const CrcFoldKeys& keys, std::size_t units) { return pair(keys.by[units - 1]); }

QE_CRC_TARGET [[gnu::always_inline]] inline uint8x16_t multiply_low(uint8x16_t a, poly64x2_t b) {
  return vreinterpretq_u8_p128(vmull_p64(vgetq_lane_p64(vreinterpretq_p64_u8(a), 0), vgetq_lane_p64(b, 0)));
}

QE_CRC_TARGET [[gnu::always_inline]] inline uint8x16_t fold(uint8x16_t remainder, poly64x2_t keys) {
  const uint8x16_t high = vreinterpretq_u8_p128(vmull_high_p64(vreinterpretq_p64_u8(remainder), keys));
  return veorq_u8(multiply_low(remainder, keys), high);
}

// The low lane of `a` times the high lane of `b`.
QE_CRC_TARGET [[gnu::always_inline]] inline uint8x16_t multiply_by_high(uint8x16_t a, poly64x2_t b) {
  return vreinterpretq_u8_p128(vmull_p64(vgetq_lane_p64(vreinterpretq_p64_u8(a), 0), vgetq_lane_p64(b, 1)));
}

// A unit of the message as a register of its polynomial, and back.
template <bool Reflected>
QE_CRC_TARGET [[gnu::always_inline]] inline uint8x16_t unit(uint8x16_t bytes) {
  if constexpr (Reflected) return bytes;
  const uint8x16_t reversed_halves = vrev64q_u8(bytes);
  return vextq_u8(reversed_halves, reversed_halves, 8);
}

QE_CRC_TARGET inline uint8x16_t load(const std::uint8_t* p) { return vld1q_u8(p); }

// The remainders of `count` consecutive stretches of the message, each ending
// one unit after the one before, joined into the remainder of all of them.
QE_CRC_TARGET [[gnu::always_inline]] inline uint8x16_t join(const CrcFoldKeys& keys, const uint8x16_t* parts,
                                                            std::size_t count) {
  uint8x16_t x = parts[count - 1];
  for (std::size_t i = 0; i + 1 < count; i++) x = veorq_u8(x, fold(parts[i], over(keys, count - 1 - i)));
  return x;
}

// The remainder `x` of the message up to `end - tail`, followed by its last
// `tail` (1 to 15) bytes, as on x86-64: the tail comes from the last 16 bytes
// of the message, which is at least that long.
template <bool Reflected>
QE_CRC_TARGET [[gnu::always_inline]] inline uint8x16_t add_tail(const CrcFoldKeys& keys, uint8x16_t x,
                                                                const std::uint8_t* end, std::size_t tail) {
  const uint8x16_t bytes = unit<Reflected>(x);
  const uint8x16_t lead_index = load(kShiftIndices + tail);
  const uint8x16_t lead = vqtbl1q_u8(bytes, lead_index);
  const uint8x16_t moved = vqtbl1q_u8(bytes, load(kShiftIndices + kUnit + tail));
  const uint8x16_t from_tail = vcltq_u8(lead_index, vdupq_n_u8(kUnit));
  const uint8x16_t rest = vbslq_u8(from_tail, load(end - kUnit), moved);
  return veorq_u8(fold(unit<Reflected>(lead), over(keys, 1)), unit<Reflected>(rest));
}

// The CRC of a remainder, reduced as the x86-64 kernel explains.
template <bool Reflected>
QE_CRC_TARGET [[gnu::always_inline]] inline std::uint32_t reduce(const CrcReduction& k, uint8x16_t x) {
  const poly64x2_t constants = vcombine_p64(vcreate_p64(k.x96), vcreate_p64(k.quotient));
  const poly64x2_t generator = vcombine_p64(vcreate_p64(k.generator), vcreate_p64(0));
  const uint8x16_t zero = vdupq_n_u8(0);
  if constexpr (Reflected) {
    const uint8x16_t t = veorq_u8(multiply_low(x, constants), vextq_u8(x, zero, 8));
    const uint8x16_t product = vreinterpretq_u8_u64(vshlq_n_u64(vreinterpretq_u64_u8(multiply_by_high(t, constants)), 1));
    const uint8x16_t quotient = veorq_u8(t, product);
    const uint8x16_t r = veorq_u8(t, multiply_low(quotient, generator));
    return vgetq_lane_u32(vreinterpretq_u32_u8(r), 2);
  } else {
    const uint8x16_t high_times_x96 =
        vreinterpretq_u8_p128(vmull_p64(vgetq_lane_p64(vreinterpretq_p64_u8(x), 1), vgetq_lane_p64(constants, 0)));
    const uint8x16_t low = vcombine_u8(vget_low_u8(x), vdup_n_u8(0));
    const uint8x16_t t = veorq_u8(high_times_x96, vextq_u8(zero, low, 12));
    const uint8x16_t high = vextq_u8(t, zero, 4);
    const uint8x16_t quotient = veorq_u8(high, vextq_u8(multiply_by_high(high, constants), zero, 8));
    const uint8x16_t r = veorq_u8(t, multiply_low(quotient, generator));
    return byteswap32(vgetq_lane_u32(vreinterpretq_u32_u8(r), 0));
  }
}

template <bool Reflected>
QE_CRC_TARGET [[gnu::always_inline]] inline std::uint32_t finish(const CrcFoldKeys& keys, uint8x16_t* parts,
                                                                 std::size_t count, const std::uint8_t* p,
                                                                 const std::uint8_t* end) {
  for (; end - p >= static_cast<std::ptrdiff_t>(kUnit); p += kUnit) parts[count++] = unit<Reflected>(load(p));
  uint8x16_t x = join(keys, parts, count);
  if (p != end) x = add_tail<Reflected>(keys, x, end, static_cast<std::size_t>(end - p));
  return reduce<Reflected>(keys.reduction, x);
}

template <bool Reflected>
QE_CRC_TARGET std::uint32_t fold_message(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data,
                                         std::size_t size) {
  const std::uint8_t* p = data;
  const std::uint8_t* const end = data + size;
  // The running value enters as the first four message bytes, added in.
  const uint8x16_t first = vreinterpretq_u8_u32(vsetq_lane_u32(running, vdupq_n_u32(0), 0));
  uint8x16_t parts[kMostJoined];
  parts[0] = unit<Reflected>(veorq_u8(load(p), first));
  if (size < kLanesFrom) return finish<Reflected>(keys, parts, 1, p + kUnit, end);
  for (std::size_t j = 1; j < kLanes; j++) parts[j] = unit<Reflected>(load(p + kUnit * j));
  p += kUnit * kLanes;
  const poly64x2_t by_64 = over(keys, kLanes);
  for (; end - p >= static_cast<std::ptrdiff_t>(kUnit * kLanes); p += kUnit * kLanes) {
    for (std::size_t j = 0; j < kLanes; j++) {
      parts[j] = veorq_u8(fold(parts[j], by_64), unit<Reflected>(load(p + kUnit * j)));
    }
  }
  return finish<Reflected>(keys, parts, kLanes, p, end);
}

}  // namespace

std::uint32_t crc_fold(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data, std::size_t size) {
  return keys.reflected ? fold_message<true>(keys, running, data, size)
                        : fold_message<false>(keys, running, data, size);
}

}  // namespace qe::internal::cpu

#endif
