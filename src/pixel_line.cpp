#include "internal/pixel_line.h"

#include <cstddef>
#include <cstdint>

namespace {

// A component's fields, unpacked once for a whole run.
struct Component {
  int plane;
  std::ptrdiff_t step;    // bytes, or bits in a bit-packed format
  std::ptrdiff_t offset;  // likewise
  int shift;
  int depth;
  unsigned mask;
};

Component unpack(const QePixelFormatDescriptor* desc, int component) {
  const QePixelComponent word = desc->components[component];
  const int depth = qe_pix_component_depth(word);
  return {qe_pix_component_plane(word), qe_pix_component_step(word), qe_pix_component_offset(word),
          qe_pix_component_shift(word), depth, (1u << depth) - 1};
}

// Where a sample's bits lie, which decides the bytes that are touched.
enum class Access {
  kBitField,  // bit-packed: a field of one byte, counted from its top bit
  kLowByte,   // a 16-bit sample word whose high byte holds none of the bits
  kWordLe,    // both bytes of a 16-bit word, least significant first
  kWordBe,    // both bytes of a 16-bit word, most significant first
};

Access access_of(const QePixelFormatDescriptor* desc, const Component& c) {
  if (desc->format_flags & QE_PIX_FLAG_BIT_PACKED) return Access::kBitField;
  if (c.shift + c.depth <= 8) return Access::kLowByte;
  return (desc->format_flags & QE_PIX_FLAG_BIG_ENDIAN) ? Access::kWordBe : Access::kWordLe;
}

template <typename Byte>
Byte* line_start(Byte* const planes[4], const int line_sizes[4], int plane, int y) {
  return planes[plane] + std::ptrdiff_t{y} * line_sizes[plane];
}

// Where the access of byte-aligned sample `x` starts within its line: at the
// sample word, or at its low byte alone, which a big-endian word keeps second.
std::ptrdiff_t first_byte(const QePixelFormatDescriptor* desc, Access access, const Component& c, int x) {
  const std::ptrdiff_t word = std::ptrdiff_t{x} * c.step + c.offset;
  const bool big_endian = desc->format_flags & QE_PIX_FLAG_BIG_ENDIAN;
  return access == Access::kLowByte && big_endian ? word + 1 : word;
}

// The bits of a sample whose word starts (or whose low byte lies) at `p`,
// not yet shifted or masked.
template <Access kAccess>
unsigned load_word(const std::uint8_t* p) {
  if constexpr (kAccess == Access::kLowByte) {
    return p[0];
  } else if constexpr (kAccess == Access::kWordLe) {
    return p[0] | unsigned{p[1]} << 8;
  } else {
    return unsigned{p[0]} << 8 | p[1];
  }
}

// ORs the already shifted `bits` into the sample at `p`.
template <Access kAccess>
void or_word(std::uint8_t* p, unsigned bits) {
  const auto low = static_cast<std::uint8_t>(bits);
  const auto high = static_cast<std::uint8_t>(bits >> 8);
  if constexpr (kAccess == Access::kLowByte) {
    p[0] |= low;
  } else if constexpr (kAccess == Access::kWordLe) {
    p[0] |= low;
    p[1] |= high;
  } else {
    p[0] |= high;
    p[1] |= low;
  }
}

template <Access kAccess>
void read_bytes(std::uint16_t* dst, const std::uint8_t* p, const Component& c, int count) {
  for (std::ptrdiff_t k = 0; k < count; k++) {
    dst[k] = static_cast<std::uint16_t>((load_word<kAccess>(p + k * c.step) >> c.shift) & c.mask);
  }
}

template <Access kAccess>
void write_bytes(const std::uint16_t* src, std::uint8_t* p, const Component& c, int count) {
  for (std::ptrdiff_t k = 0; k < count; k++) or_word<kAccess>(p + k * c.step, unsigned{src[k]} << c.shift);
}

// Bit position b from the start of the line lies in byte b / 8; the field's
// lowest bit sits 8 - depth - b % 8 bits above that byte's bit 0.
void read_bits(std::uint16_t* dst, const std::uint8_t* line, const Component& c, int x, int count) {
  std::ptrdiff_t bit = std::ptrdiff_t{x} * c.step + c.offset;
  for (int k = 0; k < count; k++, bit += c.step) {
    const int shift = 8 - c.depth - static_cast<int>(bit & 7);
    dst[k] = static_cast<std::uint16_t>((unsigned{line[bit >> 3]} >> shift) & c.mask);
  }
}

void write_bits(const std::uint16_t* src, std::uint8_t* line, const Component& c, int x, int count) {
  std::ptrdiff_t bit = std::ptrdiff_t{x} * c.step + c.offset;
  for (int k = 0; k < count; k++, bit += c.step) {
    const int shift = 8 - c.depth - static_cast<int>(bit & 7);
    line[bit >> 3] |= static_cast<std::uint8_t>(unsigned{src[k]} << shift);
  }
}

// Byte `component` of the 4-byte palette entry of each value.
void map_through_palette(std::uint16_t* values, const std::uint8_t* palette, int component, int count) {
  for (int k = 0; k < count; k++) values[k] = palette[4 * std::ptrdiff_t{values[k]} + component];
}

}  // namespace

namespace qe::internal {

void read_component_line(std::uint16_t* dst, const std::uint8_t* const planes[4], const int line_sizes[4],
                         const QePixelFormatDescriptor* desc, int x, int y, int component, int count,
                         int read_palette) {
  if (count <= 0) return;
  const Component c = unpack(desc, component);
  const std::uint8_t* line = line_start(planes, line_sizes, c.plane, y);
  const Access access = access_of(desc, c);
  if (access == Access::kBitField) {
    read_bits(dst, line, c, x, count);
  } else {
    const std::uint8_t* p = line + first_byte(desc, access, c, x);
    switch (access) {
      case Access::kLowByte: read_bytes<Access::kLowByte>(dst, p, c, count); break;
      case Access::kWordLe: read_bytes<Access::kWordLe>(dst, p, c, count); break;
      default: read_bytes<Access::kWordBe>(dst, p, c, count); break;
    }
  }
  if (read_palette) map_through_palette(dst, planes[1], component, count);
}

void write_component_line(const std::uint16_t* src, std::uint8_t* const planes[4], const int line_sizes[4],
                          const QePixelFormatDescriptor* desc, int x, int y, int component, int count) {
  if (count <= 0) return;
  const Component c = unpack(desc, component);
  std::uint8_t* line = line_start(planes, line_sizes, c.plane, y);
  const Access access = access_of(desc, c);
  if (access == Access::kBitField) {
    write_bits(src, line, c, x, count);
  } else {
    std::uint8_t* p = line + first_byte(desc, access, c, x);
    switch (access) {
      case Access::kLowByte: write_bytes<Access::kLowByte>(src, p, c, count); break;
      case Access::kWordLe: write_bytes<Access::kWordLe>(src, p, c, count); break;
      default: write_bytes<Access::kWordBe>(src, p, c, count); break;
    }
  }
}

}  // namespace qe::internal
