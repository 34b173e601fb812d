// Reading and writing a run of samples of one pixel component along one line
// of an image, as the format's descriptor lays them out. Library-internal.
//
// An image is given as four plane pointers, each to the first byte of line 0
// of its plane, and four line sizes: the distance in bytes from the start of
// one line of a plane to the next (negative to walk a plane upwards). Only the
// planes that the component names are used, and plane 1 as the palette when a
// read maps through it. `x`, `y` and `count` count samples and lines of the
// component's own grid: for a subsampled component the caller has divided the
// pixel coordinates by the chroma subsampling already.
//
// Only the bytes that hold bits of the component's samples are read or
// written, so a plane needs to reach no further than the component's last
// bit: the byte of a 16-bit sample word beyond an 8-bit sample (at the end of
// a plane) or before the pixel (at its start, in the big-endian packed RGB
// formats) is never touched.
//
// Nothing is checked. The caller guarantees that `desc` has a component
// layout, that `component` is below its component count, that the addressed
// bytes lie inside their planes (and the palette holds an entry for every
// possible sample value), and, when writing, that every value fits in the
// component's depth and that the component's bits are zero beforehand:
// writing only sets bits. Both functions are reentrant; two writes into the
// same bytes (components that share them) must not run at the same time.
#ifndef QEUTIL_INTERNAL_PIXEL_LINE_H
#define QEUTIL_INTERNAL_PIXEL_LINE_H

#include <cstdint>

#include "qeutil/pixel_format.h"

namespace qe::internal {

// Reads samples `x` to `x` + `count` - 1 of component `component` on line `y`
// into `dst`, one value a sample. With `read_palette` non-zero each value v is
// replaced by byte `component` of the 4-byte palette entry v in plane 1. A
// `count` of 0 touches no memory.
void read_component_line(std::uint16_t* dst, const std::uint8_t* const planes[4], const int line_sizes[4],
                         const QePixelFormatDescriptor* desc, int x, int y, int component, int count,
                         int read_palette);

// Adds the `count` values of `src` to samples `x` to `x` + `count` - 1 of
// component `component` on line `y`: each value's bits are ORed into the
// component's place, no other bit changes. A `count` of 0 touches no memory.
void write_component_line(const std::uint16_t* src, std::uint8_t* const planes[4], const int line_sizes[4],
                          const QePixelFormatDescriptor* desc, int x, int y, int component, int count);

}  // namespace qe::internal

#endif  // QEUTIL_INTERNAL_PIXEL_LINE_H
