// The system seed, the seeding of the lagged Fibonacci generator and the
// polar method for normal pairs.
#include "qeutil/random.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/bytes.h"
#include "internal/random_seed.h"
#include "qeutil/md5.h"

static_assert(sizeof(QeLaggedFibonacci) == 65 * 4, "64 ring words and the counter");

namespace {

using std::size_t;
using std::uint32_t;
using std::uint8_t;

int open_for_reading(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads until `size` bytes have arrived, as a device or pipe may deliver fewer
// per call; false on end of file or an error other than an interruption.
bool read_fully(int fd, uint8_t* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, out + got, size - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Calls of the fallback in this process, so that two calls within one tick of
// the clock still differ.
constinit std::atomic<uint32_t> fallback_calls{0};

}  // namespace

namespace qe::internal {

uint32_t fallback_seed() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto nanoseconds = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  const std::int64_t process = ::getpid();
  const uint32_t call = fallback_calls.fetch_add(1, std::memory_order_relaxed);
  // Differs between processes where stack addresses are randomised.
  const auto stack = reinterpret_cast<std::uintptr_t>(&now);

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

uint32_t seed_from_devices(const char* first, const char* second) {
  int fd = open_for_reading(first);
  if (fd < 0) fd = open_for_reading(second);
  if (fd < 0) return fallback_seed();
  uint8_t bytes[4];
  const bool complete = read_fully(fd, bytes, sizeof bytes);
  ::close(fd);
  return complete ? load<uint32_t>(bytes) : fallback_seed();
}

}  // namespace qe::internal

extern "C" {

uint32_t hk_random_get_seed(void) { return qe::internal::seed_from_devices("/dev/random", "/dev/urandom"); }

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
