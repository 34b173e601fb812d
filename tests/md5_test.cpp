#include "qeutil/md5.h"

#include <gtest/gtest.h>
#include <nettle/md5.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hash_testing.h"

namespace {

using hash_testing::Bytes;
using hash_testing::hex;

// A context of exactly qe_md5_size heap bytes.
struct Md5Context : hash_testing::ExactSizeContext<QeMd5Context> {
  Md5Context() : ExactSizeContext(qe_md5_size) {}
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

// The private record, read at the offsets of its documented fields: the 64-bit
// byte count, the 64-byte block buffer, then the chaining variables stored D, C,
// B, A. nettle's context, fed the same bytes, supplies the chaining variables.
struct Md5Image {
  std::uint64_t byte_count;
  std::uint8_t block_buffer[64];
  std::uint32_t chain_words[4];
};
static_assert(sizeof(Md5Image) == 88);

Md5Image image_of(QeMd5Context* ctx) {
  Md5Image image;
  std::memcpy(&image, ctx, sizeof image);
  return image;
}

void expect_chain_words(const Md5Image& image, const md5_ctx& reference) {
  for (int i = 0; i < 4; i++) EXPECT_EQ(image.chain_words[3 - i], reference.state[i]) << "word " << 3 - i;
}

TEST(Md5, ContextFieldsAsTheyRun) {
  std::mt19937_64 rng(72);
  for (const std::size_t length : std::initializer_list<std::size_t>{0, 1, 55, 56, 63, 64, 65, 100, 119, 120, 127, 128}) {
    SCOPED_TRACE(length);
    const Bytes message = hash_testing::random_bytes(rng, length);
    Md5Context ctx;
    std::memset(ctx.get(), 0xA5, static_cast<std::size_t>(qe_md5_size));
    md5_ctx reference;
    md5_init(&reference);
    qe_md5_init(ctx.get());
    Md5Image image = image_of(ctx.get());
    EXPECT_EQ(image.byte_count, 0u);
    EXPECT_EQ(image.block_buffer[0], 0xA5) << "the block buffer is not cleared";
    expect_chain_words(image, reference);

    // Two pieces; the second (if any) ends on the last, possibly partial, block.
    const std::size_t first = length / 3;
    qe_md5_update(ctx.get(), message.data(), static_cast<int>(first));
    qe_md5_update(ctx.get(), message.data() + first, static_cast<int>(length - first));
    md5_update(&reference, length, message.data());
    image = image_of(ctx.get());
    EXPECT_EQ(image.byte_count, length);
    const std::size_t pending = length % 64;
    EXPECT_EQ(hex(Bytes(image.block_buffer, image.block_buffer + pending)),
              hex(Bytes(message.end() - static_cast<std::ptrdiff_t>(pending), message.end())));
    expect_chain_words(image, reference);

    // The count includes the padding afterwards, and the last block, its length
    // field included, is the one left in the buffer.
    Bytes digest(16);
    qe_md5_final(ctx.get(), digest.data());
    image = image_of(ctx.get());
    const std::size_t padded = (length + 8) / 64 * 64 + 64;
    EXPECT_EQ(image.byte_count, padded);
    Bytes last_block(message.begin() + static_cast<std::ptrdiff_t>(length - pending), message.end());
    last_block.push_back(0x80);
    if (pending >= 56) last_block.clear();  // that block went out with part of the padding
    last_block.resize(56, 0);
    const std::uint64_t bits = std::uint64_t{length} * 8;
    for (int i = 0; i < 8; i++) last_block.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    EXPECT_EQ(hex(Bytes(image.block_buffer, image.block_buffer + 64)), hex(last_block));
    for (int i = 0; i < 4; i++) {
      const std::uint8_t* word = digest.data() + 4 * i;
      const std::uint32_t a_to_d = word[0] | word[1] << 8 | word[2] << 16 | std::uint32_t{word[3]} << 24;
      EXPECT_EQ(image.chain_words[3 - i], a_to_d) << "word " << 3 - i;
    }
    EXPECT_EQ(hex(digest), hex(oracle(message)));
  }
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
