// The raw frame layout of pixfmt extract: plane sizes worked out by hand for
// formats of every kind of layout, and the descriptors it must refuse.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "qeutil/pixel_format.h"
#include "raw_frame.h"

namespace {

using qetool::FrameLayout;

struct LayoutCase {
  const char* format;
  std::uint32_t width, height;
  std::vector<std::uint64_t> plane_bytes;
};

// Odd sizes, so that every rounding up shows.
const LayoutCase kLayouts[] = {
    {"yuv420p", 5, 3, {15, 3 * 2, 3 * 2}},
    {"yuv410p", 5, 5, {25, 2 * 2, 2 * 2}},
    {"yuv411p", 5, 2, {10, 2 * 2, 2 * 2}},
    {"yuv440p", 3, 3, {9, 3 * 2, 3 * 2}},
    {"yuva420p", 3, 3, {9, 2 * 2, 2 * 2, 9}},
    {"nv21", 3, 3, {9, 4 * 2}},                         // two chroma samples of two bytes a line
    {"yuv420p16be", 3, 3, {18, 4 * 2, 4 * 2}},
    {"yuyv422", 5, 3, {12 * 3}},                        // three pairs of four bytes a line
    {"uyvy422", 1, 1, {4}},
    {"uyyvyy411", 5, 1, {20}},                          // the luma's step of 4 is the widest
    {"rgb48le", 2, 2, {24}},
    {"rgb444be", 3, 1, {6}},
    {"y400a", 3, 2, {12}},
    {"monob", 9, 2, {2 * 2}},                           // 9 bits take two bytes
    {"bgr4", 3, 2, {2 * 2}},                            // 12 bits take two bytes
    {"rgb4_byte", 3, 1, {3, 1024}},
    {"pal8", 2, 2, {4, 1024}},
    {"gray", 1, 1, {1, 1024}},                          // the table gives gray a palette
};

TEST(ToolRawFrame, PlanesHoldTheirComponentsWithoutPadding) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.width << "x" << c.height);
    QePixelFormat id = qe_get_pix_fmt(c.format);
    ASSERT_GE(id, 0);
    FrameLayout layout;
    ASSERT_EQ(qetool::frame_layout(qe_pix_fmt_descriptors[id], c.width, c.height, layout), "");
    std::vector<std::uint64_t> bytes;
    std::uint64_t total = 0;
    for (int p = 0; p < layout.plane_count; ++p) {
      bytes.push_back(layout.planes[static_cast<std::size_t>(p)].bytes());
      total += bytes.back();
    }
    EXPECT_EQ(bytes, c.plane_bytes);
    EXPECT_EQ(layout.bytes(), total);
  }
}

TEST(ToolRawFrame, LargestFrameIsCountedWithoutOverflow) {
  FrameLayout layout;
  ASSERT_EQ(qetool::frame_layout(qe_pix_fmt_descriptors[QE_PIX_FMT_RGB48BE], 65536, 65536, layout), "");
  EXPECT_EQ(layout.planes[0].line_bytes, 6u * 65536);
  EXPECT_EQ(layout.bytes(), 6ull * 65536 * 65536);
}

TEST(ToolRawFrame, RefusesWhatNoRawFrameCanHold) {
  QePixelFormatDescriptor gray = qe_pix_fmt_descriptors[QE_PIX_FMT_GRAY16LE];
  QePixelFormatDescriptor bits = qe_pix_fmt_descriptors[QE_PIX_FMT_MONOW];
  QePixelFormatDescriptor palette = qe_pix_fmt_descriptors[QE_PIX_FMT_PAL8];
  struct Refused {
    const char* what;
    QePixelFormatDescriptor desc;
    const char* message;
  } cases[] = {
      {"hardware surface", qe_pix_fmt_descriptors[QE_PIX_FMT_VAAPI_VLD], "hardware surface"},
      // A 16-bit sample whose word reaches past its step of 2 bytes.
      {"word beyond the step", gray, "component 0 has a layout"},
      // An 8-bit little-endian sample in the byte before the pixel.
      {"byte before the pixel", gray, "component 0 has a layout"},
      // 3-bit steps put a sample across a byte boundary.
      {"sample across bytes", bits, "component 0 has a layout"},
      {"palette format with a second plane", palette, "component 0 has a layout"},
      {"a plane without components", gray, "plane 0 holds no component"},
  };
  cases[1].desc.components[0] = qe_pix_component_pack(0, 2, 1, 0, 16);
  cases[2].desc.components[0] = qe_pix_component_pack(0, 2, -1, 0, 8);
  cases[3].desc.components[0] = qe_pix_component_pack(0, 3, 0, 0, 1);
  cases[4].desc.components[0] = qe_pix_component_pack(1, 1, 0, 0, 8);
  cases[5].desc.components[0] = qe_pix_component_pack(1, 2, 0, 0, 16);
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    FrameLayout layout;
    EXPECT_NE(qetool::frame_layout(c.desc, 4, 4, layout).find(c.message), std::string::npos);
  }
}


