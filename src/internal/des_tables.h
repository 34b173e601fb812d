// DES's tables as FIPS 46-3 publishes them (bit positions counted from 1 at the
// most significant end), and the forms the cipher uses, derived from them at
// compile time.
#ifndef QEUTIL_INTERNAL_DES_TABLES_H
#define QEUTIL_INTERNAL_DES_TABLES_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace qe::internal {

// --- as published ---------------------------------------------------------------

// The initial permutation: output bit k is input bit kDesIp[k - 1].
inline constexpr std::uint8_t kDesIp[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,
    60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6,
    64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1,
    59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5,
    63, 55, 47, 39, 31, 23, 15, 7,
};

// Permuted choice 1: the 56 key bits that form C (first 28) and D.
inline constexpr std::uint8_t kDesPc1[56] = {
    57, 49, 41, 33, 25, 17, 9,
    1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27,
    19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,
    7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29,
    21, 13, 5,  28, 20, 12, 4,
};

// Permuted choice 2: the 48 bits of C‖D that form a subkey.
inline constexpr std::uint8_t kDesPc2[48] = {
    14, 17, 11, 24, 1,  5,
    3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,
    16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32,
};

// The permutation P of the round function's 32 bits.
inline constexpr std::uint8_t kDesP[32] = {
    16, 7,  20, 21,
    29, 12, 28, 17,
    1,  15, 23, 26,
    5,  18, 31, 10,
    2,  8,  24, 14,
    32, 27, 3,  9,
    19, 13, 30, 6,
    22, 11, 4,  25,
};

// The S-boxes S1 to S8, each in four rows of sixteen columns.
inline constexpr std::uint8_t kDesSboxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

// How far C and D rotate left before each subkey.
inline constexpr std::uint8_t kDesRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// --- the permutations as the code applies them ----------------------------------

// A published permutation of an n-bit value, in the order the code reads it:
// for each output bit from the most significant, the input bit counted from
// the least significant (n minus the published position).
template <std::size_t N>
constexpr std::array<std::uint8_t, N> des_from_lsb(const std::uint8_t (&published)[N], unsigned input_bits) {
  std::array<std::uint8_t, N> t{};
  for (std::size_t k = 0; k < N; k++) t[k] = static_cast<std::uint8_t>(input_bits - published[k]);
  return t;
}

inline constexpr auto kDesIpFromLsb = des_from_lsb(kDesIp, 64);
inline constexpr auto kDesPc1FromLsb = des_from_lsb(kDesPc1, 64);
inline constexpr auto kDesPc2FromLsb = des_from_lsb(kDesPc2, 56);
inline constexpr auto kDesPFromLsb = des_from_lsb(kDesP, 32);

// The result starts at 0 and, for each entry t in order, is shifted left by one
// and receives bit t of the input.
template <std::size_t N>
constexpr std::uint64_t des_permute(const std::array<std::uint8_t, N>& table, std::uint64_t input) {
  std::uint64_t out = 0;
  for (std::uint8_t t : table) out = out << 1 | ((input >> t) & 1);
  return out;
}

// A bit permutation as nibble tables: entry [m][v] is the permutation of v
// placed in nibble m, and the permutation of any value is the OR of the entries
// of its nibbles.
template <std::size_t Nibbles, std::size_t N>
constexpr std::array<std::array<std::uint64_t, 16>, Nibbles> des_nibble_tables(
    const std::array<std::uint8_t, N>& table) {
  std::array<std::array<std::uint64_t, 16>, Nibbles> t{};
  for (std::size_t m = 0; m < Nibbles; m++) {
    for (std::size_t v = 0; v < 16; v++) t[m][v] = des_permute(table, std::uint64_t{v} << (4 * m));
  }
  return t;
}

inline constexpr auto kDesPc1Nibbles = des_nibble_tables<16>(kDesPc1FromLsb);
inline constexpr auto kDesPc2Nibbles = des_nibble_tables<14>(kDesPc2FromLsb);

template <std::size_t Nibbles>
constexpr std::uint64_t des_permute_by_nibbles(const std::array<std::array<std::uint64_t, 16>, Nibbles>& t,
                                               std::uint64_t input) {
  std::uint64_t out = 0;
  for (std::size_t m = 0; m < Nibbles; m++) out |= t[m][(input >> (4 * m)) & 0xF];
  return out;
}

// S-box j's output for the 6-bit input x: the outer bits select the row, the
// inner four the column.
constexpr std::uint32_t des_sbox(std::size_t j, std::uint32_t x) {
  return kDesSboxes[j][(x >> 4 & 2) | (x & 1)][(x >> 1) & 0xF];
}

// SP[j][x] = P applied to S-box j's output for x, placed in S-box j's four bits
// (S1 in the top four).
inline constexpr auto kDesSp = [] {
  std::array<std::array<std::uint32_t, 64>, 8> sp{};
  for (std::size_t j = 0; j < 8; j++) {
    for (std::uint32_t x = 0; x < 64; x++) {
      sp[j][x] = static_cast<std::uint32_t>(des_permute(kDesPFromLsb, des_sbox(j, x) << (28 - 4 * j)));
    }
  }
  return sp;
}();

// --- the fast forms of the initial and final permutations -------------------------
//
// IP moves the bit at index (b5 b4 b3 b2 b1 b0), counted from the least
// significant end, to index (~b0 b2 b1 ~b5 ~b4 ~b3). That is five exchanges of
// index bits, each a swap of masked bit groups: two with complement (a bit
// pair 00 trades places with 11) and three without (01 trades with 10).

// Exchanges index bits k and m (k > m): the bits whose index has 0 at k and 1
// at m trade places with those that have 1 at k and 0 at m. Complemented, the
// pairs 00 and 11 trade places instead, which also complements both bits.
template <int K, int M, bool Complemented = false>
constexpr std::uint64_t des_exchange(std::uint64_t x) {
  constexpr int shift = Complemented ? (1 << K) + (1 << M) : (1 << K) - (1 << M);
  constexpr std::uint64_t mask = [] {
    std::uint64_t m = 0;
    for (int p = 0; p < 64; p++) {
      if (!(p >> K & 1) && (p >> M & 1) != Complemented) m |= std::uint64_t{1} << p;
    }
    return m;
  }();
  const std::uint64_t t = ((x >> shift) ^ x) & mask;
  return x ^ t ^ (t << shift);
}

constexpr std::uint64_t des_initial_permutation(std::uint64_t x) {
  x = des_exchange<5, 0, true>(x);
  x = des_exchange<4, 2>(x);
  x = des_exchange<3, 1>(x);
  x = des_exchange<2, 0>(x);
  return des_exchange<1, 0, true>(x);
}

// The exact inverse: the same exchanges in the opposite order.
constexpr std::uint64_t des_final_permutation(std::uint64_t x) {
  x = des_exchange<1, 0, true>(x);
  x = des_exchange<2, 0>(x);
  x = des_exchange<3, 1>(x);
  x = des_exchange<4, 2>(x);
  return des_exchange<5, 0, true>(x);
}

}  // namespace qe::internal

#endif  // QEUTIL_INTERNAL_DES_TABLES_H
