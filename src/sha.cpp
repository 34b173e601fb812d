#include "qeutil/sha.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "internal/block_buffer.h"
#include "internal/bytes.h"
#include "internal/cpu_paths.h"
#include "internal/sha_constants.h"

// Compresses one 64-byte block into the chaining words.
using QeShaCompressFn = void (*)(std::uint32_t* chain_words, const std::uint8_t* block);

struct QeShaContext {
  std::uint8_t digest_words;  // 5 (SHA-1), 7 (SHA-224) or 8 (SHA-256)
  // Aligned to 8 on every target, so the record is the same on 32-bit x86.
  alignas(8) std::uint64_t byte_count;  // message bytes so far, modulo 2^64
  std::uint8_t block_buffer[qe::internal::kHashBlockSize];  // holds byte_count mod 64 bytes
  std::uint32_t chain_words[8];  // H0 to H7; SHA-1 uses the first five
  QeShaCompressFn compress_fn;  // chosen once, by the digest length
};

static_assert(sizeof(QeShaContext) == 120, "count aligned to 8, record rounded up to 8");
// The C++ interface keeps this record inside its objects, in storage of this
// size aligned to 8 (qeutil/sha.hpp): a change needs a new SONAME.
static_assert(alignof(QeShaContext) == 8, "the C++ objects align the context to 8");

extern "C" const std::int32_t qe_sha_size = sizeof(QeShaContext);
extern "C" const std::int32_t qe_sha1_size = sizeof(QeShaContext);