// The letters of every format, written out from the table's names and its
// description of the components: luma, the two chroma components and alpha
// in the YUV formats (in nv21 the first chroma byte of a pair, component 1,
// is V), memory order in the RGB formats.
TEST(ToolRawFrame, ComponentLettersOfEveryFormat) {
  const std::pair<const char*, const char*> kLetters[] = {
      {"yuv420p", "YUV"},     {"yuyv422", "YUV"},     {"rgb24", "RGB"},       {"bgr24", "BGR"},
      {"yuv422p", "YUV"},     {"yuv444p", "YUV"},     {"yuv410p", "YUV"},     {"yuv411p", "YUV"},
      {"gray", "Y"},          {"monow", ""},          {"monob", ""},          {"pal8", ""},
      {"yuvj420p", "YUV"},    {"yuvj422p", "YUV"},    {"yuvj444p", "YUV"},    {"xvmcmc", ""},
      {"xvmcidct", ""},       {"uyvy422", "YUV"},     {"uyyvyy411", "YUV"},   {"bgr8", "BGR"},
      {"bgr4", "BGR"},        {"bgr4_byte", "BGR"},   {"rgb8", "RGB"},        {"rgb4", "RGB"},
      {"rgb4_byte", "RGB"},   {"nv12", "YUV"},        {"nv21", "YVU"},        {"argb", "ARGB"},
      {"rgba", "RGBA"},       {"abgr", "ABGR"},       {"bgra", "BGRA"},       {"gray16be", "Y"},
      {"gray16le", "Y"},      {"yuv440p", "YUV"},     {"yuvj440p", "YUV"},    {"yuva420p", "YUVA"},
      {"vdpau_h264", ""},     {"vdpau_mpeg1", ""},    {"vdpau_mpeg2", ""},    {"vdpau_wmv3", ""},
      {"vdpau_vc1", ""},      {"rgb48be", "RGB"},     {"rgb48le", "RGB"},     {"rgb565be", "RGB"},
      {"rgb565le", "RGB"},    {"rgb555be", "RGB"},    {"rgb555le", "RGB"},    {"bgr565be", "BGR"},
      {"bgr565le", "BGR"},    {"bgr555be", "BGR"},    {"bgr555le", "BGR"},    {"vaapi_moco", ""},
      {"vaapi_idct", ""},     {"vaapi_vld", ""},      {"yuv420p16le", "YUV"}, {"yuv420p16be", "YUV"},
      {"yuv422p16le", "YUV"}, {"yuv422p16be", "YUV"}, {"yuv444p16le", "YUV"}, {"yuv444p16be", "YUV"},
      {"vdpau_mpeg4", ""},    {"dxva2_vld", ""},      {"rgb444be", "RGB"},    {"rgb444le", "RGB"},
      {"bgr444be", "BGR"},    {"bgr444le", "BGR"},    {"y400a", "YA"},
  };
  ASSERT_EQ(std::size(kLetters), std::size_t{QE_PIX_FMT_COUNT});
  for (int id = 0; id < QE_PIX_FMT_COUNT; ++id) {
    const auto& [name, letters] = kLetters[id];
    SCOPED_TRACE(name);
    ASSERT_STREQ(qe_pix_fmt_descriptors[id].format_name, name);
    EXPECT_EQ(qetool::component_letters(qe_pix_fmt_descriptors[id]), letters);
  }
}

}  // namespace
