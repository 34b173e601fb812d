/** @file
 * The pixel format table and its two queries.
 *
 * qe_pix_fmt_descriptors describes how the pixels of each of the 67 pixel
 * formats that the framework knows lie in memory: how many components a pixel
 * has, which plane holds each component, how far apart its samples are, where
 * its bits sit in a sample and how many there are, how much the chroma
 * components are subsampled, and a few properties of the whole format. A
 * QePixelFormat is the position of a format's entry in that table, so the
 * order of the table is part of the interface. qe_get_pix_fmt finds a format
 * by name and qe_get_bits_per_pixel tells how many bits a pixel takes on
 * average.
 *
 * The table is constant data, valid as long as the library is loaded; any
 * number of threads may read it and call both queries at once. */
#ifndef QEUTIL_PIXEL_FORMAT_H
#define QEUTIL_PIXEL_FORMAT_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QePixelFormat identifies a pixel format: the index of its entry in
 * qe_pix_fmt_descriptors, 0 to QE_PIX_FMT_COUNT - 1, or QE_PIX_FMT_NONE for no
 * format. Any other value is not a format; check the range before indexing the
 * table with a value from outside. */
typedef int32_t QePixelFormat;

/** QE_PIX_FMT_NONE means no format; qe_get_pix_fmt returns it for an unknown name. */
#define QE_PIX_FMT_NONE (-1)
/** QE_PIX_FMT_COUNT is the number of entries of qe_pix_fmt_descriptors. */
#define QE_PIX_FMT_COUNT 67

/** The identifier of each format, named after the format's name string (for
 * example QE_PIX_FMT_BGR4_BYTE is "bgr4_byte"). In the YUV formats component 0
 * is luma and components 1 and 2 are chroma; in the RGB formats components are
 * numbered in memory order, from the most significant bits of a sample word
 * down, so formats that differ only in the order of their colours have equal
 * entries but for the name. */
