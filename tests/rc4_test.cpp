#include "qeutil/rc4.h"

#include <gtest/gtest.h>
#include <nettle/arcfour.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cipher_testing.h"
#include "hash_testing.h"

namespace {

using cipher_testing::Bytes;
using cipher_testing::GuardedBuffer;
using cipher_testing::hex;

QeRc4Context context_for(const Bytes& key) {
  QeRc4Context ctx;
  EXPECT_EQ(qe_rc4_init(&ctx, key.data(), static_cast<int>(key.size() * 8)), 0);
  return ctx;
}

// The keystream (null source) in pieces of the given sizes, all into one buffer.
Bytes keystream_in_pieces(QeRc4Context& ctx, const std::vector<std::size_t>& pieces) {
  std::size_t total = 0;
  for (std::size_t p : pieces) total += p;
  GuardedBuffer out(Bytes(total, 0), 3);
  std::uint8_t* at = out.data();
  for (std::size_t p : pieces) {
    qe_rc4_crypt(&ctx, at, nullptr, static_cast<int>(p));
    at += p;
  }
  EXPECT_TRUE(out.guards_intact());
  return out.contents();
}

// RFC 6229's keystreams at every listed offset, produced whole and in random
// pieces; the first 32 bytes also in pieces of 1, 2, 13, 0 and 16 bytes.
TEST(Rc4, Rfc6229Keystreams) {
  const auto keys = cipher_testing::rfc6229_keys();
  ASSERT_EQ(keys.size(), 14u);
  std::mt19937_64 rng(6229);
  for (const auto& k : keys) {
    SCOPED_TRACE("key " + hex(k.key));
    const std::size_t length = k.at_offset.rbegin()->first + 16;
    QeRc4Context whole = context_for(k.key), pieces = context_for(k.key), small = context_for(k.key);
    const Bytes stream = keystream_in_pieces(whole, {length});
    const Bytes pieced = keystream_in_pieces(pieces, hash_testing::random_pieces(rng, length));
    for (const auto& [offset, expected] : k.at_offset) {
      const auto at = static_cast<std::ptrdiff_t>(offset);
      EXPECT_EQ(hex(Bytes(stream.begin() + at, stream.begin() + at + 16)), expected) << "offset " << offset;
      EXPECT_EQ(hex(Bytes(pieced.begin() + at, pieced.begin() + at + 16)), expected) << "offset " << offset;
    }
    EXPECT_EQ(hex(keystream_in_pieces(small, {1, 2, 13, 0, 16})), k.at_offset.at(0) + k.at_offset.at(16));
  }
}

// Below 8 bits or off a multiple of 8 the key size is refused and the context
// left as it was; 0 and negative multiples of 8 included.
TEST(Rc4, RejectedKeySizesLeaveTheContextAlone) {
  const Bytes key(32, 0x42);
  QeRc4Context ctx;
  std::memset(&ctx, 0x5A, sizeof ctx);
  const Bytes before = cipher_testing::image_of(&ctx);
  for (int bits : {7, 9, 12, 1, 4, 0, -8, -1, -256, INT_MAX, INT_MIN}) {
    EXPECT_EQ(qe_rc4_init(&ctx, key.data(), bits), -1) << bits;
    EXPECT_EQ(hex(cipher_testing::image_of(&ctx)), hex(before)) << bits;
  }
}

// Only the first 256 key bytes are read, however long the key is said to be;
// the key here is exactly 256 heap bytes, so reading further would be caught.
TEST(Rc4, OnlyTheFirst256KeyBytesCount) {
  std::mt19937_64 rng(257);
  const Bytes longer = hash_testing::random_bytes(rng, 300);
  auto* first256 = static_cast<std::uint8_t*>(std::malloc(256));
  std::memcpy(first256, longer.data(), 256);
  QeRc4Context reference = context_for(Bytes(longer.begin(), longer.begin() + 256));
  for (int bits : {257 * 8, 300 * 8, 100000 * 8, INT_MAX / 8 * 8}) {
    QeRc4Context ctx;
    ASSERT_EQ(qe_rc4_init(&ctx, first256, bits), 0) << bits;
    EXPECT_EQ(hex(cipher_testing::image_of(&ctx)), hex(cipher_testing::image_of(&reference))) << bits;
  }
  std::free(first256);
}

// A count of 0 or less writes neither the destination nor the context.
TEST(Rc4, CountOfZeroOrLessDoesNothing) {
  QeRc4Context ctx = context_for(Bytes{1, 2, 3, 4, 5});
  const Bytes src(16, 0x11);
  Bytes dst(16, 0x22);
  qe_rc4_crypt(&ctx, dst.data(), src.data(), 3);
  const Bytes before = cipher_testing::image_of(&ctx);
  for (int count : {0, -1, -64, INT_MIN}) {
    Bytes out(16, 0x33);
    qe_rc4_crypt(&ctx, out.data(), src.data(), count);
    qe_rc4_crypt(&ctx, out.data(), nullptr, count);
    EXPECT_EQ(hex(out), hex(Bytes(16, 0x33))) << count;
    EXPECT_EQ(hex(cipher_testing::image_of(&ctx)), hex(before)) << count;
  }
}

// Random keys and messages in random pieces against nettle, from misaligned
// buffers and in place. After every piece the context is nettle's state with
// the indices one step ahead: next_i = i + 1 and next_j = j + S[next_i].
TEST(Rc4, AgainstNettle) {
  std::mt19937_64 rng(4);
  for (int round = 0; round < 300; round++) {
    const Bytes key = hash_testing::random_bytes(rng, 1 + rng() % 256);
    const Bytes message = hash_testing::random_bytes(rng, rng() % 3000);
    const bool in_place = rng() % 2;
    SCOPED_TRACE("round " + std::to_string(round) + ", key of " + std::to_string(key.size()) + " bytes, " +
                 std::to_string(message.size()) + " bytes" + (in_place ? " in place" : ""));
    arcfour_ctx reference;
    arcfour_set_key(&reference, key.size(), key.data());
    Bytes expected(message.size());
    QeRc4Context ctx = context_for(key);
    GuardedBuffer src(message, rng() % 16), dst(Bytes(message.size()), rng() % 16);
    std::uint8_t* out = in_place ? src.data() : dst.data();
    std::size_t at = 0;
    for (std::size_t piece : hash_testing::random_pieces(rng, message.size())) {
      arcfour_crypt(&reference, piece, expected.data() + at, message.data() + at);
      qe_rc4_crypt(&ctx, out + at, src.data() + at, static_cast<int>(piece));
      at += piece;
      ASSERT_EQ(hex(Bytes(ctx.permutation, ctx.permutation + 256)), hex(Bytes(reference.S, reference.S + 256)));
      const std::uint8_t next_i = static_cast<std::uint8_t>(reference.i + 1);
      ASSERT_EQ(ctx.next_i, next_i);
      ASSERT_EQ(ctx.next_j, static_cast<std::uint8_t>(reference.j + reference.S[next_i]));
    }
    EXPECT_EQ(hex(in_place ? src.contents() : dst.contents()), hex(expected));
    if (!in_place) {
      EXPECT_EQ(hex(src.contents()), hex(message));
    }
    EXPECT_TRUE(src.guards_intact() && dst.guards_intact());
  }
}

// The indices' bits above the low eight are ignored, so a context whose index
// fields hold other values never makes the cipher leave the permutation.
TEST(Rc4, OnlyTheIndicesLowBitsAreUsed) {
  const QeRc4Context start = context_for(Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1});
  for (int size : {10, 100}) {
    QeRc4Context plain = start, odd = start;
    odd.next_i += 256 * 5;
    odd.next_j -= 256 * 3;
    Bytes a(static_cast<std::size_t>(size)), b(static_cast<std::size_t>(size));
    qe_rc4_crypt(&plain, a.data(), nullptr, size);
    qe_rc4_crypt(&odd, b.data(), nullptr, size);
    EXPECT_EQ(hex(a), hex(b)) << size;
    EXPECT_EQ(hex(Bytes(plain.permutation, plain.permutation + 256)), hex(Bytes(odd.permutation, odd.permutation + 256)));
  }
}

}  // namespace
