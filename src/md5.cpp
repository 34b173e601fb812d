#include "qeutil/md5.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "internal/block_buffer.h"
#include "internal/bytes.h"

struct QeMd5Context {
  std::uint64_t byte_count;  // message bytes so far, modulo 2^64
  std::uint8_t block_buffer[qe::internal::kHashBlockSize];  // holds byte_count mod 64 bytes
  std::uint32_t chain_words[4];  // D, C, B, A: the last word is the one RFC 1321 calls A
};

static_assert(sizeof(QeMd5Context) == 88, "8-byte count, 64-byte block, four chaining words");
// The C++ interface keeps this record inside its objects, in storage of this
// size aligned to 8 (qeutil/md5.hpp): a change needs a new SONAME.
static_assert(alignof(QeMd5Context) <= 8, "the C++ objects align the context to 8");

extern "C" const std::int32_t qe_md5_size = sizeof(QeMd5Context);

namespace {

using qe::internal::kHashBlockSize;

// Where each chaining variable lives in chain_words.
enum ChainSlot : std::size_t { kSlotD = 0, kSlotC = 1, kSlotB = 2, kSlotA = 3 };

// The additive constants of step i are floor(2^32 * |sin(i + 1)|), i in radians.
constexpr long double kPi = 3.14159265358979323846264338327950288L;

constexpr long double sine(long double x) {
  const long double two_pi = 2 * kPi;
  while (x > kPi) x -= two_pi;  // arguments are at most 64, so this runs at most ten times
  long double term = x;
  long double sum = x;
  for (int n = 1; n <= 30; n++) {
    term *= -x * x / static_cast<long double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

constexpr std::array<std::uint32_t, 64> kSineConstants = [] {
  std::array<std::uint32_t, 64> table{};
  for (int i = 0; i < 64; i++) {
    const long double s = sine(static_cast<long double>(i + 1));
    table[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>((s < 0 ? -s : s) * 4294967296.0L);
  }
  return table;
}();

// Left-rotation amounts, four per round, repeated four times within each round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The message word that step i adds: the words in order, then stepping by 5, 3 and 7.
constexpr std::size_t message_word(std::size_t i) {
  switch (i / 16) {
    case 0: return i % 16;
    case 1: return (1 + 5 * i) % 16;
    case 2: return (5 + 3 * i) % 16;
    default: return (7 * i) % 16;
  }
}

template <std::size_t Round>
constexpr std::uint32_t mix(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  if constexpr (Round == 0) {
    return d ^ (b & (c ^ d));
  } else if constexpr (Round == 1) {
    // The two terms have no bit in common, so adding them equals or-ing them, and
    // c & ~d can be added before b, the value just computed, is ready.
    return (b & d) + (c & ~d);
  } else if constexpr (Round == 2) {
    return b ^ c ^ d;
  } else {
    return c ^ (b | ~d);
  }
}

// The working values a, b, c, d rotate through four slots instead of being moved
// after every step: step i finds a in slot (-i) mod 4, b in the next slot, and so on.
using Working = std::array<std::uint32_t, 4>;

template <std::size_t I>
[[gnu::always_inline]] inline void step(Working& v, const std::uint32_t (&x)[16]) {
  constexpr std::size_t round = I / 16;
  std::uint32_t& a = v[(64 - I) % 4];
  const std::uint32_t b = v[(65 - I) % 4];
  const std::uint32_t c = v[(66 - I) % 4];
  const std::uint32_t d = v[(67 - I) % 4];
  // a and the message word are known early; the sum leaves only mix(b, ...) to wait for.
  const std::uint32_t early = a + (x[message_word(I)] + kSineConstants[I]);
  a = b + std::rotl(early + mix<round>(b, c, d), kShift[round][I % 4]);
}

template <std::size_t... I>
[[gnu::always_inline]] inline void all_steps(Working& v, const std::uint32_t (&x)[16],
                                             std::index_sequence<I...>) {
  (step<I>(v, x), ...);
}

// Runs the compression function over `count` consecutive 64-byte blocks.
void compress_blocks(std::uint32_t (&chain)[4], const std::uint8_t* blocks, std::size_t count) {
  Working h{chain[kSlotA], chain[kSlotB], chain[kSlotC], chain[kSlotD]};
  for (; count != 0; count--, blocks += kHashBlockSize) {
    std::uint32_t x[16];
    for (std::size_t i = 0; i < 16; i++) x[i] = qe::internal::load_le32(blocks + 4 * i);
    Working v = h;
    all_steps(v, x, std::make_index_sequence<64>{});
    for (std::size_t i = 0; i < 4; i++) h[i] += v[i];
  }
  chain[kSlotA] = h[0];
  chain[kSlotB] = h[1];
  chain[kSlotC] = h[2];
  chain[kSlotD] = h[3];
}

auto compressor(QeMd5Context* ctx) {
  return [ctx](const std::uint8_t* blocks, std::size_t count) {
    compress_blocks(ctx->chain_words, blocks, count);
  };
}

}  // namespace

extern "C" {

void qe_md5_init(QeMd5Context* ctx) {
  ctx->byte_count = 0;
  ctx->chain_words[kSlotA] = 0x67452301;
  ctx->chain_words[kSlotB] = 0xefcdab89;
  ctx->chain_words[kSlotC] = 0x98badcfe;
  ctx->chain_words[kSlotD] = 0x10325476;
}

void qe_md5_update(QeMd5Context* ctx, const std::uint8_t* data, int size) {
  // A negative size would otherwise be added to the count and corrupt it.
  if (size <= 0) return;
  qe::internal::absorb(ctx->byte_count, ctx->block_buffer, data, static_cast<std::size_t>(size),
                       compressor(ctx));
}

void qe_md5_final(QeMd5Context* ctx, std::uint8_t* digest) {
  std::uint8_t length[8];
  qe::internal::store_le64(length, ctx->byte_count * 8);  // bits, modulo 2^64
  qe::internal::pad(ctx->byte_count, ctx->block_buffer, length, compressor(ctx));
  qe::internal::store_le32(digest + 0, ctx->chain_words[kSlotA]);
  qe::internal::store_le32(digest + 4, ctx->chain_words[kSlotB]);
  qe::internal::store_le32(digest + 8, ctx->chain_words[kSlotC]);
  qe::internal::store_le32(digest + 12, ctx->chain_words[kSlotD]);
}

void qe_md5_sum(std::uint8_t* digest, const std::uint8_t* data, int size) {
  QeMd5Context ctx;
  qe_md5_init(&ctx);
  qe_md5_update(&ctx, data, size);
  qe_md5_final(&ctx, digest);
}

}  // extern "C"
