/** @file
 * The secure hash functions SHA-1, SHA-224 and SHA-256 of FIPS 180.
 *
 * One caller-allocated context type serves all three; the digest length is
 * chosen by qe_sha_init, after which qe_sha_update and qe_sha_final work for
 * any of them. qe_sha1_init, qe_sha1_update and qe_sha1_final are the same for
 * SHA-1 alone, and both sets may be mixed on one context. The layout is
 * private: allocate qe_sha_size bytes, suitably aligned for a pointer and a
 * 64-bit integer, and never look inside.
 *
 * @par Thread safety
 * Nothing is shared: any number of threads may hash at once, each with its own
 * context. One context must not be used by two threads at once.
 *
 * @par Undefined behaviour
 * A context of fewer than qe_sha_size bytes, an update or final on a context
 * that no initialisation prepared (or that qe_sha_final spent), a `data`
 * buffer shorter than `size`, and a `digest` with room for fewer bytes than
 * the digest has. */
#ifndef QEUTIL_SHA_H
#define QEUTIL_SHA_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QeShaContext is the state of one SHA-1, SHA-224 or SHA-256 computation; its
 * layout is private. */
typedef struct QeShaContext QeShaContext;

/** qe_sha_size is the size of a QeShaContext in bytes (120). */
QE_DATA extern const int32_t qe_sha_size;

/** qe_sha1_size is the size of the context that the qe_sha1_ functions take: a
 * QeShaContext, so it equals qe_sha_size. */
QE_DATA extern const int32_t qe_sha1_size;

/** qe_sha_init prepares `ctx` for a new message with a digest of `digest_bits`
 * bits: 160 (SHA-1), 224 (SHA-224) or 256 (SHA-256). It returns 0, or -1 for any
 * other length; `ctx` is then not changed at all, so a context that was not
 * initialised before still is not. */
QE_API int qe_sha_init(QeShaContext *ctx, int digest_bits);

/** qe_sha_update feeds the `size` bytes at `data` into `ctx`. A `size` of 0 feeds
 * nothing; `data` may then be null. */
QE_API void qe_sha_update(QeShaContext *ctx, const uint8_t *data, unsigned int size);

/** qe_sha_final pads the message fed into `ctx` and writes its digest (20, 28 or
 * 32 bytes, as chosen at initialisation) to `digest`; nothing is written beyond
 * it. The context is spent afterwards until the next initialisation. */
QE_API void qe_sha_final(QeShaContext *ctx, uint8_t *digest);

/** qe_sha1_init prepares `ctx` for SHA-1, exactly as qe_sha_init(ctx, 160). */
QE_API void qe_sha1_init(QeShaContext *ctx);

/** qe_sha1_update behaves exactly as qe_sha_update. */
QE_API void qe_sha1_update(QeShaContext *ctx, const uint8_t *data, unsigned int size);

/** qe_sha1_final behaves exactly as qe_sha_final. */
QE_API void qe_sha1_final(QeShaContext *ctx, uint8_t *digest);

QE_END_DECLS

#endif /* QEUTIL_SHA_H */
