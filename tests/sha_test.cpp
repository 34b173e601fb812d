#include "qeutil/sha.h"

#include <gtest/gtest.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <openssl/evp.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hash_testing.h"

namespace {

using hash_testing::Bytes;
using hash_testing::hex;
using hash_testing::ShortMessage;
using hash_testing::ZeroPages;

struct Algorithm {
  const char* name;
  int digest_bits;
  const EVP_MD* (*oracle)();
  const char* vector_file;
};

const Algorithm kAlgorithms[] = {
    {"SHA-1", 160, EVP_sha1, "SHA1ShortMsg.rsp"},
    {"SHA-224", 224, EVP_sha224, "SHA224ShortMsg.rsp"},
    {"SHA-256", 256, EVP_sha256, "SHA256ShortMsg.rsp"},
};

std::size_t digest_size(const Algorithm& algorithm) {
  return static_cast<std::size_t>(algorithm.digest_bits / 8);
}

// A context of exactly qe_sha_size heap bytes.
struct ShaContext : hash_testing::ExactSizeContext<QeShaContext> {
  ShaContext() : ExactSizeContext(qe_sha_size) {}
};

Bytes oracle(const Algorithm& algorithm, const Bytes& message) {
  return hash_testing::oracle_digest(algorithm.oracle(), message);
}

Bytes sha_in_pieces(const Algorithm& algorithm, const std::uint8_t* data,
                    const std::vector<std::size_t>& pieces) {
  ShaContext ctx;
  EXPECT_EQ(qe_sha_init(ctx.get(), algorithm.digest_bits), 0);
  for (std::size_t piece : pieces) {
    qe_sha_update(ctx.get(), data, static_cast<unsigned int>(piece));
    data += piece;
  }
  Bytes digest(digest_size(algorithm));
  qe_sha_final(ctx.get(), digest.data());
  return digest;
}

Bytes sha(const Algorithm& algorithm, const Bytes& message) {
  return sha_in_pieces(algorithm, message.data(), {message.size()});
}

TEST(Sha, InitAcceptsOnlyThreeLengths) {
  const struct {
    int digest_bits;
    int result;
  } cases[] = {
      {160, 0}, {224, 0}, {256, 0}, {0, -1}, {128, -1}, {384, -1}, {512, -1},
      {-1, -1}, {-160, -1}, {161, -1}, {191, -1}, {255, -1}, {257, -1}, {INT_MAX, -1}, {INT_MIN, -1},
  };
  for (const auto& c : cases) {
    ShaContext ctx;
    EXPECT_EQ(qe_sha_init(ctx.get(), c.digest_bits), c.result) << c.digest_bits;
  }
}

// A rejected length leaves the context as it was.
TEST(Sha, RejectedInitTouchesNothing) {
  const Bytes abc = hash_testing::as_bytes("abc");
  ShaContext ctx;
  ASSERT_EQ(qe_sha_init(ctx.get(), 256), 0);
  qe_sha_update(ctx.get(), abc.data(), 3);
  unsigned char before[120];
  std::memcpy(before, ctx.get(), sizeof before);
  for (int bits : {512, 384, 0, -256}) {
    EXPECT_EQ(qe_sha_init(ctx.get(), bits), -1);
    EXPECT_EQ(std::memcmp(before, ctx.get(), sizeof before), 0) << bits;
  }
  Bytes digest(32);
  qe_sha_final(ctx.get(), digest.data());
  EXPECT_EQ(hex(digest), hex(oracle(kAlgorithms[2], abc)));
}

// The one-block and two-block messages of FIPS 180 and the empty message; the
// digest is written in full and nothing after it.
TEST(Sha, FipsMessages) {
  const std::string messages[] = {"", "abc", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"};
  for (const Algorithm& algorithm : kAlgorithms) {
    for (const std::string& text : messages) {
      const Bytes message = hash_testing::as_bytes(text);
      ShaContext ctx;
      ASSERT_EQ(qe_sha_init(ctx.get(), algorithm.digest_bits), 0);
      qe_sha_update(ctx.get(), message.data(), static_cast<unsigned int>(message.size()));
      Bytes digest(40, 0xA5);
      qe_sha_final(ctx.get(), digest.data());
      const Bytes expected = oracle(algorithm, message);
      ASSERT_EQ(expected.size(), digest_size(algorithm));
      EXPECT_EQ(hex(Bytes(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(expected.size()))),
                hex(expected))
          << algorithm.name << " \"" << text << '"';
      for (std::size_t i = expected.size(); i < digest.size(); i++) {
        EXPECT_EQ(digest[i], 0xA5) << algorithm.name << " wrote byte " << i;
      }
    }
  }
}

TEST(Sha, CavpShortMessages) {
  for (const Algorithm& algorithm : kAlgorithms) {
    const auto vectors = hash_testing::read_short_messages(algorithm.vector_file);
    ASSERT_GE(vectors.size(), 65u) << algorithm.vector_file;
    for (const ShortMessage& v : vectors) {
      ASSERT_EQ(v.bits % 8, 0u);
      EXPECT_EQ(hex(sha(algorithm, v.message)), v.digest) << algorithm.name << " Len = " << v.bits;
    }
  }
}

// Every length up to three blocks: the padding fits the last block (up to 55
// pending bytes) or spills into one more (56 to 63).
TEST(Sha, EveryLengthAroundThePadding) {
  std::mt19937_64 rng(180);
  for (std::size_t length = 0; length <= 192; length++) {
    const Bytes message = hash_testing::random_bytes(rng, length);
    for (const Algorithm& algorithm : kAlgorithms) {
      ASSERT_EQ(hex(sha(algorithm, message)), hex(oracle(algorithm, message)))
          << algorithm.name << " length " << length;
    }
  }
}

// Three pieces cut at every pair of offsets, from misaligned input.
TEST(Sha, SplitAtEveryOffset) {
  std::mt19937_64 rng(4);
  const Bytes message = hash_testing::random_bytes(rng, 200);
  for (const Algorithm& algorithm : kAlgorithms) {
    const std::string expected = hex(oracle(algorithm, message));
    for (std::size_t i = 0; i <= message.size(); i++) {
      const hash_testing::Misaligned copy(message, i % 16);
      for (std::size_t j = i; j <= message.size(); j++) {
        ASSERT_EQ(hex(sha_in_pieces(algorithm, copy.data(), {i, j - i, message.size() - j})), expected)
            << algorithm.name << ' ' << i << ' ' << j;
      }
    }
  }
}

TEST(Sha, RandomMessagesInRandomPieces) {
  std::mt19937_64 rng(256);
  for (int round = 0; round < 300; round++) {
    const Bytes message = hash_testing::random_bytes(rng, rng() % 10001);
    const auto pieces = hash_testing::random_pieces(rng, message.size());
    const hash_testing::Misaligned copy(message, rng() % 16);
    for (const Algorithm& algorithm : kAlgorithms) {
      const std::string expected = hex(oracle(algorithm, message));
      ASSERT_EQ(hex(sha_in_pieces(algorithm, copy.data(), pieces)), expected)
          << algorithm.name << " length " << message.size();
      ASSERT_EQ(hex(sha(algorithm, message)), expected) << algorithm.name << " length " << message.size();
    }
  }
}

TEST(Sha, SeveralMegabytes) {
  std::mt19937_64 rng(9);
  const Bytes message = hash_testing::random_bytes(rng, (3 << 20) + 29);
  const hash_testing::Misaligned copy(message, 5);
  const auto pieces = hash_testing::random_pieces(rng, message.size());
  for (const Algorithm& algorithm : kAlgorithms) {
    const std::string expected = hex(oracle(algorithm, message));
    EXPECT_EQ(hex(sha(algorithm, message)), expected) << algorithm.name;
    EXPECT_EQ(hex(sha_in_pieces(algorithm, copy.data(), pieces)), expected) << algorithm.name;
  }
}

// The SHA-1 entry points are the general ones at 160 bits, and may be mixed with them.
TEST(Sha, Sha1EntryPoints) {
  std::mt19937_64 rng(1);
  const Bytes message = hash_testing::random_bytes(rng, 1000);
  const std::string expected = hex(oracle(kAlgorithms[0], message));
  for (int mix = 0; mix < 8; mix++) {
    ShaContext ctx;
    if (mix & 1) {
      qe_sha1_init(ctx.get());
    } else {
      ASSERT_EQ(qe_sha_init(ctx.get(), 160), 0);
    }
    const auto update = (mix & 2) ? qe_sha1_update : qe_sha_update;
    update(ctx.get(), message.data(), 100);
    update(ctx.get(), message.data() + 100, 900);
    Bytes digest(20);
    ((mix & 4) ? qe_sha1_final : qe_sha_final)(ctx.get(), digest.data());
    EXPECT_EQ(hex(digest), expected) << "mix " << mix;
  }
}

// The library keeps no state of its own: threads hashing with their own
// contexts at the same time get the digests they would get alone. The expected
// digests are computed first, so that only the library runs in the threads.
TEST(ShaThreads, OwnContextsRunInParallel) {
  std::mt19937_64 rng(12);
  std::vector<Bytes> messages;
  std::vector<std::string> expected;
  for (const Algorithm& algorithm : kAlgorithms) {
    messages.push_back(hash_testing::random_bytes(rng, 40000 + 77 * messages.size()));
    expected.push_back(hex(oracle(algorithm, messages.back())));
  }
  std::vector<std::string> got(std::size(kAlgorithms));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < std::size(kAlgorithms); i++) {
    threads.emplace_back([&, i] {
      const Bytes& m = messages[i];
      std::string result;
      for (int round = 0; round < 20; round++) {
        result = hex(sha_in_pieces(kAlgorithms[i], m.data(), {65, 63, m.size() - 128}));
      }
      got[i] = result;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(got, expected);
}

// The private record, read at the offsets of its documented fields: the
// digest length in words, the 64-bit byte count aligned to 8 on every target
// (also where a 64-bit integer needs only 4), the 64-byte block buffer, the
// chaining words H0 to H7 and the pointer to the compression function.
// nettle's contexts, fed the same bytes, supply the chaining words.
struct ShaImage {
  std::uint8_t digest_words;
  alignas(8) std::uint64_t byte_count;
  std::uint8_t block_buffer[64];
  std::uint32_t chain_words[8];
  void (*compress_fn)(std::uint32_t*, const std::uint8_t*);
};
static_assert(sizeof(ShaImage) == 120);

ShaImage image_of(QeShaContext* ctx) {
  ShaImage image;
  std::memcpy(&image, ctx, sizeof image);
  return image;
}

// The chaining words of nettle's context after the same whole blocks.
struct Reference {
  explicit Reference(int digest_bits) : bits(digest_bits) {
    if (bits == 160) sha1_init(&sha1); else if (bits == 224) sha224_init(&sha2); else sha256_init(&sha2);
  }
  void update(const Bytes& message) {
    if (bits == 160) sha1_update(&sha1, message.size(), message.data()); else sha256_update(&sha2, message.size(), message.data());
  }
  std::vector<std::uint32_t> state() const {
    return bits == 160 ? std::vector<std::uint32_t>(sha1.state, sha1.state + 5)
                       : std::vector<std::uint32_t>(sha2.state, sha2.state + 8);
  }
  int bits;
  sha1_ctx sha1;
  sha256_ctx sha2;
};

void expect_chain_words(const ShaImage& image, const Reference& reference) {
  const std::vector<std::uint32_t> expected = reference.state();
  EXPECT_EQ(std::vector<std::uint32_t>(image.chain_words, image.chain_words + expected.size()), expected);
  if (expected.size() == 5) {  // SHA-1 leaves words 5 to 7 alone
    for (int i = 5; i < 8; i++) EXPECT_EQ(image.chain_words[i], 0xA5A5A5A5u) << "word " << i;
  }
}

TEST(Sha, ContextFieldsAsTheyRun) {
  std::mt19937_64 rng(112);
  for (const Algorithm& algorithm : kAlgorithms) {
    for (const std::size_t length : std::initializer_list<std::size_t>{0, 1, 55, 56, 63, 64, 65, 100, 119, 120, 128}) {
      SCOPED_TRACE(std::string(algorithm.name) + " length " + std::to_string(length));
      const Bytes message = hash_testing::random_bytes(rng, length);
      ShaContext ctx;
      std::memset(ctx.get(), 0xA5, static_cast<std::size_t>(qe_sha_size));
      Reference reference(algorithm.digest_bits);
      ASSERT_EQ(qe_sha_init(ctx.get(), algorithm.digest_bits), 0);
      ShaImage image = image_of(ctx.get());
      EXPECT_EQ(image.digest_words, algorithm.digest_bits / 32);
      EXPECT_EQ(image.byte_count, 0u);
      EXPECT_EQ(image.block_buffer[0], 0xA5) << "the block buffer is not cleared";
      expect_chain_words(image, reference);
      const auto compress_fn = image.compress_fn;

      const std::size_t first = length / 3;
      qe_sha_update(ctx.get(), message.data(), static_cast<unsigned int>(first));
      qe_sha_update(ctx.get(), message.data() + first, static_cast<unsigned int>(length - first));
      reference.update(message);
      image = image_of(ctx.get());
      EXPECT_EQ(image.byte_count, length);
      const std::size_t pending = length % 64;
      EXPECT_EQ(hex(Bytes(image.block_buffer, image.block_buffer + pending)),
                hex(Bytes(message.end() - static_cast<std::ptrdiff_t>(pending), message.end())));
      expect_chain_words(image, reference);

      // The count includes the padding afterwards, and the last block, its
      // length field included, is the one left in the buffer.
      Bytes digest(digest_size(algorithm));
      qe_sha_final(ctx.get(), digest.data());
      image = image_of(ctx.get());
      EXPECT_EQ(image.byte_count, (length + 8) / 64 * 64 + 64);
      Bytes last_block(message.begin() + static_cast<std::ptrdiff_t>(length - pending), message.end());
      last_block.push_back(0x80);
      if (pending >= 56) last_block.clear();  // that block went out with part of the padding
      last_block.resize(56, 0);
      const std::uint64_t bits = std::uint64_t{length} * 8;
      for (int i = 7; i >= 0; i--) last_block.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
      EXPECT_EQ(hex(Bytes(image.block_buffer, image.block_buffer + 64)), hex(last_block));
      for (std::size_t i = 0; i < digest.size() / 4; i++) {
        const std::uint8_t* word = digest.data() + 4 * i;
        EXPECT_EQ(image.chain_words[i], std::uint32_t{word[0]} << 24 | word[1] << 16 | word[2] << 8 | word[3]);
      }
      EXPECT_EQ(image.compress_fn, compress_fn);
      EXPECT_EQ(hex(digest), hex(oracle(algorithm, message)));
    }
  }
}

// SHA-224 and SHA-256 share a compression function, SHA-1 has its own, and
// qe_sha1_init writes exactly what qe_sha_init does for 160 bits.
TEST(Sha, InitChoosesTheCompressionFunction) {
  ShaContext sha1, sha224, sha256, general;
  for (ShaContext* ctx : {&sha1, &sha224, &sha256, &general}) {
    std::memset(ctx->get(), 0xA5, static_cast<std::size_t>(qe_sha_size));
  }
  qe_sha1_init(sha1.get());
  ASSERT_EQ(qe_sha_init(general.get(), 160), 0);
  ASSERT_EQ(qe_sha_init(sha224.get(), 224), 0);
  ASSERT_EQ(qe_sha_init(sha256.get(), 256), 0);
  EXPECT_EQ(std::memcmp(sha1.get(), general.get(), static_cast<std::size_t>(qe_sha_size)), 0);
  EXPECT_EQ(image_of(sha224.get()).compress_fn, image_of(sha256.get()).compress_fn);
  EXPECT_NE(image_of(sha1.get()).compress_fn, image_of(sha256.get()).compress_fn);
}

// One pending byte and then a piece of UINT_MAX bytes: the buffer position plus
// the piece size does not fit an unsigned int, and must not wrap to "fits in
// the block buffer".
TEST(Sha, PieceThatOverflowsThirtyTwoBits) {
#ifdef QE_TEST_UNDER_EMULATOR
  GTEST_SKIP() << "hashing 4 GiB takes minutes on an emulated processor";
#endif
  const std::size_t size = UINT_MAX;
  const ZeroPages zeros(size);
  if (!zeros.mapped()) GTEST_SKIP() << "cannot map " << size << " bytes of address space";
  const std::uint8_t one = 1;

  ShaContext ctx;
  qe_sha1_init(ctx.get());
  qe_sha1_update(ctx.get(), &one, 1);
  qe_sha1_update(ctx.get(), zeros.data(), UINT_MAX);
  Bytes digest(20);
  qe_sha1_final(ctx.get(), digest.data());

  const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> reference(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  ASSERT_NE(reference, nullptr);
  Bytes expected(20);
  unsigned int length = 0;
  ASSERT_EQ(EVP_DigestInit_ex(reference.get(), EVP_sha1(), nullptr), 1);
  ASSERT_EQ(EVP_DigestUpdate(reference.get(), &one, 1), 1);
  ASSERT_EQ(EVP_DigestUpdate(reference.get(), zeros.data(), size), 1);
  ASSERT_EQ(EVP_DigestFinal_ex(reference.get(), expected.data(), &length), 1);
  EXPECT_EQ(hex(digest), hex(expected));
}

}  // namespace
