// What the Adler-32 code shares around its loops: the sums in 64 bits, taken
// from and returned to the running value, runs of blocks between reductions,
// and the bytes after the last block.
#ifndef QEUTIL_INTERNAL_ADLER32_SUMS_H
#define QEUTIL_INTERNAL_ADLER32_SUMS_H

#include <cstddef>
#include <cstdint>

namespace qe::internal {

// The largest prime below 2^16.
inline constexpr std::uint32_t kAdler32Modulus = 65521;

struct Adler32Sums {
  std::uint64_t a;  // byte sum
  std::uint64_t b;  // sum of sums
};

// Halves at or above the modulus are folded first; the sums stay congruent.
inline Adler32Sums adler32_sums(std::uint32_t running) {
  return {(running & 0xFFFF) % kAdler32Modulus, (running >> 16) % kAdler32Modulus};
}

// Adds `size` bytes to the sums, four at a time while it can: B gains 4 A
// plus each byte as often as it is counted, so the four additions to B need
// not wait for one another. For a few thousand bytes B stays far below 2^64.
inline void adler32_add_bytes(Adler32Sums& s, const std::uint8_t* data, std::size_t size) {
  for (; size >= 4; size -= 4, data += 4) {
    s.b += 4 * s.a + 4u * data[0] + 3u * data[1] + 2u * data[2] + data[3];
    s.a += 0u + data[0] + data[1] + data[2] + data[3];
  }
  for (std::size_t i = 0; i < size; i++) {
    s.a += data[i];
    s.b += s.a;
  }
}

// The running value of the sums, reduced.
inline std::uint32_t adler32_value(const Adler32Sums& s) {
  return static_cast<std::uint32_t>(s.b % kAdler32Modulus) << 16 | static_cast<std::uint32_t>(s.a % kAdler32Modulus);
}

// Adds the whole blocks of `size` bytes, at most `blocks_per_run` to each
// call of add_blocks(sums, data, blocks), which returns the sums reduced, and
// returns where the bytes after them start.
template <std::size_t kBlock, std::size_t kBlocksPerRun, typename AddBlocks>
const std::uint8_t* adler32_add_runs(Adler32Sums& s, const std::uint8_t* data, std::size_t size,
                                     AddBlocks add_blocks) {
  for (std::size_t blocks = size / kBlock; blocks > 0;) {
    const std::size_t run = blocks < kBlocksPerRun ? blocks : kBlocksPerRun;
    s = add_blocks(s, data, run);
    data += run * kBlock;
    blocks -= run;
  }
  return data;
}

}  // namespace qe::internal

#endif  // QEUTIL_INTERNAL_ADLER32_SUMS_H
