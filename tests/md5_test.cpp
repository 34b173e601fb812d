#include "qeutil/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hash_testing.h"

namespace {

using hash_testing::Bytes;
using hash_testing::hex;

// A context of exactly qe_md5_size heap bytes, so that the sanitizer build
// catches any use beyond the advertised size.
class Md5Context {
 public:
  Md5Context() : storage_(std::malloc(static_cast<std::size_t>(qe_md5_size))) {}
  ~Md5Context() { std::free(storage_); }
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;
  QeMd5Context* get() { return static_cast<QeMd5Context*>(storage_); }

 private:
  void* storage_;
};

Bytes oracle(const Bytes& message) { return hash_testing::oracle_digest(EVP_md5(), message); }

Bytes md5_in_pieces(const std::uint8_t* data, const std::vector<std::size_t>& pieces) {
  Md5Context ctx;
  qe_md5_init(ctx.get());
  for (std::size_t piece : pieces) {
    qe_md5_update(ctx.get(), data, static_cast<int>(piece));
    data += piece;
  }
  Bytes digest(16);
  qe_md5_final(ctx.get(), digest.data());
  return digest;
}

Bytes md5_sum(const Bytes& message) {
  Bytes digest(16);
  qe_md5_sum(digest.data(), message.data(), static_cast<int>(message.size()));
  return digest;
}

TEST(Md5, ContextSize) { EXPECT_EQ(qe_md5_size, 88); }

// The test suite of RFC 1321, section A.5.
TEST(Md5, Rfc1321Messages) {
  const std::string messages[] = {
      "",
      "a",
      "abc",
      "message digest",
      "abcdefghijklmnopqrstuvwxyz",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
      "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
  };
  for (const std::string& text : messages) {
    const Bytes message = hash_testing::as_bytes(text);
    const std::string expected = hex(oracle(message));
    EXPECT_EQ(hex(md5_sum(message)), expected) << '"' << text << '"';
    EXPECT_EQ(hex(md5_in_pieces(message.data(), {message.size()})), expected) << '"' << text << '"';
  }
}

TEST(Md5, EmptyMessageWithoutUpdate) {
  Md5Context ctx;
  qe_md5_init(ctx.get());
  Bytes digest(16);
  qe_md5_final(ctx.get(), digest.data());
  EXPECT_EQ(hex(digest), hex(oracle({})));
}

// Every length up to three blocks: the padding fits the last block (up to 55
// pending bytes) or spills into one more (56 to 63).
TEST(Md5, EveryLengthAroundThePadding) {
  std::mt19937_64 rng(1321);
  for (std::size_t length = 0; length <= 192; length++) {
    const Bytes message = hash_testing::random_bytes(rng, length);
    const std::string expected = hex(oracle(message));
    ASSERT_EQ(hex(md5_sum(message)), expected) << length;
    ASSERT_EQ(hex(md5_in_pieces(message.data(), {length})), expected) << length;
  }
}

// Three pieces cut at every pair of offsets, from misaligned input.
TEST(Md5, SplitAtEveryOffset) {
  std::mt19937_64 rng(5);
  const Bytes message = hash_testing::random_bytes(rng, 200);
  const std::string expected = hex(oracle(message));
  for (std::size_t i = 0; i <= message.size(); i++) {
    const hash_testing::Misaligned copy(message, i % 16);
    for (std::size_t j = i; j <= message.size(); j++) {
      ASSERT_EQ(hex(md5_in_pieces(copy.data(), {i, j - i, message.size() - j})), expected) << i << ' ' << j;
    }
  }
}

TEST(Md5, RandomMessagesInRandomPieces) {
  std::mt19937_64 rng(42);
  for (int round = 0; round < 400; round++) {
    const Bytes message = hash_testing::random_bytes(rng, rng() % 10001);
    const auto pieces = hash_testing::random_pieces(rng, message.size());
    const hash_testing::Misaligned copy(message, rng() % 16);
    const std::string expected = hex(oracle(message));
    ASSERT_EQ(hex(md5_in_pieces(copy.data(), pieces)), expected) << "length " << message.size();
    ASSERT_EQ(hex(md5_sum(message)), expected) << "length " << message.size();
  }
}

TEST(Md5, SeveralMegabytes) {
  std::mt19937_64 rng(7);
  const Bytes message = hash_testing::random_bytes(rng, (3 << 20) + 17);
  const std::string expected = hex(oracle(message));
  EXPECT_EQ(hex(md5_sum(message)), expected);
  const hash_testing::Misaligned copy(message, 3);
  EXPECT_EQ(hex(md5_in_pieces(copy.data(), hash_testing::random_pieces(rng, message.size()))), expected);
}

// The digest may overwrite its own input: the whole input is read first.
TEST(Md5, SumIntoItsOwnInput) {
  std::mt19937_64 rng(8);
  Bytes buffer = hash_testing::random_bytes(rng, 16);
  const std::string expected = hex(oracle(buffer));
  qe_md5_sum(buffer.data(), buffer.data(), 16);
  EXPECT_EQ(hex(buffer), expected);

  Bytes longer = hash_testing::random_bytes(rng, 100);
  const std::string expected_longer = hex(oracle(longer));
  qe_md5_sum(longer.data() + 40, longer.data(), 100);
  EXPECT_EQ(hex(Bytes(longer.begin() + 40, longer.begin() + 56)), expected_longer);
}

// Only lengths of 0 or more are meaningful; a negative one feeds nothing and
// must not disturb the byte count that the padding encodes.
TEST(Md5, NegativeSizeFeedsNothing) {
  const Bytes abc = hash_testing::as_bytes("abc");
  Md5Context ctx;
  qe_md5_init(ctx.get());
  qe_md5_update(ctx.get(), abc.data(), -1);
  qe_md5_update(ctx.get(), abc.data(), 3);
  qe_md5_update(ctx.get(), nullptr, 0);
  qe_md5_update(ctx.get(), abc.data(), -64);
  qe_md5_update(ctx.get(), abc.data(), INT32_MIN);
  Bytes digest(16);
  qe_md5_final(ctx.get(), digest.data());
  EXPECT_EQ(hex(digest), hex(oracle(abc)));

  qe_md5_sum(digest.data(), abc.data(), -3);
  EXPECT_EQ(hex(digest), hex(oracle({})));
}

// The library keeps no state of its own: threads hashing with their own
// contexts at the same time get the digests they would get alone. The expected
// digests are computed first, so that only the library runs in the threads.
TEST(Md5Threads, OwnContextsRunInParallel) {
  constexpr int kThreads = 4;
  std::mt19937_64 rng(11);
  std::vector<Bytes> messages;
  std::vector<std::string> expected;
  for (int i = 0; i < kThreads; i++) {
    messages.push_back(hash_testing::random_bytes(rng, 50000 + 1000 * static_cast<std::size_t>(i)));
    expected.push_back(hex(oracle(messages.back())));
  }
  std::vector<std::string> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    threads.emplace_back([&, i] {
      const Bytes& m = messages[static_cast<std::size_t>(i)];
      std::string result;
      for (int round = 0; round < 20; round++) {
        result = hex(md5_in_pieces(m.data(), {7, 64, m.size() - 71}));
        if (result != hex(md5_sum(m))) result = "one-shot differs";
      }
      got[static_cast<std::size_t>(i)] = result;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(got, expected);
}

}  // namespace
