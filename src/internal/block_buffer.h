// The message buffering shared by the 64-byte-block hashes (MD5, SHA-1,
// SHA-224, SHA-256): whole blocks are compressed where they lie in the caller's
// buffer, only the partial blocks at either end pass through the context's
// block buffer, and the final padding is the 0x80 byte, zeros, and the 64-bit
// message length in bits.
#ifndef QEUTIL_INTERNAL_BLOCK_BUFFER_H
#define QEUTIL_INTERNAL_BLOCK_BUFFER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qe::internal {

inline constexpr std::size_t kHashBlockSize = 64;

// The length field fills the last 8 bytes of the final block, so padding stops
// once the count reaches 56 modulo 64.
inline constexpr std::size_t kHashLengthOffset = kHashBlockSize - 8;

// Feeds `size` bytes at `data` into a buffered block state; `compress_blocks`
// (const std::uint8_t* blocks, std::size_t count) consumes whole blocks. The
// count wraps modulo 2^64, the width of the length field in the padding.
template <typename CompressBlocks>
void absorb(std::uint64_t& byte_count, std::uint8_t (&block_buffer)[kHashBlockSize],
            const std::uint8_t* data, std::size_t size, CompressBlocks&& compress_blocks) {
  if (size == 0) return;  // data may be null then, and memcpy must not see it
  std::size_t used = static_cast<std::size_t>(byte_count % kHashBlockSize);
  byte_count += size;
  if (used != 0) {
    const std::size_t take = std::min(kHashBlockSize - used, size);
    std::memcpy(block_buffer + used, data, take);
    if (used + take < kHashBlockSize) return;
    compress_blocks(block_buffer, std::size_t{1});
    data += take;
    size -= take;
  }
  const std::size_t whole = size / kHashBlockSize;
  if (whole != 0) compress_blocks(data, whole);
  const std::size_t rest = size % kHashBlockSize;
  if (rest != 0) std::memcpy(block_buffer, data + whole * kHashBlockSize, rest);
}

// Appends the padding: one 0x80 byte, zeros up to 56 modulo 64 (into one more
// block when 56 to 63 bytes are pending), then `length` (the message length in
// bits, already encoded in the hash's byte order), which completes the last block.
template <typename CompressBlocks>
void pad(std::uint64_t& byte_count, std::uint8_t (&block_buffer)[kHashBlockSize],
         const std::uint8_t (&length)[8], CompressBlocks&& compress_blocks) {
  static constexpr std::uint8_t kPadding[kHashBlockSize] = {0x80};
  const auto used = static_cast<std::size_t>(byte_count % kHashBlockSize);
  const std::size_t padding = (kHashLengthOffset - 1 - used) % kHashBlockSize + 1;
  absorb(byte_count, block_buffer, kPadding, padding, compress_blocks);
  absorb(byte_count, block_buffer, length, sizeof length, compress_blocks);
}

}  // namespace qe::internal

#endif  // QEUTIL_INTERNAL_BLOCK_BUFFER_H
