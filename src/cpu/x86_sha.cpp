// SHA-1 and SHA-256 with the SHA extensions of x86-64.
//
// The instructions keep the working values in two registers in their own
// order (A to D reversed for SHA-1; A, B, E, F and C, D, G, H for SHA-256),
// so the chaining words are rearranged once per run of blocks, not per block.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "internal/sha_constants.h"

#define QE_SHA_TARGET [[gnu::target("sha,sse4.1,ssse3")]]

namespace qe::internal::cpu {

namespace {

constexpr std::size_t kBlockSize = 64;

QE_SHA_TARGET inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// --- SHA-1 -----------------------------------------------------------------------

// Four message words with the first in the top lane, each most significant
// byte first: the order the SHA-1 instructions take.
QE_SHA_TARGET inline __m128i sha1_words(const std::uint8_t* p) {
  return _mm_shuffle_epi8(load(p), _mm_set_epi64x(0x0001020304050607, 0x08090A0B0C0D0E0F));
}

struct Sha1State {
  __m128i abcd;  // A in the top lane
  __m128i e;     // E in the top lane
};

// Four steps G of the eighty: schedule words 4G to 4G + 3 replace those of
// group G - 4 in w[G % 4], E is formed from the A of four steps ago (kept in
// `previous`), and the step function changes every five groups.
template <int G>
QE_SHA_TARGET [[gnu::always_inline]] inline void sha1_group(__m128i (&w)[4], __m128i& abcd, __m128i& e,
                                                            __m128i& previous) {
  if constexpr (G >= 4) {
    w[G % 4] = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w[G % 4], w[(G + 1) % 4]), w[(G + 2) % 4]),
                                  w[(G + 3) % 4]);
  }
  const __m128i e_plus_w = G == 0 ? _mm_add_epi32(e, w[0]) : _mm_sha1nexte_epu32(previous, w[G % 4]);
  previous = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e_plus_w, G / 5);
}

template <int... G>
QE_SHA_TARGET [[gnu::always_inline]] inline void sha1_groups(__m128i (&w)[4], __m128i& abcd, __m128i& e,
                                                             __m128i& previous, std::integer_sequence<int, G...>) {
  (sha1_group<G>(w, abcd, e, previous), ...);
}

QE_SHA_TARGET void sha1_run(std::uint32_t* chain, const std::uint8_t* blocks, std::size_t count) {
  __m128i abcd = _mm_shuffle_epi32(load(chain), 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(chain[4]), 0, 0, 0);
  for (; count != 0; count--, blocks += kBlockSize) {
    const __m128i abcd_before = abcd, e_before = e;
    __m128i w[4] = {sha1_words(blocks), sha1_words(blocks + 16), sha1_words(blocks + 32), sha1_words(blocks + 48)};
    __m128i previous = abcd;
    sha1_groups(w, abcd, e, previous, std::make_integer_sequence<int, 20>{});
    // E after the last step is the A of four steps before it, rotated.
    e = _mm_sha1nexte_epu32(previous, e_before);
    abcd = _mm_add_epi32(abcd, abcd_before);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), _mm_shuffle_epi32(abcd, 0x1B));
  chain[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

// --- SHA-256 ---------------------------------------------------------------------

// Four message words, first in the bottom lane, each most significant byte first.
QE_SHA_TARGET inline __m128i sha256_words(const std::uint8_t* p) {
  return _mm_shuffle_epi8(load(p), _mm_set_epi64x(0x0C0D0E0F08090A0B, 0x0405060700010203));
}

// Four steps G of the sixty-four: the schedule words 4G to 4G + 3 replace
// those of group G - 4 in w[G % 4]; each instruction does two steps.
template <int G>
QE_SHA_TARGET [[gnu::always_inline]] inline void sha256_group(__m128i (&w)[4], __m128i& abef, __m128i& cdgh) {
  if constexpr (G >= 4) {
    const __m128i t = _mm_add_epi32(_mm_sha256msg1_epu32(w[G % 4], w[(G + 1) % 4]),
                                    _mm_alignr_epi8(w[(G + 3) % 4], w[(G + 2) % 4], 4));
    w[G % 4] = _mm_sha256msg2_epu32(t, w[(G + 3) % 4]);
  }
  const __m128i k = load(sha::kSha256RoundConstants.data() + 4 * G);
  const __m128i wk = _mm_add_epi32(w[G % 4], k);
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
}

template <int... G>
QE_SHA_TARGET [[gnu::always_inline]] inline void sha256_groups(__m128i (&w)[4], __m128i& abef, __m128i& cdgh,
                                                               std::integer_sequence<int, G...>) {
  (sha256_group<G>(w, abef, cdgh), ...);
}

QE_SHA_TARGET void sha256_run(std::uint32_t* chain, const std::uint8_t* blocks, std::size_t count) {
  const __m128i badc = _mm_shuffle_epi32(load(chain), 0xB1);
  const __m128i hgfe = _mm_shuffle_epi32(load(chain + 4), 0x1B);
  __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);
  for (; count != 0; count--, blocks += kBlockSize) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    __m128i w[4] = {sha256_words(blocks), sha256_words(blocks + 16), sha256_words(blocks + 32),
                    sha256_words(blocks + 48)};
    sha256_groups(w, abef, cdgh, std::make_integer_sequence<int, 16>{});
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain + 4), _mm_alignr_epi8(dchg, feba, 8));
}

}  // namespace

void sha1_blocks(std::uint32_t* chain_words, const std::uint8_t* blocks, std::size_t count) {
  sha1_run(chain_words, blocks, count);
}

void sha256_blocks(std::uint32_t* chain_words, const std::uint8_t* blocks, std::size_t count) {
  sha256_run(chain_words, blocks, count);
}

void sha1_block(std::uint32_t* chain_words, const std::uint8_t* block) { sha1_run(chain_words, block, 1); }

void sha256_block(std::uint32_t* chain_words, const std::uint8_t* block) { sha256_run(chain_words, block, 1); }

}  // namespace qe::internal::cpu

#endif
