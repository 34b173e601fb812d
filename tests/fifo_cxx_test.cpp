/*
 * Tests the C++ byte queue by comparing it with a std::deque under random operations, then by
 * fixed cases for wrapped content, growth, objects that hold no queue, and refused sizes. The
 * fixed cases use small starting capacities so that wrapping and growing happen after a few
 * writes. Reading consumes bytes, so the content checks empty the queue and come last for the
 * content they look at.
 */
#include "qeutil/fifo.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform_testing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sizes the buffer from the current content, so one read must fill it completely. The queue is
// empty afterwards.
Bytes read_all(qe::Fifo& fifo) {
  Bytes out(fifo.size());
  EXPECT_EQ(fifo.read(out), out.size());
  return out;
}

TEST(FifoCxx, BehavesAsAQueueOfBytes) {
  std::mt19937 random(41);
  // Of the ten op values, 0 to 3 write, 4 to 7 read, 8 drains and 9 sometimes clears. Lengths run
  // from 0, an empty request, to 300, far above the starting capacity of 16.
  std::uniform_int_distribution<int> op(0, 9), length(0, 300), byte(0, 255);
  qe::Fifo fifo(16);
  std::deque<std::uint8_t> model;
  for (int step = 0; step < 20000; ++step) {
    const int o = op(random);
    if (o < 4) {
      Bytes chunk(static_cast<std::size_t>(length(random)));
      for (auto& b : chunk) b = static_cast<std::uint8_t>(byte(random));
      // Every kind of byte input goes in.
      bool stored = false;
      switch (step % 3) {
        case 0: stored = fifo.write(chunk); break;
        case 1: stored = fifo.write(std::as_bytes(std::span(chunk))); break;
        case 2: stored = fifo.write(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size())); break;
      }
      ASSERT_TRUE(stored);
      model.insert(model.end(), chunk.begin(), chunk.end());
    } else if (o < 8) {
      std::vector<std::byte> out(static_cast<std::size_t>(length(random)));
      const std::size_t got = fifo.read(out);
      // Asking for more than is stored gives a short count, not a failure: 300 wanted with 120
      // held returns 120.
      ASSERT_EQ(got, std::min(out.size(), model.size()));
      for (std::size_t i = 0; i < got; ++i) {
        ASSERT_EQ(std::to_integer<std::uint8_t>(out[i]), model.front());
        model.pop_front();
      }
    } else if (o == 8) {
      const auto count = static_cast<std::size_t>(length(random));
      const std::size_t dropped = fifo.drain(count);
      ASSERT_EQ(dropped, std::min(count, model.size()));
      model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(dropped));
    } else if (step % 50 == 9) {
      const std::size_t capacity = fifo.capacity();
      fifo.clear();
      model.clear();
      // Clearing drops the bytes but keeps the storage.
      ASSERT_EQ(fifo.capacity(), capacity);
    }
    ASSERT_EQ(fifo.size(), model.size());
    ASSERT_EQ(fifo.size() + fifo.space(), fifo.capacity());
    ASSERT_EQ(fifo.empty(), model.empty());
  }
  EXPECT_EQ(read_all(fifo), Bytes(model.begin(), model.end()));
}

TEST(FifoCxx, ContentThatWrapsSurvivesGrowth) {
  qe::Fifo fifo(16);
  ASSERT_TRUE(fifo.write(std::string_view("0123456789")));
  std::array<std::uint8_t, 6> first{};
  EXPECT_EQ(fifo.read(first), 6u);
  ASSERT_TRUE(fifo.write(std::string_view("abcdefghij")));  // wraps: 6 bytes at the end, 4 at the start
  // The queue holds 14 of 16 bytes here, 4 left from the digits and 10 letters, so 16 more force
  // growth while the content lies in two pieces. Both must come out in order.
  ASSERT_TRUE(fifo.write(std::string_view("klmnopqrstuvwxyz")));  // beyond the capacity
  const Bytes rest = read_all(fifo);
  EXPECT_EQ(std::string(rest.begin(), rest.end()), "6789abcdefghijklmnopqrstuvwxyz");
}