namespace {

using qe::internal::kHashBlockSize;
using qe::internal::load_be32;
using qe::internal::sha::kSha1StepConstants;
using qe::internal::sha::kSha224Initial;
using qe::internal::sha::kSha256Initial;
using qe::internal::sha::kSha256RoundConstants;

// --- SHA-1 -------------------------------------------------------------------

// Words 16 to 79 of the message schedule overwrite a 16-word window in place.
using Schedule = std::uint32_t[16];

// SHA-1's step t computes the schedule word that step t + 8 uses (a lead below
// 16 stays within the window): no step nearby waits for it, so the compiler
// spreads its instructions among the steps more freely. 8 measured fastest.
constexpr std::size_t kSha1ScheduleLead = 8;

template <std::size_t Stage>
constexpr std::uint32_t sha1_mix(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  if constexpr (Stage == 0) {
    return d ^ (b & (c ^ d));
  } else if constexpr (Stage == 2) {
    // Disjoint terms: the sum is the majority, and it can be formed in any order.
    return (b & c) + (d & (b ^ c));
  } else {
    return b ^ c ^ d;
  }
}

// Schedule word U replaces word U - 16 in the window.
template <std::size_t U>
[[gnu::always_inline]] inline void sha1_expand(Schedule& w) {
  if constexpr (U >= 16 && U < 80) {
    w[U % 16] = std::rotl(w[(U - 3) % 16] ^ w[(U - 8) % 16] ^ w[(U - 14) % 16] ^ w[U % 16], 1);
  }
}

// The working values a to e rotate through five slots instead of being moved
// after every step: step t finds a in slot (-t) mod 5, b in the next, and so on.
template <std::size_t T>
[[gnu::always_inline]] inline void sha1_step(std::array<std::uint32_t, 5>& v, Schedule& w) {
  sha1_expand<T + kSha1ScheduleLead>(w);
  const std::uint32_t a = v[(80 - T) % 5];
  std::uint32_t& b = v[(81 - T) % 5];
  const std::uint32_t c = v[(82 - T) % 5];
  const std::uint32_t d = v[(83 - T) % 5];
  std::uint32_t& e = v[(84 - T) % 5];
  // Ordered by readiness: e, the constant and the word are known early, a is
  // the previous step's result.
  e = std::rotl(a, 5) + (sha1_mix<T / 20>(b, c, d) + (e + (kSha1StepConstants[T / 20] + w[T % 16])));
  b = std::rotl(b, 30);
}

template <std::size_t... T>
[[gnu::always_inline]] inline void sha1_steps(std::array<std::uint32_t, 5>& v, Schedule& w,
                                              std::index_sequence<T...>) {
  (sha1_step<T>(v, w), ...);
}

void compress_sha1(std::uint32_t* chain, const std::uint8_t* block) {
  Schedule w;
  for (std::size_t i = 0; i < 16; i++) w[i] = load_be32(block + 4 * i);
  std::array<std::uint32_t, 5> v{chain[0], chain[1], chain[2], chain[3], chain[4]};
  sha1_steps(v, w, std::make_index_sequence<80>{});
  for (std::size_t i = 0; i < 5; i++) chain[i] += v[i];
}

// --- SHA-256 and SHA-224 ---------------------------------------------------------

// The rotations are partly factored out ((x ^ x ror 11 ^ x ror 20) ror 2 is
// x ror 2 ^ x ror 13 ^ x ror 22): fewer copies of x than three separate
// rotations need, and a shorter chain than nesting all three, on the path from
// one step's result to the next.
constexpr std::uint32_t big_sigma0(std::uint32_t x) {
  return std::rotr(x ^ std::rotr(x, 11) ^ std::rotr(x, 20), 2);
}
constexpr std::uint32_t big_sigma1(std::uint32_t x) {
  return std::rotr(x ^ std::rotr(x, 5) ^ std::rotr(x, 19), 6);
}
// Off the critical path the schedule's rotations are fully nested, which needs
// the fewest instructions.
constexpr std::uint32_t small_sigma0(std::uint32_t x) {
  return std::rotr(std::rotr(x, 11) ^ x, 7) ^ (x >> 3);
}
constexpr std::uint32_t small_sigma1(std::uint32_t x) {
  return std::rotr(std::rotr(x, 2) ^ x, 17) ^ (x >> 10);
}
constexpr std::uint32_t choose(std::uint32_t e, std::uint32_t f, std::uint32_t g) {
  return g ^ (e & (f ^ g));
}
// Written so that a ^ b here is the b ^ c of the next step, which the compiler
// then reuses instead of computing it again.
constexpr std::uint32_t majority(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return ((a ^ b) & (b ^ c)) ^ b;
}

// The working values a to h rotate through eight slots: step t finds a in slot
// (-t) mod 8, b in the next, and so on.
template <std::size_t T>
[[gnu::always_inline]] inline void sha256_step(std::array<std::uint32_t, 8>& v, Schedule& w) {
  if constexpr (T >= 16) {
    w[T % 16] += small_sigma1(w[(T - 2) % 16]) + w[(T - 7) % 16] + small_sigma0(w[(T - 15) % 16]);
  }
  const std::uint32_t a = v[(64 - T) % 8];
  const std::uint32_t b = v[(65 - T) % 8];
  const std::uint32_t c = v[(66 - T) % 8];
  std::uint32_t& d = v[(67 - T) % 8];
  const std::uint32_t e = v[(68 - T) % 8];
  const std::uint32_t f = v[(69 - T) % 8];
  const std::uint32_t g = v[(70 - T) % 8];
  std::uint32_t& h = v[(71 - T) % 8];
  const std::uint32_t t1 = h + (kSha256RoundConstants[T] + w[T % 16]) + big_sigma1(e) + choose(e, f, g);
  d += t1;
  h = t1 + big_sigma0(a) + majority(a, b, c);
}

template <std::size_t... T>
[[gnu::always_inline]] inline void sha256_steps(std::array<std::uint32_t, 8>& v, Schedule& w,
                                                std::index_sequence<T...>) {
  (sha256_step<T>(v, w), ...);
}

void compress_sha256(std::uint32_t* chain, const std::uint8_t* block) {
  Schedule w;
  for (std::size_t i = 0; i < 16; i++) w[i] = load_be32(block + 4 * i);
  std::array<std::uint32_t, 8> v;
  for (std::size_t i = 0; i < 8; i++) v[i] = chain[i];
  sha256_steps(v, w, std::make_index_sequence<64>{});
  for (std::size_t i = 0; i < 8; i++) chain[i] += v[i];
}

// --- Buffering ---------------------------------------------------------------

using qe::internal::cpu_path_enabled;
using qe::internal::kCpuPathsBuilt;
using qe::internal::kCpuSha1;
using qe::internal::kCpuSha256;
namespace cpu = qe::internal::cpu;

auto compressor(QeShaContext* ctx) {
  return [ctx](const std::uint8_t* blocks, std::size_t count) {
    // A context set up for a processor path takes a run of blocks in one call,
    // which keeps the state in registers from one block to the next.
    if constexpr ((kCpuPathsBuilt & (kCpuSha1 | kCpuSha256)) != 0) {
      if (ctx->compress_fn == cpu::sha1_block) return cpu::sha1_blocks(ctx->chain_words, blocks, count);
      if (ctx->compress_fn == cpu::sha256_block) return cpu::sha256_blocks(ctx->chain_words, blocks, count);
    }
    for (; count != 0; count--, blocks += kHashBlockSize) ctx->compress_fn(ctx->chain_words, blocks);
  };
}

void start(QeShaContext* ctx, std::uint8_t digest_words, QeShaCompressFn compress_fn) {
  ctx->digest_words = digest_words;
  ctx->compress_fn = compress_fn;
  ctx->byte_count = 0;
}

// The compression functions of a new context: those of a processor path
// where one is enabled.
QeShaCompressFn sha1_compressor() {
  if constexpr ((kCpuPathsBuilt & kCpuSha1) != 0) {
    if (cpu_path_enabled<kCpuSha1>()) return cpu::sha1_block;
  }
  return compress_sha1;
}

QeShaCompressFn sha256_compressor() {
  if constexpr ((kCpuPathsBuilt & kCpuSha256) != 0) {
    if (cpu_path_enabled<kCpuSha256>()) return cpu::sha256_block;
  }
  return compress_sha256;
}

void start_sha1(QeShaContext* ctx) {
  // Words 5 to 7 are left as they are: SHA-1 never reads them.
  ctx->chain_words[0] = 0x67452301;
  ctx->chain_words[1] = 0xefcdab89;
  ctx->chain_words[2] = 0x98badcfe;
  ctx->chain_words[3] = 0x10325476;
  ctx->chain_words[4] = 0xc3d2e1f0;
  start(ctx, 5, sha1_compressor());
}

void start_sha256(QeShaContext* ctx, const std::array<std::uint32_t, 8>& initial,
                  std::uint8_t digest_words) {
  for (std::size_t i = 0; i < 8; i++) ctx->chain_words[i] = initial[i];
  start(ctx, digest_words, sha256_compressor());
}

}  // namespace

