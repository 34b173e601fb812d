// The last few bytes of an Adler-32 kernel's input, after its vector loop.
#ifndef QEUTIL_INTERNAL_ADLER32_TAIL_H
#define QEUTIL_INTERNAL_ADLER32_TAIL_H

#include <cstddef>
#include <cstdint>

namespace qe::internal {

// Adds `size` bytes to unreduced 64-bit sums, four at a time while it can:
// B gains 4 A plus each byte as often as it is counted, so the four additions
// to B need not wait for one another. For a few dozen bytes B stays far below
// 2^64.
inline void adler32_add_tail(std::uint64_t& a, std::uint64_t& b, const std::uint8_t* data, std::size_t size) {
  for (; size >= 4; size -= 4, data += 4) {
    b += 4 * a + 4u * data[0] + 3u * data[1] + 2u * data[2] + data[3];
    a += 0u + data[0] + data[1] + data[2] + data[3];
  }
  for (std::size_t i = 0; i < size; i++) {
    a += data[i];
    b += a;
  }
}

}  // namespace qe::internal

#endif  // QEUTIL_INTERNAL_ADLER32_TAIL_H