enum {
  QE_PIX_FMT_YUV420P = 0, /**< "yuv420p" */
  QE_PIX_FMT_YUYV422 = 1, /**< "yuyv422" */
  QE_PIX_FMT_RGB24 = 2, /**< "rgb24" */
  QE_PIX_FMT_BGR24 = 3, /**< "bgr24" */
  QE_PIX_FMT_YUV422P = 4, /**< "yuv422p" */
  QE_PIX_FMT_YUV444P = 5, /**< "yuv444p" */
  QE_PIX_FMT_YUV410P = 6, /**< "yuv410p" */
  QE_PIX_FMT_YUV411P = 7, /**< "yuv411p" */
  QE_PIX_FMT_GRAY = 8, /**< "gray" */
  QE_PIX_FMT_MONOW = 9, /**< "monow" */
  QE_PIX_FMT_MONOB = 10, /**< "monob" */
  QE_PIX_FMT_PAL8 = 11, /**< "pal8" */
  QE_PIX_FMT_YUVJ420P = 12, /**< "yuvj420p" */
  QE_PIX_FMT_YUVJ422P = 13, /**< "yuvj422p" */
  QE_PIX_FMT_YUVJ444P = 14, /**< "yuvj444p" */
  QE_PIX_FMT_XVMCMC = 15, /**< "xvmcmc" */
  QE_PIX_FMT_XVMCIDCT = 16, /**< "xvmcidct" */
  QE_PIX_FMT_UYVY422 = 17, /**< "uyvy422" */
  QE_PIX_FMT_UYYVYY411 = 18, /**< "uyyvyy411" */
  QE_PIX_FMT_BGR8 = 19, /**< "bgr8" */
  QE_PIX_FMT_BGR4 = 20, /**< "bgr4" */
  QE_PIX_FMT_BGR4_BYTE = 21, /**< "bgr4_byte" */
  QE_PIX_FMT_RGB8 = 22, /**< "rgb8" */
  QE_PIX_FMT_RGB4 = 23, /**< "rgb4" */
  QE_PIX_FMT_RGB4_BYTE = 24, /**< "rgb4_byte" */
  QE_PIX_FMT_NV12 = 25, /**< "nv12" */
  QE_PIX_FMT_NV21 = 26, /**< "nv21" */
  QE_PIX_FMT_ARGB = 27, /**< "argb" */
  QE_PIX_FMT_RGBA = 28, /**< "rgba" */
  QE_PIX_FMT_ABGR = 29, /**< "abgr" */
  QE_PIX_FMT_BGRA = 30, /**< "bgra" */
  QE_PIX_FMT_GRAY16BE = 31, /**< "gray16be" */
  QE_PIX_FMT_GRAY16LE = 32, /**< "gray16le" */
  QE_PIX_FMT_YUV440P = 33, /**< "yuv440p" */
  QE_PIX_FMT_YUVJ440P = 34, /**< "yuvj440p" */
  QE_PIX_FMT_YUVA420P = 35, /**< "yuva420p" */
  QE_PIX_FMT_VDPAU_H264 = 36, /**< "vdpau_h264" */
  QE_PIX_FMT_VDPAU_MPEG1 = 37, /**< "vdpau_mpeg1" */
  QE_PIX_FMT_VDPAU_MPEG2 = 38, /**< "vdpau_mpeg2" */
  QE_PIX_FMT_VDPAU_WMV3 = 39, /**< "vdpau_wmv3" */
  QE_PIX_FMT_VDPAU_VC1 = 40, /**< "vdpau_vc1" */
  QE_PIX_FMT_RGB48BE = 41, /**< "rgb48be" */
  QE_PIX_FMT_RGB48LE = 42, /**< "rgb48le" */
  QE_PIX_FMT_RGB565BE = 43, /**< "rgb565be" */
  QE_PIX_FMT_RGB565LE = 44, /**< "rgb565le" */
  QE_PIX_FMT_RGB555BE = 45, /**< "rgb555be" */
  QE_PIX_FMT_RGB555LE = 46, /**< "rgb555le" */
  QE_PIX_FMT_BGR565BE = 47, /**< "bgr565be" */
  QE_PIX_FMT_BGR565LE = 48, /**< "bgr565le" */
  QE_PIX_FMT_BGR555BE = 49, /**< "bgr555be" */
  QE_PIX_FMT_BGR555LE = 50, /**< "bgr555le" */
  QE_PIX_FMT_VAAPI_MOCO = 51, /**< "vaapi_moco" */
  QE_PIX_FMT_VAAPI_IDCT = 52, /**< "vaapi_idct" */
  QE_PIX_FMT_VAAPI_VLD = 53, /**< "vaapi_vld" */
  QE_PIX_FMT_YUV420P16LE = 54, /**< "yuv420p16le" */
  QE_PIX_FMT_YUV420P16BE = 55, /**< "yuv420p16be" */
  QE_PIX_FMT_YUV422P16LE = 56, /**< "yuv422p16le" */
  QE_PIX_FMT_YUV422P16BE = 57, /**< "yuv422p16be" */
  QE_PIX_FMT_YUV444P16LE = 58, /**< "yuv444p16le" */
  QE_PIX_FMT_YUV444P16BE = 59, /**< "yuv444p16be" */
  QE_PIX_FMT_VDPAU_MPEG4 = 60, /**< "vdpau_mpeg4" */
  QE_PIX_FMT_DXVA2_VLD = 61, /**< "dxva2_vld" */
  QE_PIX_FMT_RGB444BE = 62, /**< "rgb444be" */
  QE_PIX_FMT_RGB444LE = 63, /**< "rgb444le" */
  QE_PIX_FMT_BGR444BE = 64, /**< "bgr444be" */
  QE_PIX_FMT_BGR444LE = 65, /**< "bgr444le" */
  QE_PIX_FMT_Y400A = 66, /**< "y400a" */
};

