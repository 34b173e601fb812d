/** @file
 * Heap blocks aligned to 16 bytes.
 *
 * Every block comes from the platform's malloc with 16 bytes more than asked
 * for; the pointer handed out is the first 16-byte boundary past the start of
 * the platform block, and the byte just before it holds that distance (1 to 16).
 * Blocks from these functions are released only with qe_free or qe_freep.
 *
 * @par Thread safety
 * The allocator keeps no state of its own: its functions may run on any number
 * of threads at once, as far as the platform's malloc, realloc and free allow.
 * One block must not be resized or released by two threads at once.
 *
 * @par Undefined behaviour
 * Handing qe_realloc, qe_free or qe_freep a pointer that did not come from this
 * allocator, or one already released, and releasing a block of this allocator
 * with the platform's free or realloc: the byte before the block tells these
 * functions where the platform's block starts, and only this allocator's
 * blocks have it. Using the bytes beyond the size asked for. */
#ifndef QEUTIL_MEMORY_H
#define QEUTIL_MEMORY_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QE_ALLOC_LIMIT is the largest size any allocation accepts (2^31 - 17); larger
 * requests fail before the platform is asked. */
#define QE_ALLOC_LIMIT 2147483631u

/** QE_ALLOC_ALIGNMENT is the alignment of every pointer the allocator returns. */
#define QE_ALLOC_ALIGNMENT 16

/** qe_malloc returns `size` uninitialised bytes aligned to 16, or null when
 * `size` exceeds QE_ALLOC_LIMIT or the platform has no memory. qe_malloc(0)
 * returns a valid block. The block belongs to the caller, who releases it
 * with qe_free or qe_freep. */
QE_API void *qe_malloc(uint32_t size);

/** qe_mallocz is qe_malloc with the `size` usable bytes set to zero; it returns
 * null in the same cases. */
QE_API void *qe_mallocz(uint32_t size);

/** qe_realloc resizes `ptr` (a block of this allocator, or null) to `size` bytes,
 * keeping the first min(old, new) bytes, and returns the new block, aligned to
 * 16 in every case. It returns null when `size` exceeds QE_ALLOC_LIMIT or the
 * platform cannot resize; `ptr` is then untouched and still valid. With a null
 * `ptr` it behaves as qe_malloc; a `size` of 0 gives a valid block that is
 * released like any other. On success `ptr` is spent: only the returned block
 * is used and released from then on. */
QE_API void *qe_realloc(void *ptr, uint32_t size);

/** qe_free releases a block of this allocator; a null `ptr` does nothing. */
QE_API void qe_free(void *ptr);

/** qe_freep releases the block stored in the pointer variable at `ptr_slot`, if
 * any, and sets the variable to null. `ptr_slot` itself must not be null. */
QE_API void qe_freep(void *ptr_slot);

/** qe_strdup returns an aligned copy of the NUL-terminated `source`, or null when
 * `source` is null, too long or memory is short. The copy belongs to the
 * caller, who releases it with qe_free. */
QE_API char *qe_strdup(const char *source);

QE_END_DECLS

#endif /* QEUTIL_MEMORY_H */
