/*
 * Checks DES and triple DES in ECB and CBC mode through the public calls, against published
 * example files and against OpenSSL as a second implementation. Most tests build a context from
 * key bytes, run the cipher and compare hex strings, so that a mismatch prints readably. An empty
 * vector stands for ECB throughout and becomes a null pointer at the call; a non-empty one means
 * CBC and is also checked for what the call leaves in it. The remaining tests cover rejected key
 * sizes, untouched memory, overlapping buffers, null input and a context shared between threads.
 * Random inputs come from fixed seeds, so a failing round can be repeated.
 */
#include "qeutil/des.h"

#include <gtest/gtest.h>

#include <algorithm>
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

constexpr std::size_t kBlock = 8;

// Whole blocks only: the division would drop a partial tail, so callers pass sizes that are
// multiples of 8.
int blocks_in(const Bytes& b) { return static_cast<int>(b.size() / kBlock); }

// Needs at least one block, since an empty input would put the start before the beginning of the
// buffer. Callers that can have zero blocks test for that first.
Bytes last_block(const Bytes& b) { return Bytes(b.end() - static_cast<std::ptrdiff_t>(kBlock), b.end()); }

Bytes concat(const Bytes& a, const Bytes& b, const Bytes& c) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  out.insert(out.end(), c.begin(), c.end());
  return out;
}

// The key length picks the cipher: 8 bytes become 64 bits for single DES, 24 bytes become 192 for
// triple DES. The check is an EXPECT because a gtest ASSERT cannot be used in a function that
// returns a value.
QeDesContext context_for(const Bytes& key) {
  QeDesContext ctx;
  EXPECT_EQ(qe_des_init(&ctx, key.data(), static_cast<int>(key.size() * 8)), 0);
  return ctx;
}

// The returned callable holds a reference to the context, not a copy, so the context must outlive
// every call made through it.
cipher_testing::BlockCall des_call(const QeDesContext& ctx, bool decrypt) {
  return [&ctx, decrypt](std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv) {
    qe_des_crypt(&ctx, dst, src, count, iv, decrypt);
  };
}

// Checks one message both ways: in one call between separate buffers, and one
// block a call in place, the vector holding the last ciphertext block after
// each.
void expect_both_ways(const QeDesContext& ctx, const Bytes& iv, const Bytes& plaintext, const Bytes& ciphertext) {
  for (bool decrypt : {false, true}) {
    SCOPED_TRACE(decrypt ? "decrypt" : "encrypt");
    const Bytes& input = decrypt ? ciphertext : plaintext;
    const Bytes& expected = decrypt ? plaintext : ciphertext;
    // The cipher overwrites the vector, so it works on a copy and the caller's iv stays available
    // for the second pass.
    Bytes chain = iv, out(input.size());
    qe_des_crypt(&ctx, out.data(), input.data(), blocks_in(input), chain.empty() ? nullptr : chain.data(), decrypt);
    EXPECT_EQ(hex(out), hex(expected));
    // One expectation serves both directions: the last ciphertext block is the end of the output
    // when encrypting and the end of the input when decrypting.
    if (!iv.empty()) {
      EXPECT_EQ(hex(chain), hex(last_block(ciphertext)));
    }
    // The first pass left the last ciphertext block here, so the vector must be restored before
    // the message is run again.
    chain = iv;
    // One entry of 1 per block, so a 24-byte message gives three calls of one block each. The
    // chaining then depends entirely on the vector carried from call to call.
    const std::vector<int> ones(input.size() / kBlock, 1);
    EXPECT_EQ(hex(cipher_testing::crypt_in_pieces(des_call(ctx, decrypt), kBlock, input, chain, ones, 5)), hex(expected));
    if (!iv.empty()) {
      EXPECT_EQ(hex(chain), hex(last_block(ciphertext)));
    }
  }
}

// FIPS 81's ECB and CBC examples (the file's other modes are not this
// library's).
TEST(Des, Fips81Examples) {
  int checked = 0;
  for (const auto& row : cipher_testing::read_tsv("des_fips81.tsv")) {
    const std::string& mode = row.at("mode");
    if (mode != "ECB" && mode != "CBC") continue;
    SCOPED_TRACE(mode + " " + row.at("source"));
    const Bytes key = cipher_testing::from_hex(row.at("key_hex"));
    const Bytes iv = mode == "CBC" ? cipher_testing::from_hex(row.at("iv_hex")) : Bytes{};
    expect_both_ways(context_for(key), iv, cipher_testing::from_hex(row.at("plaintext_hex")),
                     cipher_testing::from_hex(row.at("ciphertext_hex")));
    checked++;
  }
  // Guards against passing without testing anything: if the mode names stopped matching, the loop
  // would skip every row and report no failure.
  EXPECT_EQ(checked, 2);
}

