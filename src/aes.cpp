// AES with 128-, 192- and 256-bit keys, ECB and CBC, through 32-bit tables
// that combine SubBytes, ShiftRows and MixColumns (or their inverses).
#include "qeutil/aes.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "internal/aes_context.h"
#include "internal/aes_tables.h"
#include "internal/bytes.h"
#include "internal/cpu_paths.h"

extern "C" const std::int32_t qe_aes_size = sizeof(QeAesContext);

namespace {

using qe::internal::kAesTables;
using qe::internal::load_le32;
using qe::internal::store_le32;

constexpr std::size_t kBlockSize = 16;
constexpr int kMaxRounds = 14;

// A column word. It is held in 64 bits although only the low 32 are ever set:
// the compiler then takes each row's byte with one instruction, without
// extending it to an index again.
using Column = std::uint64_t;

// The cipher state: column c of a block is word c.
struct State {
  Column c0, c1, c2, c3;
};

[[gnu::always_inline]] inline State load_state(const std::uint8_t* p) {
  return {load_le32(p), load_le32(p + 4), load_le32(p + 8), load_le32(p + 12)};
}

[[gnu::always_inline]] inline void store_state(std::uint8_t* p, const State& s) {
  store_le32(p, static_cast<std::uint32_t>(s.c0));
  store_le32(p + 4, static_cast<std::uint32_t>(s.c1));
  store_le32(p + 8, static_cast<std::uint32_t>(s.c2));
  store_le32(p + 12, static_cast<std::uint32_t>(s.c3));
}

[[gnu::always_inline]] inline State operator^(const State& a, const State& b) {
  return {a.c0 ^ b.c0, a.c1 ^ b.c1, a.c2 ^ b.c2, a.c3 ^ b.c3};
}

// Row r of a column word.
template <int Row>
constexpr std::size_t row(Column column) {
  return (column >> (8 * Row)) & 0xFF;
}

// --- key setup ------------------------------------------------------------------

std::uint32_t sub_word(std::uint32_t w) {
  const auto& s = kAesTables.sbox;
  return qe::internal::aes_column(s[row<0>(w)], s[row<1>(w)], s[row<2>(w)], s[row<3>(w)]);
}

// InvMixColumns of one column: S-box and inverse S-box cancel inside the
// decryption tables, which leaves the products with 0E, 09, 0D and 0B.
std::uint32_t inverse_mix_column(std::uint32_t w) {
  const auto& s = kAesTables.sbox;
  const auto& d = kAesTables.decrypt;
  return d[0][s[row<0>(w)]] ^ d[1][s[row<1>(w)]] ^ d[2][s[row<2>(w)]] ^ d[3][s[row<3>(w)]];
}

// The key expansion of FIPS-197: round key i in block i.
void expand_key(std::uint8_t (*blocks)[16], const std::uint8_t* key, int key_words) {
  const int rounds = key_words + 6;
  const int total = 4 * (rounds + 1);
  std::uint32_t w[4 * (kMaxRounds + 1)];
  for (int i = 0; i < key_words; i++) w[i] = load_le32(key + 4 * i);
  for (int i = key_words; i < total; i++) {
    std::uint32_t t = w[i - 1];
    if (i % key_words == 0) {
      // RotWord moves byte 1 to the front: a right rotation of the word.
      t = sub_word(std::rotr(t, 8)) ^ kAesTables.round_constants[static_cast<std::size_t>(i / key_words - 1)];
    } else if (key_words > 6 && i % key_words == 4) {
      t = sub_word(t);
    }
    w[i] = w[i - key_words] ^ t;
  }
  for (int i = 0; i < total; i++) store_le32(blocks[i / 4] + 4 * (i % 4), w[i]);
}

void reverse_blocks(std::uint8_t (*blocks)[16], int rounds) {
  for (int i = 0, j = rounds; i < j; i++, j--) {
    for (std::size_t b = 0; b < kBlockSize; b++) std::swap(blocks[i][b], blocks[j][b]);
  }
}

void inverse_mix_blocks(std::uint8_t (*blocks)[16], int rounds) {
  for (int i = 1; i < rounds; i++) {
    for (std::size_t c = 0; c < 4; c++) store_le32(blocks[i] + 4 * c, inverse_mix_column(load_le32(blocks[i] + 4 * c)));
  }
}

// --- the block functions --------------------------------------------------------

// One middle step of encryption: SubBytes, ShiftRows and MixColumns by table,
// then the round key. Output column c takes row r from input column c + r.
[[gnu::always_inline]] inline State encrypt_step(const State& s, const std::uint8_t* key) {
  const auto& e = kAesTables.encrypt;
  return {e[0][row<0>(s.c0)] ^ e[1][row<1>(s.c1)] ^ e[2][row<2>(s.c2)] ^ e[3][row<3>(s.c3)] ^ load_le32(key),
          e[0][row<0>(s.c1)] ^ e[1][row<1>(s.c2)] ^ e[2][row<2>(s.c3)] ^ e[3][row<3>(s.c0)] ^ load_le32(key + 4),
          e[0][row<0>(s.c2)] ^ e[1][row<1>(s.c3)] ^ e[2][row<2>(s.c0)] ^ e[3][row<3>(s.c1)] ^ load_le32(key + 8),
          e[0][row<0>(s.c3)] ^ e[1][row<1>(s.c0)] ^ e[2][row<2>(s.c1)] ^ e[3][row<3>(s.c2)] ^ load_le32(key + 12)};
}

// The inverse: output column c takes row r from input column c - r.
[[gnu::always_inline]] inline State decrypt_step(const State& s, const std::uint8_t* key) {
  const auto& d = kAesTables.decrypt;
  return {d[0][row<0>(s.c0)] ^ d[1][row<1>(s.c3)] ^ d[2][row<2>(s.c2)] ^ d[3][row<3>(s.c1)] ^ load_le32(key),
          d[0][row<0>(s.c1)] ^ d[1][row<1>(s.c0)] ^ d[2][row<2>(s.c3)] ^ d[3][row<3>(s.c2)] ^ load_le32(key + 4),
          d[0][row<0>(s.c2)] ^ d[1][row<1>(s.c1)] ^ d[2][row<2>(s.c0)] ^ d[3][row<3>(s.c3)] ^ load_le32(key + 8),
          d[0][row<0>(s.c3)] ^ d[1][row<1>(s.c2)] ^ d[2][row<2>(s.c1)] ^ d[3][row<3>(s.c0)] ^ load_le32(key + 12)};
}

[[gnu::always_inline]] inline Column substitute_column(const std::array<std::uint8_t, 256>& box, Column r0, Column r1,
                                                        Column r2, Column r3) {
  return qe::internal::aes_column(box[row<0>(r0)], box[row<1>(r1)], box[row<2>(r2)], box[row<3>(r3)]);
}

// The last step's SubBytes and ShiftRows, without MixColumns.
[[gnu::always_inline]] inline State encrypt_last_step(const State& s) {
  const auto& b = kAesTables.sbox;
  return {substitute_column(b, s.c0, s.c1, s.c2, s.c3), substitute_column(b, s.c1, s.c2, s.c3, s.c0),
          substitute_column(b, s.c2, s.c3, s.c0, s.c1), substitute_column(b, s.c3, s.c0, s.c1, s.c2)};
}

[[gnu::always_inline]] inline State decrypt_last_step(const State& s) {
  const auto& b = kAesTables.inverse_sbox;
  return {substitute_column(b, s.c0, s.c3, s.c2, s.c1), substitute_column(b, s.c1, s.c0, s.c3, s.c2),
          substitute_column(b, s.c2, s.c1, s.c0, s.c3), substitute_column(b, s.c3, s.c2, s.c1, s.c0)};
}

// The context's work blocks after a block: the last step's input and output.
void keep_work(QeAesContext* ctx, const State& input, const State& output) {
  store_state(ctx->work_blocks[1], input);
  store_state(ctx->work_blocks[0], output);
}

// Runs the middle steps with the round keys in blocks Rounds - 1 down to 1.
template <int Rounds, State (*Step)(const State&, const std::uint8_t*), std::size_t... R>
[[gnu::always_inline]] inline State middle_steps(const std::uint8_t (*keys)[16], State s, std::index_sequence<R...>) {
  ((s = Step(s, keys[Rounds - 1 - R])), ...);
  return s;
}

template <int Rounds, bool Decrypt>
[[gnu::always_inline]] inline State middle(const std::uint8_t (*keys)[16], State s) {
  return middle_steps<Rounds, Decrypt ? decrypt_step : encrypt_step>(keys, s, std::make_index_sequence<Rounds - 1>{});
}

template <bool Decrypt>
[[gnu::always_inline]] inline State last_step(const State& s) {
  return Decrypt ? decrypt_last_step(s) : encrypt_last_step(s);
}

// ECB, and CBC decryption: the blocks are independent, so the processor
// overlaps the end of one with the start of the next. (Two blocks interleaved
// by hand run faster or slower by a fifth depending on where the stack falls,
// as their states do not fit the registers; one at a time runs steadily.) The
// first and last round keys are read where they are used rather than held
// across the loop, which leaves the registers to the state.
template <int Rounds, bool Decrypt, bool Chained>
void independent_blocks(QeAesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv) {
  const auto keys = ctx->expanded_key;
  State chain{};
  if constexpr (Chained) chain = load_state(iv);
  for (int i = 0; i < count; i++, src += kBlockSize, dst += kBlockSize) {
    // The source block is read whole before the destination is written.
    const State in = load_state(src);
    const State s = middle<Rounds, Decrypt>(keys, in ^ load_state(keys[Rounds]));
    State out = last_step<Decrypt>(s);
    if constexpr (Chained) {
      out = out ^ chain;
      chain = in;
    }
    if (i == count - 1) keep_work(ctx, s, out);
    store_state(dst, out ^ load_state(keys[0]));
  }
  if constexpr (Chained) store_state(iv, chain);
}

// CBC encryption: each block waits for the one before.
template <int Rounds>
void chained_encryption(QeAesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv) {
  const auto keys = ctx->expanded_key;
  State chain = load_state(iv);
  for (int i = 0; i < count; i++, src += kBlockSize, dst += kBlockSize) {
    const State s = middle<Rounds, false>(keys, load_state(src) ^ load_state(keys[Rounds]) ^ chain);
    const State out = encrypt_last_step(s);
    if (i == count - 1) keep_work(ctx, s, out);
    chain = out ^ load_state(keys[0]);
    store_state(dst, chain);
  }
  store_state(iv, chain);
}

template <int Rounds>
void crypt_blocks(QeAesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv,
                  bool decrypt) {
  if (!decrypt) {
    if (iv) {
      chained_encryption<Rounds>(ctx, dst, src, count, iv);
    } else {
      independent_blocks<Rounds, false, false>(ctx, dst, src, count, iv);
    }
  } else if (iv) {
    independent_blocks<Rounds, true, true>(ctx, dst, src, count, iv);
  } else {
    independent_blocks<Rounds, true, false>(ctx, dst, src, count, iv);
  }
}

}  // namespace

