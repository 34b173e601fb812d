// Byte-order helpers: unaligned loads and stores of fixed-width integers in a
// given byte order, through memcpy so that no alignment or aliasing rule is broken.
#ifndef QEUTIL_INTERNAL_BYTES_H
#define QEUTIL_INTERNAL_BYTES_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace qe::internal {

// A load copies the bytes into a native integer and swaps it if the requested order differs from
// the processor's; a store swaps first and copies last. Callers therefore see the same value on
// either kind of target. No length is checked, so the caller must provide the integer's full width
// in bytes at the pointer.
constexpr std::uint16_t byteswap16(std::uint16_t v) {
  // The shift happens in int, and the cast drops what passes bit 15: 0x1234 gives 0x123412, then
  // 0x3412.
  return static_cast<std::uint16_t>((v << 8) | (v >> 8));
}
constexpr std::uint32_t byteswap32(std::uint32_t v) {
  return (v << 24) | ((v << 8) & 0x00FF0000u) | ((v >> 8) & 0x0000FF00u) | (v >> 24);
}
constexpr std::uint64_t byteswap64(std::uint64_t v) {
  // The low half, swapped, becomes the high half: 0x0102030405060708 gives 0x08070605 above
  // 0x04030201.
  return (std::uint64_t{byteswap32(static_cast<std::uint32_t>(v))} << 32) |
         byteswap32(static_cast<std::uint32_t>(v >> 32));
}

template <typename T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// A target that is not little-endian is treated as big-endian.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline std::uint16_t load_le16(const void* p) { auto v = load<std::uint16_t>(p); return kLittleEndian ? v : byteswap16(v); }
inline std::uint32_t load_le32(const void* p) { auto v = load<std::uint32_t>(p); return kLittleEndian ? v : byteswap32(v); }
inline std::uint64_t load_le64(const void* p) { auto v = load<std::uint64_t>(p); return kLittleEndian ? v : byteswap64(v); }
inline std::uint16_t load_be16(const void* p) { auto v = load<std::uint16_t>(p); return kLittleEndian ? byteswap16(v) : v; }
inline std::uint32_t load_be32(const void* p) { auto v = load<std::uint32_t>(p); return kLittleEndian ? byteswap32(v) : v; }
inline std::uint64_t load_be64(const void* p) { auto v = load<std::uint64_t>(p); return kLittleEndian ? byteswap64(v) : v; }

// Both arms are uint16_t, so store deduces that type without promotion to int and writes exactly
// two bytes.
inline void store_le16(void* p, std::uint16_t v) { store(p, kLittleEndian ? v : byteswap16(v)); }
inline void store_le32(void* p, std::uint32_t v) { store(p, kLittleEndian ? v : byteswap32(v)); }
inline void store_le64(void* p, std::uint64_t v) { store(p, kLittleEndian ? v : byteswap64(v)); }
inline void store_be16(void* p, std::uint16_t v) { store(p, kLittleEndian ? byteswap16(v) : v); }
inline void store_be32(void* p, std::uint32_t v) { store(p, kLittleEndian ? byteswap32(v) : v); }
inline void store_be64(void* p, std::uint64_t v) { store(p, kLittleEndian ? byteswap64(v) : v); }

}  // namespace qe::internal

#endif  // QEUTIL_INTERNAL_BYTES_H
