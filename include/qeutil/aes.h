/** @file
 * The block cipher AES (FIPS-197) with 128-, 192- and 256-bit keys, in
 * ECB mode or, given an initialisation vector, in CBC mode.
 *
 * These functions exist to read and write existing formats that use AES-ECB or
 * AES-CBC. Neither mode is authenticated: a changed ciphertext decrypts to
 * changed plaintext without any error. The cipher works through lookup tables
 * indexed by secret data, so its timing is not constant and can leak key bits
 * to an attacker who shares or measures the processor. New protocols should use
 * an authenticated cipher from a cryptography library.
 *
 * A context is set up once for one key and one direction and then processes
 * any number of whole 16-byte blocks per call. Its layout is private: allocate
 * qe_aes_size bytes (alignment 4 suffices) and never look inside. The context
 * holds the expanded key; nothing in the library logs or prints it, and a
 * caller that cares should clear it after use. */
#ifndef QEUTIL_AES_H
#define QEUTIL_AES_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QeAesContext is the state of one AES key in one direction; its layout is
 * private. */
typedef struct QeAesContext QeAesContext;

/** qe_aes_size is the size of a QeAesContext in bytes (276 on every target). */
QE_DATA extern const int32_t qe_aes_size;

/** qe_aes_init sets `ctx` up for the `key_size_bits` / 8 bytes at `key` and for
 * one direction: decryption when `decrypt` is non-zero, encryption otherwise.
 * `key_size_bits` is 128, 192 or 256. It returns 0, or -1 for any other key
 * size, in which case `ctx` is not written at all. The library's tables are
 * constant data, so nothing is set up on a first call and any number of
 * threads may set up their own contexts at once. A context may be set up again
 * for another key or direction. */
QE_API int qe_aes_init(QeAesContext *ctx, const uint8_t *key, int key_size_bits, int decrypt);

/** qe_aes_crypt encrypts or decrypts `count` 16-byte blocks from `src` to `dst`.
 * With `iv` null each block is processed on its own (ECB); otherwise `iv`
 * points to the caller's 16-byte chaining vector (CBC), which is read at the
 * start and left holding the last ciphertext block, so that the next call
 * continues the chain. `dst` may equal `src` in both modes; other overlaps are
 * undefined. The vector must not overlap the `count` blocks of either buffer,
 * with one exception: when encrypting a single block, `iv` may equal `dst`, so
 * that a CBC-MAC accumulates in the vector itself. Blocks and the vector need
 * no particular alignment.
 *
 * `decrypt` must be the direction that `ctx` was set up for. With the other
 * value the output is meaningless (neither the encryption nor the decryption of
 * the input), but nothing outside `src`, `dst`, `iv` and the context is read,
 * and nothing outside `dst`, `iv` and the context is written. A `count` of 0 or less does nothing: `dst` and `iv` stay as they
 * are. The call writes scratch data into the context, so one context must not
 * be used by two threads at once; different contexts are independent. */
QE_API void qe_aes_crypt(QeAesContext *ctx, uint8_t *dst, const uint8_t *src, int count, uint8_t *iv,
                         int decrypt);

QE_END_DECLS

#endif /* QEUTIL_AES_H */
