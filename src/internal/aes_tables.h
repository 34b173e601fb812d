// AES's lookup tables, computed at compile time from the arithmetic of the
// field GF(2^8) with the modulus x^8 + x^4 + x^3 + x + 1, so that nothing is
// built at run time and the tables sit in read-only storage.
#ifndef QEUTIL_INTERNAL_AES_TABLES_H
#define QEUTIL_INTERNAL_AES_TABLES_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace qe::internal {

// Every element but 0 is a power of the generator 3. The powers are stored
// twice (indices 0 to 254 and 255 to 509) so that the sum of two logarithms
// indexes them directly.
struct AesField {
  std::array<std::uint8_t, 510> power{};
  std::array<std::uint8_t, 256> log{};

  constexpr AesField() {
    unsigned x = 1;
    for (std::size_t j = 0; j < 255; j++) {
      power[j] = power[j + 255] = static_cast<std::uint8_t>(x);
      log[x] = static_cast<std::uint8_t>(j);
      x ^= x << 1;  // times 3 = times (x + 1)
      if (x > 0xFF) x ^= 0x11B;
    }
  }

  constexpr std::uint8_t product(std::uint8_t a, std::uint8_t b) const {
    if (a == 0 || b == 0) return 0;
    return power[std::size_t{log[a]} + log[b]];
  }

  constexpr std::uint8_t inverse(std::uint8_t x) const {
    return x == 0 ? 0 : power[255 - std::size_t{log[x]}];
  }
};

// The four bytes b0 to b3 as a word whose least significant byte is b0: the
// order in which a column's bytes lie in a block.
constexpr std::uint32_t aes_column(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return std::uint32_t{b0} | std::uint32_t{b1} << 8 | std::uint32_t{b2} << 16 | std::uint32_t{b3} << 24;
}

struct AesTables {
  std::array<std::uint8_t, 256> sbox;
  std::array<std::uint8_t, 256> inverse_sbox;
  // encrypt[k][x] is the column 02·S[x], 01·S[x], 01·S[x], 03·S[x] (the first
  // column of MixColumns times S[x]) rotated left by 8k bits; decrypt[k][x]
  // the same for InvMixColumns (0E, 09, 0D, 0B) and the inverse S-box. A
  // round's output column is the XOR of four entries, one from each table.
  std::array<std::array<std::uint32_t, 256>, 4> encrypt;
  std::array<std::array<std::uint32_t, 256>, 4> decrypt;
  // The round constants of the key expansion, x^i for i from 0 to 9.
  std::array<std::uint8_t, 10> round_constants;
};

constexpr std::uint8_t aes_affine(std::uint8_t v) {
  return static_cast<std::uint8_t>(v ^ std::rotl(v, 1) ^ std::rotl(v, 2) ^ std::rotl(v, 3) ^ std::rotl(v, 4) ^
                                   0x63);
}

constexpr AesTables make_aes_tables() {
  const AesField field;
  AesTables t{};
  for (unsigned x = 0; x < 256; x++) {
    const std::uint8_t y = aes_affine(field.inverse(static_cast<std::uint8_t>(x)));
    t.sbox[x] = y;
    t.inverse_sbox[y] = static_cast<std::uint8_t>(x);
  }
  const auto column = [&field](std::uint8_t s, const std::uint8_t (&coefficients)[4]) {
    return aes_column(field.product(coefficients[0], s), field.product(coefficients[1], s),
                      field.product(coefficients[2], s), field.product(coefficients[3], s));
  };
  constexpr std::uint8_t kMix[4] = {0x02, 0x01, 0x01, 0x03};
  constexpr std::uint8_t kInverseMix[4] = {0x0E, 0x09, 0x0D, 0x0B};
  for (std::size_t x = 0; x < 256; x++) {
    t.encrypt[0][x] = column(t.sbox[x], kMix);
    t.decrypt[0][x] = column(t.inverse_sbox[x], kInverseMix);
    for (std::size_t k = 1; k < 4; k++) {
      t.encrypt[k][x] = std::rotl(t.encrypt[k - 1][x], 8);
      t.decrypt[k][x] = std::rotl(t.decrypt[k - 1][x], 8);
    }
  }
  std::uint8_t rc = 1;
  for (auto& constant : t.round_constants) {
    constant = rc;
    rc = field.product(rc, 2);
  }
  return t;
}

inline constexpr AesTables kAesTables = make_aes_tables();

}  // namespace qe::internal

#endif  // QEUTIL_INTERNAL_AES_TABLES_H
