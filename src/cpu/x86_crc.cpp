// CRCs by carry-less multiplication (PCLMULQDQ) on x86-64.
//
// The message is read as one long polynomial. Four 128-bit remainders take
// turns with the 16-byte units of each 64 bytes; each step multiplies a
// remainder by x^512 modulo the generator (in two halves, by the keys) and adds
// the next unit, which keeps it congruent to the message so far. The four and
// the whole units after them are then joined into one remainder in a single
// step, each multiplied by the power of x that carries it to the end; a short
// message is joined that way from its first unit on. A last partial unit
// takes one more step, and the remainder is reduced to the 32-bit value by
// Barrett's method, with two more multiplications. Where the processor has
// VPCLMULQDQ, eight remainders share four 256-bit registers on long messages;
// with AVX-512, sixteen share four 512-bit ones where the keys reach 256
// bytes (the predefined CRCs'), eight two otherwise: the multiplier takes as
// long for a 512-bit register as for a 128-bit one, so the wider the
// register, the more bytes each multiplication carries.
//
// A least-significant-bit-first CRC reads the bytes as they lie, the first
// bit being the highest power; the products then come out one place too high,
// which the keys allow for. A most-significant-bit-first CRC reverses the
// bytes of each unit first, so that bit i of a register holds x^i.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "internal/bytes.h"

#define QE_CRC_TARGET [[gnu::target("pclmul,sse4.1,ssse3")]]
#define QE_CRC_WIDE_TARGET [[gnu::target("vpclmulqdq,pclmul,avx2")]]
#define QE_CRC_512_TARGET [[gnu::target("vpclmulqdq,pclmul,avx2,avx512f,avx512bw")]]

namespace qe::internal::cpu {

namespace {

constexpr std::size_t kUnit = 16;
constexpr std::size_t kLanes = 4;
// The four lanes pay from two rounds of them on; below, the units are joined
// directly, at most seven of them.
constexpr std::size_t kLanesFrom = 2 * kLanes * kUnit;
// The eight lanes of the wide kernel, likewise.
constexpr std::size_t kWideLanesFrom = 2 * 2 * kLanes * kUnit;
// The most remainders and units that are joined in one step: four lanes and
// the three whole units that may follow them, or seven units of a short message.
constexpr std::size_t kMostJoined = kLanes + 3;
static_assert(kMostJoined <= kCrcFoldDistances + 1);

// pshufb masks for a last partial unit of t bytes, loaded from t and 16 + t:
// 0x80 clears a byte, the identity between moves it.
alignas(16) constexpr std::uint8_t kShiftMasks[3 * kUnit] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

QE_CRC_TARGET inline __m128i pair(const CrcFoldPair& p) {
  return _mm_set_epi64x(static_cast<long long>(p.high_lane), static_cast<long long>(p.low_lane));
}

// The keys that carry a remainder over `units` units.
QE_CRC_TARGET inline __m128i over(const CrcFoldKeys& keys, std::size_t units) { return pair(keys.by[units - 1]); }

QE_CRC_TARGET [[gnu::always_inline]] inline __m128i fold(__m128i remainder, __m128i keys) {
  return _mm_xor_si128(_mm_clmulepi64_si128(remainder, keys, 0x00), _mm_clmulepi64_si128(remainder, keys, 0x11));
}

// A unit of the message as a register of its polynomial, and back.
template <bool Reflected>
QE_CRC_TARGET [[gnu::always_inline]] inline __m128i unit(__m128i bytes) {
  if constexpr (Reflected) return bytes;
  return _mm_shuffle_epi8(bytes, _mm_set_epi64x(0x0001020304050607, 0x08090A0B0C0D0E0F));
}

QE_CRC_TARGET inline __m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The remainders of `count` consecutive stretches of the message, each ending
// one unit after the one before, joined into the remainder of all of them.
QE_CRC_TARGET [[gnu::always_inline]] inline __m128i join(const CrcFoldKeys& keys, const __m128i* parts,
                                                         std::size_t count) {
  __m128i x = parts[count - 1];
  for (std::size_t i = 0; i + 1 < count; i++) x = _mm_xor_si128(x, fold(parts[i], over(keys, count - 1 - i)));
  return x;
}

// The remainder `x` of the message up to `end - tail`, followed by its last
// `tail` (1 to 15) bytes: the first `tail` bytes of the remainder move out
// and are carried over one unit, the rest join the tail in a unit of their
// own. The tail comes from the last 16 bytes of the message, which is at
// least that long.
template <bool Reflected>
QE_CRC_TARGET [[gnu::always_inline]] inline __m128i add_tail(const CrcFoldKeys& keys, __m128i x,
                                                             const std::uint8_t* end, std::size_t tail) {
  const __m128i bytes = unit<Reflected>(x);
  const __m128i lead_mask = load(kShiftMasks + tail);       // byte i - (16 - tail) from i = 16 - tail on
  const __m128i rest_mask = load(kShiftMasks + kUnit + tail);  // byte tail + i below 16 - tail
  const __m128i lead = _mm_shuffle_epi8(bytes, lead_mask);
  const __m128i rest = _mm_blendv_epi8(load(end - kUnit), _mm_shuffle_epi8(bytes, rest_mask), lead_mask);
  return _mm_xor_si128(fold(unit<Reflected>(lead), over(keys, 1)), unit<Reflected>(rest));
}

// The CRC of a remainder: the remainder times x^32 modulo G. Its upper half
// times x^96 and its lower half times x^32 make a congruent 96-bit T; the
// quotient T / G is worked out from T's upper 64 bits and x^96 / G, and the
// low 32 bits of T + (T / G) G are the CRC. Reflected, each constant sits
// one place up in its lane where the product must line up with T.
template <bool Reflected>
QE_CRC_TARGET [[gnu::always_inline]] inline std::uint32_t reduce(const CrcReduction& k, __m128i x) {
  const __m128i constants = _mm_set_epi64x(static_cast<long long>(k.quotient), static_cast<long long>(k.x96));
  const __m128i generator = _mm_cvtsi64_si128(static_cast<long long>(k.generator));
  if constexpr (Reflected) {
    // T's coefficients of x^95 down to x^0 are bits 0 to 95.
    const __m128i t = _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x00), _mm_srli_si128(x, 8));
    const __m128i product = _mm_clmulepi64_si128(t, constants, 0x10);
    const __m128i quotient = _mm_xor_si128(t, _mm_slli_epi64(product, 1));
    const __m128i r = _mm_xor_si128(t, _mm_clmulepi64_si128(quotient, generator, 0x00));
    return static_cast<std::uint32_t>(_mm_extract_epi32(r, 2));
  } else {
    // T's coefficient of x^i is bit i.
    const __m128i t =
        _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x01), _mm_slli_si128(_mm_move_epi64(x), 4));
    const __m128i high = _mm_srli_si128(t, 4);
    const __m128i product = _mm_clmulepi64_si128(high, constants, 0x10);
    const __m128i quotient = _mm_xor_si128(high, _mm_srli_si128(product, 8));
    const __m128i r = _mm_xor_si128(t, _mm_clmulepi64_si128(quotient, generator, 0x00));
    return byteswap32(static_cast<std::uint32_t>(_mm_cvtsi128_si32(r)));
  }
}