extern "C" {

int qe_sha_init(QeShaContext* ctx, int digest_bits) {
  switch (digest_bits) {
    case 160: start_sha1(ctx); return 0;
    case 224: start_sha256(ctx, kSha224Initial, 7); return 0;
    case 256: start_sha256(ctx, kSha256Initial, 8); return 0;
    default: return -1;
  }
}

void qe_sha_update(QeShaContext* ctx, const std::uint8_t* data, unsigned int size) {
  qe::internal::absorb(ctx->byte_count, ctx->block_buffer, data, size, compressor(ctx));
}

void qe_sha_final(QeShaContext* ctx, std::uint8_t* digest) {
  std::uint8_t length[8];
  qe::internal::store_be64(length, ctx->byte_count * 8);  // bits, modulo 2^64
  qe::internal::pad(ctx->byte_count, ctx->block_buffer, length, compressor(ctx));
  for (std::size_t i = 0; i < ctx->digest_words; i++) {
    qe::internal::store_be32(digest + 4 * i, ctx->chain_words[i]);
  }
}

void qe_sha1_init(QeShaContext* ctx) { start_sha1(ctx); }

void qe_sha1_update(QeShaContext* ctx, const std::uint8_t* data, unsigned int size) {
  qe_sha_update(ctx, data, size);
}

void qe_sha1_final(QeShaContext* ctx, std::uint8_t* digest) { qe_sha_final(ctx, digest); }

}  // extern "C"
