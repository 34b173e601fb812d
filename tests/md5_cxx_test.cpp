// The C++ MD5 object against OpenSSL and the C layer.
#include "qeutil/md5.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "hash_testing.h"

namespace {

using hash_testing::Bytes;
using hash_testing::hex;

Bytes bytes_of(const qe::Md5::Digest& digest) { return Bytes(digest.begin(), digest.end()); }

TEST(Md5Cxx, ContextSizeIsTheExportedOne) {
  EXPECT_EQ(qe::kMd5ContextSize, static_cast<std::size_t>(qe_md5_size));
}

// Random messages of every length up to a few blocks, the padding's edge
// lengths among them, in one call and in random pieces.
TEST(Md5Cxx, AgainstOpenSsl) {
  std::mt19937_64 rng(5);
  for (std::size_t size = 0; size < 300; size++) {
    const Bytes message = hash_testing::random_bytes(rng, size);
    const std::string expected = hex(hash_testing::oracle_digest(EVP_md5(), message));
    EXPECT_EQ(hex(bytes_of(qe::md5(message))), expected) << size;

    qe::Md5 hash;
    std::size_t at = 0;
    for (std::size_t piece : hash_testing::random_pieces(rng, size)) {
      hash.update(std::span(message).subspan(at, piece));
      at += piece;
    }
    EXPECT_EQ(hex(bytes_of(hash.final())), expected) << size << " in pieces";
  }
}

TEST(Md5Cxx, FinalStartsAgainAndCopiesAreIndependent) {
  qe::Md5 hash;
  hash.update("shared ");
  qe::Md5 copy = hash;
  hash.update("one");
  copy.update("other");
  EXPECT_EQ(hash.final(), qe::md5("shared one"));
  EXPECT_EQ(copy.final(), qe::md5("shared other"));
  hash.update("abc");
  EXPECT_EQ(hash.final(), qe::md5("abc"));
  hash.update("discarded");
  hash.reset();
  EXPECT_EQ(hash.final(), qe::md5(""));

  Bytes c_digest(16);
  qe_md5_sum(c_digest.data(), nullptr, 0);
  EXPECT_EQ(hex(bytes_of(qe::md5(std::span<const std::byte>()))), hex(c_digest));
}

// qe_md5_update takes an int: a longer view must reach it in pieces.
TEST(Md5Cxx, ViewLongerThanAnInt) {
  const std::uint64_t size = std::uint64_t{INT_MAX} + 3;
  const auto zeros = hash_testing::long_zero_pages(size);
  if (!zeros) GTEST_SKIP() << "no view of " << size << " bytes here, or too slow to hash";
  const std::span<const std::uint8_t> view(zeros->data(), zeros->size());
  EXPECT_EQ(hex(bytes_of(qe::md5(view))), hex(hash_testing::oracle_digest(EVP_md5(), view.data(), view.size())));
}

}  // namespace