// The whole units from `p` on join `parts`; then the tail and the reduction.
template <bool Reflected>
QE_CRC_TARGET [[gnu::always_inline]] inline std::uint32_t finish(const CrcFoldKeys& keys, __m128i* parts,
                                                                 std::size_t count, const std::uint8_t* p,
                                                                 const std::uint8_t* end) {
  for (; end - p >= static_cast<std::ptrdiff_t>(kUnit); p += kUnit) parts[count++] = unit<Reflected>(load(p));
  __m128i x = join(keys, parts, count);
  if (p != end) x = add_tail<Reflected>(keys, x, end, static_cast<std::size_t>(end - p));
  return reduce<Reflected>(keys.reduction, x);
}

// Inlined into each kernel's function, so that each gets its target's encoding.
template <bool Reflected>
QE_CRC_TARGET [[gnu::always_inline]] inline std::uint32_t fold_message(const CrcFoldKeys& keys,
                                                                       std::uint32_t running,
                                                                       const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* p = data;
  const std::uint8_t* const end = data + size;
  // The running value enters as the first four message bytes, added in.
  __m128i parts[kMostJoined];
  parts[0] = unit<Reflected>(_mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(running))));
  if (size < kLanesFrom) return finish<Reflected>(keys, parts, 1, p + kUnit, end);
  for (std::size_t j = 1; j < kLanes; j++) parts[j] = unit<Reflected>(load(p + kUnit * j));
  p += kUnit * kLanes;
  const __m128i by_64 = over(keys, kLanes);
  for (; end - p >= static_cast<std::ptrdiff_t>(kUnit * kLanes); p += kUnit * kLanes) {
    for (std::size_t j = 0; j < kLanes; j++) {
      parts[j] = _mm_xor_si128(fold(parts[j], by_64), unit<Reflected>(load(p + kUnit * j)));
    }
  }
  return finish<Reflected>(keys, parts, kLanes, p, end);
}

