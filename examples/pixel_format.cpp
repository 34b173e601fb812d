// Looks up pixel formats by name and prints how their pixels lie in memory:
// the pixel format table of qeutil from C++. Names come from the command line,
// or a few common ones are shown, then the formats with 16 bits per pixel.
#include <qeutil/pixel_format.hpp>

#include <cstdio>
#include <optional>
#include <string_view>

namespace {

void describe(std::string_view name) {
  const std::optional<qe::PixelFormat> format = qe::pixel_format(name);
  if (!format) {
    std::printf("%.*s: no such pixel format\n", static_cast<int>(name.size()), name.data());
    return;
  }
  std::printf("%.*s: format %d, \"%.*s\", %d bits per pixel, chroma subsampled by %d x %d%s%s%s%s\n",
              static_cast<int>(name.size()), name.data(), format->id(), static_cast<int>(format->name().size()),
              format->name().data(), format->bits_per_pixel(), 1 << format->chroma_w_shift(),
              1 << format->chroma_h_shift(), format->big_endian() ? ", big-endian" : "",
              format->has_palette() ? ", with a palette" : "", format->bit_packed() ? ", bit-packed" : "",
              format->hw_surface() ? ", a hardware surface" : "");
  int index = 0;
  for (const qe::PixelComponent c : format->components())
    std::printf("  component %d: plane %d, step %d, offset %d, shift %d, %d bits\n", index++, c.plane, c.step,
                c.offset, c.shift, c.depth);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) describe(argv[i]);
    return 0;
  }
  for (std::string_view name : {"yuv420p", "nv12", "rgb565", "rgb32", "monob", "vdpau_h264"}) describe(name);
  std::printf("formats with 16 bits per pixel:");
  for (const qe::PixelFormat format : qe::pixel_formats())
    if (format.bits_per_pixel() == 16)
      std::printf(" %.*s", static_cast<int>(format.name().size()), format.name().data());
  std::printf("\n");
  return 0;
}