/** QePixelComponent describes where one component of a pixel lies: a 16-bit
 * word of five fields, from the least significant bit up:
 *
 * @code{.unparsed}
 *   bits  0-1   plane index, 0 to 3
 *   bits  2-4   step - 1: the distance from the start of one sample of the
 *               component to the next sample to its right, 1 to 8 (in bytes,
 *               or in bits in a bit-packed format)
 *   bits  5-7   offset + 1: where the sample of pixel 0 starts within a line,
 *               -1 to 6 (bytes, or bits when bit-packed). Only big-endian
 *               16-bit formats have -1: their sample word starts one byte
 *               before the pixel and the component lies in the pixel's first byte
 *   bits 8-10   shift: how far the 16-bit sample word is shifted right to
 *               bring the component's lowest bit to bit 0 (unused when bit-packed)
 *   bits 11-14  depth - 1: the number of bits of the component, 1 to 16
 *   bit  15     always 0
 * @endcode
 *
 * The word is stored least significant byte first on every host, so the
 * table's bytes are the same everywhere; on a big-endian host the native value
 * of a QePixelComponent is therefore not the word. Read it with the functions
 * below, which take the two bytes in their order, and build one with
 * qe_pix_component_pack. A component that a format does not have is the word
 * 0. Each function decodes whatever it is given. */
typedef uint16_t QePixelComponent;

/** @cond internal */
/* Casts spelt for both languages, so that C++ callers that warn about C-style
 * casts include this header cleanly; undefined again after the functions. */
#ifdef __cplusplus
#define QE_PIX_CAST_(type, value) static_cast<type>(value)
#define QE_PIX_POINTER_CAST_(type, pointer) reinterpret_cast<type>(pointer)
#else
#define QE_PIX_CAST_(type, value) ((type)(value))
#define QE_PIX_POINTER_CAST_(type, pointer) ((type)(pointer))
#endif
/** @endcond */

/** qe_pix_component_word returns the packed word of the component `c`, 0 to
 * 65535: its first byte in memory is the low byte. */
static inline unsigned qe_pix_component_word(QePixelComponent c) {
  const unsigned char *bytes = QE_PIX_POINTER_CAST_(const unsigned char *, &c);
  return QE_PIX_CAST_(unsigned, bytes[0]) | QE_PIX_CAST_(unsigned, bytes[1]) << 8;
}

/** qe_pix_component_pack returns the component with the given plane (0 to 3),
 * step (1 to 8), offset (-1 to 6), shift (0 to 7) and depth (1 to 16), stored
 * as the table stores it. A field outside its range spills into its
 * neighbours; the result is then not meaningful. */
static inline QePixelComponent qe_pix_component_pack(int plane, int step, int offset, int shift, int depth) {
  const unsigned word = (QE_PIX_CAST_(unsigned, plane) | QE_PIX_CAST_(unsigned, step - 1) << 2 |
                         QE_PIX_CAST_(unsigned, offset + 1) << 5 | QE_PIX_CAST_(unsigned, shift) << 8 |
                         QE_PIX_CAST_(unsigned, depth - 1) << 11) &
                        0xFFFFu;
  QePixelComponent c;
  unsigned char *bytes = QE_PIX_POINTER_CAST_(unsigned char *, &c);
  bytes[0] = QE_PIX_CAST_(unsigned char, word & 0xFFu);
  bytes[1] = QE_PIX_CAST_(unsigned char, word >> 8);
  return c;
}

/** qe_pix_component_plane returns the plane that holds the component `c`. */
static inline int qe_pix_component_plane(QePixelComponent c) {
  return QE_PIX_CAST_(int, qe_pix_component_word(c) & 3);
}

/** qe_pix_component_step returns the step of the component `c`, 1 to 8. */
static inline int qe_pix_component_step(QePixelComponent c) {
  return QE_PIX_CAST_(int, (qe_pix_component_word(c) >> 2) & 7) + 1;
}

/** qe_pix_component_offset returns the offset of the component `c`, -1 to 6. */
static inline int qe_pix_component_offset(QePixelComponent c) {
  return QE_PIX_CAST_(int, (qe_pix_component_word(c) >> 5) & 7) - 1;
}

/** qe_pix_component_shift returns the shift of the component `c`, 0 to 7. */
static inline int qe_pix_component_shift(QePixelComponent c) {
  return QE_PIX_CAST_(int, (qe_pix_component_word(c) >> 8) & 7);
}

