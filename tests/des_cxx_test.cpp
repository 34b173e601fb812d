// The C++ DES and triple DES objects against the FIPS 81 examples and the
// CAVP triple DES messages.
#include "qeutil/des.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

#include "cipher_testing.h"

namespace {

using cipher_testing::Bytes;

// Each row's mode column picks the encryptor and decryptor pair, and the label built from mode and
// source tells failing rows apart.
TEST(DesCxx, Fips81Examples) {
  std::mt19937_64 rng(81);
  std::size_t checked = 0;
  for (const auto& row : cipher_testing::read_tsv("des_fips81.tsv")) {
    const Bytes key = hash_testing::from_hex(row.at("key_hex")), iv = hash_testing::from_hex(row.at("iv_hex"));
    const Bytes plaintext = hash_testing::from_hex(row.at("plaintext_hex"));
    const Bytes ciphertext = hash_testing::from_hex(row.at("ciphertext_hex"));
    const std::string label = row.at("mode") + " " + row.at("source");
    if (row.at("mode") == "ECB") {
      cipher_testing::expect_cipher_objects_both_ways<qe::DesEcbEncryptor, qe::DesEcbDecryptor>(
          rng, key, iv, plaintext, ciphertext, label);
      checked++;
    } else if (row.at("mode") == "CBC") {
      cipher_testing::expect_cipher_objects_both_ways<qe::DesCbcEncryptor, qe::DesCbcDecryptor>(
          rng, key, iv, plaintext, ciphertext, label);
      checked++;
    }
  }
  // Rows with another mode are passed over without failing, so an empty table or a misspelt mode
  // would go unnoticed but for this count. It counts ECB and CBC rows together.
  EXPECT_EQ(checked, 2u);
}

// MMT3 has three independent keys; MMT1 one key three times, which is single
// DES with that key, so its records go through the DES types as well.
TEST(DesCxx, CavpTripleDesMessages) {
  std::mt19937_64 rng(67);
  for (const char* file : {"TECBMMT1.rsp", "TECBMMT3.rsp", "TCBCMMT1.rsp", "TCBCMMT3.rsp"}) {
    // The file name alone decides the mode: TCBCMMT1.rsp runs as CBC, TECBMMT1.rsp as ECB.
    const bool cbc = std::string(file).starts_with("TCBC");
    const auto records = cipher_testing::read_cavp(file);
    // With no records the loop below would check nothing and the test would still pass.
    ASSERT_FALSE(records.empty()) << file;
    for (const auto& r : records) {
      const Bytes key1 = r.bytes("KEY1"), key2 = r.bytes("KEY2"), key3 = r.bytes("KEY3"), iv = r.bytes("IV");
      // The triple DES objects take one key, the three parts joined in the order KEY1, KEY2, KEY3.
      // The order matters because the parts serve different steps of encrypt, decrypt, encrypt.
      Bytes key = key1;
      key.insert(key.end(), key2.begin(), key2.end());
      key.insert(key.end(), key3.begin(), key3.end());
      const Bytes plaintext = r.bytes("PLAINTEXT"), ciphertext = r.bytes("CIPHERTEXT");
      // Decided from the keys themselves, not the file name. With equal keys the decryption in the
      // middle undoes the first encryption, which leaves one DES encryption.
      const bool one_key = key1 == key2 && key2 == key3;
      if (cbc) {
        cipher_testing::expect_cipher_objects_both_ways<qe::TripleDesCbcEncryptor, qe::TripleDesCbcDecryptor>(
            rng, key, iv, plaintext, ciphertext, r.label());
        if (one_key) {
          // The expected ciphertext stays the same under CBC too, since chaining works on whole
          // blocks outside the cipher; just the key shrinks to KEY1.
          cipher_testing::expect_cipher_objects_both_ways<qe::DesCbcEncryptor, qe::DesCbcDecryptor>(
              rng, key1, iv, plaintext, ciphertext, r.label() + " as DES");
        }
      } else {
        cipher_testing::expect_cipher_objects_both_ways<qe::TripleDesEcbEncryptor, qe::TripleDesEcbDecryptor>(
            rng, key, iv, plaintext, ciphertext, r.label());
        if (one_key) {
          cipher_testing::expect_cipher_objects_both_ways<qe::DesEcbEncryptor, qe::DesEcbDecryptor>(
              rng, key1, iv, plaintext, ciphertext, r.label() + " as DES");
        }
      }
    }
  }
}

}  // namespace
