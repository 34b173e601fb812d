// SHA-1 and SHA-256 with the crypto extensions of aarch64.
//
// The instructions keep the working values in the context's order (A in the
// lowest lane), so the chaining words load and store as they are. Each
// instruction does four steps; SHA1H gives the E of the next four from the A
// of these.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__aarch64__)

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "internal/sha_constants.h"

#define QE_SHA_TARGET [[gnu::target("+crypto")]]

namespace qe::internal::cpu {

namespace {

constexpr std::size_t kBlockSize = 64;

// Four message words, first in the lowest lane, each most significant byte first.
QE_SHA_TARGET inline uint32x4_t message_words(const std::uint8_t* p) {
  return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p)));
}

// --- SHA-1 -----------------------------------------------------------------------

// Four steps G of the eighty: schedule words 4G to 4G + 3 replace those of
// group G - 4 in w[G % 4], and the step function changes every five groups.
template <int G>
QE_SHA_TARGET [[gnu::always_inline]] inline void sha1_group(uint32x4_t (&w)[4], uint32x4_t& abcd, std::uint32_t& e) {
  if constexpr (G >= 4) {
    w[G % 4] = vsha1su1q_u32(vsha1su0q_u32(w[G % 4], w[(G + 1) % 4], w[(G + 2) % 4]), w[(G + 3) % 4]);
  }
  const uint32x4_t wk = vaddq_u32(w[G % 4], vdupq_n_u32(sha::kSha1StepConstants[G / 5]));
  const std::uint32_t next_e = vsha1h_u32(vgetq_lane_u32(abcd, 0));
  if constexpr (G / 5 == 0) {
    abcd = vsha1cq_u32(abcd, e, wk);
  } else if constexpr (G / 5 == 2) {
    abcd = vsha1mq_u32(abcd, e, wk);
  } else {
    abcd = vsha1pq_u32(abcd, e, wk);
  }
  e = next_e;
}

template <int... G>
QE_SHA_TARGET [[gnu::always_inline]] inline void sha1_groups(uint32x4_t (&w)[4], uint32x4_t& abcd, std::uint32_t& e,
                                                             std::integer_sequence<int, G...>) {
  (sha1_group<G>(w, abcd, e), ...);
}

QE_SHA_TARGET void sha1_run(std::uint32_t* chain, const std::uint8_t* blocks, std::size_t count) {
  uint32x4_t abcd = vld1q_u32(chain);
  std::uint32_t e = chain[4];
  for (; count != 0; count--, blocks += kBlockSize) {
    const uint32x4_t abcd_before = abcd;
    const std::uint32_t e_before = e;
    uint32x4_t w[4] = {message_words(blocks), message_words(blocks + 16), message_words(blocks + 32),
                       message_words(blocks + 48)};
    sha1_groups(w, abcd, e, std::make_integer_sequence<int, 20>{});
    abcd = vaddq_u32(abcd, abcd_before);
    e += e_before;
  }
  vst1q_u32(chain, abcd);
  chain[4] = e;
}

// --- SHA-256 ---------------------------------------------------------------------

// Four steps G of the sixty-four: the schedule words 4G to 4G + 3 replace
// those of group G - 4 in w[G % 4]. SHA256H gives the new A to D, SHA256H2
// the new E to H from the old A to D.
template <int G>
QE_SHA_TARGET [[gnu::always_inline]] inline void sha256_group(uint32x4_t (&w)[4], uint32x4_t& abcd, uint32x4_t& efgh) {
  if constexpr (G >= 4) {
    w[G % 4] = vsha256su1q_u32(vsha256su0q_u32(w[G % 4], w[(G + 1) % 4]), w[(G + 2) % 4], w[(G + 3) % 4]);
  }
  const uint32x4_t wk = vaddq_u32(w[G % 4], vld1q_u32(sha::kSha256RoundConstants.data() + 4 * G));
  const uint32x4_t abcd_before = abcd;
  abcd = vsha256hq_u32(abcd, efgh, wk);
  efgh = vsha256h2q_u32(efgh, abcd_before, wk);
}

template <int... G>
QE_SHA_TARGET [[gnu::always_inline]] inline void sha256_groups(uint32x4_t (&w)[4], uint32x4_t& abcd, uint32x4_t& efgh,
                                                               std::integer_sequence<int, G...>) {
  (sha256_group<G>(w, abcd, efgh), ...);
}

QE_SHA_TARGET void sha256_run(std::uint32_t* chain, const std::uint8_t* blocks, std::size_t count) {
  uint32x4_t abcd = vld1q_u32(chain);
  uint32x4_t efgh = vld1q_u32(chain + 4);
  for (; count != 0; count--, blocks += kBlockSize) {
    const uint32x4_t abcd_before = abcd, efgh_before = efgh;
    uint32x4_t w[4] = {message_words(blocks), message_words(blocks + 16), message_words(blocks + 32),
                       message_words(blocks + 48)};
    sha256_groups(w, abcd, efgh, std::make_integer_sequence<int, 16>{});
    abcd = vaddq_u32(abcd, abcd_before);
    efgh = vaddq_u32(efgh, efgh_before);
  }
  vst1q_u32(chain, abcd);
  vst1q_u32(chain + 4, efgh);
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
