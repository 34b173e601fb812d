// Plain reference forms of the checksums, written from their definitions, for
// the tests and the fuzz target to compare the library's fast paths against.
#ifndef QEUTIL_TESTS_CHECKSUM_REFERENCE_H
#define QEUTIL_TESTS_CHECKSUM_REFERENCE_H

#include <cstddef>
#include <cstdint>

namespace checksum_reference {

constexpr std::uint32_t kAdlerModulus = 65521;

// RFC 1950 one byte at a time, with exact sums; the halves of `running` may
// exceed the modulus.
inline std::uint32_t adler(std::uint32_t running, const std::uint8_t* data, std::size_t size) {
  if (size == 0) return running;
  std::uint64_t a = running & 0xFFFF;
  std::uint64_t b = running >> 16;
  for (std::size_t i = 0; i < size; i++) {
    a = (a + data[i]) % kAdlerModulus;
    b = (b + a) % kAdlerModulus;
  }
  return static_cast<std::uint32_t>(b << 16 | a);
}

inline std::uint32_t byteswap(std::uint32_t x) {
  return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

inline std::uint32_t width_mask(int width) { return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

// The CRC one message bit at a time, as a shift register with feedback. For
// least-significant-bit-first CRCs the register and `polynomial` are reflected
// and bits enter from the low end of each byte.
inline std::uint32_t crc_bitwise(bool lsb_first, int width, std::uint32_t polynomial, std::uint32_t r,
                                 const std::uint8_t* data, std::size_t size) {
  const std::uint32_t mask = width_mask(width);
  for (std::size_t i = 0; i < size; i++) {
    for (int k = 0; k < 8; k++) {
      if (lsb_first) {
        const std::uint32_t feedback = (r ^ (data[i] >> k)) & 1u;
        r >>= 1;
        if (feedback) r ^= polynomial;
      } else {
        const std::uint32_t feedback = ((r >> (width - 1)) ^ (data[i] >> (7 - k))) & 1u;
        r = (r << 1) & mask;
        if (feedback) r ^= polynomial;
      }
    }
  }
  return r;
}

}  // namespace checksum_reference

#endif  // QEUTIL_TESTS_CHECKSUM_REFERENCE_H
