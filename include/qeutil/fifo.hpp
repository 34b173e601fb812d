/** @file
 * A growable FIFO byte buffer for C++: qe::Fifo owns a QeFifo.
 *
 * @code
 *   qe::Fifo fifo(4096);
 *   if (!fifo.write(packet)) ...             // memory is short: nothing was stored
 *   std::array<std::uint8_t, 188> chunk;
 *   std::size_t got = fifo.read(chunk);     // up to 188 bytes, in order
 * @endcode
 *
 * Unlike the C functions, a write never needs room made for it first: the
 * buffer grows as needed, at least doubling, so that a long run of small
 * writes costs linear time. A Fifo whose queue could not be allocated, a
 * default-constructed one and one moved from hold no queue: they behave as an
 * empty queue of capacity 0, and their next write allocates one.
 *
 * @par Thread safety
 * A Fifo is used by one thread at a time; distinct ones are independent. */
#ifndef QEUTIL_FIFO_HPP
#define QEUTIL_FIFO_HPP

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

#include "qeutil/bytes.hpp"
#include "qeutil/fifo.h"
#include "qeutil/memory.h"

namespace qe {

/** Fifo is a first-in first-out queue of bytes in one ring of storage, owning
 * its QeFifo. Movable, not copyable. */
class Fifo {
 public:
  /** Fifo() holds no queue yet; the first write allocates one. */
  Fifo() noexcept = default;

  /** Fifo(capacity) allocates a queue with room for `capacity` bytes. When that
   * fails (memory is short, or `capacity` is above QE_ALLOC_LIMIT) the Fifo
   * holds no queue, as a default-constructed one. */
  explicit Fifo(std::size_t capacity) noexcept {
    if (capacity <= QE_ALLOC_LIMIT) fifo_ = qe_fifo_alloc(static_cast<unsigned>(capacity));
  }

  /** Moving takes the queue; `other` is left holding none. */
  Fifo(Fifo&& other) noexcept : fifo_(std::exchange(other.fifo_, nullptr)) {}

  /** Moving takes the queue, releasing this one's; `other` is left holding none. */
  Fifo& operator=(Fifo&& other) noexcept {
    if (this != &other) {
      qe_fifo_free(fifo_);
      fifo_ = std::exchange(other.fifo_, nullptr);
    }
    return *this;
  }

  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  /** The destructor releases the queue and its storage (qe_fifo_free). */
  ~Fifo() { qe_fifo_free(fifo_); }

  /** write(bytes) appends all of `bytes` and returns true, growing the storage
   * when it lacks room; when the storage cannot grow (memory is short, or the
   * total would exceed QE_ALLOC_LIMIT) it stores nothing and returns false. */
  [[nodiscard]] bool write(ByteView bytes) noexcept {
    if (bytes.empty()) return true;
    if (bytes.size() > space() && !grow_for(bytes.size())) return false;
    // The C function only reads `input` when it has no producer.
    qe_fifo_generic_write(fifo_, const_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), nullptr);
    return true;
  }

  /** read(out) moves the first min(out.size(), size()) bytes into `out` and
   * returns how many. */
  std::size_t read(MutableByteView out) noexcept {
    const std::size_t count = std::min(out.size(), size());
    if (count > 0) qe_fifo_generic_read(fifo_, out.data(), static_cast<int>(count), nullptr);
    return count;
  }

  /** drain(count) discards the first min(count, size()) bytes and returns how many. */
  std::size_t drain(std::size_t count) noexcept {
    count = std::min(count, size());
    if (count > 0) qe_fifo_drain(fifo_, static_cast<int>(count));
    return count;
  }

  /** clear() empties the queue; its capacity stays (qe_fifo_reset). */
  void clear() noexcept {
    if (fifo_) qe_fifo_reset(fifo_);
  }

  /** reserve(capacity) makes the capacity at least `capacity`, keeping the
   * stored bytes, and returns true; false, changing nothing, when memory is
   * short or `capacity` exceeds QE_ALLOC_LIMIT. */
  [[nodiscard]] bool reserve(std::size_t capacity) noexcept {
    if (capacity <= this->capacity()) return true;
    if (capacity > QE_ALLOC_LIMIT) return false;
    const auto wanted = static_cast<unsigned>(capacity);
    if (!fifo_) return (fifo_ = qe_fifo_alloc(wanted)) != nullptr;
    return qe_fifo_realloc2(fifo_, wanted) == 0;
  }

  /** size() returns the number of bytes stored. */
  [[nodiscard]] std::size_t size() const noexcept {
    return fifo_ ? static_cast<std::size_t>(qe_fifo_size(fifo_)) : 0;
  }

  /** space() returns the number of bytes that fit before the storage must grow. */
  [[nodiscard]] std::size_t space() const noexcept {
    return fifo_ ? static_cast<std::size_t>(qe_fifo_space(fifo_)) : 0;
  }

  /** capacity() returns the size of the storage, size() + space(). */
  [[nodiscard]] std::size_t capacity() const noexcept {
    return fifo_ ? static_cast<std::size_t>(fifo_->storage_end - fifo_->storage) : 0;
  }

  /** empty() tells whether no byte is stored. */
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }

  /** get() returns the C queue, for the C functions with callbacks, or null when
   * the Fifo holds none. It stays owned by the Fifo. */
  [[nodiscard]] QeFifo* get() const noexcept { return fifo_; }

 private:
  // Grows the storage to hold `more` bytes beyond the stored ones: to twice the
  // capacity where that is enough and can be had, else to exactly what is needed.
  bool grow_for(std::size_t more) noexcept {
    const std::size_t stored = size();
    if (more > QE_ALLOC_LIMIT - stored) return false;
    const std::size_t needed = stored + more;
    const std::size_t doubled = std::min<std::size_t>(capacity() * 2, QE_ALLOC_LIMIT);
    return (doubled > needed && reserve(doubled)) || reserve(needed);
  }

  QeFifo* fifo_ = nullptr;
};

}  // namespace qe

#endif  // QEUTIL_FIFO_HPP
