// The C++ SHA objects against the published vectors, OpenSSL and the C layer.
#include "qeutil/sha.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hash_testing.h"

namespace {

using hash_testing::Bytes;
using hash_testing::hex;

template <typename Digest>
Bytes bytes_of(const Digest& digest) {
  return Bytes(digest.begin(), digest.end());
}

TEST(ShaCxx, ContextSizeIsTheExportedOne) {
  EXPECT_EQ(qe::kShaContextSize, static_cast<std::size_t>(qe_sha_size));
  EXPECT_EQ(qe::kShaContextSize, static_cast<std::size_t>(qe_sha1_size));
  static_assert(sizeof(qe::Sha1::Digest) == 20 && sizeof(qe::Sha224::Digest) == 28 && sizeof(qe::Sha256::Digest) == 32);
}

// Each CAVP message through the one-call form and through an object fed in
// random pieces, which must agree with the published digest.
template <typename Hash>
void expect_cavp_vectors(const char* file, typename Hash::Digest (*one_call)(qe::ByteView)) {
  std::mt19937_64 rng(7);
  const auto vectors = hash_testing::read_short_messages(file);
  ASSERT_GE(vectors.size(), 65u) << file;
  for (const auto& vector : vectors) {
    const Bytes& message = vector.message;
    EXPECT_EQ(hex(bytes_of(one_call(message))), vector.digest) << file << " Len = " << vector.bits;

    Hash hash;
    std::size_t at = 0;
    for (std::size_t piece : hash_testing::random_pieces(rng, message.size())) {
      hash.update(std::span(message).subspan(at, piece));
      at += piece;
    }
    EXPECT_EQ(hex(bytes_of(hash.final())), vector.digest) << file << " in pieces, Len = " << vector.bits;
  }
}

TEST(ShaCxx, CavpShortMessages) {
  expect_cavp_vectors<qe::Sha1>("SHA1ShortMsg.rsp", qe::sha1);
  expect_cavp_vectors<qe::Sha224>("SHA224ShortMsg.rsp", qe::sha224);
  expect_cavp_vectors<qe::Sha256>("SHA256ShortMsg.rsp", qe::sha256);
}

// final() hands out the digest and starts again; a copy continues on its own.
TEST(ShaCxx, FinalStartsAgainAndCopiesAreIndependent) {
  const std::string_view prefix = "a prefix that both continuations share, longer than one block of sixty-four bytes";
  qe::Sha256 hash;
  hash.update(prefix);
  qe::Sha256 copy = hash;
  hash.update("one ending");
  copy.update("another ending");
  const std::string whole_one = std::string(prefix) + "one ending";
  const std::string whole_other = std::string(prefix) + "another ending";
  EXPECT_EQ(hex(bytes_of(hash.final())), hex(hash_testing::oracle_digest(EVP_sha256(), hash_testing::as_bytes(whole_one))));
  EXPECT_EQ(hex(bytes_of(copy.final())),
            hex(hash_testing::oracle_digest(EVP_sha256(), hash_testing::as_bytes(whole_other))));

  hash.update("abc");
  EXPECT_EQ(hash.final(), qe::sha256("abc"));
  EXPECT_EQ(hash.final(), qe::sha256(""));
  hash.update("discarded");
  hash.reset();
  EXPECT_EQ(hash.final(), qe::sha256(""));
}

// The same bytes as std::byte, as std::uint8_t and as text give one digest,
// which is the C layer's.
TEST(ShaCxx, EveryKindOfInputAgreesWithTheCLayer) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  std::vector<std::byte> as_bytes(text.size());
  std::vector<std::uint8_t> as_octets(text.begin(), text.end());
  for (std::size_t i = 0; i < text.size(); i++) as_bytes[i] = static_cast<std::byte>(text[i]);

  Bytes expected(28);
  hash_testing::ExactSizeContext<QeShaContext> ctx(qe_sha_size);
  ASSERT_EQ(qe_sha_init(ctx.get(), 224), 0);
  qe_sha_update(ctx.get(), as_octets.data(), static_cast<unsigned int>(as_octets.size()));
  qe_sha_final(ctx.get(), expected.data());

  EXPECT_EQ(hex(bytes_of(qe::sha224(std::span<const std::byte>(as_bytes)))), hex(expected));
  EXPECT_EQ(hex(bytes_of(qe::sha224(std::span<const std::uint8_t>(as_octets)))), hex(expected));
  EXPECT_EQ(hex(bytes_of(qe::sha224(text))), hex(expected));
  EXPECT_EQ(hex(bytes_of(qe::sha224("The quick brown fox jumps over the lazy dog"))), hex(expected));
  EXPECT_EQ(qe::to_hex(qe::Sha224().update(as_bytes).final()), hex(expected));
}

// A view longer than an unsigned int reaches the C function in pieces; cut to
// 32 bits it would hash a few bytes only.
TEST(ShaCxx, ViewLongerThanThirtyTwoBits) {
  const std::uint64_t size = std::uint64_t{UINT_MAX} + 3;
  const auto zeros = hash_testing::long_zero_pages(size);
  if (!zeros) GTEST_SKIP() << "no view of " << size << " bytes here, or too slow to hash";
  const std::span<const std::uint8_t> view(zeros->data(), zeros->size());
  EXPECT_EQ(hex(bytes_of(qe::sha1(view))), hex(hash_testing::oracle_digest(EVP_sha1(), view.data(), view.size())));
}

}  // namespace
