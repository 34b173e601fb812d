// DES and three-key triple DES, ECB and CBC.
#include "qeutil/des.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "internal/bytes.h"
#include "internal/des_tables.h"

static_assert(offsetof(QeDesContext, subkeys) == 0);
static_assert(offsetof(QeDesContext, is_triple) == 3 * 16 * 8);

namespace {

using qe::internal::des_final_permutation;
using qe::internal::des_initial_permutation;
using qe::internal::load_be64;
using qe::internal::store_be64;

// Both forms of the initial permutation are bit permutations, so agreeing on
// every single bit makes them equal.
static_assert([] {
  for (int b = 0; b < 64; b++) {
    const std::uint64_t bit = std::uint64_t{1} << b;
    if (des_initial_permutation(bit) != qe::internal::des_permute(qe::internal::kDesIpFromLsb, bit)) return false;
    if (des_final_permutation(des_initial_permutation(bit)) != bit) return false;
  }
  return true;
}());

// --- key schedule -------------------------------------------------------------------

constexpr std::uint32_t kHalfMask = 0x0FFFFFFF;  // C and D are 28 bits each

constexpr std::uint32_t rotate_half(std::uint32_t half, int by) {
  return ((half << by) | (half >> (28 - by))) & kHalfMask;
}

void schedule_key(std::uint64_t* subkeys, const std::uint8_t* key) {
  const std::uint64_t cd = qe::internal::des_permute_by_nibbles(qe::internal::kDesPc1Nibbles, load_be64(key));
  auto c = static_cast<std::uint32_t>(cd >> 28);
  auto d = static_cast<std::uint32_t>(cd) & kHalfMask;
  for (std::size_t i = 0; i < 16; i++) {
    c = rotate_half(c, qe::internal::kDesRotations[i]);
    d = rotate_half(d, qe::internal::kDesRotations[i]);
    subkeys[i] = qe::internal::des_permute_by_nibbles(qe::internal::kDesPc2Nibbles, std::uint64_t{c} << 28 | d);
  }
}

// --- the round function ---------------------------------------------------------------
//
// The expansion E makes S-box j's six input bits from the bits of R at
// 36 - 4j down to 31 - 4j (counted from the least significant, modulo 32). In
// R rotated right by 3 the groups of S1, S3, S5 and S7 then lie in the low six
// bits of bytes 3, 2, 1 and 0; rotated four bits further left, those of S2, S4,
// S6 and S8. The cipher keeps both halves rotated right by 3 between the
// permutations, the round tables give f rotated alike, and a subkey is spread
// into the same two byte layouts once per call.

struct RoundKey {
  std::uint32_t odd;   // the subkey's groups for S1, S3, S5, S7 in bytes 3 to 0
  std::uint32_t even;  // those for S2, S4, S6, S8
};

constexpr int kHalfRotation = 3;

// kRoundTables[j][x]: S-box j + 1 and P for the input in the low six bits of x
// (the two bits above are ignored), rotated as the halves are.
constexpr auto kRoundTables = [] {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::size_t j = 0; j < 8; j++) {
    for (std::size_t x = 0; x < 256; x++) t[j][x] = std::rotr(qe::internal::kDesSp[j][x & 0x3F], kHalfRotation);
  }
  return t;
}();

constexpr RoundKey spread(std::uint64_t subkey) {
  const auto groups = [subkey](int first) {
    // Groups at bits first + 36, + 24, + 12 and + 0 go to bytes 3 to 0.
    return static_cast<std::uint32_t>(((subkey >> (first + 12)) & 0x3F000000) | ((subkey >> (first + 8)) & 0x3F0000) |
                                      ((subkey >> (first + 4)) & 0x3F00) | ((subkey >> first) & 0x3F));
  };
  return {groups(6), groups(0)};
}

// f(R, K) for the rotated half.
[[gnu::always_inline]] inline std::uint32_t f(std::uint32_t r, RoundKey k) {
  const std::uint32_t u = r ^ k.odd;
  const std::uint32_t t = std::rotl(r, 4) ^ k.even;
  const auto& sp = kRoundTables;
  return sp[0][u >> 24] ^ sp[2][(u >> 16) & 0xFF] ^ sp[4][(u >> 8) & 0xFF] ^ sp[6][u & 0xFF] ^
         sp[1][t >> 24] ^ sp[3][(t >> 16) & 0xFF] ^ sp[5][(t >> 8) & 0xFF] ^ sp[7][t & 0xFF];
}

