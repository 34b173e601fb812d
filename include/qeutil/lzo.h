/** @file
 * LZO1X decompression.
 *
 * qe_lzo1x_decode decodes a whole LZO1X stream from one buffer into another,
 * checking every length and distance against both; qe_memcpy_backptr is its
 * back-reference copy on its own. Both copy in units of several bytes, which is
 * why the buffers need the paddings below.
 *
 * @par Thread safety
 * Nothing is shared: any number of threads may decode at once, each into its
 * own output area.
 *
 * @par Undefined behaviour
 * Buffers without their paddings, an input that overlaps the output area, and
 * for qe_memcpy_backptr a `distance` that reaches before the caller's buffer
 * or a `target` without room for the bytes it writes. */
#ifndef QEUTIL_LZO_H
#define QEUTIL_LZO_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QE_LZO_INPUT_EXHAUSTED is raised by qe_lzo1x_decode when the input ended
 * before the stream did (an instruction, its length, a literal run or the end
 * marker needed more bytes than remain), or when the input was empty. */
#define QE_LZO_INPUT_EXHAUSTED 1

/** QE_LZO_OUTPUT_EXHAUSTED is raised by qe_lzo1x_decode when a literal run or
 * a match needed more room than remains in the output area. */
#define QE_LZO_OUTPUT_EXHAUSTED 2

/** QE_LZO_BAD_REFERENCE is raised by qe_lzo1x_decode when a match reaches
 * before the start of the output area; nothing is copied for that match, but
 * its trailing literals are, as far as they fit. */
#define QE_LZO_BAD_REFERENCE 4

/** QE_LZO_MALFORMED is raised by qe_lzo1x_decode when the end marker carries
 * a length other than 1, or when an opening literal run of four or more bytes
 * is followed by an instruction byte below 16. After an opening run of one to
 * three literals such a byte is a 2-byte match, as after a match with that
 * many trailing literals. */
#define QE_LZO_MALFORMED 8

/** QE_LZO_INPUT_PADDING is the number of readable bytes that the caller must
 * provide after the end of the input of qe_lzo1x_decode. The decoder may read
 * them but never reads further, whatever the stream holds. */
#define QE_LZO_INPUT_PADDING 7

/** QE_LZO_OUTPUT_PADDING is the number of writable bytes that the caller must
 * provide after the end of the output area of qe_lzo1x_decode. The decoder
 * may overwrite them, and the area's bytes after the last decoded one, with
 * unspecified values, but never writes further. */
#define QE_LZO_OUTPUT_PADDING 7

/** qe_lzo1x_decode decodes the LZO1X stream of `*in_left` bytes at `in_data`
 * into the area of `*out_left` bytes at `out_area`. Every length and distance
 * is checked against both areas; a copy that does not fit is cut to what fits.
 * The input needs QE_LZO_INPUT_PADDING readable bytes after its end and the
 * output area QE_LZO_OUTPUT_PADDING writable bytes after its end. Input and
 * output area must not overlap, paddings included.
 *
 * A negative count on entry is taken as 0. On return `*in_left` holds the
 * number of input bytes not consumed and `*out_left` the number of output bytes
 * not used, neither ever negative, so the decoded size is the entry value of
 * `*out_left`, or 0 if that was negative, minus its return value. The result is
 * 0 when the end marker was reached, inside the input, without a problem;
 * otherwise it is the bitwise OR of the `QE_LZO_*` flags raised, and the bytes
 * decoded up to the problem are left in place.
 *
 * Once a flag is raised decoding stops, after copying the flagged match's
 * trailing literals as far as they fit; one more byte, the one after the last
 * byte copied, is counted as consumed but not decoded (a malformed end marker
 * is counted to its end and no further). Several flags can come from one
 * instruction, for example from a match cut by the output area whose trailing
 * literals are then cut by the input. An instruction whose length or distance
 * bytes run past the end of the input is not carried out and raises
 * QE_LZO_INPUT_EXHAUSTED alone; literals beyond the end are cut off. The
 * padding is thus read but never decides a result: a stream cut inside a
 * literal run, say 22 followed by three of its five literals, returns
 * QE_LZO_INPUT_EXHAUSTED with the three bytes decoded, whatever the padding
 * holds.
 *
 * Bytes after the end marker are left unread; the marker's two trailing-literal
 * bits are ignored. Matches may reach only into output written by this call. */
QE_API int qe_lzo1x_decode(void *out_area, int *out_left, const void *in_data, int *in_left);

/** qe_memcpy_backptr copies `run_length` bytes to `target` from `target` minus
 * `distance` with the meaning of a forward byte-by-byte copy, so that a
 * `distance` below `run_length` repeats the last `distance` bytes as a pattern.
 * A `distance` of 1 writes exactly `run_length` bytes. Any other `distance`
 * writes exactly 4 bytes when `run_length` is 4 or less (even 0), 12 when it
 * is 5 to 12, and `run_length` bytes when it is larger; the bytes written past
 * `run_length` continue the pattern, and the caller must make room for them.
 * A `distance` below 1 or a negative `run_length` writes nothing. */
QE_API void qe_memcpy_backptr(uint8_t *target, int distance, int run_length);

QE_END_DECLS

#endif /* QEUTIL_LZO_H */