// The CAVP triple DES messages: MMT3 with three independent keys, MMT1 with
// one key three times, which must equal single DES with that key.
TEST(Des, CavpTripleDesMessages) {
  for (const char* file : {"TECBMMT1.rsp", "TECBMMT3.rsp", "TCBCMMT1.rsp", "TCBCMMT3.rsp"}) {
    const auto records = cipher_testing::read_cavp(file);
    ASSERT_EQ(records.size(), 20u) << file;
    for (const auto& r : records) {
      SCOPED_TRACE(r.label());
      const Bytes key1 = r.bytes("KEY1"), key2 = r.bytes("KEY2"), key3 = r.bytes("KEY3");
      const Bytes iv = r.bytes("IV"), plaintext = r.bytes("PLAINTEXT"), ciphertext = r.bytes("CIPHERTEXT");
      expect_both_ways(context_for(concat(key1, key2, key3)), iv, plaintext, ciphertext);
      // With equal keys the middle decryption undoes the first encryption, which leaves one single
      // DES encryption. The same records can therefore check the 8-byte key set-up too.
      if (key1 == key2 && key2 == key3) expect_both_ways(context_for(key1), iv, plaintext, ciphertext);
    }
  }
}

std::string openssl_name(bool triple, bool cbc) {
  return std::string(triple ? "DES-EDE3" : "DES") + (cbc ? "-CBC" : "-ECB");
}

TEST(Des, AgainstOpenSsl) {
  std::mt19937_64 rng(46);
  for (int round = 0; round < 600; round++) {
    const bool triple = rng() % 2, cbc = rng() % 2, decrypt = rng() % 2;
    // Gives 0 to 39 blocks, so empty messages are covered as well.
    const int blocks = static_cast<int>(rng() % 40);
    SCOPED_TRACE(openssl_name(triple, cbc) + (decrypt ? " decrypt " : " encrypt ") + std::to_string(blocks) +
                 " blocks, round " + std::to_string(round));
    const Bytes key = hash_testing::random_bytes(rng, triple ? 24 : 8);
    const Bytes iv = cbc ? hash_testing::random_bytes(rng, kBlock) : Bytes{};
    const Bytes message = hash_testing::random_bytes(rng, static_cast<std::size_t>(blocks) * kBlock);
    const Bytes expected = cipher_testing::openssl_crypt(openssl_name(triple, cbc).c_str(), key, iv, message, decrypt);
    ASSERT_EQ(expected.size(), message.size());
    // The vector stays as it was for ECB, where it is empty, and for zero blocks, where there is
    // no last block to take. Otherwise it ends as the last ciphertext block, which is in the
    // message when decrypting and in the output when encrypting.
    const Bytes expected_iv = !cbc || blocks == 0 ? iv : last_block(decrypt ? message : expected);

    const QeDesContext ctx = context_for(key);
    cipher_testing::expect_oracle_result(rng, des_call(ctx, decrypt), kBlock, iv, message, expected, expected_iv);
  }
}

