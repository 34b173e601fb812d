// AES with 256-bit VAES on x86-64: ECB both ways and CBC decryption.
//
// Each VAES instruction runs one round on the two blocks of a 256-bit
// register, with the round key in both halves. The instructions take several
// cycles and issue up to two a cycle, so sixteen blocks (eight registers) are
// in flight at once; the round keys are broadcast from the context as each
// round needs them, which leaves the registers to the blocks. The rounds are
// unrolled for each key length: with a loop over them, calls of up to eight
// blocks ran 10 to 20 per cent slower than the AES-NI kernel, unrolled they
// run faster from one block on. As with AES-NI, each instruction is one table
// step of the portable code with the context's keys as stored, so the output
// and the work blocks are the portable code's whatever the direction. An odd
// block runs alone with the 128-bit forms; nothing is read or written past
// the caller's blocks. CBC encryption waits for each block and stays with the
// AES-NI kernel.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "internal/aes_context.h"
#include "internal/x86_aes_ni.h"

#define QE_AES_WIDE_TARGET [[gnu::target("avx2,aes,vaes")]]

namespace qe::internal::cpu {

namespace {

constexpr std::size_t kBlockSize = 16;
// Registers of two blocks each in one group; sixteen blocks keep both VAES
// units busy through the instructions' latency.
constexpr int kPairs = 8;
constexpr int kGroupBlocks = 2 * kPairs;

// The 128-bit forms, for an odd block.
using aes_ni::keep_work;
using aes_ni::last_round;
using aes_ni::load;
using aes_ni::round;
using aes_ni::store;

QE_AES_WIDE_TARGET inline __m256i load256(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
QE_AES_WIDE_TARGET inline void store256(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// The context's round keys in the order of use: round r takes block
// rounds - r, so round 0 takes block `rounds` and the last round block 0.
struct RoundKeys {
  const std::uint8_t (*first)[16];  // block `rounds`

  QE_AES_WIDE_TARGET __m256i both_halves(int r) const { return _mm256_broadcastsi128_si256(load(first - r)); }
  QE_AES_WIDE_TARGET __m128i one(int r) const { return load(first - r); }
};

template <bool Decrypt>
QE_AES_WIDE_TARGET [[gnu::always_inline]] inline __m256i round(__m256i s, __m256i key) {
  return Decrypt ? _mm256_aesdec_epi128(s, key) : _mm256_aesenc_epi128(s, key);
}

template <bool Decrypt>
QE_AES_WIDE_TARGET [[gnu::always_inline]] inline __m256i last_round(__m256i s, __m256i key) {
  return Decrypt ? _mm256_aesdeclast_epi128(s, key) : _mm256_aesenclast_epi128(s, key);
}

// The block before each of a pair, for CBC decryption: the high half of the
// register before and the low half of this one.
QE_AES_WIDE_TARGET inline __m256i blocks_before(__m256i before, __m256i pair) {
  return _mm256_permute2x128_si256(before, pair, 0x21);
}

QE_AES_WIDE_TARGET inline __m128i high_half(__m256i v) { return _mm256_extracti128_si256(v, 1); }

// The blocks still to do, and for CBC decryption the ciphertext block before
// them in the high half of `before`.
struct Blocks {
  std::uint8_t* dst;
  const std::uint8_t* src;
  int count;
  __m256i before;
};

// One group: `Pairs` registers of two blocks, then with `Odd` one block
// alone. With `Chained`, CBC decryption, the high half of `before` being the
// ciphertext block before the group; it is left holding the group's last
// ciphertext block in its high half. Every source block is read before any
// destination block is written, so that dst may equal src. The group's last
// block leaves the portable code's work blocks, the last step's input and its
// output before the last round key: every group stores them, two stores that
// spare a second variant of each group for the last one.
template <int Rounds, bool Decrypt, bool Chained, int Pairs, bool Odd>
QE_AES_WIDE_TARGET [[gnu::always_inline]] inline void crypt_group(QeAesContext* ctx, RoundKeys keys, Blocks& blocks) {
  static_assert(Pairs > 0 || Odd, "a group has a block");
  constexpr int kRegisters = Pairs > 0 ? Pairs : 1;
  constexpr int kCount = 2 * Pairs + (Odd ? 1 : 0);
  std::uint8_t* const dst = blocks.dst;
  const std::uint8_t* const src = blocks.src;
  __m256i& before = blocks.before;
  __m256i in[kRegisters], s[kRegisters];
  __m128i odd_in = _mm_setzero_si128(), odd = _mm_setzero_si128();
  const __m256i first_key = keys.both_halves(0);
  for (int i = 0; i < Pairs; i++) {
    in[i] = load256(src + 2 * kBlockSize * static_cast<std::size_t>(i));
    s[i] = _mm256_xor_si256(in[i], first_key);
  }
  if constexpr (Odd) {
    odd_in = load(src + 2 * kBlockSize * Pairs);
    odd = _mm_xor_si128(odd_in, _mm256_castsi256_si128(first_key));
  }
  for (int r = 1; r < Rounds; r++) {
    const __m256i key = keys.both_halves(r);
    for (int i = 0; i < Pairs; i++) s[i] = round<Decrypt>(s[i], key);
    if constexpr (Odd) odd = round<Decrypt>(odd, _mm256_castsi256_si128(key));
  }
  __m128i last_input = odd;
  if constexpr (!Odd) last_input = high_half(s[Pairs - 1]);
  // The last round adds its key last, so the block before goes in with it.
  const __m256i last_key = keys.both_halves(Rounds);
  for (int i = 0; i < Pairs; i++) {
    __m256i key = last_key;
    if constexpr (Chained) key = _mm256_xor_si256(key, blocks_before(i == 0 ? before : in[i - 1], in[i]));
    s[i] = last_round<Decrypt>(s[i], key);
  }
  if constexpr (Odd) {
    __m128i key = _mm256_castsi256_si128(last_key);
    if constexpr (Chained) key = _mm_xor_si128(key, high_half(Pairs > 0 ? in[kRegisters - 1] : before));
    odd = last_round<Decrypt>(odd, key);
  }
  if constexpr (Chained) before = Odd ? _mm256_broadcastsi128_si256(odd_in) : in[kRegisters - 1];
  for (int i = 0; i < Pairs; i++) store256(dst + 2 * kBlockSize * static_cast<std::size_t>(i), s[i]);
  if constexpr (Odd) store(dst + 2 * kBlockSize * Pairs, odd);
  const __m128i out = Odd ? odd : high_half(s[kRegisters - 1]);
  keep_work(ctx, last_input, out, keys.one(Rounds));
  blocks.dst += kCount * kBlockSize;
  blocks.src += kCount * kBlockSize;
  blocks.count -= kCount;
}

// Groups of sixteen blocks, then at most one of eight and one of the last
// one to seven. The groups are independent but for the chain in a register,
// so the processor overlaps a short group with the one before; a variant for
// each count up to sixteen measured no faster and took three times the code.
template <int Rounds, bool Decrypt, bool Chained>
QE_AES_WIDE_TARGET void independent_blocks(QeAesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count,
                                           std::uint8_t* iv) {
  const RoundKeys keys{ctx->expanded_key + Rounds};
  // Only the high half of `before` matters: the block before the first.
  Blocks blocks{dst, src, count, Chained ? _mm256_broadcastsi128_si256(load(iv)) : _mm256_setzero_si256()};
  while (blocks.count >= kGroupBlocks) crypt_group<Rounds, Decrypt, Chained, kPairs, false>(ctx, keys, blocks);
  if (blocks.count >= kGroupBlocks / 2) crypt_group<Rounds, Decrypt, Chained, kPairs / 2, false>(ctx, keys, blocks);
  switch (blocks.count) {
    case 1: crypt_group<Rounds, Decrypt, Chained, 0, true>(ctx, keys, blocks); break;
    case 2: crypt_group<Rounds, Decrypt, Chained, 1, false>(ctx, keys, blocks); break;
    case 3: crypt_group<Rounds, Decrypt, Chained, 1, true>(ctx, keys, blocks); break;
    case 4: crypt_group<Rounds, Decrypt, Chained, 2, false>(ctx, keys, blocks); break;
    case 5: crypt_group<Rounds, Decrypt, Chained, 2, true>(ctx, keys, blocks); break;
    case 6: crypt_group<Rounds, Decrypt, Chained, 3, false>(ctx, keys, blocks); break;
    case 7: crypt_group<Rounds, Decrypt, Chained, 3, true>(ctx, keys, blocks); break;
    default: break;
  }
  if constexpr (Chained) store(iv, high_half(blocks.before));
}

template <int Rounds>
QE_AES_WIDE_TARGET void crypt(QeAesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count,
                              std::uint8_t* iv, bool decrypt) {
  if (!decrypt) return independent_blocks<Rounds, false, false>(ctx, dst, src, count, iv);
  if (iv) return independent_blocks<Rounds, true, true>(ctx, dst, src, count, iv);
  independent_blocks<Rounds, true, false>(ctx, dst, src, count, iv);
}

}  // namespace

void aes_crypt_wide(QeAesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv,
                    bool decrypt) {
  switch (ctx->round_count) {
    case 10: return crypt<10>(ctx, dst, src, count, iv, decrypt);
    case 12: return crypt<12>(ctx, dst, src, count, iv, decrypt);
    default: return crypt<14>(ctx, dst, src, count, iv, decrypt);
  }
}

}  // namespace qe::internal::cpu

#endif
