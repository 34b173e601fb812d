/** @file
 * The MD5 message digest of RFC 1321.
 *
 * A digest is computed incrementally through a caller-allocated context
 * (qe_md5_init, any number of qe_md5_update calls, one qe_md5_final) or in one
 * call with qe_md5_sum. The context's layout is private: allocate qe_md5_size
 * bytes, suitably aligned for a 64-bit integer, and never look inside.
 *
 * @par Thread safety
 * Nothing is shared: any number of threads may hash at once, each with its own
 * context. One context must not be used by two threads at once.
 *
 * @par Undefined behaviour
 * A context of fewer than qe_md5_size bytes, an update or final on a context
 * that qe_md5_init did not prepare (or that qe_md5_final spent), a `data`
 * buffer shorter than `size`, and a `digest` with room for fewer than 16 bytes. */
#ifndef QEUTIL_MD5_H
#define QEUTIL_MD5_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QeMd5Context is the state of one MD5 computation; its layout is private. */
typedef struct QeMd5Context QeMd5Context;

/** qe_md5_size is the size of a QeMd5Context in bytes (88). */
QE_DATA extern const int32_t qe_md5_size;

/** qe_md5_init prepares `ctx` for a new message. A context is used again only
 * after another qe_md5_init. */
QE_API void qe_md5_init(QeMd5Context *ctx);

/** qe_md5_update feeds the `size` bytes at `data` into `ctx`. A `size` of 0 or
 * less feeds nothing and leaves the context as it was; `data` may then be null. */
QE_API void qe_md5_update(QeMd5Context *ctx, const uint8_t *data, int size);

/** qe_md5_final pads the message fed into `ctx` and writes its 16-byte digest to
 * `digest`. The context is spent afterwards: only qe_md5_init makes it usable. */
QE_API void qe_md5_final(QeMd5Context *ctx, uint8_t *digest);

/** qe_md5_sum writes the 16-byte digest of the `size` bytes at `data` to
 * `digest`, exactly as qe_md5_init, qe_md5_update and qe_md5_final would, using
 * no heap memory. A `size` of 0 or less hashes the empty message. The input is
 * consumed before the digest is written, so `digest` may overlap `data`. Note
 * the argument order: the digest comes first. */
QE_API void qe_md5_sum(uint8_t *digest, const uint8_t *data, int size);

QE_END_DECLS

#endif /* QEUTIL_MD5_H */
