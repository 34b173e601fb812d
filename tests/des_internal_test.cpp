// DES's published tables against the rules they follow, and the cipher's fast
// forms (swap-and-mask permutations, table-driven key schedule, rotated
// halves) against DES computed bit by bit from the published tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "internal/des_tables.h"
#include "qeutil/des.h"

namespace {

namespace des = qe::internal;

template <std::size_t N>
std::set<int> values_of(const std::uint8_t (&table)[N]) {
  return std::set<int>(std::begin(table), std::end(table));
}

std::set<int> range(int first, int last) {
  std::set<int> s;
  for (int v = first; v <= last; v++) s.insert(v);
  return s;
}

TEST(DesTables, PublishedTablesFollowTheirRules) {
  // IP reads the even positions of each byte from the last byte up, then the odd ones.
  for (int r = 0; r < 8; r++) {
    for (int c = 0; c < 8; c++) {
      EXPECT_EQ(des::kDesIp[8 * r + c], 8 * (7 - c) + (r < 4 ? 2 * r + 2 : 2 * r - 7)) << r << ' ' << c;
    }
  }
  EXPECT_EQ(values_of(des::kDesP), range(1, 32));
  // PC-1 drops the eight parity bits, the last of each byte.
  std::set<int> without_parity = range(1, 64);
  for (int p = 8; p <= 64; p += 8) without_parity.erase(p);
  EXPECT_EQ(values_of(des::kDesPc1), without_parity);
  EXPECT_EQ(sizeof des::kDesPc1, 56u);
  // PC-2 takes 24 bits of C for the first half of a subkey, 24 of D for the second.
  const std::set<int> from_c(std::begin(des::kDesPc2), std::begin(des::kDesPc2) + 24);
  const std::set<int> from_d(std::begin(des::kDesPc2) + 24, std::end(des::kDesPc2));
  EXPECT_EQ(from_c.size(), 24u);
  EXPECT_EQ(from_d.size(), 24u);
  EXPECT_TRUE(std::all_of(from_c.begin(), from_c.end(), [](int p) { return p >= 1 && p <= 28; }));
  EXPECT_TRUE(std::all_of(from_d.begin(), from_d.end(), [](int p) { return p >= 29 && p <= 56; }));
  // Every row of every S-box is a permutation of 0 to 15.
  for (int j = 0; j < 8; j++) {
    for (int row = 0; row < 4; row++) {
      EXPECT_EQ(std::set<int>(std::begin(des::kDesSboxes[j][row]), std::end(des::kDesSboxes[j][row])), range(0, 15))
          << "S" << j + 1 << " row " << row;
    }
  }
  EXPECT_EQ(std::accumulate(std::begin(des::kDesRotations), std::end(des::kDesRotations), 0), 28);
}

// --- DES bit by bit, positions counted from 1 at the most significant end -----------

int bit(std::uint64_t x, int position, int width) { return static_cast<int>(x >> (width - position) & 1); }

template <std::size_t N>
std::uint64_t permute(const std::uint8_t (&table)[N], std::uint64_t x, int width) {
  std::uint64_t out = 0;
  for (std::uint8_t position : table) out = out << 1 | static_cast<std::uint64_t>(bit(x, position, width));
  return out;
}

// The final permutation as IP's inverse: input bit k goes to position IP[k].
std::uint64_t inverse_ip(std::uint64_t x) {
  std::uint64_t out = 0;
  for (int k = 1; k <= 64; k++) out |= static_cast<std::uint64_t>(bit(x, k, 64)) << (64 - des::kDesIp[k - 1]);
  return out;
}

std::uint32_t sbox(int j, int six) {
  const int row = (six >> 4 & 2) | (six & 1), column = six >> 1 & 0xF;
  return des::kDesSboxes[j][row][column];
}

// f(R, K): E takes for S-box j (from 1) the bits 4j - 4 to 4j + 1 of R,
// counted circularly from 1 to 32.
std::uint32_t f(std::uint32_t r, std::uint64_t k) {
  std::uint32_t s_output = 0;
  for (int j = 1; j <= 8; j++) {
    int six = 0;
    for (int p = 4 * j - 4; p <= 4 * j + 1; p++) six = six << 1 | bit(r, (p + 31) % 32 + 1, 32);
    six ^= static_cast<int>(k >> (6 * (8 - j)) & 0x3F);
    s_output = s_output << 4 | sbox(j - 1, six);
  }
  return static_cast<std::uint32_t>(permute(des::kDesP, s_output, 32));
}

std::array<std::uint64_t, 16> schedule(std::uint64_t key) {
  const std::uint64_t cd = permute(des::kDesPc1, key, 64);
  std::uint32_t c = static_cast<std::uint32_t>(cd >> 28), d = static_cast<std::uint32_t>(cd & 0xFFFFFFF);
  std::array<std::uint64_t, 16> subkeys{};
  for (int i = 0; i < 16; i++) {
    const int by = (i == 0 || i == 1 || i == 8 || i == 15) ? 1 : 2;
    for (int step = 0; step < by; step++) {
      c = ((c << 1) | (c >> 27)) & 0xFFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0xFFFFFFF;
    }
    subkeys[static_cast<std::size_t>(i)] = permute(des::kDesPc2, std::uint64_t{c} << 28 | d, 56);
  }
  return subkeys;
}

std::uint64_t des_block(std::uint64_t in, const std::array<std::uint64_t, 16>& k, bool decrypt) {
  const std::uint64_t x = permute(des::kDesIp, in, 64);
  std::uint32_t l = static_cast<std::uint32_t>(x >> 32), r = static_cast<std::uint32_t>(x);
  for (int i = 0; i < 16; i++) {
    const std::uint32_t next = l ^ f(r, k[static_cast<std::size_t>(decrypt ? 15 - i : i)]);
    l = r;
    r = next;
  }
  return inverse_ip(std::uint64_t{r} << 32 | l);
}

std::uint64_t load_be(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = v << 8 | p[i];
  return v;
}

void store_be(std::uint8_t* p, std::uint64_t v) {
  for (int i = 7; i >= 0; i--, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

TEST(DesTables, SpTablesAreSThenP) {
  for (int j = 0; j < 8; j++) {
    for (int x = 0; x < 64; x++) {
      const std::uint32_t placed = sbox(j, x) << (28 - 4 * j);
      EXPECT_EQ(des::kDesSp[static_cast<std::size_t>(j)][static_cast<std::size_t>(x)], permute(des::kDesP, placed, 32))
          << "SP" << j + 1 << '[' << x << ']';
    }
  }
}

TEST(DesPermutations, SwapAndMaskEqualsTheTable) {
  std::mt19937_64 rng(64);
  for (int round = 0; round < 20000; round++) {
    const std::uint64_t x = round < 64 ? std::uint64_t{1} << round : rng();
    ASSERT_EQ(des::des_initial_permutation(x), permute(des::kDesIp, x, 64)) << std::hex << x;
    ASSERT_EQ(des::des_final_permutation(x), inverse_ip(x)) << std::hex << x;
    ASSERT_EQ(des::des_permute(des::kDesIpFromLsb, x), permute(des::kDesIp, x, 64)) << std::hex << x;
  }
}

// The table-driven key schedule writes the subkeys that PC-1, the rotations
// and PC-2 give bit by bit, for each key of a triple.
TEST(DesSchedule, SubkeysBitByBit) {
  std::mt19937_64 rng(16);
  for (int round = 0; round < 500; round++) {
    std::uint8_t key[24];
    for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    QeDesContext ctx;
    ASSERT_EQ(qe_des_init(&ctx, key, 192), 0);
    for (int set = 0; set < 3; set++) {
      const auto expected = schedule(load_be(key + 8 * set));
      for (int i = 0; i < 16; i++) {
        ASSERT_EQ(ctx.subkeys[set][i], expected[static_cast<std::size_t>(i)]) << set << ' ' << i;
      }
    }
  }
}

// Whole blocks against DES bit by bit: single DES, and triple DES as
// encrypt, decrypt, encrypt with the three schedules.
TEST(DesBlocks, AgainstTheBitwiseDefinition) {
  std::mt19937_64 rng(81);
  for (int round = 0; round < 2000; round++) {
    const bool triple = round % 2, decrypt = round / 2 % 2;
    std::uint8_t key[24], in[8], out[8];
    for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    QeDesContext ctx;
    ASSERT_EQ(qe_des_init(&ctx, key, triple ? 192 : 64), 0);
    qe_des_crypt(&ctx, out, in, 1, nullptr, decrypt);
    const auto k1 = schedule(load_be(key)), k2 = schedule(load_be(key + 8)), k3 = schedule(load_be(key + 16));
    std::uint64_t x = load_be(in);
    if (!triple) {
      x = des_block(x, k1, decrypt);
    } else if (!decrypt) {
      x = des_block(des_block(des_block(x, k1, false), k2, true), k3, false);
    } else {
      x = des_block(des_block(des_block(x, k3, true), k2, false), k1, true);
    }
    std::uint8_t expected[8];
    store_be(expected, x);
    ASSERT_EQ(std::memcmp(out, expected, 8), 0) << "round " << round;
  }
}

}  // namespace
