// CRCs by carry-less multiplication (PCLMULQDQ) on x86-64.
//
// The message is read as one long polynomial. Four 128-bit remainders take
// turns with the 16-byte units of each 64 bytes; each step multiplies a
// remainder by x^512 modulo the generator (in two halves, by the keys) and adds
// the next unit, which keeps it congruent to the message so far. The four are
// then folded into one, which the table code finishes, with any bytes left.
// Where the processor has VPCLMULQDQ, two of the four remainders share each
// 256-bit register and each multiply, which doubles the rate on long buffers.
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

#define QE_CRC_TARGET [[gnu::target("pclmul,sse4.1,ssse3")]]

namespace qe::internal::cpu {

namespace {

constexpr std::size_t kUnit = 16;
constexpr std::size_t kLanes = 4;

QE_CRC_TARGET inline __m128i pair(const CrcFoldPair& p) {
  return _mm_set_epi64x(static_cast<long long>(p.high_lane), static_cast<long long>(p.low_lane));
}

QE_CRC_TARGET [[gnu::always_inline]] inline __m128i fold(__m128i remainder, __m128i keys) {
  return _mm_xor_si128(_mm_clmulepi64_si128(remainder, keys, 0x00), _mm_clmulepi64_si128(remainder, keys, 0x11));
}

// A unit of the message as a register of its polynomial.
template <bool Reflected>
QE_CRC_TARGET [[gnu::always_inline]] inline __m128i unit(__m128i bytes) {
  if constexpr (Reflected) return bytes;
  return _mm_shuffle_epi8(bytes, _mm_set_epi64x(0x0001020304050607, 0x08090A0B0C0D0E0F));
}

QE_CRC_TARGET inline __m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <bool Reflected>
QE_CRC_TARGET std::size_t fold_units(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data,
                                     std::size_t size, std::uint8_t* remainder) {
  // The running value enters as the first four message bytes, added in.
  __m128i r[kLanes];
  r[0] = unit<Reflected>(_mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(running))));
  for (std::size_t j = 1; j < kLanes; j++) r[j] = unit<Reflected>(load(data + kUnit * j));
  const std::uint8_t* p = data + kUnit * kLanes;
  std::size_t left = size - kUnit * kLanes;
  const __m128i by_64 = pair(keys.by_64);
  for (; left >= kUnit * kLanes; left -= kUnit * kLanes, p += kUnit * kLanes) {
    for (std::size_t j = 0; j < kLanes; j++) r[j] = _mm_xor_si128(fold(r[j], by_64), unit<Reflected>(load(p + kUnit * j)));
  }
  const __m128i by_16 = pair(keys.by_16);
  __m128i x = r[0];
  for (std::size_t j = 1; j < kLanes; j++) x = _mm_xor_si128(fold(x, by_16), r[j]);
  for (; left >= kUnit; left -= kUnit, p += kUnit) x = _mm_xor_si128(fold(x, by_16), unit<Reflected>(load(p)));
  // Reversing the bytes again gives the unit as message bytes.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(remainder), unit<Reflected>(x));
  return size - left;
}

#define QE_CRC_WIDE_TARGET [[gnu::target("vpclmulqdq,pclmul,avx2")]]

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

// The four remainders of fold_units in two registers, each multiplier
// instruction doing two of them.
template <bool Reflected>
QE_CRC_WIDE_TARGET std::size_t fold_units_wide(const CrcFoldKeys& keys, std::uint32_t running,
                                               const std::uint8_t* data, std::size_t size, std::uint8_t* remainder) {
  const __m256i first = _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(running)));
  __m256i r01 = units<Reflected>(_mm256_xor_si256(load_wide(data), first));
  __m256i r23 = units<Reflected>(load_wide(data + 2 * kUnit));
  const std::uint8_t* p = data + kUnit * kLanes;
  std::size_t left = size - kUnit * kLanes;
  const __m256i by_64 = _mm256_broadcastsi128_si256(pair(keys.by_64));
  for (; left >= kUnit * kLanes; left -= kUnit * kLanes, p += kUnit * kLanes) {
    r01 = _mm256_xor_si256(fold(r01, by_64), units<Reflected>(load_wide(p)));
    r23 = _mm256_xor_si256(fold(r23, by_64), units<Reflected>(load_wide(p + 2 * kUnit)));
  }
  const __m128i by_16 = pair(keys.by_16);
  __m128i x = _mm256_castsi256_si128(r01);
  x = _mm_xor_si128(fold(x, by_16), _mm256_extracti128_si256(r01, 1));
  x = _mm_xor_si128(fold(x, by_16), _mm256_castsi256_si128(r23));
  x = _mm_xor_si128(fold(x, by_16), _mm256_extracti128_si256(r23, 1));
  for (; left >= kUnit; left -= kUnit, p += kUnit) x = _mm_xor_si128(fold(x, by_16), unit<Reflected>(load(p)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(remainder), unit<Reflected>(x));
  return size - left;
}

}  // namespace

std::size_t crc_fold_wide(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data, std::size_t size,
                          std::uint8_t* remainder) {
  return keys.reflected ? fold_units_wide<true>(keys, running, data, size, remainder)
                        : fold_units_wide<false>(keys, running, data, size, remainder);
}

std::size_t crc_fold(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data, std::size_t size,
                     std::uint8_t* remainder) {
  return keys.reflected ? fold_units<true>(keys, running, data, size, remainder)
                        : fold_units<false>(keys, running, data, size, remainder);
}

}  // namespace qe::internal::cpu

#endif
