/*
 * Keeps a compile-time table that describes pixel layouts, and answers two queries from it: which
 * format a name means, and how many bits one pixel takes. Each row packs its components into
 * 16-bit words, and a row's index is the format identifier, so lookup by name is a scan that
 * returns the index. Static assertions tie the packing, the record layout and the row order
 * together, so an edit that breaks one of them stops the build. Nothing here is written at run
 * time, and both queries only read the table or the record passed in.
 */
#include "qeutil/pixel_format.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Stands in a constant expression for a field that does not fit its bits: a
// call of it cannot be evaluated at compile time, so the build stops there.
void component_field_out_of_range() {}

// Packs one component's plane, step, offset, shift and depth into its word.
consteval std::uint16_t word_of(int plane, int step, int offset, int shift, int depth) {
  // The limits are exactly what each field can hold once biased: 2 bits for the plane, 3 for step
  // - 1, 3 for offset + 1, 3 for the shift and 4 for depth - 1. A value outside them would spill
  // into the neighbouring field or, if negative, set all the bits above it. Offset -1 is legal
  // because the big-endian 16-bit RGB rows use it for component 0.
  if (plane < 0 || plane > 3 || step < 1 || step > 8 || offset < -1 || offset > 6 || shift < 0 || shift > 7 ||
      depth < 1 || depth > 16) {
    component_field_out_of_range();
  }
  // From the lowest bit up: plane in bits 0-1, step in 2-4, offset in 5-7, shift in 8-10 and depth
  // in 11-14, which leaves bit 15 clear. The biases let step 8 and depth 16 fit in 3 and 4 bits.
  // Code that unpacks a component has to undo the same biases.
  return static_cast<std::uint16_t>(plane | (step - 1) << 2 | (offset + 1) << 5 | shift << 8 | (depth - 1) << 11);
}

// Offset 0 is stored as 1, giving 1 << 5 = 32, and depth 8 as 7, giving 7 << 11 = 14336; plane 0,
// step 1 and shift 0 add nothing, so the sum is 14368.
static_assert(word_of(0, 1, 0, 0, 8) == 14368, "component 0 of yuv420p");
// This covers the fields that the assertion above leaves at zero: step 2 gives 1 << 2 = 4, offset
// -1 is stored as 0, shift 3 gives 3 << 8 = 768 and depth 5 gives 4 << 11 = 8192, together 8964.
static_assert(word_of(0, 2, -1, 3, 5) == 8964, "component 0 of rgb565be");

// The component as the table stores it: the word's low byte first, whatever
// the host's byte order.
consteval QePixelComponent comp(int plane, int step, int offset, int shift, int depth) {
  const std::uint16_t word = word_of(plane, step, offset, shift, depth);
  // Splitting by arithmetic rather than copying the word's memory is what fixes the byte order:
  // 14368 is 0x3820 and is stored as 0x20, 0x38 on every host.
  const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
  // The cast compiles only while QePixelComponent is trivially copyable and exactly 2 bytes long,
  // so a change to that type is caught here.
  return std::bit_cast<QePixelComponent>(bytes);
}

// Short names for the flags column of the table. The record gives the flags a single byte, so a
// flag has to fit in 8 bits.
constexpr std::uint8_t kBigEndian = QE_PIX_FLAG_BIG_ENDIAN;
// Not limited to pal8: gray and the RGB formats that keep a whole pixel in one byte, such as rgb8
// and bgr4_byte, carry it too.
constexpr std::uint8_t kPalette = QE_PIX_FLAG_PALETTE;
// In rows with this flag, step and offset count bits instead of bytes. A bgr4 pixel is 4 bits
// wide, and its components start at bits 0, 1 and 3 with depths 1, 2 and 1.
constexpr std::uint8_t kBitPacked = QE_PIX_FLAG_BIT_PACKED;
// Rows with this flag have a component count of 0 and an empty component list, so code that loops
// over components does nothing for them.
constexpr std::uint8_t kHwSurface = QE_PIX_FLAG_HW_SURFACE;

}  // namespace

