// The exported byte tables, generated from their rules by the compiler.
#include "qeutil/tables.h"

#include <bit>
#include <cstdint>

namespace {

using std::uint8_t;

constexpr uint8_t rounded_up_sqrt_of_256_times(unsigned i) {
  // 16 * sqrt(255) rounds up to 256, one more than a byte holds.
  if (i == 255) return 255;
  unsigned r = 0;
  while (r * r < 256 * i) r++;
  return static_cast<uint8_t>(r);
}

constexpr uint8_t highest_set_bit(unsigned i) {
  return i == 0 ? 0 : static_cast<uint8_t>(std::bit_width(i) - 1);
}

constexpr uint8_t reversed_bits(unsigned i) {
  unsigned r = 0;
  for (int k = 0; k < 8; k++) r |= ((i >> k) & 1u) << (7 - k);
  return static_cast<uint8_t>(r);
}

}  // namespace

// The initialiser F(0), F(1), ..., F(255) of a table made by the rule F.
#define QE_TABLE_ROW(F, r)                                                                                \
  F(r + 0), F(r + 1), F(r + 2), F(r + 3), F(r + 4), F(r + 5), F(r + 6), F(r + 7), F(r + 8), F(r + 9), \
      F(r + 10), F(r + 11), F(r + 12), F(r + 13), F(r + 14), F(r + 15)
#define QE_TABLE(F)                                                                                       \
  QE_TABLE_ROW(F, 0), QE_TABLE_ROW(F, 16), QE_TABLE_ROW(F, 32), QE_TABLE_ROW(F, 48), QE_TABLE_ROW(F, 64), \
      QE_TABLE_ROW(F, 80), QE_TABLE_ROW(F, 96), QE_TABLE_ROW(F, 112), QE_TABLE_ROW(F, 128),               \
      QE_TABLE_ROW(F, 144), QE_TABLE_ROW(F, 160), QE_TABLE_ROW(F, 176), QE_TABLE_ROW(F, 192),             \
      QE_TABLE_ROW(F, 208), QE_TABLE_ROW(F, 224), QE_TABLE_ROW(F, 240)

extern "C" {

constexpr uint8_t hk_sqrt_tab[256] = {QE_TABLE(rounded_up_sqrt_of_256_times)};
constexpr uint8_t hk_log2_tab[256] = {QE_TABLE(highest_set_bit)};
constexpr uint8_t qe_reverse[256] = {QE_TABLE(reversed_bits)};

}  // extern "C"

#undef QE_TABLE
#undef QE_TABLE_ROW
