/*
 * Exercises the QeFifo byte queue both through its functions and by looking at the positions and
 * counters in its record. The scenario tests first move the read and write positions with a write
 * and a drain, so that the next transfer crosses the end of the storage. Producer and Consumer
 * stand in for the transfer callbacks and log the length and address of each piece, while
 * same_record compares the record with an earlier copy to show that a refused call changed
 * nothing. FifoModel then applies random operations to a queue and a std::deque side by side and
 * compares them after each step.
 */
#include "qeutil/fifo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "qeutil/error.h"
#include "qeutil/memory.h"

namespace {

// Frees the queue when its Fifo goes out of scope, also when a failed ASSERT leaves the test
// early.
struct FifoDeleter {
  void operator()(QeFifo* fifo) const { qe_fifo_free(fifo); }
};
using Fifo = std::unique_ptr<QeFifo, FifoDeleter>;

// EXPECT rather than ASSERT, because an ASSERT can only return from a function without a result; a
// failed allocation is reported and the null Fifo is still returned.
Fifo make_fifo(unsigned capacity) {
  Fifo fifo(qe_fifo_alloc(capacity));
  EXPECT_NE(fifo, nullptr);
  return fifo;
}

using Bytes = std::vector<std::uint8_t>;

// Consecutive values show lost or reordered bytes, and what remains after a partial read is again
// a pattern: pattern(10) without its first 3 bytes is pattern(7, 4). Values wrap after 255.
Bytes pattern(std::size_t n, std::uint8_t first = 1) {
  Bytes bytes(n);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// With a null callback the second argument is the source of the bytes; with a callback it is the
// object handed to that callback. That parameter is not const, hence the cast.
int write_bytes(QeFifo* fifo, const Bytes& bytes) {
  return qe_fifo_generic_write(fifo, const_cast<std::uint8_t*>(bytes.data()),
                               static_cast<int>(bytes.size()), nullptr);
}

// A read reports success as 0, not as a byte count. If it is refused, the failure is recorded and
// the result holds zeros.
Bytes read_bytes(QeFifo* fifo, int count) {
  Bytes bytes(static_cast<std::size_t>(count));
  EXPECT_EQ(qe_fifo_generic_read(fifo, bytes.data(), count, nullptr), 0);
  return bytes;
}

std::size_t offset_of(const QeFifo* fifo, const std::uint8_t* position) {
  return static_cast<std::size_t>(position - fifo->storage);
}

// Pointers are compared by address, so moving to a new storage block counts as a change. The
// stored bytes are not compared; checking them takes a read.
bool same_record(const QeFifo& a, const QeFifo& b) {
  return a.storage == b.storage && a.read_pos == b.read_pos && a.write_pos == b.write_pos &&
         a.storage_end == b.storage_end && a.read_count == b.read_count &&
         a.write_count == b.write_count;
}

// Hands out bytes from `source` in the pieces the queue asks for, records each
// piece's length, and declines the call numbered `decline_at` (1-based).
struct Producer {
  explicit Producer(Bytes bytes = {}) : source(std::move(bytes)) {}

  Bytes source;
  std::size_t next = 0;
  std::vector<int> chunks;
  std::vector<const std::uint8_t*> places;  // where each piece was asked for
  // 0 means never decline, since the count of calls is already at least 1 when it is compared.
  std::size_t decline_at = 0;
  // What an accepted call returns; tests vary it to show that its size does not matter.
  int accept_value = 1;

  static int call(void* self, std::uint8_t* destination, int length) {
    auto* p = static_cast<Producer*>(self);
    p->chunks.push_back(length);
    p->places.push_back(destination);
    // The piece is logged before the decline, so a refused call still appears in chunks, but next
    // does not move and so counts only the bytes delivered.
    if (p->chunks.size() == p->decline_at) return 0;
    const auto n = static_cast<std::size_t>(length);
    // An empty source may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(destination, p->source.data() + p->next, n);
    p->next += n;
    return p->accept_value;
  }
};

// Its callback returns nothing, so unlike Producer it cannot stop a transfer.
struct Consumer {
  Bytes taken;
  std::vector<int> chunks;
  std::vector<const std::uint8_t*> places;  // where each piece was handed over

  static void call(void* self, const std::uint8_t* source, int length) {
    auto* c = static_cast<Consumer*>(self);
    c->chunks.push_back(length);
    c->places.push_back(source);
    c->taken.insert(c->taken.end(), source, source + length);
  }
};

TEST(Fifo, ZeroCapacityHasNoRoomUntilGrown) {
  Fifo fifo = make_fifo(0);
  EXPECT_EQ(qe_fifo_size(fifo.get()), 0);
  EXPECT_EQ(qe_fifo_space(fifo.get()), 0);
  EXPECT_EQ(qe_fifo_generic_write(fifo.get(), nullptr, 0, nullptr), 0);
  EXPECT_EQ(qe_fifo_generic_read(fifo.get(), nullptr, 0, nullptr), 0);
  Producer producer;
  EXPECT_EQ(qe_fifo_generic_write(fifo.get(), &producer, 0, Producer::call), 0);
  // A zero count still calls the callback once, with length 0; a loop that tested the count first
  // would leave this list empty.
  EXPECT_EQ(producer.chunks, std::vector<int>{0});
  Consumer consumer;
  EXPECT_EQ(qe_fifo_generic_read(fifo.get(), &consumer, 0, Consumer::call), 0);
  EXPECT_EQ(consumer.chunks, std::vector<int>{0});
  EXPECT_EQ(fifo->write_pos, fifo->storage);
  EXPECT_EQ(fifo->read_pos, fifo->storage);
  ASSERT_EQ(qe_fifo_realloc2(fifo.get(), 16), 0);
  EXPECT_EQ(qe_fifo_space(fifo.get()), 16);
  EXPECT_EQ(qe_fifo_size(fifo.get()), 0);
}

TEST(Fifo, TransfersSplitWhereStorageWraps) {
  Fifo fifo = make_fifo(16);
  // Writing and reading 10 bytes leaves the queue empty with both positions at offset 10. The next
  // 10 bytes then split into 6 up to the end and 4 from the start.
  ASSERT_EQ(write_bytes(fifo.get(), pattern(10, 100)), 10);
  EXPECT_EQ(read_bytes(fifo.get(), 10), pattern(10, 100));

  Producer producer{pattern(10)};
  EXPECT_EQ(qe_fifo_generic_write(fifo.get(), &producer, 10, Producer::call), 10);
  EXPECT_EQ(producer.chunks, (std::vector<int>{6, 4}));
  // The callbacks work in the storage itself, not on a copy.
  const std::vector<const std::uint8_t*> in_place{fifo->storage + 10, fifo->storage};
  EXPECT_EQ(producer.places, in_place);
  EXPECT_EQ(qe_fifo_size(fifo.get()), 10);
  EXPECT_EQ(qe_fifo_space(fifo.get()), 6);
  EXPECT_EQ(offset_of(fifo.get(), fifo->write_pos), 4u);

  Consumer consumer;
  EXPECT_EQ(qe_fifo_generic_read(fifo.get(), &consumer, 10, Consumer::call), 0);
  EXPECT_EQ(consumer.chunks, (std::vector<int>{6, 4}));
  EXPECT_EQ(consumer.places, in_place);
  EXPECT_EQ(consumer.taken, pattern(10));
  EXPECT_EQ(fifo->read_pos, fifo->write_pos);
  EXPECT_EQ(qe_fifo_size(fifo.get()), 0);
}

TEST(Fifo, CopiedTransfersSplitWhereStorageWraps) {
  Fifo fifo = make_fifo(16);
  ASSERT_EQ(write_bytes(fifo.get(), pattern(13)), 13);
  qe_fifo_drain(fifo.get(), 13);
  EXPECT_EQ(offset_of(fifo.get(), fifo->read_pos), 13u);
  // From offset 13, 3 bytes fit before the end and 13 go to the start, so a full turn brings both
  // positions back to 13.
  ASSERT_EQ(write_bytes(fifo.get(), pattern(16, 50)), 16);
  EXPECT_EQ(read_bytes(fifo.get(), 16), pattern(16, 50));
  EXPECT_EQ(offset_of(fifo.get(), fifo->read_pos), 13u);
}

TEST(Fifo, WholeCapacityIsUsable) {
  Fifo fifo = make_fifo(16);
  ASSERT_EQ(write_bytes(fifo.get(), pattern(16)), 16);
  // Equal positions mean full here but empty elsewhere; the size has to come from the counters.
  EXPECT_EQ(fifo->write_pos, fifo->read_pos);
  EXPECT_EQ(fifo->write_pos, fifo->storage);
  EXPECT_EQ(qe_fifo_size(fifo.get()), 16);
  EXPECT_EQ(qe_fifo_space(fifo.get()), 0);
  EXPECT_EQ(read_bytes(fifo.get(), 16), pattern(16));
  EXPECT_EQ(fifo->read_pos, fifo->storage);
}

TEST(Fifo, ProducerThatDeclinesEndsTheWrite) {
  struct Case {
    std::size_t decline_at;
    int expected_written;
  };
  // Declining the first piece writes nothing; declining the second keeps the 6 bytes already
  // accepted before the end of the storage.
  for (const Case c : {Case{1, 0}, Case{2, 6}}) {
    SCOPED_TRACE(c.decline_at);
    Fifo fifo = make_fifo(16);
    // Drains exactly what was written, leaving an empty queue at offset 10 so that the next write
    // needs two pieces.
    qe_fifo_drain(fifo.get(), write_bytes(fifo.get(), pattern(10)));
    const QeFifo before = *fifo;
    Producer producer{pattern(10, 40)};
    producer.decline_at = c.decline_at;
    EXPECT_EQ(qe_fifo_generic_write(fifo.get(), &producer, 10, Producer::call), c.expected_written);
    EXPECT_EQ(producer.chunks.size(), c.decline_at);
    EXPECT_EQ(qe_fifo_size(fifo.get()), c.expected_written);
    EXPECT_EQ(fifo->write_count - before.write_count,
              static_cast<std::uint32_t>(c.expected_written));
    if (c.expected_written == 0) {
      EXPECT_TRUE(same_record(*fifo, before));
    }
    EXPECT_EQ(read_bytes(fifo.get(), c.expected_written),
              pattern(static_cast<std::size_t>(c.expected_written), 40));
  }
}

TEST(Fifo, AnyPositiveProducerResultAcceptsTheWholeChunk) {
  // The result is only a yes. Taken as a byte count, 1 and 3 would stop short and 1 << 30 would
  // run far past the storage.
  for (int accept : {1, 3, 1 << 30}) {
    Fifo fifo = make_fifo(8);
    Producer producer{pattern(8)};
    producer.accept_value = accept;
    EXPECT_EQ(qe_fifo_generic_write(fifo.get(), &producer, 8, Producer::call), 8) << accept;
    EXPECT_EQ(read_bytes(fifo.get(), 8), pattern(8));
  }
}

TEST(Fifo, ZeroCountTransfersChangeNothing) {
  Fifo fifo = make_fifo(16);
  ASSERT_EQ(write_bytes(fifo.get(), pattern(5)), 5);
  const QeFifo before = *fifo;

  Producer producer;
  EXPECT_EQ(qe_fifo_generic_write(fifo.get(), &producer, 0, Producer::call), 0);
  EXPECT_EQ(producer.chunks, std::vector<int>{0});
  Consumer consumer;
  EXPECT_EQ(qe_fifo_generic_read(fifo.get(), &consumer, 0, Consumer::call), 0);
  EXPECT_EQ(consumer.chunks, std::vector<int>{0});
  // Without a callback the null buffers are never touched.
  EXPECT_EQ(qe_fifo_generic_write(fifo.get(), nullptr, 0, nullptr), 0);
  EXPECT_EQ(qe_fifo_generic_read(fifo.get(), nullptr, 0, nullptr), 0);
  qe_fifo_drain(fifo.get(), 0);
  EXPECT_TRUE(same_record(*fifo, before));
}

// Every transfer beyond its limit is refused before any memory is touched: the
// null buffers and the callbacks would show it otherwise.
TEST(Fifo, TransfersBeyondTheirLimitsAreRefused) {
  Fifo fifo = make_fifo(16);
  ASSERT_EQ(write_bytes(fifo.get(), pattern(12)), 12);
  qe_fifo_drain(fifo.get(), 4);  // size 8, space 8, content wraps on the next write
  const QeFifo before = *fifo;

  struct Case {
    const char* name;
    int count;
  };
  // Size and space are both 8, so the same counts lie outside the limits of reads, writes and
  // drains alike.
  const Case cases[] = {
      {"negative", -1},
      {"most negative", INT32_MIN},
      {"one above space and size", 9},
      {"far above", INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Producer producer;
    // A refused write returns 0, just as a zero-count write does. What tells them apart is that
    // the producer is not called at all.
    EXPECT_EQ(qe_fifo_generic_write(fifo.get(), nullptr, c.count, nullptr), 0);
    EXPECT_EQ(qe_fifo_generic_write(fifo.get(), &producer, c.count, Producer::call), 0);
    EXPECT_TRUE(producer.chunks.empty());
    Consumer consumer;
    EXPECT_EQ(qe_fifo_generic_read(fifo.get(), nullptr, c.count, nullptr), QE_ERROR_INVALID_DATA);
    EXPECT_EQ(qe_fifo_generic_read(fifo.get(), &consumer, c.count, Consumer::call), QE_ERROR_INVALID_DATA);
    EXPECT_TRUE(consumer.chunks.empty());
    // A drain reports nothing here, so only the unchanged record shows the refusal.
    qe_fifo_drain(fifo.get(), c.count);
    EXPECT_TRUE(same_record(*fifo, before));
  }
  // The limits themselves are accepted.
  EXPECT_EQ(write_bytes(fifo.get(), pattern(8, 20)), 8);
  EXPECT_EQ(qe_fifo_space(fifo.get()), 0);
  // Draining 4 of the bytes 1 to 12 left 5 to 12, which must come out before the newly written
  // ones.
  Bytes expected = pattern(8, 5);
  const Bytes appended = pattern(8, 20);
  expected.insert(expected.end(), appended.begin(), appended.end());
  EXPECT_EQ(read_bytes(fifo.get(), 16), expected);
  EXPECT_EQ(qe_fifo_generic_read(fifo.get(), nullptr, 1, nullptr), QE_ERROR_INVALID_DATA);
}

TEST(Fifo, DrainWrapsAroundTheStorage) {
  Fifo fifo = make_fifo(16);
  ASSERT_EQ(write_bytes(fifo.get(), pattern(16)), 16);
  qe_fifo_drain(fifo.get(), 16);
  EXPECT_EQ(fifo->read_pos, fifo->storage);
  ASSERT_EQ(write_bytes(fifo.get(), pattern(14)), 14);
  qe_fifo_drain(fifo.get(), 14);
  ASSERT_EQ(write_bytes(fifo.get(), pattern(10, 30)), 10);
  qe_fifo_drain(fifo.get(), 3);  // 14 + 3 passes the end: read position 1
  EXPECT_EQ(offset_of(fifo.get(), fifo->read_pos), 1u);
  EXPECT_EQ(read_bytes(fifo.get(), 7), pattern(7, 33));
  // The counters add up all bytes ever moved and are not reduced by the capacity.
  EXPECT_EQ(fifo->read_count, 16u + 14u + 10u);
}

TEST(Fifo, GrowthToNoMoreThanTheCapacityChangesNothing) {
  Fifo fifo = make_fifo(16);
  ASSERT_EQ(write_bytes(fifo.get(), pattern(9)), 9);
  qe_fifo_drain(fifo.get(), 2);
  const QeFifo before = *fifo;
  // Sizes below the capacity succeed without shrinking, even 0 while 7 bytes are still queued.
  for (unsigned capacity : {16u, 15u, 7u, 0u}) {
    EXPECT_EQ(qe_fifo_realloc2(fifo.get(), capacity), 0) << capacity;
    EXPECT_TRUE(same_record(*fifo, before)) << capacity;
  }
}

TEST(Fifo, GrowthKeepsWrappedContentInOrder) {
  Fifo fifo = make_fifo(16);
  ASSERT_EQ(write_bytes(fifo.get(), pattern(12)), 12);
  qe_fifo_drain(fifo.get(), 10);
  ASSERT_EQ(write_bytes(fifo.get(), pattern(13, 50)), 13);  // 6 at the end, 7 at the start
  // Bytes 11 and 12 lie at offsets 10 and 11. Of the 13 new ones, 4 fill offsets 12 to 15 and 9 go
  // to offsets 0 to 8, so the write position is 9, below the read position 10.
  ASSERT_LT(fifo->write_pos, fifo->read_pos);

  ASSERT_EQ(qe_fifo_realloc2(fifo.get(), 40), 0);
  EXPECT_EQ(fifo->storage_end - fifo->storage, 40);
  // Growing lays the content out from the start of the storage and restarts the counters: reading
  // at 0, writing at 2 + 13 = 15.
  EXPECT_EQ(fifo->read_pos, fifo->storage);
  EXPECT_EQ(offset_of(fifo.get(), fifo->write_pos), 15u);
  EXPECT_EQ(fifo->read_count, 0u);
  EXPECT_EQ(fifo->write_count, 15u);
  EXPECT_EQ(qe_fifo_space(fifo.get()), 25);

  ASSERT_EQ(write_bytes(fifo.get(), pattern(25, 200)), 25);
  Bytes expected = {11, 12};
  const Bytes tail = pattern(13, 50), more = pattern(25, 200);
  expected.insert(expected.end(), tail.begin(), tail.end());
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(read_bytes(fifo.get(), 40), expected);
}

TEST(Fifo, GrowthOfAFullQueue) {
  Fifo fifo = make_fifo(8);
  ASSERT_EQ(write_bytes(fifo.get(), pattern(5)), 5);
  qe_fifo_drain(fifo.get(), 5);
  ASSERT_EQ(write_bytes(fifo.get(), pattern(8, 60)), 8);
  // The full queue has equal positions, at offset 5. Growth that judged the content by the
  // positions would take it for empty and lose all 8 bytes.
  ASSERT_EQ(fifo->read_pos, fifo->write_pos);
  ASSERT_EQ(qe_fifo_realloc2(fifo.get(), 9), 0);
  EXPECT_EQ(qe_fifo_size(fifo.get()), 8);
  EXPECT_EQ(qe_fifo_space(fifo.get()), 1);
  EXPECT_EQ(read_bytes(fifo.get(), 8), pattern(8, 60));
}

TEST(Fifo, FailedGrowthLeavesTheQueueUsable) {
  Fifo fifo = make_fifo(16);
  ASSERT_EQ(write_bytes(fifo.get(), pattern(11)), 11);
  qe_fifo_drain(fifo.get(), 3);
  const QeFifo before = *fifo;
  // A failed growth must keep the old storage block as well as its content, because the record
  // still points into it.
  for (unsigned capacity : {QE_ALLOC_LIMIT + 1u, 0xFFFFFFFFu}) {
    EXPECT_EQ(qe_fifo_realloc2(fifo.get(), capacity), -1) << capacity;
    EXPECT_TRUE(same_record(*fifo, before)) << capacity;
  }
  EXPECT_EQ(read_bytes(fifo.get(), 8), pattern(8, 4));
}

TEST(Fifo, AllocationBeyondTheLimitFails) {
  EXPECT_EQ(qe_fifo_alloc(QE_ALLOC_LIMIT + 1u), nullptr);
  EXPECT_EQ(qe_fifo_alloc(0xFFFFFFFFu), nullptr);
  // Freeing null must be accepted and do nothing.
  qe_fifo_free(nullptr);
}

TEST(Fifo, ResetEmptiesAndRestartsCounters) {
  Fifo fifo = make_fifo(16);
  ASSERT_EQ(write_bytes(fifo.get(), pattern(13)), 13);
  qe_fifo_drain(fifo.get(), 9);
  qe_fifo_reset(fifo.get());
  EXPECT_EQ(qe_fifo_size(fifo.get()), 0);
  EXPECT_EQ(qe_fifo_space(fifo.get()), 16);
  EXPECT_EQ(fifo->read_pos, fifo->storage);
  EXPECT_EQ(fifo->write_pos, fifo->storage);
  EXPECT_EQ(fifo->read_count, 0u);
  EXPECT_EQ(fifo->write_count, 0u);
  // Reset drops the content but keeps the capacity.
  EXPECT_EQ(fifo->storage_end - fifo->storage, 16);
}

TEST(Fifo, SizeStaysRightAcrossTheWrapOfTheCounters) {
  Fifo fifo = make_fifo(16);
  // Equal counters mean an empty queue whatever their value, so both can be set to 2^32 - 6
  // without touching the positions.
  fifo->read_count = fifo->write_count = 0xFFFFFFFAu;
  ASSERT_EQ(write_bytes(fifo.get(), pattern(10)), 10);  // write_count wraps to 4
  EXPECT_EQ(fifo->write_count, 4u);
  // The unsigned difference 4 - 0xFFFFFFFA is 10 modulo 2^32. Code that compared the counters by
  // magnitude would fail here.
  EXPECT_EQ(qe_fifo_size(fifo.get()), 10);
  EXPECT_EQ(qe_fifo_space(fifo.get()), 6);
  EXPECT_EQ(read_bytes(fifo.get(), 3), pattern(3));
  EXPECT_EQ(qe_fifo_size(fifo.get()), 7);
  EXPECT_EQ(qe_fifo_generic_read(fifo.get(), nullptr, 8, nullptr), QE_ERROR_INVALID_DATA);
  EXPECT_EQ(read_bytes(fifo.get(), 7), pattern(7, 4));  // read_count wraps too
  EXPECT_EQ(fifo->read_count, 4u);
  EXPECT_EQ(qe_fifo_size(fifo.get()), 0);
  EXPECT_EQ(qe_fifo_space(fifo.get()), 16);
  EXPECT_EQ(qe_fifo_generic_write(fifo.get(), nullptr, 17, nullptr), 0);
}

// Random traffic against a std::deque model: copies and callbacks, growth,
// resets, refused calls, and counters moved near 2^32 now and then.
class FifoModel {
 public:
  explicit FifoModel(std::uint32_t seed) : rng_(seed), fifo_(make_fifo(pick(0, 64))) {}

  void run(int steps) {
    using Operation = void (FifoModel::*)();
    // Weighted by repetition: transfers dominate, resets are rare.
    static constexpr Operation kOperations[] = {
        &FifoModel::write, &FifoModel::write, &FifoModel::write, &FifoModel::write,
        &FifoModel::read,  &FifoModel::read,  &FifoModel::read,  &FifoModel::read,
        &FifoModel::drain, &FifoModel::drain, &FifoModel::grow,  &FifoModel::grow,
        &FifoModel::move_counters_near_wrap, &FifoModel::move_counters_near_wrap,
        &FifoModel::refused, &FifoModel::reset,
    };
    // An ASSERT that fails inside an operation returns only from that operation, so the loop has
    // to ask whether one has failed.
    for (int step = 0; step < steps && !::testing::Test::HasFatalFailure(); step++) {
      SCOPED_TRACE(step);
      (this->*kOperations[pick(0, std::size(kOperations) - 1)])();
      check_invariants();
    }
  }

 private:
  // Both bounds are inclusive, which is why the table lookup passes the size minus 1.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  int pick(int low, std::size_t high) { return pick(low, static_cast<int>(high)); }
  int size() const { return static_cast<int>(model_.size()); }
  int capacity() const { return static_cast<int>(fifo_->storage_end - fifo_->storage); }

  void write() {
    // Never more than the free space, so these writes are not refused; refused() covers the larger
    // counts.
    const int count = pick(0, capacity() - size());
    Bytes bytes(static_cast<std::size_t>(count));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng_());
    int written;
    if (pick(0, 1)) {
      written = write_bytes(fifo_.get(), bytes);
      ASSERT_EQ(written, count);
    } else {
      Producer producer{bytes};
      // A quarter of the callback writes may be declined. Declining call 2 has an effect only if
      // the write wraps and needs a second piece.
      if (pick(0, 3) == 0) producer.decline_at = static_cast<std::size_t>(pick(1, 2));
      written = qe_fifo_generic_write(fifo_.get(), &producer, count, Producer::call);
      ASSERT_EQ(static_cast<std::size_t>(written), producer.next);
      // A transfer no longer than the capacity passes the end at most once, so two pieces are
      // enough.
      ASSERT_LE(producer.chunks.size(), 2u);
    }
    // After a declined piece only the accepted prefix enters the model.
    model_.insert(model_.end(), bytes.begin(), bytes.begin() + written);
  }

  void read() {
    const int count = pick(0, size());
    Bytes got;
    if (pick(0, 1)) {
      got = read_bytes(fifo_.get(), count);
    } else {
      Consumer consumer;
      ASSERT_EQ(qe_fifo_generic_read(fifo_.get(), &consumer, count, Consumer::call), 0);
      ASSERT_LE(consumer.chunks.size(), 2u);
      got = consumer.taken;
    }
    const Bytes expected(model_.begin(), model_.begin() + count);
    ASSERT_EQ(got, expected);
    model_.erase(model_.begin(), model_.begin() + count);
  }

  void drain() {
    const int count = pick(0, size());
    qe_fifo_drain(fifo_.get(), count);
    model_.erase(model_.begin(), model_.begin() + count);
  }

  void grow() {
    // May fall below the current capacity but not below the content, so both real growth and the
    // call that changes nothing occur.
    const auto wanted = static_cast<unsigned>(size() + pick(0, 96));
    const int old_capacity = capacity();
    ASSERT_EQ(qe_fifo_realloc2(fifo_.get(), wanted), 0);
    if (static_cast<int>(wanted) > old_capacity) {
      ASSERT_EQ(capacity(), static_cast<int>(wanted));
      ASSERT_EQ(fifo_->read_pos, fifo_->storage);
      ASSERT_EQ(fifo_->write_count, static_cast<std::uint32_t>(size()));
    } else {
      ASSERT_EQ(capacity(), old_capacity);
    }
  }

  void reset() {
    qe_fifo_reset(fifo_.get());
    model_.clear();
  }

  void move_counters_near_wrap() {
    // Chosen so that read_count becomes 0xFFFFFFFF minus a number from 0 to 200. Both counters
    // move by the same amount modulo 2^32, which preserves their difference: with 20 bytes queued
    // and read_count at 0xFFFFFFFA, write_count is 14.
    const std::uint32_t shift =
        0xFFFFFFFFu - static_cast<std::uint32_t>(pick(0, 200)) - fifo_->read_count;
    fifo_->read_count += shift;
    fifo_->write_count += shift;
  }

  void refused() {
    const QeFifo before = *fifo_;
    const int space = capacity() - size();
    // Null buffers make sure that a call wrongly accepted would have nothing valid to copy from or
    // to.
    EXPECT_EQ(qe_fifo_generic_write(fifo_.get(), nullptr, space + pick(1, 1000), nullptr), 0);
    EXPECT_EQ(qe_fifo_generic_write(fifo_.get(), nullptr, -pick(1, 1000), nullptr), 0);
    EXPECT_EQ(qe_fifo_generic_read(fifo_.get(), nullptr, size() + pick(1, 1000), nullptr),
              QE_ERROR_INVALID_DATA);
    EXPECT_EQ(qe_fifo_generic_read(fifo_.get(), nullptr, -pick(1, 1000), nullptr), QE_ERROR_INVALID_DATA);
    qe_fifo_drain(fifo_.get(), size() + pick(1, 1000));
    qe_fifo_drain(fifo_.get(), -pick(1, 1000));
    ASSERT_TRUE(same_record(*fifo_, before));
  }

  void check_invariants() {
    ASSERT_EQ(qe_fifo_size(fifo_.get()), size());
    ASSERT_EQ(qe_fifo_space(fifo_.get()), capacity() - size());
    ASSERT_EQ(fifo_->write_count - fifo_->read_count, static_cast<std::uint32_t>(size()));
    // Without storage no position can lie below the end, and the remainder below would divide by
    // zero.
    if (capacity() == 0) return;
    ASSERT_GE(fifo_->read_pos, fifo_->storage);
    ASSERT_LT(fifo_->read_pos, fifo_->storage_end);
    ASSERT_GE(fifo_->write_pos, fifo_->storage);
    ASSERT_LT(fifo_->write_pos, fifo_->storage_end);
    // Adding the capacity keeps the dividend positive when the write position has wrapped: at
    // capacity 16, reading at 13 and writing at 4 gives (4 - 13 + 16) % 16 = 7. A full queue gives
    // 0, hence the remainder on the size too.
    const auto gap = (fifo_->write_pos - fifo_->read_pos + capacity()) % capacity();
    ASSERT_EQ(gap, size() % capacity());
  }

  // Must stay declared before fifo_: members are initialised in this order, and the initial
  // capacity is drawn from the generator.
  std::mt19937 rng_;
  Fifo fifo_;
  // The expected content, oldest byte first, so reads and drains remove from the front.
  std::deque<std::uint8_t> model_;
};

TEST(FifoModel, RandomTrafficMatchesDeque) {
  for (std::uint32_t seed = 1; seed <= 40; seed++) {
    // Puts the seed into failure messages, so that a failing run can be repeated on its own.
    SCOPED_TRACE(seed);
    FifoModel model(seed);
    model.run(3000);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