// The record has no gaps up to the component words, whatever the pointer size;
// only 8-byte pointers add padding at the end.
static_assert(offsetof(QePixelFormatDescriptor, component_count) == sizeof(const char*));
static_assert(offsetof(QePixelFormatDescriptor, chroma_w_shift) == sizeof(const char*) + 1);
static_assert(offsetof(QePixelFormatDescriptor, chroma_h_shift) == sizeof(const char*) + 2);
static_assert(offsetof(QePixelFormatDescriptor, format_flags) == sizeof(const char*) + 3);
static_assert(offsetof(QePixelFormatDescriptor, components) == sizeof(const char*) + 4);
// With 4-byte pointers the size is 4 + 4 + 8 = 16. With 8-byte pointers it is 8 + 4 + 8 = 20,
// which pointer alignment rounds up to 24.
static_assert(sizeof(QePixelFormatDescriptor) == (sizeof(const char*) == 4 ? 16 : 24));

// One row a format: name, component count, horizontal and vertical chroma
// shift, flags, then plane, step, offset, shift and depth of each component.
// The position of a row is the format's identifier.
constexpr QePixelFormatDescriptor qe_pix_fmt_descriptors[QE_PIX_FMT_COUNT] = {
    {"yuv420p",     3, 1, 1, 0,          {comp(0, 1,  0, 0, 8), comp(1, 1,  0, 0, 8), comp(2, 1,  0, 0, 8)}},
    {"yuyv422",     3, 1, 0, 0,          {comp(0, 2,  0, 0, 8), comp(0, 4,  1, 0, 8), comp(0, 4,  3, 0, 8)}},
    {"rgb24",       3, 0, 0, 0,          {comp(0, 3,  0, 0, 8), comp(0, 3,  1, 0, 8), comp(0, 3,  2, 0, 8)}},
    {"bgr24",       3, 0, 0, 0,          {comp(0, 3,  0, 0, 8), comp(0, 3,  1, 0, 8), comp(0, 3,  2, 0, 8)}},
    {"yuv422p",     3, 1, 0, 0,          {comp(0, 1,  0, 0, 8), comp(1, 1,  0, 0, 8), comp(2, 1,  0, 0, 8)}},
    {"yuv444p",     3, 0, 0, 0,          {comp(0, 1,  0, 0, 8), comp(1, 1,  0, 0, 8), comp(2, 1,  0, 0, 8)}},
    {"yuv410p",     3, 2, 2, 0,          {comp(0, 1,  0, 0, 8), comp(1, 1,  0, 0, 8), comp(2, 1,  0, 0, 8)}},
    {"yuv411p",     3, 2, 0, 0,          {comp(0, 1,  0, 0, 8), comp(1, 1,  0, 0, 8), comp(2, 1,  0, 0, 8)}},
    {"gray",        1, 0, 0, kPalette,   {comp(0, 1,  0, 0, 8)}},
    {"monow",       1, 0, 0, kBitPacked, {comp(0, 1,  0, 0, 1)}},
    {"monob",       1, 0, 0, kBitPacked, {comp(0, 1,  0, 7, 1)}},
    {"pal8",        1, 0, 0, kPalette,   {comp(0, 1,  0, 0, 8)}},
    {"yuvj420p",    3, 1, 1, 0,          {comp(0, 1,  0, 0, 8), comp(1, 1,  0, 0, 8), comp(2, 1,  0, 0, 8)}},
    {"yuvj422p",    3, 1, 0, 0,          {comp(0, 1,  0, 0, 8), comp(1, 1,  0, 0, 8), comp(2, 1,  0, 0, 8)}},
    {"yuvj444p",    3, 0, 0, 0,          {comp(0, 1,  0, 0, 8), comp(1, 1,  0, 0, 8), comp(2, 1,  0, 0, 8)}},
    {"xvmcmc",      0, 0, 0, kHwSurface, {}},
    {"xvmcidct",    0, 0, 0, kHwSurface, {}},
    {"uyvy422",     3, 1, 0, 0,          {comp(0, 2,  1, 0, 8), comp(0, 4,  0, 0, 8), comp(0, 4,  2, 0, 8)}},
    {"uyyvyy411",   3, 2, 0, 0,          {comp(0, 4,  1, 0, 8), comp(0, 6,  0, 0, 8), comp(0, 6,  3, 0, 8)}},
    {"bgr8",        3, 0, 0, kPalette,   {comp(0, 1,  0, 6, 2), comp(0, 1,  0, 3, 3), comp(0, 1,  0, 0, 3)}},
    {"bgr4",        3, 0, 0, kBitPacked, {comp(0, 4,  0, 0, 1), comp(0, 4,  1, 0, 2), comp(0, 4,  3, 0, 1)}},
    {"bgr4_byte",   3, 0, 0, kPalette,   {comp(0, 1,  0, 3, 1), comp(0, 1,  0, 1, 2), comp(0, 1,  0, 0, 1)}},
    {"rgb8",        3, 0, 0, kPalette,   {comp(0, 1,  0, 6, 2), comp(0, 1,  0, 3, 3), comp(0, 1,  0, 0, 3)}},
    {"rgb4",        3, 0, 0, kBitPacked, {comp(0, 4,  0, 0, 1), comp(0, 4,  1, 0, 2), comp(0, 4,  3, 0, 1)}},
    {"rgb4_byte",   3, 0, 0, kPalette,   {comp(0, 1,  0, 3, 1), comp(0, 1,  0, 1, 2), comp(0, 1,  0, 0, 1)}},
    {"nv12",        3, 1, 1, 0,          {comp(0, 1,  0, 0, 8), comp(1, 2,  0, 0, 8), comp(1, 2,  1, 0, 8)}},
    {"nv21",        3, 1, 1, 0,          {comp(0, 1,  0, 0, 8), comp(1, 2,  0, 0, 8), comp(1, 2,  1, 0, 8)}},
    {"argb",        4, 0, 0, 0,          {comp(0, 4,  0, 0, 8), comp(0, 4,  1, 0, 8), comp(0, 4,  2, 0, 8), comp(0, 4,  3, 0, 8)}},
    {"rgba",        4, 0, 0, 0,          {comp(0, 4,  0, 0, 8), comp(0, 4,  1, 0, 8), comp(0, 4,  2, 0, 8), comp(0, 4,  3, 0, 8)}},
    {"abgr",        4, 0, 0, 0,          {comp(0, 4,  0, 0, 8), comp(0, 4,  1, 0, 8), comp(0, 4,  2, 0, 8), comp(0, 4,  3, 0, 8)}},
    {"bgra",        4, 0, 0, 0,          {comp(0, 4,  0, 0, 8), comp(0, 4,  1, 0, 8), comp(0, 4,  2, 0, 8), comp(0, 4,  3, 0, 8)}},
    {"gray16be",    1, 0, 0, kBigEndian, {comp(0, 2,  0, 0, 16)}},
    {"gray16le",    1, 0, 0, 0,          {comp(0, 2,  0, 0, 16)}},
    {"yuv440p",     3, 0, 1, 0,          {comp(0, 1,  0, 0, 8), comp(1, 1,  0, 0, 8), comp(2, 1,  0, 0, 8)}},
    {"yuvj440p",    3, 0, 1, 0,          {comp(0, 1,  0, 0, 8), comp(1, 1,  0, 0, 8), comp(2, 1,  0, 0, 8)}},
    {"yuva420p",    4, 1, 1, 0,          {comp(0, 1,  0, 0, 8), comp(1, 1,  0, 0, 8), comp(2, 1,  0, 0, 8), comp(3, 1,  0, 0, 8)}},
    {"vdpau_h264",  0, 1, 1, kHwSurface, {}},
    {"vdpau_mpeg1", 0, 1, 1, kHwSurface, {}},
    {"vdpau_mpeg2", 0, 1, 1, kHwSurface, {}},
    {"vdpau_wmv3",  0, 1, 1, kHwSurface, {}},
    {"vdpau_vc1",   0, 1, 1, kHwSurface, {}},
    {"rgb48be",     3, 0, 0, kBigEndian, {comp(0, 6,  0, 0, 16), comp(0, 6,  2, 0, 16), comp(0, 6,  4, 0, 16)}},
    {"rgb48le",     3, 0, 0, 0,          {comp(0, 6,  0, 0, 16), comp(0, 6,  2, 0, 16), comp(0, 6,  4, 0, 16)}},
    {"rgb565be",    3, 0, 0, kBigEndian, {comp(0, 2, -1, 3, 5), comp(0, 2,  0, 5, 6), comp(0, 2,  0, 0, 5)}},
    {"rgb565le",    3, 0, 0, 0,          {comp(0, 2,  1, 3, 5), comp(0, 2,  0, 5, 6), comp(0, 2,  0, 0, 5)}},
    {"rgb555be",    3, 0, 0, kBigEndian, {comp(0, 2, -1, 2, 5), comp(0, 2,  0, 5, 5), comp(0, 2,  0, 0, 5)}},
    {"rgb555le",    3, 0, 0, 0,          {comp(0, 2,  1, 2, 5), comp(0, 2,  0, 5, 5), comp(0, 2,  0, 0, 5)}},
    {"bgr565be",    3, 0, 0, kBigEndian, {comp(0, 2, -1, 3, 5), comp(0, 2,  0, 5, 6), comp(0, 2,  0, 0, 5)}},
    {"bgr565le",    3, 0, 0, 0,          {comp(0, 2,  1, 3, 5), comp(0, 2,  0, 5, 6), comp(0, 2,  0, 0, 5)}},
    {"bgr555be",    3, 0, 0, kBigEndian, {comp(0, 2, -1, 2, 5), comp(0, 2,  0, 5, 5), comp(0, 2,  0, 0, 5)}},
    {"bgr555le",    3, 0, 0, 0,          {comp(0, 2,  1, 2, 5), comp(0, 2,  0, 5, 5), comp(0, 2,  0, 0, 5)}},
    {"vaapi_moco",  0, 1, 1, kHwSurface, {}},
    {"vaapi_idct",  0, 1, 1, kHwSurface, {}},
    {"vaapi_vld",   0, 1, 1, kHwSurface, {}},
    {"yuv420p16le", 3, 1, 1, 0,          {comp(0, 2,  0, 0, 16), comp(1, 2,  0, 0, 16), comp(2, 2,  0, 0, 16)}},
    {"yuv420p16be", 3, 1, 1, kBigEndian, {comp(0, 2,  0, 0, 16), comp(1, 2,  0, 0, 16), comp(2, 2,  0, 0, 16)}},
    {"yuv422p16le", 3, 1, 0, 0,          {comp(0, 2,  0, 0, 16), comp(1, 2,  0, 0, 16), comp(2, 2,  0, 0, 16)}},
    {"yuv422p16be", 3, 1, 0, kBigEndian, {comp(0, 2,  0, 0, 16), comp(1, 2,  0, 0, 16), comp(2, 2,  0, 0, 16)}},
    {"yuv444p16le", 3, 0, 0, 0,          {comp(0, 2,  0, 0, 16), comp(1, 2,  0, 0, 16), comp(2, 2,  0, 0, 16)}},
    {"yuv444p16be", 3, 0, 0, kBigEndian, {comp(0, 2,  0, 0, 16), comp(1, 2,  0, 0, 16), comp(2, 2,  0, 0, 16)}},
    {"vdpau_mpeg4", 0, 1, 1, kHwSurface, {}},
    {"dxva2_vld",   0, 1, 1, kHwSurface, {}},
    {"rgb444be",    3, 0, 0, kBigEndian, {comp(0, 2, -1, 0, 4), comp(0, 2,  0, 4, 4), comp(0, 2,  0, 0, 4)}},
    {"rgb444le",    3, 0, 0, 0,          {comp(0, 2,  1, 0, 4), comp(0, 2,  0, 4, 4), comp(0, 2,  0, 0, 4)}},
    {"bgr444be",    3, 0, 0, kBigEndian, {comp(0, 2, -1, 0, 4), comp(0, 2,  0, 4, 4), comp(0, 2,  0, 0, 4)}},
    {"bgr444le",    3, 0, 0, 0,          {comp(0, 2,  1, 0, 4), comp(0, 2,  0, 4, 4), comp(0, 2,  0, 0, 4)}},
    {"y400a",       2, 0, 0, 0,          {comp(0, 2,  0, 0, 8), comp(0, 2,  1, 0, 8)}},
};

