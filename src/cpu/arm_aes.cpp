// AES with the crypto extensions of aarch64.
//
// The context's round keys serve as they are stored, block round_count first
// and block 0 last, and a decryption context holds the keys of the equivalent
// inverse cipher. AESE and AESD add their key before the byte substitution,
// not after the column mixing as a table step does: a round here is the key
// of one step followed by the rest of the next, so the first key goes in with
// the first instruction and the last is added on its own, and the state after
// N instructions is the table code's state after N steps with the next key
// added. The output and the work blocks are the table code's whatever the
// direction. ECB and CBC decryption run eight blocks side by side; CBC
// encryption has to wait for each block.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__aarch64__)

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "internal/aes_context.h"

#define QE_AES_TARGET [[gnu::target("+crypto")]]

namespace qe::internal::cpu {

namespace {

constexpr std::size_t kBlockSize = 16;
constexpr int kLanes = 8;

QE_AES_TARGET inline uint8x16_t load(const std::uint8_t* p) { return vld1q_u8(p); }
QE_AES_TARGET inline void store(std::uint8_t* p, uint8x16_t v) { vst1q_u8(p, v); }

// The round keys in the order of use: key[0] is block Rounds, key[Rounds] block 0.
template <int Rounds>
struct Keys {
  uint8x16_t key[Rounds + 1];
};

template <int Rounds>
QE_AES_TARGET [[gnu::always_inline]] inline Keys<Rounds> load_keys(const QeAesContext* ctx) {
  Keys<Rounds> k;
  for (int i = 0; i <= Rounds; i++) k.key[i] = load(ctx->expanded_key[Rounds - i]);
  return k;
}

// Adds `key`, substitutes and shifts, then mixes the columns.
template <bool Decrypt>
QE_AES_TARGET [[gnu::always_inline]] inline uint8x16_t round(uint8x16_t s, uint8x16_t key) {
  return Decrypt ? vaesimcq_u8(vaesdq_u8(s, key)) : vaesmcq_u8(vaeseq_u8(s, key));
}

// Adds `key`, substitutes and shifts.
template <bool Decrypt>
QE_AES_TARGET [[gnu::always_inline]] inline uint8x16_t last_round(uint8x16_t s, uint8x16_t key) {
  return Decrypt ? vaesdq_u8(s, key) : vaeseq_u8(s, key);
}

// The work blocks the portable code leaves: the last step's input, which is
// `before_last` with the second last key added, and the last block's output
// (with the chaining block added, in CBC decryption) without the last key.
QE_AES_TARGET inline void keep_work(QeAesContext* ctx, uint8x16_t before_last, uint8x16_t out, const uint8x16_t* keys,
                                    int rounds) {
  store(ctx->work_blocks[1], veorq_u8(before_last, keys[rounds - 1]));
  store(ctx->work_blocks[0], veorq_u8(out, keys[rounds]));
}

// N independent blocks; with Chained, CBC decryption, `chain` being the
// ciphertext before the first. Every source block is read before any
// destination block is written, so that dst may equal src.
template <int Rounds, bool Decrypt, bool Chained, int N, bool KeepWork>
QE_AES_TARGET [[gnu::always_inline]] inline void crypt_group(QeAesContext* ctx, const Keys<Rounds>& k,
                                                             std::uint8_t* dst, const std::uint8_t* src,
                                                             uint8x16_t& chain) {
  uint8x16_t in[N], s[N];
  constexpr auto kCount = static_cast<std::size_t>(N);
  for (std::size_t i = 0; i < kCount; i++) s[i] = in[i] = load(src + kBlockSize * i);
  for (int r = 0; r < Rounds - 1; r++) {
    for (int i = 0; i < N; i++) s[i] = round<Decrypt>(s[i], k.key[r]);
  }
  const uint8x16_t before_last = s[N - 1];
  for (int i = 0; i < N; i++) s[i] = last_round<Decrypt>(s[i], k.key[Rounds - 1]);
  for (std::size_t i = 0; i < kCount; i++) {
    uint8x16_t last_key = k.key[Rounds];
    if constexpr (Chained) last_key = veorq_u8(last_key, i == 0 ? chain : in[i - 1]);
    s[i] = veorq_u8(s[i], last_key);
  }
  if constexpr (Chained) chain = in[N - 1];
  for (std::size_t i = 0; i < kCount; i++) store(dst + kBlockSize * i, s[i]);
  if constexpr (KeepWork) keep_work(ctx, before_last, s[N - 1], k.key, Rounds);
}

// The last one to eight blocks, which leave the work blocks.
template <int Rounds, bool Decrypt, bool Chained>
QE_AES_TARGET void crypt_tail(QeAesContext* ctx, const Keys<Rounds>& k, std::uint8_t* dst, const std::uint8_t* src,
                              int count, uint8x16_t& chain) {
  switch (count) {
    case 1: return crypt_group<Rounds, Decrypt, Chained, 1, true>(ctx, k, dst, src, chain);
    case 2: return crypt_group<Rounds, Decrypt, Chained, 2, true>(ctx, k, dst, src, chain);
    case 3: return crypt_group<Rounds, Decrypt, Chained, 3, true>(ctx, k, dst, src, chain);
    case 4: return crypt_group<Rounds, Decrypt, Chained, 4, true>(ctx, k, dst, src, chain);
    case 5: return crypt_group<Rounds, Decrypt, Chained, 5, true>(ctx, k, dst, src, chain);
    case 6: return crypt_group<Rounds, Decrypt, Chained, 6, true>(ctx, k, dst, src, chain);
    case 7: return crypt_group<Rounds, Decrypt, Chained, 7, true>(ctx, k, dst, src, chain);
    default: return crypt_group<Rounds, Decrypt, Chained, 8, true>(ctx, k, dst, src, chain);
  }
}

template <int Rounds, bool Decrypt, bool Chained>
QE_AES_TARGET void independent_blocks(QeAesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count,
                                      std::uint8_t* iv) {
  const Keys<Rounds> k = load_keys<Rounds>(ctx);
  uint8x16_t chain = Chained ? load(iv) : vdupq_n_u8(0);
  for (; count > kLanes; count -= kLanes, src += kLanes * kBlockSize, dst += kLanes * kBlockSize) {
    crypt_group<Rounds, Decrypt, Chained, kLanes, false>(ctx, k, dst, src, chain);
  }
  crypt_tail<Rounds, Decrypt, Chained>(ctx, k, dst, src, count, chain);
  if constexpr (Chained) store(iv, chain);
}

// CBC encryption: each block waits for the one before.
template <int Rounds>
QE_AES_TARGET void chained_encryption(QeAesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count,
                                      std::uint8_t* iv) {
  const Keys<Rounds> k = load_keys<Rounds>(ctx);
  uint8x16_t chain = load(iv);
  uint8x16_t before_last = chain;
  for (int i = 0; i < count; i++, src += kBlockSize, dst += kBlockSize) {
    uint8x16_t s = veorq_u8(load(src), chain);
    for (int r = 0; r < Rounds - 1; r++) s = round<false>(s, k.key[r]);
    before_last = s;
    chain = veorq_u8(last_round<false>(s, k.key[Rounds - 1]), k.key[Rounds]);
    store(dst, chain);
  }
  keep_work(ctx, before_last, chain, k.key, Rounds);
  store(iv, chain);
}

template <int Rounds>
QE_AES_TARGET void crypt(QeAesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv,
                         bool decrypt) {
  if (decrypt) {
    if (iv) return independent_blocks<Rounds, true, true>(ctx, dst, src, count, iv);
    return independent_blocks<Rounds, true, false>(ctx, dst, src, count, iv);
  }
  if (iv) return chained_encryption<Rounds>(ctx, dst, src, count, iv);
  return independent_blocks<Rounds, false, false>(ctx, dst, src, count, iv);
}

}  // namespace

void aes_crypt(QeAesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv,
               bool decrypt) {
  switch (ctx->round_count) {
    case 10: return crypt<10>(ctx, dst, src, count, iv, decrypt);
    case 12: return crypt<12>(ctx, dst, src, count, iv, decrypt);
    default: return crypt<14>(ctx, dst, src, count, iv, decrypt);
  }
}

}  // namespace qe::internal::cpu

#endif
