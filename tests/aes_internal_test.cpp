// The AES tables against a construction of their own, where they live, and
// the context's private layout.
#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <nettle/aes.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "cipher_testing.h"
#include "hash_testing.h"
#include "internal/aes_tables.h"
#include "qeutil/aes.h"

namespace {

using cipher_testing::Bytes;
using cipher_testing::hex;
using qe::internal::kAesTables;

// --- the field and the S-box, built another way ----------------------------------

// The product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1, bit by bit.
std::uint8_t multiply(std::uint8_t a, std::uint8_t b) {
  unsigned product = 0, x = a;
  for (int bit = 0; bit < 8; bit++) {
    if (b >> bit & 1) product ^= x;
    x <<= 1;
    if (x & 0x100) x ^= 0x11B;
  }
  return static_cast<std::uint8_t>(product);
}

// The inverse by search; 0 maps to 0.
std::uint8_t inverse(std::uint8_t x) {
  for (unsigned y = 1; y < 256; y++) {
    if (multiply(x, static_cast<std::uint8_t>(y)) == 1) return static_cast<std::uint8_t>(y);
  }
  return 0;
}

// FIPS-197's affine transformation, one bit at a time: bit i of the result is
// bit i XOR bits i + 4 to i + 7 (modulo 8) of the input XOR bit i of 0x63.
std::uint8_t affine(std::uint8_t b) {
  unsigned out = 0;
  for (int i = 0; i < 8; i++) {
    const unsigned bit = (b >> i ^ b >> (i + 4) % 8 ^ b >> (i + 5) % 8 ^ b >> (i + 6) % 8 ^ b >> (i + 7) % 8 ^
                          0x63 >> i) & 1;
    out |= bit << i;
  }
  return static_cast<std::uint8_t>(out);
}

struct Reference {
  std::uint8_t sbox[256], inverse_sbox[256];
  Reference() {
    for (unsigned x = 0; x < 256; x++) {
      sbox[x] = affine(inverse(static_cast<std::uint8_t>(x)));
      inverse_sbox[sbox[x]] = static_cast<std::uint8_t>(x);
    }
  }
};

const Reference& reference() {
  static const Reference r;
  return r;
}

// Table k's word for a byte: row (r + k) mod 4 holds coefficient r times it.
std::uint32_t table_word(std::uint8_t value, const std::uint8_t (&coefficients)[4], int k) {
  std::uint32_t word = 0;
  for (int r = 0; r < 4; r++) word |= std::uint32_t{multiply(coefficients[r], value)} << (8 * ((r + k) % 4));
  return word;
}

TEST(AesTables, EveryEntryAgainstAnIndependentConstruction) {
  const Reference& ref = reference();
  const std::uint8_t mix[4] = {2, 1, 1, 3}, inverse_mix[4] = {0x0E, 0x09, 0x0D, 0x0B};
  for (int x = 0; x < 256; x++) {
    ASSERT_EQ(kAesTables.sbox[x], ref.sbox[x]) << x;
    ASSERT_EQ(kAesTables.inverse_sbox[x], ref.inverse_sbox[x]) << x;
    for (int k = 0; k < 4; k++) {
      ASSERT_EQ(kAesTables.encrypt[k][x], table_word(ref.sbox[x], mix, k)) << "E" << k << '[' << x << ']';
      ASSERT_EQ(kAesTables.decrypt[k][x], table_word(ref.inverse_sbox[x], inverse_mix, k)) << "D" << k << '[' << x << ']';
    }
  }
  std::uint8_t rc = 1;
  for (int i = 0; i < 10; i++, rc = multiply(rc, 2)) EXPECT_EQ(kAesTables.round_constants[i], rc) << i;
}

// The tables are read-only data of the program: no page that holds them is
// writable, so nothing can build or change them at run time.
TEST(AesTables, LiveInReadOnlyStorage) {
  const auto first = reinterpret_cast<std::uintptr_t>(&kAesTables);
  const auto last = first + sizeof kAesTables - 1;
#ifdef _WIN32
  // Each region of pages with one protection, from the first byte to the last.
  int covering = 0;
  for (std::uintptr_t at = first; at <= last;) {
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_NE(VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region), 0u);
    covering++;
    EXPECT_TRUE(region.Protect == PAGE_READONLY || region.Protect == PAGE_EXECUTE_READ) << std::hex << region.Protect;
    at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
  }
  EXPECT_GE(covering, 1);
#else
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int covering = 0;
  while (std::getline(maps, line)) {
    std::uintptr_t low = 0, high = 0;
    char permissions[5] = {};
    if (std::sscanf(line.c_str(), "%zx-%zx %4s", &low, &high, permissions) != 3) continue;
    if (high <= first || low > last) continue;
    covering++;
    EXPECT_EQ(permissions[1], '-') << line;
  }
  EXPECT_GE(covering, 1);
#endif
}

// --- the context's private layout -------------------------------------------------

// Column word c of block b of the context, least significant byte first.
std::uint32_t context_word(const Bytes& image, int block, int c) {
  const std::size_t at = static_cast<std::size_t>(16 * block + 4 * c);
  return std::uint32_t{image[at]} | std::uint32_t{image[at + 1]} << 8 | std::uint32_t{image[at + 2]} << 16 |
         std::uint32_t{image[at + 3]} << 24;
}

