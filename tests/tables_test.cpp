#include "qeutil/tables.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Every entry against the rule that defines it, checked as a property of the
// entry rather than recomputed the way the library makes it.
TEST(Tables, SquareRootEntriesAreTheRoundedUpRoots) {
  for (unsigned i = 0; i < 255; i++) {
    const unsigned r = hk_sqrt_tab[i];
    EXPECT_GE(r * r, 256 * i) << i;
    if (r > 0) {
      EXPECT_LT((r - 1) * (r - 1), 256 * i) << i;
    }
  }
  EXPECT_EQ(hk_sqrt_tab[255], 255);  // the rule's 256 does not fit
  const unsigned samples[][2] = {{0, 0}, {1, 16}, {2, 23}, {3, 28}, {4, 32}, {16, 64}, {64, 128}, {253, 255}, {254, 255}};
  for (const auto& s : samples) EXPECT_EQ(hk_sqrt_tab[s[0]], s[1]) << s[0];
}

TEST(Tables, LogarithmEntriesAreTheHighestSetBits) {
  EXPECT_EQ(hk_log2_tab[0], 0);
  for (unsigned i = 1; i < 256; i++) {
    const unsigned e = hk_log2_tab[i];
    EXPECT_LE(1u << e, i) << i;
    EXPECT_GT(2u << e, i) << i;
  }
  const unsigned samples[][2] = {{1, 0}, {2, 1}, {127, 6}, {128, 7}, {255, 7}};
  for (const auto& s : samples) EXPECT_EQ(hk_log2_tab[s[0]], s[1]) << s[0];
}

TEST(Tables, ReversalEntriesMirrorTheBits) {
  for (unsigned i = 0; i < 256; i++) {
    for (unsigned k = 0; k < 8; k++) EXPECT_EQ((qe_reverse[i] >> (7 - k)) & 1u, (i >> k) & 1u) << i << ", bit " << k;
    EXPECT_EQ(qe_reverse[qe_reverse[i]], i);
  }
  const unsigned samples[][2] = {{1, 128}, {3, 192}, {0x0F, 0xF0}, {255, 255}};
  for (const auto& s : samples) EXPECT_EQ(qe_reverse[s[0]], s[1]) << s[0];
}

}  // namespace
