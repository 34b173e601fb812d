/** @file
 * The stream cipher RC4, the keystream generator whose output RFC 6229
 * tabulates.
 *
 * These functions exist to read and write existing formats that use RC4. RC4
 * is broken: its keystream is biased, most strongly at its start, and nothing
 * authenticates the data. New protocols should use an authenticated cipher
 * from a cryptography library.
 *
 * A key sets up a 256-byte permutation; each qe_rc4_crypt then XORs the
 * following keystream bytes into a buffer, or hands out the keystream itself.
 * Encryption and decryption are the same operation. The context is a public
 * record that the caller declares itself; it holds key-derived state, which
 * nothing in the library logs or prints. */
#ifndef QEUTIL_RC4_H
#define QEUTIL_RC4_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QeRc4Context is the state of one RC4 keystream. */
typedef struct QeRc4Context {
  /** The state S, a permutation of the byte values 0 to 255. */
  uint8_t permutation[256];
  /** The index i for the next keystream byte (0 to 255), already advanced for
   * it: incremented. It is 1 after key setup; only its low eight bits are used. */
  int next_i;
  /** The index j for the next keystream byte (0 to 255), already advanced for
   * it: S[i] added. It is S[1] after key setup; only its low eight bits are used. */
  int next_j;
} QeRc4Context;

/** qe_rc4_init starts `ctx` on the keystream of the `key_size_bits` / 8 bytes
 * at `key`. Only the first 256 key bytes take part; longer keys give the same
 * keystream as their first 256 bytes. It returns 0, or -1 when `key_size_bits`
 * is less than 8 or not a multiple of 8, in which case `ctx` is not written at
 * all. */
QE_API int qe_rc4_init(QeRc4Context *ctx, const uint8_t *key, int key_size_bits);

/** qe_rc4_crypt writes to `dst` the next `count` keystream bytes XORed with the
 * `count` bytes at `src`, or the keystream bytes themselves when `src` is null,
 * and advances `ctx` past them: consecutive calls continue one keystream, so a
 * buffer processed in pieces gives the same bytes as processed whole. `dst`
 * may equal `src`; other overlaps are undefined. A `count` of 0 or less
 * changes nothing. One context must not be used by two threads at once. */
QE_API void qe_rc4_crypt(QeRc4Context *ctx, uint8_t *dst, const uint8_t *src, int count);

QE_END_DECLS

#endif /* QEUTIL_RC4_H */