namespace {

constexpr bool named(QePixelFormat id, std::string_view name) {
  // Comparing through string_view works in a constant expression, which std::strcmp does not, and
  // it compares the characters rather than the pointers.
  return qe_pix_fmt_descriptors[id].format_name == name;
}

// One assertion for each row of the table. A row inserted, removed or moved without the same
// change to the identifiers shifts the rows after it and fails here, instead of making lookups
// return the wrong format. A new format needs its row, its identifier and an assertion.
static_assert(named(QE_PIX_FMT_YUV420P, "yuv420p"));
static_assert(named(QE_PIX_FMT_YUYV422, "yuyv422"));
static_assert(named(QE_PIX_FMT_RGB24, "rgb24"));
static_assert(named(QE_PIX_FMT_BGR24, "bgr24"));
static_assert(named(QE_PIX_FMT_YUV422P, "yuv422p"));
static_assert(named(QE_PIX_FMT_YUV444P, "yuv444p"));
static_assert(named(QE_PIX_FMT_YUV410P, "yuv410p"));
static_assert(named(QE_PIX_FMT_YUV411P, "yuv411p"));
static_assert(named(QE_PIX_FMT_GRAY, "gray"));
static_assert(named(QE_PIX_FMT_MONOW, "monow"));
static_assert(named(QE_PIX_FMT_MONOB, "monob"));
static_assert(named(QE_PIX_FMT_PAL8, "pal8"));
static_assert(named(QE_PIX_FMT_YUVJ420P, "yuvj420p"));
static_assert(named(QE_PIX_FMT_YUVJ422P, "yuvj422p"));
static_assert(named(QE_PIX_FMT_YUVJ444P, "yuvj444p"));
static_assert(named(QE_PIX_FMT_XVMCMC, "xvmcmc"));
static_assert(named(QE_PIX_FMT_XVMCIDCT, "xvmcidct"));
static_assert(named(QE_PIX_FMT_UYVY422, "uyvy422"));
static_assert(named(QE_PIX_FMT_UYYVYY411, "uyyvyy411"));
static_assert(named(QE_PIX_FMT_BGR8, "bgr8"));
static_assert(named(QE_PIX_FMT_BGR4, "bgr4"));
static_assert(named(QE_PIX_FMT_BGR4_BYTE, "bgr4_byte"));
static_assert(named(QE_PIX_FMT_RGB8, "rgb8"));
static_assert(named(QE_PIX_FMT_RGB4, "rgb4"));
static_assert(named(QE_PIX_FMT_RGB4_BYTE, "rgb4_byte"));
static_assert(named(QE_PIX_FMT_NV12, "nv12"));
static_assert(named(QE_PIX_FMT_NV21, "nv21"));
static_assert(named(QE_PIX_FMT_ARGB, "argb"));
static_assert(named(QE_PIX_FMT_RGBA, "rgba"));
static_assert(named(QE_PIX_FMT_ABGR, "abgr"));
static_assert(named(QE_PIX_FMT_BGRA, "bgra"));
static_assert(named(QE_PIX_FMT_GRAY16BE, "gray16be"));
static_assert(named(QE_PIX_FMT_GRAY16LE, "gray16le"));
static_assert(named(QE_PIX_FMT_YUV440P, "yuv440p"));
static_assert(named(QE_PIX_FMT_YUVJ440P, "yuvj440p"));
static_assert(named(QE_PIX_FMT_YUVA420P, "yuva420p"));
static_assert(named(QE_PIX_FMT_VDPAU_H264, "vdpau_h264"));
static_assert(named(QE_PIX_FMT_VDPAU_MPEG1, "vdpau_mpeg1"));
static_assert(named(QE_PIX_FMT_VDPAU_MPEG2, "vdpau_mpeg2"));
static_assert(named(QE_PIX_FMT_VDPAU_WMV3, "vdpau_wmv3"));
static_assert(named(QE_PIX_FMT_VDPAU_VC1, "vdpau_vc1"));
static_assert(named(QE_PIX_FMT_RGB48BE, "rgb48be"));
static_assert(named(QE_PIX_FMT_RGB48LE, "rgb48le"));
static_assert(named(QE_PIX_FMT_RGB565BE, "rgb565be"));
static_assert(named(QE_PIX_FMT_RGB565LE, "rgb565le"));
static_assert(named(QE_PIX_FMT_RGB555BE, "rgb555be"));
static_assert(named(QE_PIX_FMT_RGB555LE, "rgb555le"));
static_assert(named(QE_PIX_FMT_BGR565BE, "bgr565be"));
static_assert(named(QE_PIX_FMT_BGR565LE, "bgr565le"));
static_assert(named(QE_PIX_FMT_BGR555BE, "bgr555be"));
static_assert(named(QE_PIX_FMT_BGR555LE, "bgr555le"));
static_assert(named(QE_PIX_FMT_VAAPI_MOCO, "vaapi_moco"));
static_assert(named(QE_PIX_FMT_VAAPI_IDCT, "vaapi_idct"));
static_assert(named(QE_PIX_FMT_VAAPI_VLD, "vaapi_vld"));
static_assert(named(QE_PIX_FMT_YUV420P16LE, "yuv420p16le"));
static_assert(named(QE_PIX_FMT_YUV420P16BE, "yuv420p16be"));
static_assert(named(QE_PIX_FMT_YUV422P16LE, "yuv422p16le"));
static_assert(named(QE_PIX_FMT_YUV422P16BE, "yuv422p16be"));
static_assert(named(QE_PIX_FMT_YUV444P16LE, "yuv444p16le"));
static_assert(named(QE_PIX_FMT_YUV444P16BE, "yuv444p16be"));
static_assert(named(QE_PIX_FMT_VDPAU_MPEG4, "vdpau_mpeg4"));
static_assert(named(QE_PIX_FMT_DXVA2_VLD, "dxva2_vld"));
static_assert(named(QE_PIX_FMT_RGB444BE, "rgb444be"));
static_assert(named(QE_PIX_FMT_RGB444LE, "rgb444le"));
static_assert(named(QE_PIX_FMT_BGR444BE, "bgr444be"));
static_assert(named(QE_PIX_FMT_BGR444LE, "bgr444le"));
static_assert(named(QE_PIX_FMT_Y400A, "y400a"));

// The first entry named exactly `name`, or QE_PIX_FMT_NONE.
QePixelFormat find_by_name(const char* name) {
  for (QePixelFormat id = 0; id < QE_PIX_FMT_COUNT; id++) {
    const char* entry_name = qe_pix_fmt_descriptors[id].format_name;
    // A table with fewer rows than QE_PIX_FMT_COUNT still compiles and leaves null names at its
    // end, which strcmp must not be given. The comparison is case-sensitive.
    if (entry_name != nullptr && std::strcmp(entry_name, name) == 0) return id;
  }
  return QE_PIX_FMT_NONE;
}

// The two 32-bit RGB names that count their colours in a native-endian word
// rather than in bytes.
const char* resolve_alias(const char* name) {
  // Bytes in the order B, G, R, A, read as a little-endian 32-bit word, give 0xAARRGGBB, which is
  // why "rgb32" leads to "bgra". "bgr32" leads to "rgba" in the same way.
  if (std::strcmp(name, "rgb32") == 0) return "bgra";
  if (std::strcmp(name, "bgr32") == 0) return "rgba";
  return name;
}

}  // namespace

