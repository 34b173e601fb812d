// The AES-NI steps that the two x86-64 AES kernels share: unaligned block
// loads and stores, one round in either direction, and the work blocks the
// portable code leaves. Only the files under src/cpu/ that are compiled for
// x86-64 with processor paths include it.
#ifndef QEUTIL_INTERNAL_X86_AES_NI_H
#define QEUTIL_INTERNAL_X86_AES_NI_H

#include <immintrin.h>

#include "internal/aes_context.h"

#define QE_AES_TARGET [[gnu::target("aes,sse2")]]

namespace qe::internal::cpu::aes_ni {

QE_AES_TARGET inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
QE_AES_TARGET inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

template <bool Decrypt>
QE_AES_TARGET [[gnu::always_inline]] inline __m128i round(__m128i s, __m128i key) {
  return Decrypt ? _mm_aesdec_si128(s, key) : _mm_aesenc_si128(s, key);
}

template <bool Decrypt>
QE_AES_TARGET [[gnu::always_inline]] inline __m128i last_round(__m128i s, __m128i key) {
  return Decrypt ? _mm_aesdeclast_si128(s, key) : _mm_aesenclast_si128(s, key);
}

// The work blocks the portable code leaves: the last step's input, and its
// output before the last round key.
QE_AES_TARGET inline void keep_work(QeAesContext* ctx, __m128i last_input, __m128i out, __m128i last_key) {
  store(ctx->work_blocks[1], last_input);
  store(ctx->work_blocks[0], _mm_xor_si128(out, last_key));
}

}  // namespace qe::internal::cpu::aes_ni

#endif  // QEUTIL_INTERNAL_X86_AES_NI_H
