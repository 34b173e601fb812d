/*
 * Holds the C++ pixel format views and lookups to two references: the expected entries in
 * kEntries, and the C functions and descriptor array beneath them. One number serves as position
 * in the range, in kEntries and in qe_pix_fmt_descriptors, so kEntries must stay in id order. The
 * tests share only constant tables and can run in any order.
 */
#include "qeutil/pixel_format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "pixel_format_table.h"

namespace {

using namespace std::string_view_literals;
using qe_test::kEntries;

// Checked at compile time; decltype leaves its operand unevaluated, so the lookup of id 0 never
// runs here.
static_assert(std::ranges::random_access_range<decltype(qe::pixel_formats())>);
static_assert(std::ranges::sized_range<decltype(qe::pixel_formats())>);
static_assert(std::ranges::random_access_range<decltype(qe::pixel_format_by_id(0)->components())>);
static_assert(std::random_access_iterator<decltype(qe::pixel_formats().begin())>);

TEST(PixelFormatCxx, ViewsShowThePublishedTable) {
  const auto formats = qe::pixel_formats();
  // An assertion rather than an expectation, because the loop below indexes kEntries by position
  // and a longer range would read past its end.
  ASSERT_EQ(formats.size(), std::size(kEntries));
  ASSERT_EQ(std::ranges::distance(formats), QE_PIX_FMT_COUNT);
  int id = 0;
  for (qe::PixelFormat format : formats) {
    const qe_test::Entry& want = kEntries[id];
    EXPECT_EQ(format.id(), want.id);
    EXPECT_EQ(format.name(), want.name);
    EXPECT_EQ(format.component_count(), want.component_count);
    EXPECT_EQ(format.chroma_w_shift(), want.chroma_w_shift);
    EXPECT_EQ(format.chroma_h_shift(), want.chroma_h_shift);
    EXPECT_EQ(format.flags(), want.flags);
    // Equality instead of a bit test: these four lines hold only while no entry combines two
    // flags.
    EXPECT_EQ(format.big_endian(), want.flags == QE_PIX_FLAG_BIG_ENDIAN);
    EXPECT_EQ(format.has_palette(), want.flags == QE_PIX_FLAG_PALETTE);
    EXPECT_EQ(format.bit_packed(), want.flags == QE_PIX_FLAG_BIT_PACKED);
    EXPECT_EQ(format.hw_surface(), want.flags == QE_PIX_FLAG_HW_SURFACE);
    EXPECT_EQ(format.bits_per_pixel(), qe_get_bits_per_pixel(&qe_pix_fmt_descriptors[id]));
    // Comparing addresses shows that the view refers to the C table itself and not to a copy.
    EXPECT_EQ(&format.descriptor(), &qe_pix_fmt_descriptors[id]);
    const auto components = format.components();
    ASSERT_EQ(components.size(), static_cast<std::size_t>(want.component_count)) << want.name;
    for (std::size_t c = 0; c < components.size(); ++c) {
      const qe_test::Fields& f = want.components[c];
      EXPECT_EQ(components[c], (qe::PixelComponent{f.plane, f.step, f.offset, f.shift, f.depth}))
          << want.name << " component " << c;
    }
    EXPECT_EQ(formats[static_cast<std::size_t>(id)], format);
    ++id;
  }
  // The iterators move both ways and by any distance.
  auto it = formats.end();
  // The last position is 66, so 66 steps back reach id 0 and it[-40] reaches 26.
  --it;
  EXPECT_EQ((*it).name(), "y400a");
  EXPECT_EQ((*(it - 66)).name(), "yuv420p");
  EXPECT_EQ(it[-40].id(), 26);
  EXPECT_EQ(std::ranges::find(formats, *qe::pixel_format("nv12")) - formats.begin(), 25);
}

TEST(PixelFormatCxx, LookupsAgreeWithTheCFunction) {
  std::vector<std::string> names;
  for (const qe_test::Entry& e : kEntries) {
    const std::string name = e.name;
    names.push_back(name);
    names.push_back(name + "le");
    // Near misses and shorthand: "gray16le" yields "gray16l" here and "gray16" on the next line.
    names.push_back(name.substr(0, name.size() - 1));
    if (name.ends_with("le") || name.ends_with("be")) names.push_back(name.substr(0, name.size() - 2));
    std::string upper = name;
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    names.push_back(upper);
  }
  for (const char* extra : {"rgb32", "bgr32", "rgb32le", "", "le", "gray16", "gray "})
    names.emplace_back(extra);
  // Lengths on both sides of 30, the longest name that stays within 32 characters once a
  // two-letter suffix is added.
  for (std::size_t length : {29u, 30u, 31u, 32u, 33u, 100u}) names.push_back(std::string(length, 'x'));
  names.push_back("gray16" + std::string(24, 'x'));  // 30 characters, and 32 with the suffix
  for (const std::string& name : names) {
    const std::optional<qe::PixelFormat> format = qe::pixel_format(name);
    const QePixelFormat id = qe_get_pix_fmt(name.c_str());
    // Presence must match before the ids are compared, since an empty optional cannot be
    // dereferenced.
    ASSERT_EQ(format.has_value(), id != QE_PIX_FMT_NONE) << '"' << name << '"';
    if (format) {
      EXPECT_EQ(format->id(), id);
    }
  }
  // Fixed answers, as the loop above would also pass if both lookups were wrong in the same way.
  EXPECT_EQ(qe::pixel_format("rgb32")->name(), "bgra");
  EXPECT_EQ(qe::pixel_format("gray16")->name(), "gray16le");
  // A view needs no terminating NUL, and one inside it is part of the name.
  EXPECT_EQ(qe::pixel_format("nv12 and more"sv.substr(0, 4))->id(), QE_PIX_FMT_NV12);
  // The sv literal keeps all seven characters, where a C string would end after "gray".
  EXPECT_EQ(qe::pixel_format("gray\0le"sv), std::nullopt);
  EXPECT_EQ(qe::pixel_format(std::string_view()), std::nullopt);
}

TEST(PixelFormatCxx, IdentifiersOutsideTheTableAreNoFormat) {
  // The smallest int is written as a subtraction because 2147483648 does not fit an int, and the
  // list needs one element type.
  for (QePixelFormat id : {QE_PIX_FMT_NONE, QE_PIX_FMT_COUNT, -2147483647 - 1, 2147483647})
    EXPECT_EQ(qe::pixel_format_by_id(id), std::nullopt) << id;
  EXPECT_EQ(qe::pixel_format_by_id(0)->name(), "yuv420p");
  EXPECT_EQ(qe::pixel_format_by_id(QE_PIX_FMT_COUNT - 1)->name(), "y400a");
}

TEST(PixelFormatCxx, DecodesAnyWord) {
  for (int plane = 0; plane < 4; ++plane)
    for (int step = 1; step <= 8; ++step)
      for (int offset = -1; offset <= 6; ++offset)
        for (int depth = 1; depth <= 16; depth += 5) {
          // The shift follows from the depth: depths 1, 6, 11 and 16 give shifts 1, 6, 3 and 0.
          // Offsets start at -1, so a negative one must survive packing too.
          const qe::PixelComponent want{plane, step, offset, depth % 8, depth};
          ASSERT_EQ(qe::decode(qe_pix_component_pack(plane, step, offset, depth % 8, depth)), want);
        }
}

}  // namespace
