// The C++ Base64 functions against OpenSSL's encoder, and the decoder's
// reading of texts with lengths: padding, stray characters, NULs, pieces.
#include "qeutil/base64.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hash_testing.h"

namespace {

using hash_testing::Bytes;

std::string openssl_encode(const Bytes& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

TEST(Base64Cxx, EncodesAsOpenSslAndDecodesBack) {
  std::mt19937_64 rng(4648);
  for (std::size_t size = 0; size < 200; size++) {
    const Bytes bytes = hash_testing::random_bytes(rng, size);
    const std::string text = qe::base64_encode(bytes);
    EXPECT_EQ(text, openssl_encode(bytes)) << size;
    const auto back = qe::base64_decode(text);
    ASSERT_TRUE(back.has_value()) << size;
    EXPECT_EQ(*back, bytes) << size;
  }
  std::vector<std::byte> as_bytes(3, std::byte{0xFF});
  EXPECT_EQ(qe::base64_encode(as_bytes), openssl_encode(Bytes(3, 0xFF)));
  EXPECT_EQ(qe::base64_encode("foo"), openssl_encode(hash_testing::as_bytes("foo")));
}

// How a text with its length reads: what the C decoder does with a
// NUL-terminated one, and nothing at all for an embedded NUL.
TEST(Base64Cxx, DecodingTextsWithTheirLengths) {
  const std::string abc = openssl_encode(hash_testing::as_bytes("ABC"));        // four characters
  const std::string a = openssl_encode(hash_testing::as_bytes("A"));            // two and "=="
  const std::string ab = openssl_encode(hash_testing::as_bytes("AB"));          // three and "="
  const struct {
    std::string text;
    std::optional<std::string> expected;
  } cases[] = {
      {"", ""},
      {"=", ""},
      {"=" + abc, ""},
      {a, "A"},
      {a.substr(0, 2), "A"},
      {ab.substr(0, 3), "AB"},
      {a.substr(0, 1), ""},
      {abc + abc, "ABCABC"},
      {abc + "=" + abc, "ABC"},
      {abc + "= \n-_", "ABC"},
      {abc + " ", std::nullopt},
      {abc.substr(0, 2) + "\n" + abc.substr(2), std::nullopt},
      {abc + "-", std::nullopt},
      {abc + "_", std::nullopt},
      {abc + "\x80", std::nullopt},
      {abc + std::string(1, '\0'), std::nullopt},
      {std::string(1, '\0') + abc, std::nullopt},
      {abc + "=" + std::string(1, '\0'), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto decoded = qe::base64_decode(c.text);
    ASSERT_EQ(decoded.has_value(), c.expected.has_value()) << "'" << c.text << "'";
    if (decoded) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.expected) << "'" << c.text << "'";
    }
  }
}

// Texts and inputs too long for one C call go in pieces, which must not show:
// the same result with pieces of a few groups as in one call, also when the
// first "=" or a stray character lies in a later piece.
TEST(Base64Cxx, PiecesGiveTheResultOfOneCall) {
  std::mt19937_64 rng(64);
  for (int round = 0; round < 300; round++) {
    const Bytes bytes = hash_testing::random_bytes(rng, hash_testing::random_below(rng, 100));
    const std::string whole = qe::base64_encode(bytes);
    for (std::size_t piece : {3u, 6u, 12u}) {
      EXPECT_EQ(qe::detail::base64_encode_in_pieces(bytes, piece), whole) << bytes.size() << " in " << piece;
    }
    std::string text = whole;
    if (!text.empty() && rng() % 3 == 0) text[hash_testing::random_below(rng, text.size())] = "= \n-"[rng() % 4];
    if (rng() % 2) text += whole;
    const auto expected = qe::base64_decode(text);
    for (std::size_t piece : {4u, 8u, 16u}) {
      EXPECT_EQ(qe::detail::base64_decode_in_pieces(text, piece), expected) << "'" << text << "' in " << piece;
    }
  }
}

}  // namespace
