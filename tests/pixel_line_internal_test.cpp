#include "internal/pixel_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "qeutil/pixel_format.h"

namespace {

using qe::internal::read_component_line;
using qe::internal::write_component_line;

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::uint16_t>;

const QePixelFormatDescriptor& format(QePixelFormat id) { return qe_pix_fmt_descriptors[id]; }

// The formats that have a component layout.
std::vector<QePixelFormat> laid_out_formats() {
  std::vector<QePixelFormat> ids;
  for (QePixelFormat id = 0; id < QE_PIX_FMT_COUNT; id++) {
    if (format(id).component_count > 0) ids.push_back(id);
  }
  return ids;
}

// --- a model of where each bit of a sample lies ---------------------------------

struct BitPlace {
  std::ptrdiff_t byte;  // from the start of the line
  int bit;              // 0 is the least significant bit of that byte
};

// Where bit `j` (0 the least significant) of sample `k` of component `c` lies.
// A bit-packed field occupies bit positions b .. b + depth - 1 counted from the
// top bit of the line's first byte, most significant bit first; a byte-aligned
// one occupies bits shift .. shift + depth - 1 of the 16-bit word at byte a,
// whose low byte comes first unless the format is big-endian.
BitPlace place_of_bit(const QePixelFormatDescriptor& d, int c, std::ptrdiff_t k, int j) {
  const QePixelComponent word = d.components[c];
  const std::ptrdiff_t start = k * qe_pix_component_step(word) + qe_pix_component_offset(word);
  const int depth = qe_pix_component_depth(word);
  if (d.format_flags & QE_PIX_FLAG_BIT_PACKED) {
    const std::ptrdiff_t position = start + depth - 1 - j;
    return {position / 8, 7 - static_cast<int>(position % 8)};
  }
  const int word_bit = qe_pix_component_shift(word) + j;
  const int byte_of_word = d.format_flags & QE_PIX_FLAG_BIG_ENDIAN ? 1 - word_bit / 8 : word_bit / 8;
  return {start + byte_of_word, word_bit % 8};
}

int depth_of(const QePixelFormatDescriptor& d, int c) { return qe_pix_component_depth(d.components[c]); }
int plane_of(const QePixelFormatDescriptor& d, int c) { return qe_pix_component_plane(d.components[c]); }

// The first and last byte of a line that hold bits of samples 0 .. count - 1.
std::pair<std::ptrdiff_t, std::ptrdiff_t> byte_extent(const QePixelFormatDescriptor& d, int c, int count) {
  std::ptrdiff_t first = PTRDIFF_MAX, last = PTRDIFF_MIN;
  for (int k = 0; k < count; k++) {
    for (int j = 0; j < depth_of(d, c); j++) {
      const std::ptrdiff_t byte = place_of_bit(d, c, k, j).byte;
      first = std::min(first, byte);
      last = std::max(last, byte);
    }
  }
  return {first, last};
}

std::uint16_t model_read(const QePixelFormatDescriptor& d, int c, const std::uint8_t* line, int k) {
  unsigned value = 0;
  for (int j = 0; j < depth_of(d, c); j++) {
    const BitPlace at = place_of_bit(d, c, k, j);
    value |= ((line[at.byte] >> at.bit) & 1u) << j;
  }
  return static_cast<std::uint16_t>(value);
}

void model_write(const QePixelFormatDescriptor& d, int c, std::uint8_t* line, int k, unsigned value) {
  for (int j = 0; j < depth_of(d, c); j++) {
    const BitPlace at = place_of_bit(d, c, k, j);
    line[at.byte] = static_cast<std::uint8_t>(line[at.byte] | ((value >> j) & 1u) << at.bit);
  }
}

// --- images -------------------------------------------------------------------

// The number of samples in a line of component `c` for an image `width` pixels wide.
int grid_width(const QePixelFormatDescriptor& d, int c, int width) {
  const int shift = (c == 1 || c == 2) ? d.chroma_w_shift : 0;
  return (width + (1 << shift) - 1) >> shift;
}

// An image of `lines` lines of `width` pixels, each plane's lines just long
// enough for the bits of all its components. With `upwards` the plane
// pointers address the last line in memory and the line sizes are negative.
struct Image {
  Image(const QePixelFormatDescriptor& d, int width, int lines, bool upwards) : desc(d) {
    for (int c = 0; c < d.component_count; c++) {
      const int p = plane_of(d, c);
      line_bytes[p] = std::max(line_bytes[p], byte_extent(d, c, grid_width(d, c, width)).second + 1);
    }
    for (int p = 0; p < 4; p++) {
      storage[p].assign(static_cast<std::size_t>(line_bytes[p] * lines), 0);
      const std::ptrdiff_t line_0 = upwards ? line_bytes[p] * (lines - 1) : 0;
      planes[p] = storage[p].data() + line_0;
      line_sizes[p] = static_cast<int>(upwards ? -line_bytes[p] : line_bytes[p]);
    }
  }

