// AES with AES-NI on x86-64.
//
// The context's round keys serve as they are stored: both directions use
// block round_count first and block 0 last, and a decryption context holds the
// keys of the equivalent inverse cipher, which is what AESDEC takes. Each
// instruction is one table step of the portable code, so both give the same
// output and the same work blocks whatever the direction, also when it does
// not match the context's. ECB and CBC decryption run eight blocks side by
// side, as the instructions' latency is several times their issue rate; CBC
// encryption has to wait for each block.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__x86_64__)

#include <cstddef>
#include <cstdint>

#include "internal/aes_context.h"
#include "internal/x86_aes_ni.h"

namespace qe::internal::cpu {

namespace {

using aes_ni::keep_work;
using aes_ni::last_round;
using aes_ni::load;
using aes_ni::round;
using aes_ni::store;

constexpr std::size_t kBlockSize = 16;
constexpr int kLanes = 8;

// The round keys in the order of use: key[0] is block Rounds, key[Rounds] block 0.
template <int Rounds>
struct Keys {
  __m128i key[Rounds + 1];
};

template <int Rounds>
QE_AES_TARGET [[gnu::always_inline]] inline Keys<Rounds> load_keys(const QeAesContext* ctx) {
  Keys<Rounds> k;
  for (int i = 0; i <= Rounds; i++) k.key[i] = load(ctx->expanded_key[Rounds - i]);
  return k;
}

// N independent blocks; with Chained, CBC decryption, `chain` being the
// ciphertext before the first. Every source block is read before any
// destination block is written, so that dst may equal src.
template <int Rounds, bool Decrypt, bool Chained, int N, bool KeepWork>
QE_AES_TARGET [[gnu::always_inline]] inline void crypt_group(QeAesContext* ctx, const Keys<Rounds>& k,
                                                             std::uint8_t* dst, const std::uint8_t* src,
                                                             __m128i& chain) {
  __m128i in[N], s[N];
  constexpr auto kCount = static_cast<std::size_t>(N);
  for (std::size_t i = 0; i < kCount; i++) {
    in[i] = load(src + kBlockSize * i);
    s[i] = _mm_xor_si128(in[i], k.key[0]);
  }
  for (int r = 1; r < Rounds; r++) {
    for (int i = 0; i < N; i++) s[i] = round<Decrypt>(s[i], k.key[r]);
  }
  const __m128i last_input = s[N - 1];
  // The last round adds its key last, so the ciphertext before goes in with it.
  for (std::size_t i = 0; i < kCount; i++) {
    __m128i last_key = k.key[Rounds];
    if constexpr (Chained) last_key = _mm_xor_si128(last_key, i == 0 ? chain : in[i - 1]);
    s[i] = last_round<Decrypt>(s[i], last_key);
  }
  if constexpr (Chained) chain = in[N - 1];
  for (std::size_t i = 0; i < kCount; i++) store(dst + kBlockSize * i, s[i]);
  if constexpr (KeepWork) keep_work(ctx, last_input, s[N - 1], k.key[Rounds]);
}

// The last one to eight blocks, which leave the work blocks.
template <int Rounds, bool Decrypt, bool Chained>
QE_AES_TARGET void crypt_tail(QeAesContext* ctx, const Keys<Rounds>& k, std::uint8_t* dst, const std::uint8_t* src,
                              int count, __m128i& chain) {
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
  __m128i chain = Chained ? load(iv) : _mm_setzero_si128();
  for (; count > kLanes; count -= kLanes, src += kLanes * kBlockSize, dst += kLanes * kBlockSize) {
    crypt_group<Rounds, Decrypt, Chained, kLanes, false>(ctx, k, dst, src, chain);
  }
  crypt_tail<Rounds, Decrypt, Chained>(ctx, k, dst, src, count, chain);
  if constexpr (Chained) store(iv, chain);
}

// CBC encryption: each block waits for the one before. The last round adds
// its key last, so the next block's first state comes straight out of a
// second AESENCLAST whose key also holds the next source block and the first
// round key; the chain between blocks is then the rounds alone, without an
// XOR, and the ciphertext comes out of the first AESENCLAST beside it.
template <int Rounds>
QE_AES_TARGET void chained_encryption(QeAesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count,
                                      std::uint8_t* iv) {
  const Keys<Rounds> k = load_keys<Rounds>(ctx);
  const __m128i last_and_first = _mm_xor_si128(k.key[Rounds], k.key[0]);
  __m128i s = _mm_xor_si128(_mm_xor_si128(load(src), k.key[0]), load(iv));
  __m128i out = s;
  for (int i = 0;; i++, src += kBlockSize, dst += kBlockSize) {
    for (int r = 1; r < Rounds; r++) s = _mm_aesenc_si128(s, k.key[r]);
    out = _mm_aesenclast_si128(s, k.key[Rounds]);
    // The next source block is read before this destination block is
    // written; with dst equal to src they are different blocks.
    if (i == count - 1) break;
    const __m128i next = _mm_aesenclast_si128(s, _mm_xor_si128(last_and_first, load(src + kBlockSize)));
    store(dst, out);
    s = next;
  }
  store(dst, out);
  keep_work(ctx, s, out, k.key[Rounds]);
  store(iv, out);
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
