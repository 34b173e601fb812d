#include "qeutil/aes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cipher_testing.h"
#include "hash_testing.h"

namespace {

using cipher_testing::Bytes;
using cipher_testing::GuardedBuffer;
using cipher_testing::hex;

constexpr std::size_t kBlock = 16;

// A context of exactly qe_aes_size heap bytes.
struct AesContext : hash_testing::ExactSizeContext<QeAesContext> {
  AesContext() : ExactSizeContext(qe_aes_size) {}
  Bytes image() { return cipher_testing::image_of(get(), static_cast<std::size_t>(qe_aes_size)); }
};

int blocks_in(const Bytes& b) { return static_cast<int>(b.size() / kBlock); }

Bytes last_block(const Bytes& b) { return Bytes(b.end() - static_cast<std::ptrdiff_t>(kBlock), b.end()); }

std::string openssl_name(std::size_t key_bytes, bool cbc) {
  return "AES-" + std::to_string(key_bytes * 8) + (cbc ? "-CBC" : "-ECB");
}

cipher_testing::BlockCall aes_call(QeAesContext* ctx, bool decrypt) {
  return [ctx, decrypt](std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv) {
    qe_aes_crypt(ctx, dst, src, count, iv, decrypt);
  };
}

// The CAVP known answers for both modes and all key lengths, encrypting and
// decrypting: each message in one call, and again one block a call, the vector
// holding the last ciphertext block after every call.
TEST(Aes, CavpKnownAnswers) {
  for (const char* mode : {"ECB", "CBC"}) {
    for (const char* kind : {"GFSbox", "KeySbox", "MMT"}) {
      for (int bits : {128, 192, 256}) {
        const std::string file = std::string(mode) + kind + std::to_string(bits) + ".rsp";
        const auto records = cipher_testing::read_cavp(file);
        ASSERT_GE(records.size(), 10u) << file;
        for (const auto& r : records) {
          SCOPED_TRACE(r.label());
          const Bytes key = r.bytes("KEY"), plaintext = r.bytes("PLAINTEXT"), ciphertext = r.bytes("CIPHERTEXT");
          ASSERT_EQ(key.size() * 8, static_cast<std::size_t>(bits));
          const Bytes& input = r.decrypt ? ciphertext : plaintext;
          const Bytes& expected = r.decrypt ? plaintext : ciphertext;
          const Bytes iv = r.bytes("IV");
          AesContext ctx;
          ASSERT_EQ(qe_aes_init(ctx.get(), key.data(), bits, r.decrypt), 0);

          Bytes chain = iv, out(input.size());
          qe_aes_crypt(ctx.get(), out.data(), input.data(), blocks_in(input), chain.empty() ? nullptr : chain.data(),
                       r.decrypt);
          EXPECT_EQ(hex(out), hex(expected));
          if (!iv.empty()) {
            EXPECT_EQ(hex(chain), hex(last_block(ciphertext)));
          }

          chain = iv;
          const std::vector<int> ones(input.size() / kBlock, 1);
          EXPECT_EQ(hex(cipher_testing::crypt_in_pieces(aes_call(ctx.get(), r.decrypt), kBlock, input, chain, ones, 3)),
                    hex(expected));
          if (!iv.empty()) {
            EXPECT_EQ(hex(chain), hex(last_block(ciphertext)));
          }
        }
      }
    }
  }
}

// Random keys, vectors and messages against OpenSSL in both modes and
// directions: in one call between misaligned buffers, and in random pieces in
// place.
TEST(Aes, AgainstOpenSsl) {
  std::mt19937_64 rng(197);
  for (int round = 0; round < 600; round++) {
    const std::size_t key_bytes = 16 + 8 * (rng() % 3);
    const bool cbc = rng() % 2, decrypt = rng() % 2;
    const int blocks = static_cast<int>(rng() % 40);
    SCOPED_TRACE(openssl_name(key_bytes, cbc) + (decrypt ? " decrypt " : " encrypt ") + std::to_string(blocks) +
                 " blocks, round " + std::to_string(round));
    const Bytes key = hash_testing::random_bytes(rng, key_bytes);
    const Bytes iv = cbc ? hash_testing::random_bytes(rng, kBlock) : Bytes{};
    const Bytes message = hash_testing::random_bytes(rng, static_cast<std::size_t>(blocks) * kBlock);
    const Bytes expected = cipher_testing::openssl_crypt(openssl_name(key_bytes, cbc).c_str(), key, iv, message, decrypt);
    ASSERT_EQ(expected.size(), message.size());
    const Bytes expected_iv = !cbc || blocks == 0 ? iv : last_block(decrypt ? message : expected);

    AesContext ctx;
    ASSERT_EQ(qe_aes_init(ctx.get(), key.data(), static_cast<int>(key_bytes * 8), decrypt), 0);
    cipher_testing::expect_oracle_result(rng, aes_call(ctx.get(), decrypt), kBlock, iv, message, expected, expected_iv);
  }
}

// One block a call encrypted into the vector itself, the CBC-MAC idiom, gives
// the last block of the CBC encryption.
TEST(Aes, CbcMacInTheVector) {
  std::mt19937_64 rng(113);
  for (std::size_t key_bytes : {16u, 24u, 32u}) {
    const Bytes key = hash_testing::random_bytes(rng, key_bytes), iv = hash_testing::random_bytes(rng, kBlock);
    const Bytes message = hash_testing::random_bytes(rng, 5 * kBlock);
    const Bytes encrypted = cipher_testing::openssl_crypt(openssl_name(key_bytes, true).c_str(), key, iv, message, false);
    AesContext ctx;
    ASSERT_EQ(qe_aes_init(ctx.get(), key.data(), static_cast<int>(key_bytes * 8), 0), 0);
    EXPECT_EQ(hex(cipher_testing::cbc_mac_in_vector(aes_call(ctx.get(), false), kBlock, message, iv)),
              hex(last_block(encrypted)))
        << key_bytes;
  }
}

// A rejected key size writes nothing into the context, for either direction;
// a valid set-up afterwards works.
TEST(Aes, RejectedKeySizesLeaveTheContextAlone) {
  const Bytes key(32, 0x11);
  AesContext ctx;
  std::memset(ctx.get(), 0x5A, static_cast<std::size_t>(qe_aes_size));
  const Bytes before = ctx.image();
  for (int bits : {0, 64, 127, 129, 160, 255, 257, 384, 512, -128, -256, -1, INT_MAX, INT_MIN}) {
    for (int decrypt : {0, 1}) {
      EXPECT_EQ(qe_aes_init(ctx.get(), key.data(), bits, decrypt), -1) << bits;
      EXPECT_EQ(hex(ctx.image()), hex(before)) << bits;
    }
  }
  const Bytes block(kBlock, 0x22);
  Bytes out(kBlock);
  ASSERT_EQ(qe_aes_init(ctx.get(), key.data(), 256, 0), 0);
  qe_aes_crypt(ctx.get(), out.data(), block.data(), 1, nullptr, 0);
  EXPECT_EQ(hex(out), hex(cipher_testing::openssl_crypt("AES-256-ECB", key, {}, block, false)));
}

// A count of 0 or less writes neither the destination nor the vector nor the
// context's work blocks.
TEST(Aes, CountOfZeroOrLessDoesNothing) {
  const Bytes key(16, 0x33), block(kBlock, 0x44);
  for (int decrypt : {0, 1}) {
    for (bool cbc : {false, true}) {
      AesContext ctx;
      ASSERT_EQ(qe_aes_init(ctx.get(), key.data(), 128, decrypt), 0);
      Bytes out(kBlock), iv(kBlock, 0x55);
      qe_aes_crypt(ctx.get(), out.data(), block.data(), 1, cbc ? iv.data() : nullptr, decrypt);
      const Bytes context = ctx.image(), iv_before = iv;
      for (int count : {0, -1, -16, INT_MIN}) {
        Bytes dst(kBlock, 0x66);
        qe_aes_crypt(ctx.get(), dst.data(), block.data(), count, cbc ? iv.data() : nullptr, decrypt);
        EXPECT_EQ(hex(dst), hex(Bytes(kBlock, 0x66))) << count;
        EXPECT_EQ(hex(iv), hex(iv_before)) << count;
        EXPECT_EQ(hex(ctx.image()), hex(context)) << count;
      }
    }
  }
}

// The direction is any non-zero value for decryption. Passing the other
// direction than the context's gives neither result, and touches nothing
// outside the buffers.
TEST(Aes, DirectionOtherThanTheContexts) {
  std::mt19937_64 rng(38);
  for (std::size_t key_bytes : {16u, 24u, 32u}) {
    const Bytes key = hash_testing::random_bytes(rng, key_bytes), iv = hash_testing::random_bytes(rng, kBlock);
    const Bytes message = hash_testing::random_bytes(rng, 5 * kBlock);
    const int bits = static_cast<int>(key_bytes * 8);
    const std::string name = openssl_name(key_bytes, true);
    const Bytes encrypted = cipher_testing::openssl_crypt(name.c_str(), key, iv, message, false);
    const Bytes decrypted = cipher_testing::openssl_crypt(name.c_str(), key, iv, message, true);
    for (int context_decrypt : {0, 1}) {
      AesContext ctx;
      ASSERT_EQ(qe_aes_init(ctx.get(), key.data(), bits, context_decrypt), 0);
      for (int decrypt : {0, 1, 2, -1}) {
        GuardedBuffer dst(Bytes(message.size()), 7), chain(iv, 9);
        qe_aes_crypt(ctx.get(), dst.data(), message.data(), 5, chain.data(), decrypt);
        EXPECT_TRUE(dst.guards_intact() && chain.guards_intact());
        const bool matching = (decrypt != 0) == (context_decrypt != 0);
        const Bytes& right = decrypt ? decrypted : encrypted;
        if (matching) {
          EXPECT_EQ(hex(dst.contents()), hex(right)) << bits << ' ' << decrypt;
        } else {
          EXPECT_NE(hex(dst.contents()), hex(encrypted)) << bits << ' ' << decrypt;
          EXPECT_NE(hex(dst.contents()), hex(decrypted)) << bits << ' ' << decrypt;
        }
      }
    }
  }
}

// The tables are constant data: threads that set up and use their first
// contexts at the same moment get what each would get alone. (The thread
// sanitizer build runs this too.) The expected output is computed first, so
// that only the library runs in the threads.
TEST(AesThreads, FirstUseFromManyThreads) {
  constexpr int kThreads = 8;
  std::mt19937_64 rng(8);
  std::vector<Bytes> keys, messages, expected;
  for (int t = 0; t < kThreads; t++) {
    keys.push_back(hash_testing::random_bytes(rng, 16 + 8 * static_cast<std::size_t>(t % 3)));
    messages.push_back(hash_testing::random_bytes(rng, 64 * kBlock));
    expected.push_back(cipher_testing::openssl_crypt(openssl_name(keys.back().size(), false).c_str(), keys.back(),
                                                     {}, messages.back(), t % 2 != 0));
  }
  std::vector<Bytes> got(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      ready++;
      while (ready < kThreads) {
      }
      AesContext ctx;
      const bool decrypt = t % 2 != 0;
      qe_aes_init(ctx.get(), keys[t].data(), static_cast<int>(keys[t].size() * 8), decrypt);
      Bytes out(messages[t].size());
      qe_aes_crypt(ctx.get(), out.data(), messages[t].data(), blocks_in(out), nullptr, decrypt);
      got[t] = out;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(got, expected);
}

}  // namespace
