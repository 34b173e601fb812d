// The raw frames that pixfmt extract reads: where each plane of a frame of a
// given format and size lies in a file, and the size of each component's
// image.
//
// A raw frame is its planes one after another, plane 0 first. Each line of a
// plane takes exactly the bytes that its widest component needs, without
// padding: the component's samples times its step, in bytes, or in bits
// rounded up to whole bytes in a bit-packed format. Components 1 and 2 have
// (W + 2^chroma_w_shift - 1) >> chroma_w_shift samples a line and
// (H + 2^chroma_h_shift - 1) >> chroma_h_shift lines; components 0 and 3 have
// W and H. A plane has as many lines as its tallest component. A format with
// a palette carries it as plane 1: 256 entries of 4 bytes, after the samples.
#ifndef QEUTIL_TOOLS_RAW_FRAME_H
#define QEUTIL_TOOLS_RAW_FRAME_H

#include <array>
#include <cstdint>
#include <string>

#include "qeutil/pixel_format.h"

namespace qetool {

// The largest width and height a frame may have.
inline constexpr std::uint32_t kMaxFrameSide = 65536;
// The bytes of the palette that follows the samples of a palette format.
inline constexpr std::uint32_t kPaletteBytes = 256 * 4;

struct PlaneLayout {
  std::uint32_t line_bytes = 0;
  std::uint32_t lines = 0;
  bool palette = false;  // the palette of a palette format, no samples

  std::uint64_t bytes() const { return std::uint64_t{line_bytes} * lines; }
};

struct ComponentImage {
  int plane = 0;
  std::uint32_t width = 0;  // samples a line
  std::uint32_t height = 0;
  int depth = 0;
};

struct FrameLayout {
  int plane_count = 0;
  std::array<PlaneLayout, 4> planes;
  int component_count = 0;
  std::array<ComponentImage, 4> components;

  std::uint64_t bytes() const;
  // "16 + 4 + 4" or "8 + a palette of 1024": the plane sizes, for messages.
  std::string plane_sizes() const;
};

// frame_layout lays out a frame of `width` x `height` pixels (1 to
// kMaxFrameSide each) of the format `desc`. It returns an empty string, or
// why the format cannot be read as a raw frame: a hardware surface, or a
// component whose bytes would not lie inside its plane's lines (which no
// entry of the table has).
std::string frame_layout(const QePixelFormatDescriptor& desc, std::uint32_t width, std::uint32_t height,
                         FrameLayout& out);

// The letters that name the components of `desc`, one a component in the
// table's order, or an empty string for a format whose components have no
// letters (a palette's indices, monochrome bits, a hardware surface). YUV
// formats have Y for component 0, U and V for the chroma components 1 and
// 2 (V and U in nv21, whose chroma pairs start with V), A for the alpha of
// component 3; a gray format has Y (and A in y400a); an RGB format has its
// components in memory order, so the letters are those of its name:
// "bgr24" is B, G, R and "argb" A, R, G, B.
std::string component_letters(const QePixelFormatDescriptor& desc);

}  // namespace qetool

#endif  // QEUTIL_TOOLS_RAW_FRAME_H