extern "C" {

int qe_aes_init(QeAesContext* ctx, const std::uint8_t* key, int key_size_bits, int decrypt) {
  if (key_size_bits != 128 && key_size_bits != 192 && key_size_bits != 256) return -1;
  const int key_words = key_size_bits / 32;
  const int rounds = key_words + 6;
  ctx->round_count = rounds;
  expand_key(ctx->expanded_key, key, key_words);
  if (decrypt) {
    inverse_mix_blocks(ctx->expanded_key, rounds);
  } else {
    reverse_blocks(ctx->expanded_key, rounds);
  }
  return 0;
}

void qe_aes_crypt(QeAesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv,
                  int decrypt) {
  if (count <= 0) return;
  // CBC encryption is serial, which two blocks a register cannot speed up.
  if constexpr ((qe::internal::kCpuPathsBuilt & qe::internal::kCpuAesWide) != 0) {
    if ((decrypt || !iv) && qe::internal::cpu_path_enabled<qe::internal::kCpuAesWide>()) {
      return qe::internal::cpu::aes_crypt_wide(ctx, dst, src, count, iv, decrypt != 0);
    }
  }
  if constexpr ((qe::internal::kCpuPathsBuilt & qe::internal::kCpuAes) != 0) {
    if (qe::internal::cpu_path_enabled<qe::internal::kCpuAes>()) {
      return qe::internal::cpu::aes_crypt(ctx, dst, src, count, iv, decrypt != 0);
    }
  }
  switch (ctx->round_count) {
    case 10: crypt_blocks<10>(ctx, dst, src, count, iv, decrypt != 0); break;
    case 12: crypt_blocks<12>(ctx, dst, src, count, iv, decrypt != 0); break;
    default: crypt_blocks<14>(ctx, dst, src, count, iv, decrypt != 0); break;
  }
}

}  // extern "C"
