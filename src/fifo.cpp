#include "qeutil/fifo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "qeutil/error.h"
#include "qeutil/memory.h"

namespace {

// Capacities travel as unsigned int and are handed to the 32-bit allocator.
static_assert(sizeof(unsigned int) == sizeof(std::uint32_t));

std::uint32_t capacity_of(const QeFifo* fifo) {
  return static_cast<std::uint32_t>(fifo->storage_end - fifo->storage);
}

// Only the difference of the counters means anything, and unsigned arithmetic
// keeps it right across the wrap of either counter at 2^32.
std::uint32_t stored_of(const QeFifo* fifo) { return fifo->write_count - fifo->read_count; }

std::uint32_t space_of(const QeFifo* fifo) { return capacity_of(fifo) - stored_of(fifo); }

std::uint32_t bytes_to_end(const QeFifo* fifo, const std::uint8_t* position) {
  return static_cast<std::uint32_t>(fifo->storage_end - position);
}

// Moves `position` forward by `n` bytes around the ring, for `n` no larger than
// the capacity. Never forms a pointer past storage_end.
std::uint8_t* advance(const QeFifo* fifo, std::uint8_t* position, std::uint32_t n) {
  const std::uint32_t to_end = bytes_to_end(fifo, position);
  return n < to_end ? position + n : fifo->storage + (n - to_end);
}

// Accepts a transfer count only when it is neither negative nor above `limit`,
// so a refused call touches no memory.
bool within(int count, std::uint32_t limit) {
  return count >= 0 && static_cast<std::uint32_t>(count) <= limit;
}

// The callback loops stay out of line so that the plain copies around them do
// not pay for their register saves.

// Hands `count` stored bytes (already checked) to the consumer, in at most two
// pieces split where the storage wraps; the consumer is called at least once.
[[gnu::noinline]] void consume(QeFifo* fifo, void* output, std::uint32_t count,
                               QeFifoConsumer consumer) {
  std::uint32_t remaining = count;
  do {
    const std::uint32_t chunk = std::min(bytes_to_end(fifo, fifo->read_pos), remaining);
    consumer(output, fifo->read_pos, static_cast<int>(chunk));
    fifo->read_pos = advance(fifo, fifo->read_pos, chunk);
    fifo->read_count += chunk;
    remaining -= chunk;
  } while (remaining != 0);
}

// Asks the producer for up to `count` bytes (already checked against the space)
// piece by piece and returns how many went in; a declined piece ends the write.
[[gnu::noinline]] std::uint32_t produce(QeFifo* fifo, void* input, std::uint32_t count,
                                        QeFifoProducer producer) {
  std::uint32_t remaining = count;
  do {
    const std::uint32_t chunk = std::min(bytes_to_end(fifo, fifo->write_pos), remaining);
    if (producer(input, fifo->write_pos, static_cast<int>(chunk)) <= 0) break;
    fifo->write_pos = advance(fifo, fifo->write_pos, chunk);
    fifo->write_count += chunk;
    remaining -= chunk;
  } while (remaining != 0);
  return count - remaining;
}

// The plain copies are straight-line code: one memcpy, or two when the bytes
// cross the end of the storage. The record is updated before the copies so that
// little has to survive the calls. A count of 0 leaves the (possibly null)
// buffer alone.
void copy_out(QeFifo* fifo, std::uint8_t* destination, std::uint32_t count) {
  if (count == 0) return;
  const std::uint8_t* const from = fifo->read_pos;
  const std::uint32_t to_end = bytes_to_end(fifo, from);
  fifo->read_pos = advance(fifo, fifo->read_pos, count);
  fifo->read_count += count;
  if (count < to_end) {
    std::memcpy(destination, from, count);
  } else {
    std::memcpy(destination, from, to_end);
    std::memcpy(destination + to_end, fifo->storage, count - to_end);
  }
}

void copy_in(QeFifo* fifo, const std::uint8_t* source, std::uint32_t count) {
  if (count == 0) return;
  std::uint8_t* const to = fifo->write_pos;
  const std::uint32_t to_end = bytes_to_end(fifo, to);
  fifo->write_pos = advance(fifo, fifo->write_pos, count);
  fifo->write_count += count;
  if (count < to_end) {
    std::memcpy(to, source, count);
  } else {
    std::memcpy(to, source, to_end);
    std::memcpy(fifo->storage, source + to_end, count - to_end);
  }
}

void attach_storage(QeFifo* fifo, std::uint8_t* storage, std::uint32_t capacity,
                    std::uint32_t stored) {
  fifo->storage = storage;
  fifo->storage_end = storage + capacity;
  fifo->read_pos = storage;
  fifo->write_pos = storage + stored;
  fifo->read_count = 0;
  fifo->write_count = stored;
}

}  // namespace

extern "C" {

QeFifo* qe_fifo_alloc(unsigned int initial_capacity) {
  auto* fifo = static_cast<QeFifo*>(qe_mallocz(static_cast<std::uint32_t>(sizeof(QeFifo))));
  if (!fifo) return nullptr;
  auto* storage = static_cast<std::uint8_t*>(qe_malloc(initial_capacity));
  if (!storage) {
    qe_freep(&fifo);
    return nullptr;
  }
  attach_storage(fifo, storage, initial_capacity, 0);
  return fifo;
}

void qe_fifo_free(QeFifo* fifo) {
  if (!fifo) return;
  qe_free(fifo->storage);
  qe_free(fifo);
}

void qe_fifo_reset(QeFifo* fifo) { attach_storage(fifo, fifo->storage, capacity_of(fifo), 0); }

int qe_fifo_size(const QeFifo* fifo) { return static_cast<int>(stored_of(fifo)); }

int qe_fifo_space(const QeFifo* fifo) { return static_cast<int>(space_of(fifo)); }

int qe_fifo_realloc2(QeFifo* fifo, unsigned int new_capacity) {
  if (capacity_of(fifo) >= new_capacity) return 0;
  auto* storage = static_cast<std::uint8_t*>(qe_malloc(new_capacity));
  if (!storage) return -1;
  // The content moves to the start of the new storage, so it no longer wraps.
  const std::uint32_t stored = stored_of(fifo);
  copy_out(fifo, storage, stored);
  qe_free(fifo->storage);
  attach_storage(fifo, storage, new_capacity, stored);
  return 0;
}

int qe_fifo_generic_write(QeFifo* fifo, void* input, int count, QeFifoProducer producer) {
  if (!within(count, space_of(fifo))) return 0;
  const auto n = static_cast<std::uint32_t>(count);
  if (producer) return static_cast<int>(produce(fifo, input, n, producer));
  copy_in(fifo, static_cast<const std::uint8_t*>(input), n);
  return count;
}

int qe_fifo_generic_read(QeFifo* fifo, void* output, int count, QeFifoConsumer consumer) {
  if (!within(count, stored_of(fifo))) return QE_ERROR_INVALID_DATA;
  const auto n = static_cast<std::uint32_t>(count);
  if (consumer) {
    consume(fifo, output, n, consumer);
  } else {
    copy_out(fifo, static_cast<std::uint8_t*>(output), n);
  }
  return 0;
}

void qe_fifo_drain(QeFifo* fifo, int count) {
  if (!within(count, stored_of(fifo))) return;
  const auto n = static_cast<std::uint32_t>(count);
  fifo->read_pos = advance(fifo, fifo->read_pos, n);
  fifo->read_count += n;
}

}  // extern "C"