  std::uint8_t* line(int c, int y) {
    const int p = plane_of(desc, c);
    return planes[p] + std::ptrdiff_t{y} * line_sizes[p];
  }
  const std::uint8_t* const* const_planes() const { return planes.data(); }

  const QePixelFormatDescriptor& desc;
  std::array<std::ptrdiff_t, 4> line_bytes{};
  std::array<Bytes, 4> storage;
  std::array<std::uint8_t*, 4> planes{};
  std::array<int, 4> line_sizes{};
};

Samples random_samples(std::mt19937& rng, std::size_t count, int depth) {
  Samples values(count);
  for (auto& v : values) v = static_cast<std::uint16_t>(rng() & ((1u << depth) - 1));
  return values;
}

Samples read_line(const Image& image, int c, int x, int y, int count, int read_palette = 0) {
  Samples values(static_cast<std::size_t>(count));
  read_component_line(values.data(), image.const_planes(), image.line_sizes.data(), &image.desc, x, y, c, count,
                      read_palette);
  return values;
}

void write_line(Image& image, const Samples& values, int c, int x, int y) {
  write_component_line(values.data(), image.planes.data(), image.line_sizes.data(), &image.desc, x, y, c,
                       static_cast<int>(values.size()));
}

// --- the documented cases -------------------------------------------------------

// One line of plane 0, the bytes given; `x` and `want` in the component's grid.
struct ReadCase {
  QePixelFormat id;
  int component;
  Bytes line;
  int x;
  Samples want;
};

const ReadCase kReadCases[] = {
    // Bit-packed: positions count from the top bit of each byte.
    {QE_PIX_FMT_MONOW, 0, {0x00, 0x40}, 9, {1}},
    {QE_PIX_FMT_MONOW, 0, {0xFF, 0xBF}, 9, {0}},
    {QE_PIX_FMT_MONOW, 0, {0xA5}, 0, {1, 0, 1, 0, 0, 1, 0, 1}},
    {QE_PIX_FMT_MONOB, 0, {0xA5}, 0, {1, 0, 1, 0, 0, 1, 0, 1}},  // its shift field is not used
    {QE_PIX_FMT_MONOW, 0, {0x00, 0x0F, 0x80}, 12, {1, 1, 1, 1, 1, 0}},
    // "bgr4", component 1: 2 bits at bit 1 of each nibble.
    {QE_PIX_FMT_BGR4, 1, {0x46, 0x20}, 0, {2, 3, 1}},
    {QE_PIX_FMT_BGR4, 0, {0x98, 0x01}, 0, {1, 1, 0, 0}},
    {QE_PIX_FMT_BGR4, 2, {0x98, 0x01}, 0, {1, 0, 0, 1}},
    // 16-bit packed RGB in both byte orders; the big-endian first component
    // is read through the word that starts one byte before the pixel.
    {QE_PIX_FMT_RGB565LE, 0, {0x1F, 0xF8}, 0, {31}},
    {QE_PIX_FMT_RGB565LE, 1, {0x1F, 0xF8}, 0, {0}},
    {QE_PIX_FMT_RGB565LE, 2, {0x1F, 0xF8}, 0, {31}},
    {QE_PIX_FMT_RGB565BE, 0, {0xF8, 0x1F}, 0, {31}},
    {QE_PIX_FMT_RGB565BE, 1, {0xF8, 0x1F}, 0, {0}},
    {QE_PIX_FMT_RGB565BE, 2, {0xF8, 0x1F}, 0, {31}},
    {QE_PIX_FMT_RGB565LE, 1, {0xE0, 0x07, 0x20, 0x00}, 0, {63, 1}},
    {QE_PIX_FMT_RGB565BE, 1, {0x07, 0xE0, 0x00, 0x20}, 0, {63, 1}},
    {QE_PIX_FMT_RGB444BE, 0, {0x0A, 0xBC, 0x05, 0x67}, 0, {10, 5}},
    {QE_PIX_FMT_RGB444LE, 1, {0xBC, 0x0A}, 0, {11}},
    {QE_PIX_FMT_RGB555LE, 0, {0x00, 0x7C, 0xFF, 0x83}, 0, {31, 0}},
    // 16-bit samples.
    {QE_PIX_FMT_GRAY16BE, 0, {0x01, 0x02}, 0, {258}},
    {QE_PIX_FMT_GRAY16LE, 0, {0x02, 0x01}, 0, {258}},
    {QE_PIX_FMT_RGB48BE, 1, {0, 0, 0xAB, 0xCD, 0, 0, 0, 0, 0x12, 0x34}, 0, {0xABCD, 0x1234}},
    {QE_PIX_FMT_RGB48LE, 2, {0, 0, 0, 0, 0xCD, 0xAB}, 0, {0xABCD}},
    // 8-bit samples at steps and offsets.
    {QE_PIX_FMT_YUYV422, 0, {10, 20, 11, 21, 12, 22}, 1, {11, 12}},
    {QE_PIX_FMT_YUYV422, 2, {10, 20, 11, 21, 12, 22, 13, 23}, 0, {21, 23}},
    {QE_PIX_FMT_UYVY422, 0, {10, 20, 11, 21}, 0, {20, 21}},
    {QE_PIX_FMT_RGB8, 0, {0xD6}, 0, {3}},
    {QE_PIX_FMT_RGB8, 1, {0xD6}, 0, {2}},
    {QE_PIX_FMT_RGB8, 2, {0xD6}, 0, {6}},
};

TEST(PixelLine, ReadsTheDocumentedCases) {
  for (const ReadCase& r : kReadCases) {
    SCOPED_TRACE(std::string(format(r.id).format_name) + " component " + std::to_string(r.component));
    const std::uint8_t* planes[4] = {r.line.data(), nullptr, nullptr, nullptr};
    const int line_sizes[4] = {static_cast<int>(r.line.size()), 0, 0, 0};
    Samples got(r.want.size(), 0xEEEE);
    read_component_line(got.data(), planes, line_sizes, &format(r.id), r.x, 0, r.component,
                        static_cast<int>(got.size()), 0);
    EXPECT_EQ(got, r.want);
  }
}

struct WriteCase {
  QePixelFormat id;
  int component;
  Bytes before;
  int x;
  Samples values;
  Bytes after;
};

const WriteCase kWriteCases[] = {
    // Writing only ever sets bits.
    {QE_PIX_FMT_RGB555LE, 0, {0x00, 0x00}, 0, {5}, {0x00, 0x14}},
    {QE_PIX_FMT_RGB555LE, 0, {0x00, 0x14}, 0, {5}, {0x00, 0x14}},
    {QE_PIX_FMT_RGB555LE, 0, {0x00, 0x14}, 0, {1}, {0x00, 0x14}},
    {QE_PIX_FMT_RGB565LE, 1, {0x1F, 0xF8}, 0, {63}, {0xFF, 0xFF}},
    {QE_PIX_FMT_RGB565BE, 0, {0x00, 0x00, 0x00, 0x00}, 0, {31, 1}, {0xF8, 0x00, 0x08, 0x00}},
    {QE_PIX_FMT_RGB565BE, 2, {0xF8, 0x00}, 0, {31}, {0xF8, 0x1F}},
    {QE_PIX_FMT_GRAY16BE, 0, {0x00, 0x00, 0x00, 0x00}, 1, {258}, {0x00, 0x00, 0x01, 0x02}},
    {QE_PIX_FMT_GRAY16LE, 0, {0x00, 0x00}, 0, {258}, {0x02, 0x01}},
    {QE_PIX_FMT_RGB48BE, 1, Bytes(6), 0, {0x1234}, {0, 0, 0x12, 0x34, 0, 0}},
    {QE_PIX_FMT_MONOW, 0, {0x00, 0x00}, 9, {1}, {0x00, 0x40}},
    {QE_PIX_FMT_MONOB, 0, {0x00}, 0, {1, 0, 1, 1}, {0xB0}},
    {QE_PIX_FMT_BGR4, 1, {0x00, 0x00}, 0, {2, 3, 1}, {0x46, 0x20}},
    {QE_PIX_FMT_RGB8, 1, {0xC7}, 0, {5}, {0xEF}},
    {QE_PIX_FMT_UYVY422, 1, {0x00, 0x55, 0x00, 0x66, 0x00, 0x77}, 0, {1, 2}, {0x01, 0x55, 0x00, 0x66, 0x02, 0x77}},
};

TEST(PixelLine, WritesTheDocumentedCases) {
  for (const WriteCase& w : kWriteCases) {
    SCOPED_TRACE(std::string(format(w.id).format_name) + " component " + std::to_string(w.component));
    Bytes line = w.before;
    line.resize(w.after.size());
    std::uint8_t* planes[4] = {line.data(), nullptr, nullptr, nullptr};
    const int line_sizes[4] = {static_cast<int>(line.size()), 0, 0, 0};
    write_component_line(w.values.data(), planes, line_sizes, &format(w.id), w.x, 0, w.component,
                         static_cast<int>(w.values.size()));
    EXPECT_EQ(line, w.after);
  }
}

// A palette entry is 4 bytes, one a component: the value v of component c
// reads byte 4 v + c of plane 1.
TEST(PixelLine, ReadsThroughThePalette) {
  Bytes palette(256 * 4);
  for (std::size_t i = 0; i < palette.size(); i++) palette[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const struct {
    QePixelFormat id;
    int component;
    std::uint8_t pixel;
    std::size_t palette_byte;
  } cases[] = {
      {QE_PIX_FMT_PAL8, 0, 3, 12},
      {QE_PIX_FMT_PAL8, 0, 255, 1020},
      {QE_PIX_FMT_GRAY, 0, 0, 0},
      {QE_PIX_FMT_RGB8, 1, 0xD6, 4 * 2 + 1},
      {QE_PIX_FMT_BGR8, 2, 0xD6, 4 * 6 + 2},
      {QE_PIX_FMT_RGB4_BYTE, 1, 0x0D, 4 * 2 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(format(c.id).format_name);
    const std::uint8_t line[1] = {c.pixel};
    const std::uint8_t* planes[4] = {line, palette.data(), nullptr, nullptr};
    const int line_sizes[4] = {1, 0, 0, 0};
    std::uint16_t got[2] = {0xEEEE, 0xEEEE};
    read_component_line(got, planes, line_sizes, &format(c.id), 0, 0, c.component, 1, 1);
    EXPECT_EQ(got[0], palette[c.palette_byte]);
    EXPECT_EQ(got[1], 0xEEEE);
  }
}

// With nothing to do, neither function computes an address: null planes and
// arrays would trip the undefined-behaviour sanitizer's pointer checks.
TEST(PixelLine, CountZeroTouchesNothing) {
  const std::uint8_t* const null_planes[4] = {};
  std::uint8_t* const null_writable[4] = {};
  const int line_sizes[4] = {1000, 1000, 1000, 1000};
  for (QePixelFormat id : laid_out_formats()) {
    for (int c = 0; c < format(id).component_count; c++) {
      read_component_line(nullptr, null_planes, line_sizes, &format(id), 77, 5, c, 0, 1);
      write_component_line(nullptr, null_writable, line_sizes, &format(id), 77, 5, c, 0);
    }
  }
}

// --- every format, against the model ---------------------------------------------

// Layouts of a caller's own beside the table's: strides that no table format
// has, with fields inside and across bytes, in both byte orders and bit-packed.
// With the table's, they reach every loop the access can choose: a low byte
// alone at steps 3, 4 and 6, and 16-bit words at steps 1, 3 and 4 (at step 1
// neighbouring samples share a byte; reads and ORed writes still follow the
// model).
const QePixelFormatDescriptor kCustomLayouts[] = {
    {"steps 3, 4, 6, 1", 4, 0, 0, 0,
     {qe_pix_component_pack(0, 3, 0, 2, 5), qe_pix_component_pack(1, 4, 1, 4, 12),
      qe_pix_component_pack(2, 6, 2, 3, 5), qe_pix_component_pack(3, 1, 0, 0, 16)}},
    {"steps 1, 3, 4, 4 big-endian", 4, 0, 0, QE_PIX_FLAG_BIG_ENDIAN,
     {qe_pix_component_pack(0, 1, 0, 0, 16), qe_pix_component_pack(1, 3, 0, 1, 10),
      qe_pix_component_pack(2, 4, -1, 1, 7), qe_pix_component_pack(3, 4, 0, 4, 9)}},
    {"steps 3, 4", 2, 0, 0, 0, {qe_pix_component_pack(0, 3, 1, 6, 9), qe_pix_component_pack(1, 4, 0, 1, 6)}},
    {"step 5, 7, 8", 3, 0, 0, 0,
     {qe_pix_component_pack(0, 5, 2, 3, 9), qe_pix_component_pack(1, 7, 1, 0, 8),
      qe_pix_component_pack(2, 8, 6, 1, 4)}},
    {"step 5, 7, 8 big-endian", 3, 0, 0, QE_PIX_FLAG_BIG_ENDIAN,
     {qe_pix_component_pack(0, 5, 2, 3, 9), qe_pix_component_pack(1, 7, -1, 2, 6),
      qe_pix_component_pack(2, 8, 3, 0, 16)}},
    {"bit-packed at 2, 3, 8", 3, 0, 0, QE_PIX_FLAG_BIT_PACKED,
     {qe_pix_component_pack(0, 2, 0, 0, 2), qe_pix_component_pack(1, 3, 0, 0, 1),
      qe_pix_component_pack(2, 8, 5, 0, 3)}},
};

// Every descriptor with a component layout: the table's and the ones above.
std::vector<const QePixelFormatDescriptor*> modelled_layouts() {
  std::vector<const QePixelFormatDescriptor*> layouts;
  for (QePixelFormat id : laid_out_formats()) layouts.push_back(&format(id));
  for (const QePixelFormatDescriptor& d : kCustomLayouts) layouts.push_back(&d);
  return layouts;
}

const int kWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 33};

// Random bytes everywhere; every run read equals the model's bits, from any
// start and on any line, upwards or downwards.
TEST(PixelLine, ReadsMatchTheModelInEveryFormat) {
  std::mt19937 rng(91);
  for (const QePixelFormatDescriptor* layout : modelled_layouts()) {
    const QePixelFormatDescriptor& d = *layout;
    SCOPED_TRACE(d.format_name);
    for (int width : kWidths) {
      for (bool upwards : {false, true}) {
        Image image(d, width, 3, upwards);
        for (Bytes& plane : image.storage) {
          for (auto& b : plane) b = static_cast<std::uint8_t>(rng());
        }
        for (int c = 0; c < d.component_count; c++) {
          const int samples = grid_width(d, c, width);
          const int x = static_cast<int>(rng() % static_cast<unsigned>(samples));
          const int count = samples - x;
          for (int y = 0; y < 3; y++) {
            const Samples got = read_line(image, c, x, y, count);
            for (int k = 0; k < count; k++) {
              ASSERT_EQ(got[static_cast<std::size_t>(k)], model_read(d, c, image.line(c, y), x + k))
                  << "component " << c << " width " << width << " x " << x + k << " line " << y;
            }
          }
        }
      }
    }
  }
}

// Random bytes with one component's bits cleared: writing that component sets
// exactly the model's bits for its values and changes no other bit.
TEST(PixelLine, WritesSetOnlyTheComponentsOwnBits) {
  std::mt19937 rng(92);
  for (const QePixelFormatDescriptor* layout : modelled_layouts()) {
    const QePixelFormatDescriptor& d = *layout;
    SCOPED_TRACE(d.format_name);
    for (int width : kWidths) {
      for (int c = 0; c < d.component_count; c++) {
        Image image(d, width, 2, false);
        const int samples = grid_width(d, c, width);
        Bytes& plane = image.storage[static_cast<std::size_t>(plane_of(d, c))];
        for (auto& b : plane) b = static_cast<std::uint8_t>(rng());
        std::uint8_t* line = image.line(c, 1);
        for (int k = 0; k < samples; k++) {
          for (int j = 0; j < depth_of(d, c); j++) {
            const BitPlace at = place_of_bit(d, c, k, j);
            line[at.byte] = static_cast<std::uint8_t>(line[at.byte] & ~(1u << at.bit));
          }
        }
        Bytes want = plane;
        const Samples values = random_samples(rng, static_cast<std::size_t>(samples), depth_of(d, c));
        for (int k = 0; k < samples; k++) {
          model_write(d, c, want.data() + (line - plane.data()), k, values[static_cast<std::size_t>(k)]);
        }
        write_line(image, values, c, 0, 1);
        ASSERT_EQ(plane, want) << "component " << c << " width " << width;
      }
    }
  }
}

// Whether two components of `d` have bits in the same place of a line of
// `width` pixels.
bool components_overlap(const QePixelFormatDescriptor& d, int width) {
  std::set<std::tuple<int, std::ptrdiff_t, int>> taken;  // plane, byte, bit
  for (int c = 0; c < d.component_count; c++) {
    for (int k = 0; k < grid_width(d, c, width); k++) {
      for (int j = 0; j < depth_of(d, c); j++) {
        const BitPlace at = place_of_bit(d, c, k, j);
        if (!taken.insert({plane_of(d, c), at.byte, at.bit}).second) return true;
      }
    }
  }
  return false;
}

// The components of a format lie apart, except in "uyyvyy411": its luma, at
// a step of 4 bytes from byte 1, runs into the second chroma component from
// its fifth pixel on (byte 9 holds luma sample 2 and chroma sample 1).
TEST(PixelLine, ComponentsLieApartButInUyyvyy411) {
  for (QePixelFormat id : laid_out_formats()) {
    const QePixelFormatDescriptor& d = format(id);
    EXPECT_EQ(components_overlap(d, 4), false) << d.format_name;
    EXPECT_EQ(components_overlap(d, 5), id == QE_PIX_FMT_UYYVYY411) << d.format_name;
    EXPECT_EQ(components_overlap(d, 64), id == QE_PIX_FMT_UYYVYY411) << d.format_name;
  }
}

// Writes `values` into line `y` as two runs, split at a random sample.
void write_in_two_runs(Image& image, const Samples& values, int c, int y, std::mt19937& rng) {
  const auto split = static_cast<std::ptrdiff_t>(rng() % (values.size() + 1));
  write_line(image, Samples(values.begin(), values.begin() + split), c, 0, y);
  write_line(image, Samples(values.begin() + split, values.end()), c, static_cast<int>(split), y);
}

// Every component of every format written into zeroed planes reads back as
// written, and the other line stays zero. The components share one image,
// except where they overlap.
TEST(PixelLine, RoundTripOfAllComponents) {
  std::mt19937 rng(93);
  for (QePixelFormat id : laid_out_formats()) {
    const QePixelFormatDescriptor& d = format(id);
    SCOPED_TRACE(d.format_name);
    for (int width : kWidths) {
      for (bool upwards : {false, true}) {
        const bool apart = !components_overlap(d, width);
        std::deque<Image> images;
        std::vector<Samples> written;
        for (int c = 0; c < d.component_count; c++) {
          if (c == 0 || !apart) images.emplace_back(d, width, 2, upwards);
          written.push_back(random_samples(rng, static_cast<std::size_t>(grid_width(d, c, width)), depth_of(d, c)));
          write_in_two_runs(images.back(), written.back(), c, 1, rng);
        }
        for (int c = 0; c < d.component_count; c++) {
          const Image& image = images[apart ? 0 : static_cast<std::size_t>(c)];
          const int samples = grid_width(d, c, width);
          EXPECT_EQ(read_line(image, c, 0, 1, samples), written[static_cast<std::size_t>(c)])
              << "component " << c << " width " << width << (upwards ? " upwards" : "");
          EXPECT_EQ(read_line(image, c, 0, 0, samples), Samples(static_cast<std::size_t>(samples), 0))
              << "component " << c << " width " << width << " line 0";
        }
      }
    }
  }
}

// Each component alone, in a plane of one line that ends right after the last
// byte holding its bits: writing and reading the first sample, the last sample
// and the whole line stay inside it (the address sanitizer guards both ends of
// every heap block; the byte before an offset -1 component's first pixel is
// outside). Palette formats read through a palette of one entry per value,
// which maps each value to itself.
TEST(PixelLine, ExactSizePlanesAreNeverOverrun) {
  std::mt19937 rng(94);
  for (QePixelFormat id : laid_out_formats()) {
    const QePixelFormatDescriptor& d = format(id);
    SCOPED_TRACE(d.format_name);
    for (int c = 0; c < d.component_count; c++) {
      const int depth = depth_of(d, c);
      const int read_palette = (d.format_flags & QE_PIX_FLAG_PALETTE) != 0;
      const std::size_t palette_size = read_palette ? std::size_t{4} << depth : 0;
      const std::unique_ptr<std::uint8_t[]> palette(new std::uint8_t[palette_size]);
      for (std::size_t i = 0; i < palette_size; i++) palette[i] = static_cast<std::uint8_t>(i / 4);  // maps v to v
      for (int samples = 1; samples <= 40; samples++) {
        const auto [first, last] = byte_extent(d, c, samples);
        ASSERT_GE(first, 0);
        const auto size = static_cast<std::size_t>(last + 1);
        const std::unique_ptr<std::uint8_t[]> plane(new std::uint8_t[size]());
        std::uint8_t* planes[4] = {};
        planes[plane_of(d, c)] = plane.get();
        const std::uint8_t* read_planes[4] = {planes[0], planes[1], planes[2], planes[3]};
        if (read_palette) read_planes[1] = palette.get();
        const int line_sizes[4] = {static_cast<int>(size), static_cast<int>(size), static_cast<int>(size),
                                   static_cast<int>(size)};
        const Samples values = random_samples(rng, static_cast<std::size_t>(samples), depth);
        const int last_x = samples - 1;
        Samples got(static_cast<std::size_t>(samples));
        write_component_line(&values[0], planes, line_sizes, &d, 0, 0, c, 1);
        write_component_line(&values[static_cast<std::size_t>(last_x)], planes, line_sizes, &d, last_x, 0, c, 1);
        write_component_line(values.data(), planes, line_sizes, &d, 0, 0, c, samples);
        read_component_line(&got[0], read_planes, line_sizes, &d, 0, 0, c, 1, read_palette);
        read_component_line(&got[0], read_planes, line_sizes, &d, last_x, 0, c, 1, read_palette);
        read_component_line(got.data(), read_planes, line_sizes, &d, 0, 0, c, samples, read_palette);
        EXPECT_EQ(got, values) << "component " << c << ", " << samples << " samples";
      }
    }
  }
}

}  // namespace
