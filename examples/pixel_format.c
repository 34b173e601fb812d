/* Looks up pixel formats by name and prints how their pixels lie in memory:
 * the pixel format table of qeutil from C. Names come from the command line,
 * or a few common ones are shown. */
#include <qeutil/pixel_format.h>

#include <stdio.h>

static void describe(const char *name) {
  const QePixelFormat id = qe_get_pix_fmt(name);
  const QePixelFormatDescriptor *desc;
  int c;
  if (id == QE_PIX_FMT_NONE) {
    printf("%s: no such pixel format\n", name);
    return;
  }
  desc = &qe_pix_fmt_descriptors[id];
  printf("%s: format %d, \"%s\", %d bits per pixel, chroma subsampled by %d x %d%s%s%s%s\n", name, (int)id,
         desc->format_name, qe_get_bits_per_pixel(desc), 1 << desc->chroma_w_shift, 1 << desc->chroma_h_shift,
         desc->format_flags & QE_PIX_FLAG_BIG_ENDIAN ? ", big-endian" : "",
         desc->format_flags & QE_PIX_FLAG_PALETTE ? ", with a palette" : "",
         desc->format_flags & QE_PIX_FLAG_BIT_PACKED ? ", bit-packed" : "",
         desc->format_flags & QE_PIX_FLAG_HW_SURFACE ? ", a hardware surface" : "");
  for (c = 0; c < desc->component_count; c++) {
    const QePixelComponent component = desc->components[c];
    printf("  component %d: plane %d, step %d, offset %d, shift %d, %d bits\n", c,
           qe_pix_component_plane(component), qe_pix_component_step(component),
           qe_pix_component_offset(component), qe_pix_component_shift(component),
           qe_pix_component_depth(component));
  }
}

int main(int argc, char **argv) {
  static const char *const common[] = {"yuv420p", "nv12", "rgb565", "rgb32", "monob", "vdpau_h264"};
  int i;
  if (argc > 1) {
    for (i = 1; i < argc; i++) describe(argv[i]);
  } else {
    for (i = 0; i < (int)(sizeof common / sizeof common[0]); i++) describe(common[i]);
  }
  return 0;
}