// Tries the alias, then the exact name, then the name with "le" added, and returns QE_PIX_FMT_NONE
// when all of them fail. `name` must point to a terminated string, since it is compared before
// anything else happens.
extern "C" QePixelFormat qe_get_pix_fmt(const char* name) {
  name = resolve_alias(name);
  const QePixelFormat id = find_by_name(name);
  // The exact match has to come first: "gray16be" and "yuv420p" are complete names and must not
  // get a suffix. Only a name such as "rgb565" goes on, and is then found as "rgb565le".
  if (id != QE_PIX_FMT_NONE) return id;
  // A format that exists in both byte orders answers to its little-endian name
  // without the suffix.
  char suffixed[32];
  // A name of up to 29 characters fits with the suffix and the terminator. A longer one is cut to
  // 31 characters, which cannot match by accident because the longest name in the table has 11.
  std::snprintf(suffixed, sizeof suffixed, "%s%s", name, "le");
  return find_by_name(suffixed);
}

// Counts the significant bits, not the storage: rgb555le gives 15 although a pixel occupies 2
// bytes, and bgr4_byte gives 4. A hardware surface format has no components and gives 0. `desc`
// must not be null.
extern "C" int qe_get_bits_per_pixel(const QePixelFormatDescriptor* desc) {
  // The sum over a block of 2^pixels_log2 pixels, which share one sample of
  // each chroma component, divided by the block's size.
  const int pixels_log2 = desc->chroma_w_shift + desc->chroma_h_shift;
  int bits = 0;
  for (int c = 0; c < desc->component_count; c++) {
    const int depth = qe_pix_component_depth(desc->components[c]);
    // The test goes by position alone, so green and blue in RGB formats, and the second component
    // of y400a, count as chroma too. That changes nothing, because those rows have chroma shifts
    // of 0 and both branches below then add the plain depth.
    const bool chroma = c == 1 || c == 2;
    // For yuv420p a block has 4 pixels: luma adds 8 << 2 = 32 and each chroma component 8, in
    // total 48, and 48 >> 2 = 12. The fourth component, alpha in yuva420p, is present for each
    // pixel and is scaled like luma, which gives 80 >> 2 = 20.
    bits += chroma ? depth : depth << pixels_log2;
  }
  // Dividing once at the end keeps fractions that would be lost per component. In yuv410p a chroma
  // sample is shared by 16 pixels, so 8 >> 4 would be 0 for each, while the full sum is (128 + 8 +
  // 8) >> 4 = 9.
  return bits >> pixels_log2;
}