using Schedule = std::array<RoundKey, 16>;

// The sixteen rounds, two at a time so that the halves need not be exchanged:
// with (a, b) = (L, R) before, (a, b) = (L16, R16) after.
template <bool Reverse, std::size_t... I>
[[gnu::always_inline]] inline void sixteen_rounds(std::uint32_t& a, std::uint32_t& b, const Schedule& k,
                                                  std::index_sequence<I...>) {
  ((a ^= f(b, k[Reverse ? 15 - 2 * I : 2 * I]), b ^= f(a, k[Reverse ? 14 - 2 * I : 2 * I + 1])), ...);
}

template <bool Reverse>
[[gnu::always_inline]] inline void rounds(std::uint32_t& a, std::uint32_t& b, const Schedule& k) {
  sixteen_rounds<Reverse>(a, b, k, std::make_index_sequence<8>{});
}

// One block through DES or triple DES. Between the stages of triple DES the
// final and the next initial permutation cancel, leaving the exchange of the
// halves that the pre-output makes.
template <bool Triple, bool Decrypt>
std::uint64_t crypt_block(const Schedule* s, std::uint64_t in) {
  const std::uint64_t x = des_initial_permutation(in);
  std::uint32_t a = std::rotr(static_cast<std::uint32_t>(x >> 32), kHalfRotation);
  std::uint32_t b = std::rotr(static_cast<std::uint32_t>(x), kHalfRotation);
  if constexpr (!Triple) {
    rounds<Decrypt>(a, b, s[0]);
  } else if constexpr (!Decrypt) {
    rounds<false>(a, b, s[0]);
    rounds<true>(b, a, s[1]);
    rounds<false>(a, b, s[2]);
  } else {
    rounds<true>(a, b, s[2]);
    rounds<false>(b, a, s[1]);
    rounds<true>(a, b, s[0]);
  }
  const std::uint64_t pre_output = std::uint64_t{std::rotl(b, kHalfRotation)} << 32 | std::rotl(a, kHalfRotation);
  return des_final_permutation(pre_output);
}

// Processes the blocks with the chaining value v (0 throughout for ECB).
template <bool Triple, bool Decrypt>
std::uint64_t crypt_blocks(const Schedule* s, std::uint8_t* dst, const std::uint8_t* src, int count,
                           std::uint64_t v, bool chained) {
  for (int i = 0; i < count; i++, dst += 8) {
    std::uint64_t in = 0;
    if (src) {
      in = load_be64(src);
      src += 8;
    }
    std::uint64_t x;
    if constexpr (Decrypt) {
      x = crypt_block<Triple, true>(s, in) ^ v;
      if (chained) v = in;
    } else {
      x = crypt_block<Triple, false>(s, in ^ v);
      if (chained) v = x;
    }
    store_be64(dst, x);
  }
  return v;
}

}  // namespace

extern "C" {

int qe_des_init(QeDesContext* ctx, const std::uint8_t* key, int key_size_bits) {
  if (key_size_bits != 64 && key_size_bits != 192) return -1;
  ctx->is_triple = key_size_bits > 64 ? 1 : 0;
  const int keys = ctx->is_triple ? 3 : 1;
  for (int k = 0; k < keys; k++) schedule_key(ctx->subkeys[k], key + 8 * k);
  return 0;
}

void qe_des_crypt(const QeDesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv,
                  int decrypt) {
  std::uint64_t v = iv ? load_be64(iv) : 0;
  if (count > 0) {
    const bool triple = ctx->is_triple != 0;
    Schedule schedules[3];
    for (int k = 0; k < (triple ? 3 : 1); k++) {
      for (std::size_t i = 0; i < 16; i++) schedules[k][i] = spread(ctx->subkeys[k][i]);
    }
    const bool chained = iv != nullptr;
    if (triple) {
      v = decrypt ? crypt_blocks<true, true>(schedules, dst, src, count, v, chained)
                  : crypt_blocks<true, false>(schedules, dst, src, count, v, chained);
    } else {
      v = decrypt ? crypt_blocks<false, true>(schedules, dst, src, count, v, chained)
                  : crypt_blocks<false, false>(schedules, dst, src, count, v, chained);
    }
  }
  if (iv) store_be64(iv, v);
}

}  // extern "C"