// The 128-bit kernel for processors without VPCLMULQDQ.
template <bool Reflected>
QE_CRC_TARGET std::uint32_t fold_message_sse(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data,
                                             std::size_t size) {
  return fold_message<Reflected>(keys, running, data, size);
}

// The same in VEX encoding, for the messages too short for the wide kernels.
// A legacy SSE instruction keeps the upper bits of the register it writes, so
// it waits for them whenever the caller's code left them set (ISA-L's AVX-512
// CRCs return so): on 64 bytes that made a call 40 % slower. A VEX
// instruction clears them and waits for nothing.
template <bool Reflected>
QE_CRC_WIDE_TARGET std::uint32_t fold_message_vex(const CrcFoldKeys& keys, std::uint32_t running,
                                                  const std::uint8_t* data, std::size_t size) {
  return fold_message<Reflected>(keys, running, data, size);
}

QE_CRC_WIDE_TARGET [[gnu::always_inline]] inline __m256i fold(__m256i remainders, __m256i keys) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(remainders, keys, 0x00),
                          _mm256_clmulepi64_epi128(remainders, keys, 0x11));
}

template <bool Reflected>
QE_CRC_WIDE_TARGET [[gnu::always_inline]] inline __m256i units(__m256i bytes) {
  if constexpr (Reflected) return bytes;
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607, 0x08090A0B0C0D0E0F);
  return _mm256_shuffle_epi8(bytes, _mm256_broadcastsi128_si256(reverse));
}

QE_CRC_WIDE_TARGET inline __m256i load_wide(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

QE_CRC_WIDE_TARGET inline __m256i over_wide(const CrcFoldKeys& keys, std::size_t units) {
  return _mm256_broadcastsi128_si256(over(keys, units));
}

// Eight remainders in four registers, two to each, over 128 bytes a round;
// then four over 64, as in fold_message.
template <bool Reflected>
QE_CRC_WIDE_TARGET std::uint32_t fold_message_wide(const CrcFoldKeys& keys, std::uint32_t running,
                                                   const std::uint8_t* data, std::size_t size) {
  if (size < kWideLanesFrom) return fold_message_vex<Reflected>(keys, running, data, size);
  constexpr std::size_t kRegisters = 4;
  constexpr std::size_t kRound = 2 * kUnit * kRegisters;
  const std::uint8_t* p = data;
  const std::uint8_t* const end = data + size;
  const __m256i first = _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(running)));
  __m256i r[kRegisters];
  r[0] = units<Reflected>(_mm256_xor_si256(load_wide(p), first));
  for (std::size_t j = 1; j < kRegisters; j++) r[j] = units<Reflected>(load_wide(p + 2 * kUnit * j));
  p += kRound;
  const __m256i by_128 = over_wide(keys, 2 * kLanes);
  for (; end - p >= static_cast<std::ptrdiff_t>(kRound); p += kRound) {
    for (std::size_t j = 0; j < kRegisters; j++) {
      r[j] = _mm256_xor_si256(fold(r[j], by_128), units<Reflected>(load_wide(p + 2 * kUnit * j)));
    }
  }
  // Lanes 4 to 7 follow lanes 0 to 3 by 64 bytes.
  const __m256i by_64 = over_wide(keys, kLanes);
  __m256i low = _mm256_xor_si256(fold(r[0], by_64), r[2]);
  __m256i high = _mm256_xor_si256(fold(r[1], by_64), r[3]);
  if (end - p >= static_cast<std::ptrdiff_t>(kRound / 2)) {
    low = _mm256_xor_si256(fold(low, by_64), units<Reflected>(load_wide(p)));
    high = _mm256_xor_si256(fold(high, by_64), units<Reflected>(load_wide(p + 2 * kUnit)));
    p += kRound / 2;
  }
  __m128i parts[kMostJoined] = {_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1),
                                _mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1)};
  return finish<Reflected>(keys, parts, kLanes, p, end);
}

QE_CRC_512_TARGET [[gnu::always_inline]] inline __m512i fold(__m512i remainders, __m512i keys, __m512i next) {
  // 0x96: the XOR of all three operands.
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(remainders, keys, 0x00),
                                   _mm512_clmulepi64_epi128(remainders, keys, 0x11), next, 0x96);
}

// The zero-masked forms, whose unmasked ones GCC 12 takes to read an
// uninitialised register.
QE_CRC_512_TARGET inline __m512i broadcast_512(__m128i lanes) { return _mm512_maskz_broadcast_i32x4(0xFFFF, lanes); }

