// The system seed, the seeding of the lagged Fibonacci generator and the
// polar method for normal pairs.
#include "qeutil/random.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "internal/bytes.h"
#include "internal/os.h"
#include "internal/random_seed.h"
#include "qeutil/md5.h"

static_assert(sizeof(QeLaggedFibonacci) == 65 * 4, "64 ring words and the counter");

namespace {

using std::size_t;
using std::uint32_t;
using std::uint8_t;

// Calls of the fallback in this process, so that two calls within one tick of
// the clock still differ.
constinit std::atomic<uint32_t> fallback_calls{0};

}  // namespace

namespace qe::internal {

uint32_t fallback_seed() {
  const std::int64_t nanoseconds = os::clock_nanoseconds();
  const std::int64_t process = os::process_id();
  const uint32_t call = fallback_calls.fetch_add(1, std::memory_order_relaxed);
  // Differs between processes where stack addresses are randomised.
  const auto stack = reinterpret_cast<std::uintptr_t>(&nanoseconds);

  uint8_t sources[sizeof nanoseconds + sizeof process + sizeof call + sizeof stack];
  size_t used = 0;
  const auto append = [&sources, &used](const auto& field) {
    std::memcpy(sources + used, &field, sizeof field);
    used += sizeof field;
  };
  append(nanoseconds);
  append(process);
  append(call);
  append(stack);
  uint8_t digest[16];
  qe_md5_sum(digest, sources, static_cast<int>(sizeof sources));
  return load<uint32_t>(digest);
}

uint32_t seed_from(std::span<const char* const> devices) {
  uint8_t bytes[4];
  for (const char* device : devices) {
    const int fd = os::open_read_only(device);
    if (fd < 0) continue;
    const bool complete = os::read_fully(fd, bytes, sizeof bytes);
    os::close_descriptor(fd);
    return complete ? load<uint32_t>(bytes) : fallback_seed();
  }
  return os::generator_bytes(bytes, sizeof bytes) ? load<uint32_t>(bytes) : fallback_seed();
}

uint32_t seed_from_devices(const char* first, const char* second) {
  const char* const devices[] = {first, second};
  return seed_from(devices);
}

}  // namespace qe::internal

extern "C" {

uint32_t hk_random_get_seed(void) { return qe::internal::seed_from(qe::internal::os::random_devices()); }

void qe_lfg_init(QeLaggedFibonacci* ctx, uint32_t seed) {
  // Each pass hashes the seed and its slot index together with bytes 5-15 of
  // the previous digest, so the 14 digests form a chain.
  uint8_t block[16] = {};
  for (uint32_t i = 8; i < 64; i += 4) {
    qe::internal::store_le32(block, seed);
    block[4] = static_cast<uint8_t>(i);
    qe_md5_sum(block, block, sizeof block);
    for (uint32_t k = 0; k < 4; k++) ctx->ring[i + k] = qe::internal::load_le32(block + 4 * k);
  }
  ctx->counter = 0;
}

void qe_bmg_get(QeLaggedFibonacci* ctx, double out[2]) {
  // Maps 0 .. 2^32 - 1 onto -1 .. 1; no draw maps to 0, so w is never 0.
  constexpr double kScale = 2.0 / 4294967295.0;
  double x1, x2, w;
  do {
    x1 = qe_lfg_next(ctx) * kScale - 1.0;
    x2 = qe_lfg_next(ctx) * kScale - 1.0;
    w = x1 * x1 + x2 * x2;
  } while (w >= 1.0);
  const double f = std::sqrt(-2.0 * std::log(w) / w);
  out[0] = x1 * f;
  out[1] = x2 * f;
}

}  // extern "C"