TEST(FifoCxx, GrowsGeometrically) {
  qe::Fifo fifo(1);
  std::size_t growths = 0, capacity = fifo.capacity();
  for (int i = 0; i < 100000; ++i) {
    const std::uint8_t byte = static_cast<std::uint8_t>(i);
    // One byte at a time is the worst case for growth: a fixed small increment would reallocate
    // thousands of times.
    ASSERT_TRUE(fifo.write(std::span(&byte, 1)));
    if (fifo.capacity() != capacity) {
      ++growths;
      capacity = fifo.capacity();
    }
  }
  // Doubling from 1 passes 100000 at the 17th step, 131072, as 16 steps reach just 65536. That is
  // also below twice the size, 200000.
  EXPECT_LE(growths, 17u);
  EXPECT_LT(fifo.capacity(), 2 * fifo.size());
  // A write larger than doubling gives is stored whole too.
  ASSERT_TRUE(fifo.write(Bytes(500000, 7)));
  EXPECT_EQ(fifo.size(), 600000u);
}

TEST(FifoCxx, WithoutAQueueItIsEmptyAndTheNextWriteMakesOne) {
  qe::Fifo made_empty;
  qe::Fifo refused(std::size_t{QE_ALLOC_LIMIT} + 1);  // above the allocator's limit
  qe::Fifo moved(8);
  ASSERT_TRUE(moved.write(std::string_view("abc")));
  // Leaves moved without a queue, so the loop can treat it like the default-made and the refused
  // object.
  qe::Fifo taker(std::move(moved));
  EXPECT_EQ(taker.size(), 3u);
  for (qe::Fifo* fifo : {&made_empty, &refused, &moved}) {
    EXPECT_EQ(fifo->get(), nullptr);
    EXPECT_EQ(fifo->size(), 0u);
    EXPECT_EQ(fifo->space(), 0u);
    EXPECT_EQ(fifo->capacity(), 0u);
    std::array<std::uint8_t, 4> out{};
    EXPECT_EQ(fifo->read(out), 0u);
    EXPECT_EQ(fifo->drain(4), 0u);
    fifo->clear();
    ASSERT_TRUE(fifo->write(std::string_view("xyz")));
    EXPECT_NE(fifo->get(), nullptr);
    const Bytes back = read_all(*fifo);
    EXPECT_EQ(std::string(back.begin(), back.end()), "xyz");
  }
  // Move assignment releases the queue it replaces (the leak checker sees it).
  QeFifo* const queue = made_empty.get();
  // The loop's write gave made_empty a queue, and taker still owns the one holding "abc". The
  // saved pointer shows that the queue itself changes hands and is not copied.
  taker = std::move(made_empty);
  EXPECT_EQ(taker.get(), queue);
  EXPECT_EQ(made_empty.get(), nullptr);
  ASSERT_TRUE(taker.write(std::string_view("abc")));
  EXPECT_FALSE(taker.reserve(std::size_t{QE_ALLOC_LIMIT} + 1));
  // Sizes beyond 32 bits are refused, not cut to their low bits (5 here).
  if constexpr (sizeof(std::size_t) > 4) {
    EXPECT_FALSE(taker.reserve((std::size_t{1} << 32) + 5));
  }
  EXPECT_TRUE(taker.reserve(100));
  // The capacity is exactly what was asked for, not rounded up, and the three bytes survive both
  // the refused and the granted requests.
  EXPECT_EQ(taker.capacity(), 100u);
  EXPECT_EQ(taker.size(), 3u);
}

// A write beyond what the storage can grow to stores nothing and reads none of
// its bytes: they lie in address space that may not be touched at all.
TEST(FifoCxx, WriteThatCannotGrowStoresNothing) {
  // Below the limit by itself, but with the 3 bytes already stored the total is the limit plus 1,
  // so the sum has to be checked.
  const std::size_t length = std::size_t{QE_ALLOC_LIMIT} - 2;
  const platform_testing::Pages untouchable(length, platform_testing::Access::none);
  if (!untouchable.mapped()) GTEST_SKIP() << "no room for " << length << " bytes of address space";
  qe::Fifo fifo(8);
  ASSERT_TRUE(fifo.write(std::string_view("abc")));
  // The pages allow no access, so reading even one source byte before refusing would crash the
  // test.
  EXPECT_FALSE(fifo.write(std::span<const std::uint8_t>(untouchable.data(), length)));
  const Bytes back = read_all(fifo);
  EXPECT_EQ(std::string(back.begin(), back.end()), "abc");
}

}  // namespace