template <bool Reflected>
QE_CRC_512_TARGET [[gnu::always_inline]] inline __m512i units(__m512i bytes) {
  if constexpr (Reflected) return bytes;
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607, 0x08090A0B0C0D0E0F);
  return _mm512_shuffle_epi8(bytes, broadcast_512(reverse));
}

QE_CRC_512_TARGET inline __m512i load_512(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

QE_CRC_512_TARGET inline __m512i over_512(const CrcFoldKeys& keys, std::size_t units) {
  return broadcast_512(over(keys, units));
}

// The four lanes of `lanes` joined in one multiplication: lane i carried
// over 3 - i units (the keys of kCrcFoldDistances read in reverse order),
// lane 3 as it is.
QE_CRC_512_TARGET [[gnu::always_inline]] inline __m128i join_lanes(const CrcFoldKeys& keys, __m512i lanes) {
  const __m512i pairs = _mm512_loadu_si512(&keys.by[0]);  // over 1, 2, 3 and 4 units
  const __m512i carried = fold(lanes, _mm512_maskz_shuffle_i64x2(0xFF, pairs, pairs, 0x06), _mm512_setzero_si512());
  const __m512i joined = _mm512_mask_blend_epi64(0xC0, carried, lanes);
  const __m256i half =
      _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xF, joined, 0), _mm512_maskz_extracti64x4_epi64(0xF, joined, 1));
  return _mm_xor_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
}

// Sixteen remainders in four 512-bit registers over 256 bytes a round where
// the keys reach that far, eight in two over 128 bytes, then four over 64:
// the more registers, the longer the multiplier runs without waiting for a
// product. The lanes at each stage follow those of the last by the new stride.
template <bool Reflected>
QE_CRC_512_TARGET std::uint32_t fold_message_512(const CrcFoldKeys& keys, std::uint32_t running,
                                                 const std::uint8_t* data, std::size_t size) {
  if (size < kWideLanesFrom) return fold_message_vex<Reflected>(keys, running, data, size);
  constexpr std::size_t kBytes = 4 * kUnit;  // in a register
  const std::uint8_t* p = data;
  const std::uint8_t* const end = data + size;
  const auto at_least = [&](std::size_t n) { return end - p >= static_cast<std::ptrdiff_t>(n); };
  const __m512i first = _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(running)));
  __m512i low = units<Reflected>(_mm512_xor_si512(load_512(p), first));
  __m512i high = units<Reflected>(load_512(p + kBytes));
  p += 2 * kBytes;
  const __m512i by_128 = over_512(keys, 2 * kLanes);
  if (keys.has_by_256 && at_least(6 * kBytes)) {
    __m512i low_next = units<Reflected>(load_512(p));
    __m512i high_next = units<Reflected>(load_512(p + kBytes));
    p += 2 * kBytes;
    const __m512i by_256 = broadcast_512(pair(keys.by_256));
    for (; at_least(4 * kBytes); p += 4 * kBytes) {
      low = fold(low, by_256, units<Reflected>(load_512(p)));
      high = fold(high, by_256, units<Reflected>(load_512(p + kBytes)));
      low_next = fold(low_next, by_256, units<Reflected>(load_512(p + 2 * kBytes)));
      high_next = fold(high_next, by_256, units<Reflected>(load_512(p + 3 * kBytes)));
    }
    low = fold(low, by_128, low_next);
    high = fold(high, by_128, high_next);
  }
  for (; at_least(2 * kBytes); p += 2 * kBytes) {
    low = fold(low, by_128, units<Reflected>(load_512(p)));
    high = fold(high, by_128, units<Reflected>(load_512(p + kBytes)));
  }
  const __m512i by_64 = over_512(keys, kLanes);
  __m512i lanes = fold(low, by_64, high);
  if (at_least(kBytes)) {
    lanes = fold(lanes, by_64, units<Reflected>(load_512(p)));
    p += kBytes;
  }
  __m128i parts[kMostJoined] = {join_lanes(keys, lanes)};
  return finish<Reflected>(keys, parts, 1, p, end);
}

}  // namespace

std::uint32_t crc_fold_512(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data,
                           std::size_t size) {
  return keys.reflected ? fold_message_512<true>(keys, running, data, size)
                        : fold_message_512<false>(keys, running, data, size);
}

std::uint32_t crc_fold_wide(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data,
                            std::size_t size) {
  return keys.reflected ? fold_message_wide<true>(keys, running, data, size)
                        : fold_message_wide<false>(keys, running, data, size);
}

std::uint32_t crc_fold(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data, std::size_t size) {
  return keys.reflected ? fold_message_sse<true>(keys, running, data, size)
                        : fold_message_sse<false>(keys, running, data, size);
}

}  // namespace qe::internal::cpu

#endif