// The vector is read before the first block and written after the last, so
// it may lie in either buffer: the blocks come out as with a separate vector
// of the same bytes, and the vector's place then holds the last ciphertext
// block. With one block a call into the vector itself, a CBC-MAC accumulates
// there.
TEST(Des, VectorInsideTheBuffers) {
  constexpr int kBlocks = 4;
  constexpr std::size_t kSize = kBlocks * kBlock;
  struct Placement {
    // For in-place placements in_source makes no difference, because source and destination then
    // both start at offset 0.
    const char* name;
    bool in_place, in_source;
    std::size_t block;
  };
  const Placement placements[] = {
      {"first destination block", false, false, 0}, {"last destination block", false, false, kBlocks - 1},
      {"first source block", false, true, 0},       {"last source block", false, true, kBlocks - 1},
      {"first block in place", true, false, 0},      {"last block in place", true, false, kBlocks - 1},
  };
  std::mt19937_64 rng(810);
  for (bool triple : {false, true}) {
    const Bytes key = hash_testing::random_bytes(rng, triple ? 24 : 8);
    const QeDesContext ctx = context_for(key);
    for (bool decrypt : {false, true}) {
      for (const Placement& p : placements) {
        SCOPED_TRACE(openssl_name(triple, true) + (decrypt ? " decrypt, " : " encrypt, ") + p.name);
        Bytes area = hash_testing::random_bytes(rng, 2 * kSize);  // the source, then the destination
        // The area is 64 bytes, with the source at 0 and a separate destination at 32. The last
        // destination block therefore puts the vector at 32 + 24 = 56, and the last source block
        // at 0 + 24 = 24.
        const std::size_t dst_at = p.in_place ? 0 : kSize, iv_at = (p.in_source ? 0 : dst_at) + p.block * kBlock;
        const auto at = [&area](std::size_t offset) { return area.begin() + static_cast<std::ptrdiff_t>(offset); };
        // Both are copied out before the call, which may overwrite them. When the vector lies in
        // the source, it is also one of the message blocks.
        const Bytes message(at(0), at(kSize)), vector(at(iv_at), at(iv_at + kBlock));
        const Bytes expected = cipher_testing::openssl_crypt(openssl_name(triple, true).c_str(), key, vector, message,
                                                             decrypt);
        Bytes expected_area = area;
        const Bytes last = last_block(decrypt ? message : expected);
        std::copy(expected.begin(), expected.end(), expected_area.begin() + static_cast<std::ptrdiff_t>(dst_at));
        // Must follow the copy of the output: where the vector shares a destination block, its
        // final value replaces the block that was written there.
        std::copy(last.begin(), last.end(), expected_area.begin() + static_cast<std::ptrdiff_t>(iv_at));
        qe_des_crypt(&ctx, area.data() + dst_at, area.data(), kBlocks, area.data() + iv_at, decrypt);
        // Comparing the whole area also shows any write outside the destination and the vector,
        // such as into a separate source.
        EXPECT_EQ(hex(area), hex(expected_area));
      }
    }
    const Bytes message = hash_testing::random_bytes(rng, 5 * kBlock), iv = hash_testing::random_bytes(rng, kBlock);
    const Bytes encrypted = cipher_testing::openssl_crypt(openssl_name(triple, true).c_str(), key, iv, message, false);
    // Only the final chaining value survives in the vector, and it must equal the last block of an
    // ordinary CBC encryption of the same five blocks.
    EXPECT_EQ(hex(cipher_testing::cbc_mac_in_vector(des_call(ctx, false), kBlock, message, iv)),
              hex(last_block(encrypted)));
  }
}

TEST(Des, RejectedKeySizesLeaveTheContextAlone) {
  const Bytes key(24, 0x13);
  QeDesContext ctx;
  // A non-zero fill makes any write by a rejected call visible, even one that only clears the
  // context.
  std::memset(&ctx, 0x5A, sizeof ctx);
  const Bytes before = cipher_testing::image_of(&ctx);
  // Includes the neighbours of the two accepted sizes, the sizes counted without parity bits (56
  // and 168), two-key 128, and negative and extreme values.
  for (int bits : {0, 56, 63, 65, 128, 168, 191, 193, 256, -64, -192, INT_MAX, INT_MIN}) {
    EXPECT_EQ(qe_des_init(&ctx, key.data(), bits), -1) << bits;
    EXPECT_EQ(hex(cipher_testing::image_of(&ctx)), hex(before)) << bits;
  }
}

// Set-up writes the schedules in use and the flag; single DES leaves sets 1
// and 2 as they were, and every subkey fits 48 bits.
TEST(Des, ContextFields) {
  std::mt19937_64 rng(48);
  for (int bits : {64, 192}) {
    const Bytes key = hash_testing::random_bytes(rng, static_cast<std::size_t>(bits / 8));
    QeDesContext ctx;
    std::memset(&ctx, 0x5A, sizeof ctx);
    ASSERT_EQ(qe_des_init(&ctx, key.data(), bits), 0);
    EXPECT_EQ(ctx.is_triple, bits == 192 ? 1 : 0);
    for (int set = 0; set < 3; set++) {
      for (int i = 0; i < 16; i++) {
        // Eight filler bytes make up one 64-bit subkey, so an unchanged value proves that the
        // entry was not written.
        if (bits == 64 && set > 0) {
          EXPECT_EQ(ctx.subkeys[set][i], 0x5A5A5A5A5A5A5A5Au);
        } else {
          EXPECT_EQ(ctx.subkeys[set][i] >> 48, 0u) << set << ' ' << i;
        }
      }
    }
  }
}

// A count of 0 or less leaves the destination alone and writes the vector
// back unchanged.
TEST(Des, CountOfZeroOrLessDoesNothing) {
  const QeDesContext ctx = context_for(Bytes(24, 0x21));
  const Bytes block(kBlock, 0x31);
  for (int decrypt : {0, 1}) {
    for (int count : {0, -1, -8, INT_MIN}) {
      // Source, destination and vector have different fills, so a stray copy from one to another
      // would show.
      Bytes dst(kBlock, 0x66), iv(kBlock, 0x77);
      qe_des_crypt(&ctx, dst.data(), block.data(), count, iv.data(), decrypt);
      EXPECT_EQ(hex(dst), hex(Bytes(kBlock, 0x66))) << count;
      EXPECT_EQ(hex(iv), hex(Bytes(kBlock, 0x77))) << count;
      qe_des_crypt(&ctx, dst.data(), block.data(), count, nullptr, decrypt);
      EXPECT_EQ(hex(dst), hex(Bytes(kBlock, 0x66))) << count;
    }
  }
}

