// The system seed behind hk_random_get_seed, with the device paths as
// arguments so that a test can make them unreachable or point them elsewhere.
#ifndef QEUTIL_INTERNAL_RANDOM_SEED_H
#define QEUTIL_INTERNAL_RANDOM_SEED_H

#include <cstdint>
#include <span>

namespace qe::internal {

// 4 bytes, in native byte order, from the first of `devices` that opens; when
// none opens, from the operating system's generator where it has one besides
// its devices; fallback_seed() when that fails too or the device that opened
// delivers fewer than 4 bytes.
std::uint32_t seed_from(std::span<const char* const> devices);

// seed_from() with the two devices `first` and `second`.
std::uint32_t seed_from_devices(const char* first, const char* second);

// A value that varies between calls and between processes, though as a
// 32-bit hash it may repeat: a clock, the process id, a call count and a
// stack address, hashed.
std::uint32_t fallback_seed();

}  // namespace qe::internal

#endif  // QEUTIL_INTERNAL_RANDOM_SEED_H
