#include "qeutil/pixel_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pixel_format_table.h"

namespace {

using qe_test::Entry;
using qe_test::Fields;
using qe_test::kEntries;

// The word of a component, from its fields: plane + (step - 1) * 4 +
// (offset + 1) * 32 + shift * 256 + (depth - 1) * 2048.
unsigned packed(const Fields& f) {
  // Without this case an absent component would come out as -4 + 32 - 2048 = -2020, converted to a
  // huge unsigned value, instead of the 0 the table holds.
  if (f.step == 0) return 0;
  // The multipliers place the fields side by side without overlap: plane in bits 0-1, step - 1 in
  // bits 2-4, offset + 1 in bits 5-7, shift in bits 8-10 and depth - 1 in bits 11-14. That holds
  // for planes 0-3, steps 1-8, offsets -1 to 6, shifts 0-7 and depths 1-16; a larger value would
  // carry into its neighbour. The largest word is 32767, so bit 15 stays clear.
  return static_cast<unsigned>(f.plane + (f.step - 1) * 4 + (f.offset + 1) * 32 + f.shift * 256 +
                               (f.depth - 1) * 2048);
}

using TwoBytes = std::array<std::uint8_t, 2>;

// The two bytes of a component as they lie in memory.
TwoBytes bytes_of(const QePixelComponent& c) {
  TwoBytes bytes;
  // The copy counts on QePixelComponent being exactly two bytes, the size of the array. memcpy
  // keeps the order in memory, which a numeric conversion would hide.
  std::memcpy(bytes.data(), &c, sizeof c);
  return bytes;
}

// A word's bytes as the table stores them, the low byte first on every host.
TwoBytes stored(unsigned word) {
  // Shifts and masks work on the value, not its representation, so the result is the same on hosts
  // of either byte order. Word 14368 is 0x3820 and gives 0x20, 0x38.
  return {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
}

TEST(PixelFormatTable, EveryEntryHasThePublishedFields) {
  // Has to be fatal: the loop below indexes kEntries up to QE_PIX_FMT_COUNT and would run past the
  // end of a shorter list.
  ASSERT_EQ(std::size(kEntries), std::size_t{QE_PIX_FMT_COUNT});
  for (int id = 0; id < QE_PIX_FMT_COUNT; id++) {
    const Entry& want = kEntries[id];
    const QePixelFormatDescriptor& got = qe_pix_fmt_descriptors[id];
    SCOPED_TRACE(want.name);
    // With a row out of place, each later comparison would set two different formats against each
    // other, so the test stops here.
    ASSERT_EQ(want.id, id);
    ASSERT_NE(got.format_name, nullptr);
    EXPECT_STREQ(got.format_name, want.name);
    EXPECT_EQ(got.component_count, want.component_count);
    EXPECT_EQ(got.chroma_w_shift, want.chroma_w_shift);
    EXPECT_EQ(got.chroma_h_shift, want.chroma_h_shift);
    EXPECT_EQ(got.format_flags, want.flags);
    for (int c = 0; c < 4; c++) {
      const Fields& f = want.components[c];
      const QePixelComponent word = got.components[c];
      // Memory layout and numeric value are checked apart. A native 16-bit integer would satisfy
      // both on a little-endian host, but on a big-endian one its bytes would be swapped and this
      // line would fail.
      EXPECT_EQ(bytes_of(word), stored(packed(f))) << "component " << c;
      EXPECT_EQ(qe_pix_component_word(word), packed(f)) << "component " << c;
      // Absent components are compared as whole words only. By the packing rule the word 0 unpacks
      // to step 1, offset -1 and depth 1, which would not match the zeros in Fields; it is
      // component_count that tells whether a component exists.
      if (c >= want.component_count) continue;
      EXPECT_EQ(qe_pix_component_plane(word), f.plane) << "component " << c;
      EXPECT_EQ(qe_pix_component_step(word), f.step) << "component " << c;
      EXPECT_EQ(qe_pix_component_offset(word), f.offset) << "component " << c;
      EXPECT_EQ(qe_pix_component_shift(word), f.shift) << "component " << c;
      EXPECT_EQ(qe_pix_component_depth(word), f.depth) << "component " << c;
    }
  }
}

// Literal words, worked out without packed, so a mistake in that helper cannot hide here.
// "yuv420p" component 0 is (0 + 1) * 32 + 7 * 2048 = 14368. "rgb565be" component 0 has step 2,
// offset -1, shift 3 and depth 5: 4 + 0 + 768 + 8192 = 8964, or 0x2304.
TEST(PixelFormatTable, QuotedComponentWords) {
  EXPECT_EQ(qe_pix_component_word(qe_pix_fmt_descriptors[0].components[0]), 14368u);  // "yuv420p"
  EXPECT_EQ(bytes_of(qe_pix_fmt_descriptors[0].components[0]), (TwoBytes{0x20, 0x38}));
  EXPECT_EQ(qe_pix_component_word(qe_pix_fmt_descriptors[43].components[0]), 8964u);  // "rgb565be"
  EXPECT_EQ(bytes_of(qe_pix_fmt_descriptors[43].components[0]), (TwoBytes{0x04, 0x23}));
}

// Every combination of fields packs into the bytes of the packing rule, low
// byte first, and unpacks into the same fields.
TEST(PixelFormatTable, PackedComponentsRoundTrip) {
  // The ranges are the full span of each bit field, 4 * 8 * 8 * 8 * 16 = 32768 combinations, so
  // all 15-bit words are visited once. The checks are fatal to keep one packing error from
  // printing thousands of failures.
  for (int plane = 0; plane <= 3; plane++) {
    for (int step = 1; step <= 8; step++) {
      for (int offset = -1; offset <= 6; offset++) {
        for (int shift = 0; shift <= 7; shift++) {
          for (int depth = 1; depth <= 16; depth++) {
            const Fields f{plane, step, offset, shift, depth};
            const QePixelComponent c = qe_pix_component_pack(plane, step, offset, shift, depth);
            ASSERT_EQ(bytes_of(c), stored(packed(f))) << plane << '/' << step << '/' << offset << '/' << shift << '/'
                                                      << depth;
            ASSERT_EQ(qe_pix_component_plane(c), plane);
            ASSERT_EQ(qe_pix_component_step(c), step);
            ASSERT_EQ(qe_pix_component_offset(c), offset);
            ASSERT_EQ(qe_pix_component_shift(c), shift);
            ASSERT_EQ(qe_pix_component_depth(c), depth);
          }
        }
      }
    }
  }
}

TEST(PixelFormatTable, NamesAreDistinctLowerCaseAscii) {
  std::set<std::string> seen;
  for (const QePixelFormatDescriptor& d : qe_pix_fmt_descriptors) {
    const std::string name = d.format_name;
    // insert reports false for a name already present. Two entries with one name would leave a
    // lookup by name able to return just one of them.
    EXPECT_TRUE(seen.insert(name).second) << name;
    for (char ch : name) {
      EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_') << name;
    }
  }
}

// --- lookup by name ------------------------------------------------------------

TEST(PixelFormatLookup, EveryNameFindsItsEntry) {
  for (QePixelFormat id = 0; id < QE_PIX_FMT_COUNT; id++) {
    // Also shows that neither the aliases nor the retry with a suffix gets in the way of an exact
    // table name.
    EXPECT_EQ(qe_get_pix_fmt(qe_pix_fmt_descriptors[id].format_name), id);
  }
}

// "gray16" is not in the table, so its result 32 has to come from the retry as "gray16le". "y400"
// fails both ways, as neither it nor "y400le" exists, and "rgb32le" shows that an alias is not
// combined with a suffix.
TEST(PixelFormatLookup, AliasesSuffixAndCase) {
  const struct {
    const char* name;
    QePixelFormat id;
  } cases[] = {
      {"rgb32", 30},  // an alias for "bgra"
      {"bgr32", 28},  // for "rgba"
      {"bgra", 30},
      {"rgb32le", QE_PIX_FMT_NONE},  // aliases apply to the exact names only
      {"bgr32le", QE_PIX_FMT_NONE},
      {"RGB32", QE_PIX_FMT_NONE},
      {"RGB24", QE_PIX_FMT_NONE},  // the comparison is case-sensitive
      {"Gray", QE_PIX_FMT_NONE},
      {"gray16LE", QE_PIX_FMT_NONE},
      {"gray16", 32},  // without a suffix: the little-endian variant
      {"gray16le", 32},
      {"gray16be", 31},
      {"rgb48", 42},
      {"rgb565", 44},
      {"rgb555", 46},
      {"bgr565", 48},
      {"bgr555", 50},
      {"yuv420p16", 54},
      {"yuv422p16", 56},
      {"yuv444p16", 58},
      {"rgb444", 63},
      {"bgr444", 65},
      {"gray16l", QE_PIX_FMT_NONE},  // the suffix is "le", not its rest
      {"y400", QE_PIX_FMT_NONE},  // "y400le" is no name
      {"yuv420", QE_PIX_FMT_NONE},
      {"gra", QE_PIX_FMT_NONE},  // prefixes match nothing
      {"gray ", QE_PIX_FMT_NONE},
      {" gray", QE_PIX_FMT_NONE},
      {"", QE_PIX_FMT_NONE},  // the second scan looks for "le"
      {"le", QE_PIX_FMT_NONE},
  };
  // The quotes in the failure message make the empty name and the stray blanks in "gray " and "
  // gray" visible.
  for (const auto& c : cases) EXPECT_EQ(qe_get_pix_fmt(c.name), c.id) << '"' << c.name << '"';
}

// The suffixed name is cut to 31 characters; no format name comes near that,
// so long names find nothing, whatever they start with (the address sanitizer
// watches the 32-byte buffer).
TEST(PixelFormatLookup, LongNamesFindNothing) {
  for (const std::string start : {"", "gray16", "rgb32", "yuv420p"}) {
    // The lengths surround the buffer's limit: 29 characters plus "le" and the terminator fill 32
    // bytes exactly, 30 is the first length whose suffix is cut, and from 32 on the name itself no
    // longer fits. The shortest length exceeds the longest start, so the subtraction below cannot
    // wrap around.
    for (std::size_t length : {28, 29, 30, 31, 32, 33, 64, 300, 100000}) {
      std::string name = start + std::string(length - start.size(), 'x');
      EXPECT_EQ(qe_get_pix_fmt(name.c_str()), QE_PIX_FMT_NONE) << start << " + " << length;
    }
  }
}

// --- bits per pixel ------------------------------------------------------------

TEST(PixelFormatBits, PublishedFigureOfEveryFormat) {
  // The figures count component depths, not storage: "rgb555le" gives 15 although its step is 2
  // bytes, and "rgb4_byte" gives 4. Subsampled chroma is averaged over the pixels sharing it, so
  // "nv12" is (8 * 4 + 8 + 8) / 4 = 12 and "yuv410p" is (8 * 16 + 8 + 8) / 16 = 9.
  const struct {
    int bits;
    std::vector<const char*> names;
  } groups[] = {
    {1, {"monow", "monob"}},
    {4, {"bgr4", "bgr4_byte", "rgb4", "rgb4_byte"}},
    {8, {"gray", "pal8", "bgr8", "rgb8"}},
    {9, {"yuv410p"}},
    {12, {"yuv420p", "yuv411p", "yuvj420p", "uyyvyy411", "nv12", "nv21", "rgb444be", "rgb444le", "bgr444be", "bgr444le"}},
    {15, {"rgb555be", "rgb555le", "bgr555be", "bgr555le"}},
    {16, {"yuyv422", "yuv422p", "yuvj422p", "uyvy422", "gray16be", "gray16le", "yuv440p", "yuvj440p", "rgb565be", "rgb565le", "bgr565be", "bgr565le", "y400a"}},
    {20, {"yuva420p"}},
    {24, {"rgb24", "bgr24", "yuv444p", "yuvj444p", "yuv420p16le", "yuv420p16be"}},
    {32, {"argb", "rgba", "abgr", "bgra", "yuv422p16le", "yuv422p16be"}},
    {48, {"rgb48be", "rgb48le", "yuv444p16le", "yuv444p16be"}},
  };
  std::set<std::string> covered;
  for (const auto& g : groups) {
    for (const char* name : g.names) {
      const QePixelFormat id = qe_get_pix_fmt(name);
      // Fatal because the id becomes an array index on the next lines, and QE_PIX_FMT_NONE is no
      // entry.
      ASSERT_NE(id, QE_PIX_FMT_NONE) << name;
      // A name without its suffix, such as "gray16", would still resolve. Requiring the exact
      // spelling keeps the strings in covered equal to the table's names, on which the skip in the
      // second loop depends.
      EXPECT_STREQ(qe_pix_fmt_descriptors[id].format_name, name);
      EXPECT_EQ(qe_get_bits_per_pixel(&qe_pix_fmt_descriptors[id]), g.bits) << name;
      covered.insert(name);
    }
  }
  // What remains are the hardware surfaces, with 0 bits.
  for (const QePixelFormatDescriptor& d : qe_pix_fmt_descriptors) {
    if (covered.count(d.format_name) != 0) continue;
    // Compares the whole flag value, so a format left out of the groups by oversight fails here
    // unless it carries this flag and no other.
    EXPECT_EQ(d.format_flags, QE_PIX_FLAG_HW_SURFACE) << d.format_name;
    EXPECT_EQ(qe_get_bits_per_pixel(&d), 0) << d.format_name;
    covered.insert(d.format_name);
  }
  // The groups name 55 formats and the hardware surfaces add 12, which makes the 67 rows of
  // kEntries. As covered is a set, a duplicated name would leave the total short.
  EXPECT_EQ(covered.size(), std::size_t{QE_PIX_FMT_COUNT});
}

// Descriptors of a caller's own: the chroma shifts weigh components 0 and 3
// against 1 and 2, and the average is rounded down.
TEST(PixelFormatBits, CallersOwnDescriptors) {
  // Varies the depth alone; the other fields keep plain values because the expected figures below
  // do not depend on them.
  const auto depth = [](int bits) { return qe_pix_component_pack(0, 1, 0, 0, bits); };
  // With s as the sum of both chroma shifts, components 0 and 3 count 2^s times, 1 and 2 once, and
  // the total is divided by 2^s. "rounded down" has s = 2: 15 / 4 gives 3. "alpha" has s = 3: 82 /
  // 8 gives 10. "four wide" has s = 16, so the weighted sum reaches 2097184 and needs more than 16
  // bits, while the chroma share of 32 vanishes in the division. "none" shows that a component
  // count of 0 gives 0 even with depths filled in.
  const struct {
    QePixelFormatDescriptor desc;
    int bits;
  } cases[] = {
      {{"none", 0, 3, 4, 0, {depth(8), depth(8), depth(8), depth(8)}}, 0},
      {{"chroma only", 3, 3, 0, 0, {depth(1), depth(16), depth(16)}}, 1 + 32 / 8},
      {{"rounded down", 3, 1, 1, 0, {depth(3), depth(2), depth(1)}}, (3 * 4 + 2 + 1) / 4},
      {{"alpha", 4, 0, 3, 0, {depth(2), depth(5), depth(5), depth(7)}}, (2 * 8 + 10 + 7 * 8) / 8},
      {{"four wide", 4, 8, 8, 0, {depth(16), depth(16), depth(16), depth(16)}}, 32},
  };
  for (const auto& c : cases) EXPECT_EQ(qe_get_bits_per_pixel(&c.desc), c.bits) << c.desc.format_name;
}

}  // namespace
