#include "internal/pixel_line.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace {

// A component's fields, unpacked once for a whole run.
struct Component {
  int plane;
  std::ptrdiff_t step;    // bytes, or bits in a bit-packed format
  std::ptrdiff_t offset;  // likewise
  int shift;
  int depth;
  std::uint16_t mask;
};

Component unpack(const QePixelFormatDescriptor* desc, int component) {
  const QePixelComponent word = desc->components[component];
  const int depth = qe_pix_component_depth(word);
  return {qe_pix_component_plane(word), qe_pix_component_step(word), qe_pix_component_offset(word),
          qe_pix_component_shift(word), depth, static_cast<std::uint16_t>((1u << depth) - 1)};
}

// Where a sample's bits lie, which decides the bytes that are touched.
enum class Access {
  kBitField,   // bit-packed: a field of one byte, counted from its top bit
  kWholeByte,  // all 8 bits of the low byte of a 16-bit sample word
  kLowByte,    // some bits of the low byte; the high byte holds none of them
  kWordLe,     // both bytes of a 16-bit word, least significant first
  kWordBe,     // both bytes of a 16-bit word, most significant first
};

// Decided from the packed word rather than from the unpacked record: the
// compiler would compare the record's adjacent shift and depth as one 8-byte
// load right after storing one of them, and the stalled store took a third of
// a short call.
Access access_of(const QePixelFormatDescriptor* desc, int component) {
  const QePixelComponent word = desc->components[component];
  const int shift = qe_pix_component_shift(word);
  const int depth = qe_pix_component_depth(word);
  if (desc->format_flags & QE_PIX_FLAG_BIT_PACKED) return Access::kBitField;
  if (shift == 0 && depth == 8) return Access::kWholeByte;
  if (shift + depth <= 8) return Access::kLowByte;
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
  const bool low_byte_only = access == Access::kWholeByte || access == Access::kLowByte;
  return low_byte_only && big_endian ? word + 1 : word;
}

// The bits of a sample whose word starts (or whose low byte lies) at `p`,
// not yet shifted or masked.
template <Access kAccess>
std::uint16_t load_word(const std::uint8_t* p) {
  if constexpr (kAccess == Access::kWholeByte || kAccess == Access::kLowByte) {
    return p[0];
  } else if constexpr (kAccess == Access::kWordLe) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
  } else {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
  }
}

// ORs the already shifted `bits` into the sample at `p`.
template <Access kAccess>
void or_word(std::uint8_t* p, std::uint16_t bits) {
  const auto low = static_cast<std::uint8_t>(bits);
  const auto high = static_cast<std::uint8_t>(bits >> 8);
  if constexpr (kAccess == Access::kWholeByte || kAccess == Access::kLowByte) {
    p[0] |= low;
  } else if constexpr (kAccess == Access::kWordLe) {
    p[0] |= low;
    p[1] |= high;
  } else {
    p[0] |= high;
    p[1] |= low;
  }
}

// The loops below take the shift and mask by value: their stores go through
// byte pointers, which may alias anything, so fields read through a reference
// would be fetched again for every sample. They also keep every value in 16
// bits, which lets the compiler vectorise them with 16-bit lanes.
template <Access kAccess, typename Step>
void read_bytes(std::uint16_t* dst, const std::uint8_t* p, Step step, int shift, std::uint16_t mask, int count) {
  for (std::ptrdiff_t k = 0; k < count; k++) {
    const std::uint16_t word = load_word<kAccess>(p + k * step);
    if constexpr (kAccess == Access::kWholeByte) {
      dst[k] = word;
    } else {
      dst[k] = static_cast<std::uint16_t>(static_cast<std::uint16_t>(word >> shift) & mask);
    }
  }
}

// The value is moved into place by a 16-bit product with 2^shift rather than a
// shift: the compiler vectorises the one but not the other.
template <Access kAccess, typename Step>
void write_bytes(const std::uint16_t* src, std::uint8_t* p, Step step, int shift, int count) {
  const auto scale = static_cast<std::uint16_t>(1u << shift);
  for (std::ptrdiff_t k = 0; k < count; k++) {
    if constexpr (kAccess == Access::kWholeByte) {
      or_word<kAccess>(p + k * step, src[k]);
    } else {
      or_word<kAccess>(p + k * step, static_cast<std::uint16_t>(src[k] * scale));
    }
  }
}

