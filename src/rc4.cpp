// RC4.
#include "qeutil/rc4.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "internal/bytes.h"

static_assert(offsetof(QeRc4Context, next_i) == 256);
static_assert(offsetof(QeRc4Context, next_j) == 256 + sizeof(int));

namespace {

// From this many bytes on the state is copied into 32-bit words for the call:
// the copy in and out costs about as much as the wider words save on 64 bytes.
constexpr int kWideStateFrom = 64;

// The position in the keystream: the indices and S[i], kept from the step
// before.
template <typename Word>
struct Position {
  std::size_t i, j;
  Word si;
};

// One keystream byte. The next step's S[i] is read before this step's
// exchange writes S[j], so that the next j never waits for the stores; only
// when j is that next i does the exchange change it, and then to the S[i] it
// wrote.
template <typename Word>
[[gnu::always_inline]] inline std::uint8_t next_key(Word* s, Position<Word>& p) {
  const Word sj = s[p.j];
  const std::size_t next_i = (p.i + 1) & 0xFF;
  Word next_si = s[next_i];
  s[p.i] = sj;
  s[p.j] = p.si;
  if (next_i == p.j) next_si = p.si;
  const auto key = static_cast<std::uint8_t>(s[(p.si + sj) & 0xFF]);
  p.i = next_i;
  p.j = (p.j + next_si) & 0xFF;
  p.si = next_si;
  return key;
}

// XORs the keystream into the source eight bytes at a time, or writes the
// keystream itself without a source. Each piece of the source is read before
// the same piece of the destination is written, so dst may equal src.
template <bool WithSource, typename Word>
[[gnu::always_inline]] inline void apply(Word* s, Position<Word>& p, std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
  std::size_t n = 0;
  for (; n + 8 <= count; n += 8) {
    std::uint64_t key = 0;
    for (int k = 0; k < 8; k++) key |= std::uint64_t{next_key(s, p)} << (8 * k);
    if constexpr (WithSource) key ^= qe::internal::load_le64(src + n);
    qe::internal::store_le64(dst + n, key);
  }
  for (; n < count; n++) {
    const std::uint8_t key = next_key(s, p);
    dst[n] = WithSource ? static_cast<std::uint8_t>(src[n] ^ key) : key;
  }
}

template <typename Word>
[[gnu::always_inline]] inline void crypt(Word* s, QeRc4Context* ctx, std::uint8_t* dst, const std::uint8_t* src,
                                         std::size_t count) {
  Position<Word> p{static_cast<std::uint8_t>(ctx->next_i), static_cast<std::uint8_t>(ctx->next_j), 0};
  p.si = s[p.i];
  if (src) {
    apply<true>(s, p, dst, src, count);
  } else {
    apply<false>(s, p, dst, src, count);
  }
  ctx->next_i = static_cast<int>(p.i);
  ctx->next_j = static_cast<int>(p.j);
}

// Short calls work on the context's own bytes.
void crypt_on_bytes(QeRc4Context* ctx, std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
  crypt(ctx->permutation, ctx, dst, src, count);
}

// Byte stores followed by byte loads of the same state run slower than whole
// words on common processors, so longer calls work on a copy of the state in
// 32-bit words. Kept in this function's own frame, it is addressed directly.
void crypt_on_words(QeRc4Context* ctx, std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
  std::uint32_t s[256];
  for (std::size_t k = 0; k < 256; k++) s[k] = ctx->permutation[k];
  crypt(s, ctx, dst, src, count);
  for (std::size_t k = 0; k < 256; k++) ctx->permutation[k] = static_cast<std::uint8_t>(s[k]);
}

}  // namespace

extern "C" {

int qe_rc4_init(QeRc4Context* ctx, const std::uint8_t* key, int key_size_bits) {
  // Below 8 bits there is no key byte to repeat.
  if (key_size_bits < 8 || key_size_bits % 8 != 0) return -1;
  const auto key_size = static_cast<std::size_t>(key_size_bits / 8);
  std::uint8_t* s = ctx->permutation;
  for (std::size_t k = 0; k < 256; k++) s[k] = static_cast<std::uint8_t>(k);
  std::uint8_t j = 0;
  for (std::size_t k = 0; k < 256; k++) {
    j = static_cast<std::uint8_t>(j + s[k] + key[k % key_size]);
    std::swap(s[k], s[j]);
  }
  ctx->next_i = 1;
  ctx->next_j = s[1];
  return 0;
}

void qe_rc4_crypt(QeRc4Context* ctx, std::uint8_t* dst, const std::uint8_t* src, int count) {
  if (count <= 0) return;
  if (count < kWideStateFrom) {
    crypt_on_bytes(ctx, dst, src, static_cast<std::size_t>(count));
  } else {
    crypt_on_words(ctx, dst, src, static_cast<std::size_t>(count));
  }
}

}  // extern "C"
