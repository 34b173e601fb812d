/** @file
 * FIFO byte buffer.
 *
 * A first-in first-out queue of bytes kept in one ring of storage. Bytes go in
 * at the write position and come out at the read position, both wrapping at
 * the end of the storage, so every transfer is at most two block moves (or two
 * callback calls). The whole capacity is usable: the two running counters tell
 * a full queue from an empty one. Writing and reading never allocate; the
 * caller grows the queue with qe_fifo_realloc2 when it needs more room.
 *
 * A queue is used by one thread at a time; distinct queues are independent.
 *
 * Transfers that break their limits are refused without touching memory: a
 * negative count, a write of more than qe_fifo_space, a read or drain of more
 * than qe_fifo_size leaves the queue as it was; such a write returns 0, such a
 * read returns -22 (QE_ERROR_INVALID_DATA) and such a drain does nothing.
 *
 * @par Undefined behaviour
 * A queue that did not come from qe_fifo_alloc or was already released, a
 * queue whose fields the caller changed, an `input` or `output` buffer shorter
 * than the count, and a producer that writes outside its chunk. */
#ifndef QEUTIL_FIFO_H
#define QEUTIL_FIFO_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QeFifo is the queue record. It is created by qe_fifo_alloc and released by
 * qe_fifo_free. Callers may read its fields; the functions below keep them
 * consistent.
 *
 * The number of stored bytes is write_count - read_count modulo 2^32; the
 * counters may wrap independently, only their difference matters. The stored
 * bytes run from read_pos forward, wrapping from storage_end to storage. When
 * the capacity is not 0, read_pos and write_pos lie in [storage, storage_end);
 * they are equal both when the queue is empty and when it is full. */
typedef struct QeFifo {
  uint8_t *storage;     /**< first byte of the ring storage */
  uint8_t *read_pos;    /**< next byte to be read */
  uint8_t *write_pos;   /**< next byte to be written */
  uint8_t *storage_end; /**< one past the last byte; capacity = storage_end - storage */
  uint32_t read_count;  /**< bytes taken out since creation, reset or growth */
  uint32_t write_count; /**< bytes put in since the same moment */
} QeFifo;

/** QeFifoProducer fills the storage in place for qe_fifo_generic_write. It gets
 * the caller's `input` pointer unchanged, the place in the storage and the
 * chunk `length`; it must write exactly `length` bytes at `destination` and
 * return a positive value (any positive value accepts the whole chunk), or
 * return 0 or less to stop the write before this chunk. */
typedef int (*QeFifoProducer)(void *input, uint8_t *destination, int length);

/** QeFifoConsumer takes stored bytes in place for qe_fifo_generic_read. It gets
 * the caller's `output` pointer unchanged and `length` bytes at `source`, which
 * it must not keep: they are released when it returns. */
typedef void (*QeFifoConsumer)(void *output, const uint8_t *source, int length);

/** qe_fifo_alloc returns a new, empty queue with room for `initial_capacity`
 * bytes (0 is valid and gives a queue with no room), or null when memory is
 * short or the capacity exceeds QE_ALLOC_LIMIT. The queue belongs to the
 * caller, who releases it with qe_fifo_free. */
QE_API QeFifo *qe_fifo_alloc(unsigned int initial_capacity);

/** qe_fifo_free releases `fifo` and its storage; null does nothing. */
QE_API void qe_fifo_free(QeFifo *fifo);

/** qe_fifo_reset empties `fifo` and restarts both counters at 0. The capacity
 * stays and the stored bytes are not cleared. */
QE_API void qe_fifo_reset(QeFifo *fifo);

/** qe_fifo_size returns the number of bytes stored in `fifo`. */
QE_API int qe_fifo_size(const QeFifo *fifo);

/** qe_fifo_space returns the number of bytes that can still be written to
 * `fifo`: its capacity minus its size. */
QE_API int qe_fifo_space(const QeFifo *fifo);

/** qe_fifo_realloc2 grows the storage of `fifo` to `new_capacity` bytes. The
 * stored bytes keep their order and afterwards lie at the start of the new
 * storage, with read_count 0 and write_count the size. It returns 0 on success
 * and also, changing nothing, when the capacity is already `new_capacity` or
 * more (a queue never shrinks); it returns -1 when the storage cannot be
 * allocated (also when `new_capacity` exceeds QE_ALLOC_LIMIT), leaving the
 * queue as it was. */
QE_API int qe_fifo_realloc2(QeFifo *fifo, unsigned int new_capacity);

/** qe_fifo_generic_write appends `count` bytes to `fifo` and returns the number
 * accepted. Without a producer the bytes are copied from `input`; with one,
 * `producer` is called with `input` for each contiguous piece of the storage
 * (once with length 0 when `count` is 0), and a return of 0 or less ends the
 * write, leaving out that piece and the rest. `count` must be between 0 and
 * qe_fifo_space; otherwise nothing happens and the result is 0. */
QE_API int qe_fifo_generic_write(QeFifo *fifo, void *input, int count, QeFifoProducer producer);

/** qe_fifo_generic_read removes the first `count` bytes of `fifo`. Without a
 * consumer they are copied to `output`; with one, `consumer` is called with
 * `output` for each contiguous piece (once with length 0 when `count` is 0).
 * It returns 0, or -22 (QE_ERROR_INVALID_DATA), changing nothing, when `count`
 * is negative or above qe_fifo_size. */
QE_API int qe_fifo_generic_read(QeFifo *fifo, void *output, int count, QeFifoConsumer consumer);

/** qe_fifo_drain discards the first `count` bytes of `fifo` without touching
 * them. A negative `count` or one above qe_fifo_size does nothing. */
QE_API void qe_fifo_drain(QeFifo *fifo, int count);

QE_END_DECLS

#endif /* QEUTIL_FIFO_H */