std::int32_t round_count_of(const Bytes& image) {
  std::int32_t n;
  std::memcpy(&n, image.data() + 272, sizeof n);
  return n;
}

// nettle's round keys as words, first used first: for encryption the FIPS-197
// expansion, for decryption the equivalent inverse cipher's schedule.
std::vector<std::uint32_t> nettle_keys(const Bytes& key, bool decrypt) {
  if (key.size() == 16) {
    aes128_ctx c;
    (decrypt ? aes128_set_decrypt_key : aes128_set_encrypt_key)(&c, key.data());
    return {std::begin(c.keys), std::end(c.keys)};
  }
  if (key.size() == 24) {
    aes192_ctx c;
    (decrypt ? aes192_set_decrypt_key : aes192_set_encrypt_key)(&c, key.data());
    return {std::begin(c.keys), std::end(c.keys)};
  }
  aes256_ctx c;
  (decrypt ? aes256_set_decrypt_key : aes256_set_encrypt_key)(&c, key.data());
  return {std::begin(c.keys), std::end(c.keys)};
}

// Blocks round_count down to 0 hold the round keys in the order the cipher
// uses them, which is nettle's order in both directions; the blocks past
// round_count are not written.
TEST(AesContext, RoundKeysInTheOrderOfUse) {
  std::mt19937_64 rng(276);
  for (int round = 0; round < 30; round++) {
    for (std::size_t key_bytes : {16u, 24u, 32u}) {
      for (bool decrypt : {false, true}) {
        const Bytes key = hash_testing::random_bytes(rng, key_bytes);
        hash_testing::ExactSizeContext<QeAesContext> ctx(qe_aes_size);
        std::memset(ctx.get(), 0xA5, static_cast<std::size_t>(qe_aes_size));
        ASSERT_EQ(qe_aes_init(ctx.get(), key.data(), static_cast<int>(key_bytes * 8), decrypt), 0);
        const Bytes image = cipher_testing::image_of(ctx.get(), static_cast<std::size_t>(qe_aes_size));
        const int rounds = static_cast<int>(key_bytes / 4 + 6);
        ASSERT_EQ(round_count_of(image), rounds);
        const auto expected = nettle_keys(key, decrypt);
        for (int r = 0; r <= rounds; r++) {
          for (int c = 0; c < 4; c++) {
            EXPECT_EQ(context_word(image, rounds - r, c), expected[static_cast<std::size_t>(4 * r + c)])
                << key_bytes << (decrypt ? " decrypt" : " encrypt") << " round key " << r;
          }
        }
        for (std::size_t i = 16 * static_cast<std::size_t>(rounds + 1); i < 272; i++) EXPECT_EQ(image[i], 0xA5) << i;
      }
    }
  }
}

// After a call the work blocks hold the last block's final step: its input
// (block 1) and its output (block 0, with the vector applied when
// decrypting), from which the destination block is the output XOR block 0 of
// the expanded key.
TEST(AesContext, WorkBlocksHoldTheLastStep) {
  const Reference& ref = reference();
  std::mt19937_64 rng(240);
  for (int round = 0; round < 60; round++) {
    const std::size_t key_bytes = 16 + 8 * (rng() % 3);
    const bool decrypt = rng() % 2, cbc = rng() % 2;
    const int blocks = 1 + static_cast<int>(rng() % 5);
    const Bytes key = hash_testing::random_bytes(rng, key_bytes);
    const Bytes message = hash_testing::random_bytes(rng, 16 * static_cast<std::size_t>(blocks));
    Bytes iv = hash_testing::random_bytes(rng, 16);
    const Bytes previous = blocks > 1 ? Bytes(message.end() - 32, message.end() - 16) : iv;
    hash_testing::ExactSizeContext<QeAesContext> ctx(qe_aes_size);
    ASSERT_EQ(qe_aes_init(ctx.get(), key.data(), static_cast<int>(key_bytes * 8), decrypt), 0);
    Bytes out(message.size());
    qe_aes_crypt(ctx.get(), out.data(), message.data(), blocks, cbc ? iv.data() : nullptr, decrypt);
    const Bytes image = cipher_testing::image_of(ctx.get(), static_cast<std::size_t>(qe_aes_size));
    const Bytes w0(image.begin() + 240, image.begin() + 256), w1(image.begin() + 256, image.begin() + 272);
    Bytes expected_w0(16), expected_w1(16);
    for (std::size_t i = 0; i < 16; i++) expected_w0[i] = out[out.size() - 16 + i] ^ image[i];
    // Byte (r, c) of the output came from byte (r, c + r) of the input when
    // encrypting, from (r, c - r) when decrypting.
    for (std::size_t c = 0; c < 4; c++) {
      for (std::size_t r = 0; r < 4; r++) {
        if (decrypt) {
          const std::uint8_t plain = expected_w0[4 * c + r] ^ (cbc ? previous[4 * c + r] : 0);
          expected_w1[4 * ((c + 4 - r) % 4) + r] = ref.sbox[plain];
        } else {
          expected_w1[4 * ((c + r) % 4) + r] = ref.inverse_sbox[expected_w0[4 * c + r]];
        }
      }
    }
    EXPECT_EQ(hex(w0), hex(expected_w0)) << round;
    EXPECT_EQ(hex(w1), hex(expected_w1)) << round;
  }
}

}  // namespace