template <Access kAccess>
using AccessConstant = std::integral_constant<Access, kAccess>;
template <std::ptrdiff_t kStep>
using StepConstant = std::integral_constant<std::ptrdiff_t, kStep>;

// Calls `run` with `step` as a compile-time constant when it is one of
// `kSteps`, or else as it is. A loop compiled for its stride runs several
// times faster where the compiler can vectorise it.
template <std::ptrdiff_t... kSteps, typename Run>
void with_step(std::ptrdiff_t step, Run&& run) {
  const bool constant = ((step == kSteps && (run(StepConstant<kSteps>{}), true)) || ...);
  if (!constant) run(step);
}

// Calls `run` with a byte-aligned `access` as a compile-time constant.
template <typename Run>
void with_access(Access access, Run&& run) {
  switch (access) {
    case Access::kWholeByte: return run(AccessConstant<Access::kWholeByte>{});
    case Access::kLowByte: return run(AccessConstant<Access::kLowByte>{});
    case Access::kWordLe: return run(AccessConstant<Access::kWordLe>{});
    default: return run(AccessConstant<Access::kWordBe>{});
  }
}

// Bit position b from the start of the line lies in byte b / 8; the field's
// lowest bit sits 8 - depth - b % 8 bits above that byte's bit 0.
void read_bits(std::uint16_t* dst, const std::uint8_t* line, std::ptrdiff_t bit, std::ptrdiff_t step, int depth,
               std::uint16_t mask, int count) {
  for (std::ptrdiff_t k = 0; k < count; k++, bit += step) {
    const int shift = 8 - depth - static_cast<int>(bit & 7);
    dst[k] = static_cast<std::uint16_t>((line[bit >> 3] >> shift) & mask);
  }
}

// The fields bound for one byte are gathered in a register and ORed into the
// line together, rather than each reading and rewriting the byte in turn.
void write_bits(const std::uint16_t* src, std::uint8_t* line, std::ptrdiff_t bit, std::ptrdiff_t step, int depth,
                int count) {
  std::ptrdiff_t byte = bit >> 3;
  unsigned gathered = 0;
  for (std::ptrdiff_t k = 0; k < count; k++, bit += step) {
    if (bit >> 3 != byte) {
      line[byte] = static_cast<std::uint8_t>(line[byte] | gathered);
      byte = bit >> 3;
      gathered = 0;
    }
    const int shift = 8 - depth - static_cast<int>(bit & 7);
    gathered |= unsigned{src[k]} << shift;
  }
  line[byte] = static_cast<std::uint8_t>(line[byte] | gathered);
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
  const Access access = access_of(desc, component);
  if (access == Access::kBitField) {
    const std::ptrdiff_t bit = std::ptrdiff_t{x} * c.step + c.offset;
    read_bits(dst, line, bit, c.step, c.depth, c.mask, count);
  } else {
    const std::uint8_t* p = line + first_byte(desc, access, c, x);
    // Every step of the table's byte-aligned formats.
    with_access(access, [&](auto kAccess) {
      with_step<1, 2, 3, 4, 6>(c.step, [&](auto step) {
        read_bytes<kAccess()>(dst, p, step, c.shift, c.mask, count);
      });
    });
  }
  if (read_palette) map_through_palette(dst, planes[1], component, count);
}

void write_component_line(const std::uint16_t* src, std::uint8_t* const planes[4], const int line_sizes[4],
                          const QePixelFormatDescriptor* desc, int x, int y, int component, int count) {
  if (count <= 0) return;
  const Component c = unpack(desc, component);
  std::uint8_t* line = line_start(planes, line_sizes, c.plane, y);
  const Access access = access_of(desc, component);
  if (access == Access::kBitField) {
    const std::ptrdiff_t bit = std::ptrdiff_t{x} * c.step + c.offset;
    write_bits(src, line, bit, c.step, c.depth, count);
  } else {
    std::uint8_t* p = line + first_byte(desc, access, c, x);
    // Vectorised writes at steps of 3 or more measured slower than plain ones.
    with_access(access, [&](auto kAccess) {
      with_step<1, 2>(c.step, [&](auto step) { write_bytes<kAccess()>(src, p, step, c.shift, count); });
    });
  }
}

}  // namespace qe::internal