// A null source takes every block as zero, in both modes and directions.
TEST(Des, NullSourceIsZeroBlocks) {
  std::mt19937_64 rng(0);
  for (bool triple : {false, true}) {
    const Bytes key = hash_testing::random_bytes(rng, triple ? 24 : 8), iv = hash_testing::random_bytes(rng, kBlock);
    const QeDesContext ctx = context_for(key);
    for (bool cbc : {false, true}) {
      for (bool decrypt : {false, true}) {
        for (int blocks : {1, 5}) {
          const Bytes zeros(static_cast<std::size_t>(blocks) * kBlock, 0);
          // The 0xEE fill differs from the zero input, so blocks that were never written cannot
          // pass for copied ones.
          Bytes chain = cbc ? iv : Bytes{}, out(zeros.size(), 0xEE);
          qe_des_crypt(&ctx, out.data(), nullptr, blocks, cbc ? chain.data() : nullptr, decrypt);
          const Bytes expected =
              cipher_testing::openssl_crypt(openssl_name(triple, cbc).c_str(), key, cbc ? iv : Bytes{}, zeros, decrypt);
          EXPECT_EQ(hex(out), hex(expected)) << openssl_name(triple, cbc) << ' ' << decrypt << ' ' << blocks;
          if (cbc) {
            // When decrypting, the ciphertext is the zero input itself, so the vector must end as
            // a zero block.
            EXPECT_EQ(hex(chain), hex(last_block(decrypt ? zeros : expected)));
          }
        }
      }
    }
  }
}

// The lowest bit of each key byte is parity: keys that differ only there give
// the same schedule.
TEST(Des, ParityBitsAreIgnored) {
  std::mt19937_64 rng(1);
  for (int round = 0; round < 50; round++) {
    for (std::size_t size : {8u, 24u}) {
      const Bytes key = hash_testing::random_bytes(rng, size);
      Bytes flipped = key;
      // Flips the lowest bit of a random selection of bytes, for example 0x13 to 0x12, and leaves
      // the other seven bits alone.
      for (auto& b : flipped) b ^= static_cast<std::uint8_t>(rng() & 1);
      QeDesContext a, b;
      // Both contexts start from the same bytes because the whole images are compared, including
      // the two schedules that single DES does not write.
      std::memset(&a, 0, sizeof a);
      std::memset(&b, 0, sizeof b);
      ASSERT_EQ(qe_des_init(&a, key.data(), static_cast<int>(size * 8)), 0);
      ASSERT_EQ(qe_des_init(&b, flipped.data(), static_cast<int>(size * 8)), 0);
      EXPECT_EQ(hex(cipher_testing::image_of(&a)), hex(cipher_testing::image_of(&b)));
    }
  }
}

// The context is only read, so threads may share one, each with its own
// vector and buffers. (The thread sanitizer build runs this too.)
TEST(DesThreads, OneContextSharedByThreads) {
  constexpr int kThreads = 8;
  std::mt19937_64 rng(3);
  const Bytes key = hash_testing::random_bytes(rng, 24);
  const QeDesContext ctx = context_for(key);
  std::vector<Bytes> messages, ivs, expected;
  for (int t = 0; t < kThreads; t++) {
    messages.push_back(hash_testing::random_bytes(rng, 200 * kBlock));
    ivs.push_back(hash_testing::random_bytes(rng, kBlock));
    // Odd-numbered threads decrypt and even ones encrypt, so both directions run at once on the
    // same context.
    expected.push_back(cipher_testing::openssl_crypt("DES-EDE3-CBC", key, ivs.back(), messages.back(), t % 2 != 0));
  }
  // Sized before the threads start, so each one assigns its own element and the vector never
  // reallocates. No lock is needed.
  std::vector<Bytes> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      Bytes out(messages[t].size()), iv = ivs[t];
      for (int repeat = 0; repeat < 10; repeat++) {
        // Each repeat starts from the original vector, since the previous call replaced it.
        // Without this the later outputs would differ from the expected one.
        iv = ivs[t];
        qe_des_crypt(&ctx, out.data(), messages[t].data(), blocks_in(out), iv.data(), t % 2);
      }
      got[t] = out;
    });
  }
  // All threads must have finished before their results are read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(got, expected);
}

}  // namespace
