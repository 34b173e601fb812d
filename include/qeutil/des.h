/** @file
 * The block cipher DES (FIPS 46-3) and triple DES with three keys
 * (encrypt, decrypt, encrypt; NIST SP 800-67), in ECB mode or, given an
 * initialisation vector, in CBC mode (FIPS 81).
 *
 * These functions exist to read and write existing formats that use DES or
 * triple DES. DES is broken: its 56-bit key is found by exhaustive search, and
 * triple DES's 64-bit block makes long messages under one key unsafe. Neither
 * ECB nor CBC is authenticated, and the table look-ups depend on secret data.
 * New protocols should use an authenticated cipher from a cryptography
 * library.
 *
 * The context is a public record that the caller declares itself. It holds the
 * key schedule; nothing in the library logs or prints it, and a caller that
 * cares should clear it after use. */
#ifndef QEUTIL_DES_H
#define QEUTIL_DES_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QeDesContext is the key schedule of one DES key or of three triple DES keys.
 * It is written by qe_des_init only; qe_des_crypt reads it. */
typedef struct QeDesContext {
  /** The 16 round subkeys of each key, in the order of encryption: set 0 for
   * DES, sets 0 to 2 for triple DES. A subkey occupies the low 48 bits, the
   * first output bit of permuted choice 2 being bit 47; the high bits are 0. */
  uint64_t subkeys[3][16];
  /** 1 for triple DES (three sets in use), 0 for DES (only set 0). */
  int is_triple;
} QeDesContext;

/** qe_des_init sets `ctx` up for the key at `key`: 8 bytes with
 * `key_size_bits` 64 (DES), or 24 bytes with 192 (triple DES; bytes 0-7, 8-15
 * and 16-23 are the first, second and third key). The lowest bit of every key
 * byte is a parity bit and is ignored; weak keys are accepted. It returns 0, or
 * -1 for any other `key_size_bits` (56, 128 and 168 included), in which case
 * `ctx` is not written at all. */
QE_API int qe_des_init(QeDesContext *ctx, const uint8_t *key, int key_size_bits);

/** qe_des_crypt encrypts (`decrypt` zero) or decrypts `count` 8-byte blocks
 * from `src` to `dst`. A null `src` takes every input block as zero. With `iv`
 * null each block is processed on its own (ECB); otherwise `iv` points to the
 * caller's 8-byte chaining vector (CBC), which is read before the first block
 * and written back after the last, holding the last ciphertext block, so that
 * the next call continues the chain. Being read and written only then, the
 * vector may lie anywhere, also inside `src` or `dst` (with one block a call
 * and `iv` equal to `dst`, a CBC-MAC accumulates in the vector itself). A
 * `count` of 0 or less processes nothing and writes `iv` back unchanged. `dst`
 * may equal `src`; other overlaps of the two are undefined. Blocks need no
 * particular alignment. One schedule serves both directions, and since the
 * context is only read, any number of threads may use one context at once,
 * each with its own vector. */
QE_API void qe_des_crypt(const QeDesContext *ctx, uint8_t *dst, const uint8_t *src, int count, uint8_t *iv,
                         int decrypt);

QE_END_DECLS

#endif /* QEUTIL_DES_H */
