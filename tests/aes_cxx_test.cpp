// The C++ AES objects against the CAVP known answers and multi-block messages.
#include "qeutil/aes.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

#include "cipher_testing.h"

namespace {

using cipher_testing::Bytes;

TEST(AesCxx, ContextSizeIsTheExportedOne) {
  EXPECT_EQ(qe::kAesContextSize, static_cast<std::size_t>(qe_aes_size));
}

// Every record of the ECB and CBC response files, encrypting and decrypting
// through the objects in one call and in pieces.
TEST(AesCxx, CavpVectors) {
  std::mt19937_64 rng(197);
  std::size_t checked = 0;
  for (const char* mode : {"ECB", "CBC"}) {
    for (const char* kind : {"GFSbox", "KeySbox", "MMT"}) {
      for (const char* bits : {"128", "192", "256"}) {
        const std::string file = std::string(mode) + kind + bits + ".rsp";
        const auto records = cipher_testing::read_cavp(file);
        ASSERT_FALSE(records.empty()) << file;
        for (const auto& r : records) {
          const Bytes key = r.bytes("KEY"), iv = r.bytes("IV");
          const Bytes plaintext = r.bytes("PLAINTEXT"), ciphertext = r.bytes("CIPHERTEXT");
          if (std::string(mode) == "ECB") {
            cipher_testing::expect_cipher_objects_both_ways<qe::AesEcbEncryptor, qe::AesEcbDecryptor>(
                rng, key, iv, plaintext, ciphertext, r.label());
          } else {
            cipher_testing::expect_cipher_objects_both_ways<qe::AesCbcEncryptor, qe::AesCbcDecryptor>(
                rng, key, iv, plaintext, ciphertext, r.label());
          }
          checked++;
        }
      }
    }
  }
  EXPECT_GE(checked, 400u);
}

}  // namespace
