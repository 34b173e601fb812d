#include "raw_frame.h"

#include <algorithm>
#include <string_view>

namespace qetool {
namespace {

bool is_chroma(int component) { return component == 1 || component == 2; }

// The samples of `size` pixels, one per 2^shift, the last one perhaps partly used.
std::uint32_t subsampled(std::uint32_t size, int shift) {
  if (shift >= 32) return 1;  // a size is below 2^32
  return static_cast<std::uint32_t>((std::uint64_t{size} + (std::uint64_t{1} << shift) - 1) >> shift);
}

// Whether every sample of the component lies inside the `step` bytes (or
// bits) that start at the sample's position, so that a line of samples times
// step holds all of them. In a bit-packed format the step must also divide a
// byte, so that no sample crosses into the next one.
bool sample_stays_within_step(const QePixelFormatDescriptor& desc, QePixelComponent c) {
  const int step = qe_pix_component_step(c);
  const int offset = qe_pix_component_offset(c);
  const int shift = qe_pix_component_shift(c);
  const int depth = qe_pix_component_depth(c);
  if (desc.format_flags & QE_PIX_FLAG_BIT_PACKED) return 8 % step == 0 && offset >= 0 && offset + depth <= step;
  // The bytes of the 16-bit sample word that hold the component's bits.
  int first = offset;
  int last = offset + 1;
  if (shift + depth > 16) return false;
  if (shift + depth <= 8) first = last = (desc.format_flags & QE_PIX_FLAG_BIG_ENDIAN) ? offset + 1 : offset;
  return first >= 0 && last < step;
}

std::uint32_t line_bytes_of(const QePixelFormatDescriptor& desc, QePixelComponent c, std::uint32_t samples) {
  const std::uint64_t units = std::uint64_t{samples} * static_cast<unsigned>(qe_pix_component_step(c));
  return static_cast<std::uint32_t>((desc.format_flags & QE_PIX_FLAG_BIT_PACKED) ? (units + 7) / 8 : units);
}

}  // namespace

std::uint64_t FrameLayout::bytes() const {
  std::uint64_t total = 0;
  for (int p = 0; p < plane_count; ++p) total += planes[static_cast<std::size_t>(p)].bytes();
  return total;
}

std::string FrameLayout::plane_sizes() const {
  std::string text;
  for (int p = 0; p < plane_count; ++p) {
    const PlaneLayout& plane = planes[static_cast<std::size_t>(p)];
    if (p > 0) text += " + ";
    if (plane.palette) text += "a palette of ";
    text += std::to_string(plane.bytes());
  }
  return text;
}

std::string frame_layout(const QePixelFormatDescriptor& desc, std::uint32_t width, std::uint32_t height,
                         FrameLayout& out) {
  out = FrameLayout{};
  if ((desc.format_flags & QE_PIX_FLAG_HW_SURFACE) || desc.component_count == 0) {
    return "its pixels live in a hardware surface and have no layout in memory";
  }
  const bool palette = desc.format_flags & QE_PIX_FLAG_PALETTE;
  out.component_count = std::min<int>(desc.component_count, 4);
  for (int i = 0; i < out.component_count; ++i) {
    const QePixelComponent word = desc.components[i];
    ComponentImage& image = out.components[static_cast<std::size_t>(i)];
    image.plane = qe_pix_component_plane(word);
    image.depth = qe_pix_component_depth(word);
    image.width = is_chroma(i) ? subsampled(width, desc.chroma_w_shift) : width;
    image.height = is_chroma(i) ? subsampled(height, desc.chroma_h_shift) : height;
    if (!sample_stays_within_step(desc, word) || (palette && image.plane != 0)) {
      return "component " + std::to_string(i) + " has a layout that no raw frame can hold";
    }
    PlaneLayout& plane = out.planes[static_cast<std::size_t>(image.plane)];
    plane.line_bytes = std::max(plane.line_bytes, line_bytes_of(desc, word, image.width));
    plane.lines = std::max(plane.lines, image.height);
    out.plane_count = std::max(out.plane_count, image.plane + 1);
  }
  for (int p = 0; p < out.plane_count; ++p) {
    if (out.planes[static_cast<std::size_t>(p)].lines == 0) {
      return "plane " + std::to_string(p) + " holds no component";
    }
  }
  if (palette) out.planes[static_cast<std::size_t>(out.plane_count++)] = {kPaletteBytes, 1, true};
  return {};
}

std::string component_letters(const QePixelFormatDescriptor& desc) {
  const std::string_view name = desc.format_name;
  const std::size_t count = std::min<std::size_t>(desc.component_count, 4);
  if (desc.format_flags & QE_PIX_FLAG_HW_SURFACE) return {};
  if (name.starts_with("rgb") || name.starts_with("bgr") || name.starts_with("argb") || name.starts_with("abgr")) {
    std::string letters;
    for (char c : name.substr(0, name.find_first_not_of("rgba"))) letters += static_cast<char>(c - 'a' + 'A');
    return letters.size() == count ? letters : std::string();
  }
  if (name == "y400a") return "YA";
  if (name.starts_with("gray")) return "Y";
  // nv21 has the entry of nv12, but its chroma pairs start with V.
  if (name == "nv21") return "YVU";
  for (std::string_view yuv : {"yuv", "yuyv", "uyvy", "uyyvyy", "nv"}) {
    if (name.starts_with(yuv)) return std::string("YUVA").substr(0, count);
  }
  return {};
}

}  // namespace qetool
