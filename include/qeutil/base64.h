/** @file
 * Base64 encoding and decoding.
 *
 * The standard alphabet and "=" padding of RFC 4648, section 4. The encoder
 * checks that the whole text fits before it writes; the decoder reads a
 * NUL-terminated text, which may come from anywhere, and never writes more than
 * the capacity it is given. Neither allocates memory.
 *
 * @par Thread safety
 * Both functions use constant tables and nothing else that is shared: any
 * number of threads may run them at once, each on its own destination. */
#ifndef QEUTIL_BASE64_H
#define QEUTIL_BASE64_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** qe_base64_encode writes the Base64 text of the `src_size` bytes at
 * `src_bytes`, padded with "=" to a multiple of four characters and terminated
 * with a NUL, into `dest_text`, and returns `dest_text`. The text takes
 * 4 * ((src_size + 2) / 3) characters, so `dest_size` must be at least one
 * more. It returns null, writing nothing, when `dest_size` is too small or
 * `src_size` is negative or above 1073741822. The text must not overlap the
 * input; `src_bytes` must hold `src_size` bytes and `dest_text` `dest_size`
 * writable bytes. */
QE_API char *qe_base64_encode(char *dest_text, int dest_size, const uint8_t *src_bytes,
                              int src_size);

/** qe_base64_decode decodes the NUL-terminated Base64 text `src_text` into
 * `dest_bytes` and returns the number of bytes written, at most `dest_size`
 * (a negative `dest_size` counts as 0). Decoding stops at the first "=" or at
 * the NUL; padding is neither required nor examined, and an empty text or one
 * that starts with "=" gives 0. Each four characters give three bytes, a final
 * two or three give one or two, and a lone final character none. Bytes beyond
 * `dest_size` are dropped while the rest of the text is still checked. It
 * returns -1 at the first character outside the alphabet (white space, "-" and
 * "_" included); the bytes completed before it stay in `dest_bytes`. Bytes of
 * `dest_bytes` past those written are left untouched, and `dest_bytes` may be
 * `src_text` itself: each byte is stored behind the character being read.
 * `dest_bytes` must hold `dest_size` writable bytes and `src_text` must be
 * terminated. */
QE_API int qe_base64_decode(uint8_t *dest_bytes, const char *src_text, int dest_size);

QE_END_DECLS

#endif /* QEUTIL_BASE64_H */