/** qe_pix_component_depth returns the number of bits of the component `c`, 1 to 16. */
static inline int qe_pix_component_depth(QePixelComponent c) {
  return QE_PIX_CAST_(int, (qe_pix_component_word(c) >> 11) & 15) + 1;
}

#undef QE_PIX_CAST_
#undef QE_PIX_POINTER_CAST_

/* The format flags; no entry of the table carries more than one. */

/** QE_PIX_FLAG_BIG_ENDIAN: 16-bit sample words are stored most significant
 * byte first (without the flag, least significant byte first). */
#define QE_PIX_FLAG_BIG_ENDIAN 1
/** QE_PIX_FLAG_PALETTE: a frame carries a palette in plane 1, one entry of 4
 * bytes (one a component) for each possible sample value. */
#define QE_PIX_FLAG_PALETTE 2
/** QE_PIX_FLAG_BIT_PACKED: components are packed at bit granularity; step and
 * offset count bits, from the most significant bit of each byte, and no
 * component crosses a byte boundary. */
#define QE_PIX_FLAG_BIT_PACKED 4
/** QE_PIX_FLAG_HW_SURFACE: the pixels live in a hardware decoder's surface
 * and have no component layout; component_count is 0. */
#define QE_PIX_FLAG_HW_SURFACE 8

/** QePixelFormatDescriptor is one entry of qe_pix_fmt_descriptors. With 4-byte
 * pointers it takes 16 bytes without gaps; with 8-byte pointers 24, the last 4
 * of them padding. */
typedef struct QePixelFormatDescriptor {
  /** format_name is the format's name, lower-case ASCII, unique in the table. */
  const char *format_name;
  /** component_count is the number of components described, 0 to 4 (0 for the
   * hardware surface formats). */
  uint8_t component_count;
  /** chroma_w_shift is the base-2 logarithm of the horizontal subsampling of
   * components 1 and 2: a line of them holds one sample per 2^chroma_w_shift
   * pixels. Components 0 and 3 are never subsampled. */
  uint8_t chroma_w_shift;
  /** chroma_h_shift is the base-2 logarithm of their vertical subsampling. */
  uint8_t chroma_h_shift;
  /** format_flags is a set of QE_PIX_FLAG_ values; its upper four bits are 0. */
  uint8_t format_flags;
  /** components describes components 0 to 3; the words at and beyond
   * component_count are 0. */
  QePixelComponent components[4];
} QePixelFormatDescriptor;

/** qe_pix_fmt_descriptors is the table of all pixel formats: entry n describes
 * the format whose QePixelFormat is n. It is read-only and never changes. */
QE_DATA extern const QePixelFormatDescriptor qe_pix_fmt_descriptors[QE_PIX_FMT_COUNT];

/** qe_get_pix_fmt returns the identifier of the format called `name` (a
 * NUL-terminated string, not null), or QE_PIX_FMT_NONE when there is none. The
 * comparison is byte for byte and case-sensitive. "rgb32" stands for "bgra"
 * and "bgr32" for "rgba" (those exact strings only). A name that matches no
 * entry is tried once more with "le" appended, cut to 31 characters, so that a
 * format stored in both byte orders resolves to its little-endian variant when
 * given without its suffix ("gray16" is "gray16le"). Nothing is allocated. */
QE_API QePixelFormat qe_get_pix_fmt(const char *name);

/** qe_get_bits_per_pixel returns the average number of bits that a pixel of
 * the format described by `desc` takes (not null; normally an entry of
 * qe_pix_fmt_descriptors), rounded down: over a block of pixels that share one
 * chroma sample, the depths of components 0 and 3 of every pixel plus those of
 * the one sample of components 1 and 2, divided by the number of pixels. Bits
 * of a sample word that no component uses are not counted; a descriptor
 * without components gives 0. For a descriptor of the caller's own,
 * component_count must be at most 4 and the two chroma shifts must add up to
 * at most 16; otherwise the behaviour is undefined (a larger count reads past
 * the record). */
QE_API int qe_get_bits_per_pixel(const QePixelFormatDescriptor *desc);

QE_END_DECLS

#endif /* QEUTIL_PIXEL_FORMAT_H */
