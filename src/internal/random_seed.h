// The system seed behind hk_random_get_seed, with the device paths as
// arguments so that a test can make them unreachable or point them elsewhere.
#ifndef QEUTIL_INTERNAL_RANDOM_SEED_H
#define QEUTIL_INTERNAL_RANDOM_SEED_H

#include <cstdint>

namespace qe::internal {

// 4 bytes from `first`, or from `second` when `first` cannot be opened, in
// native byte order; fallback_seed() when neither opens or fewer than 4 bytes
// arrive.
std::uint32_t seed_from_devices(const char* first, const char* second);

// A value that varies between calls and between processes, though as a
// 32-bit hash it may repeat: a clock, the process id, a call count and a
// stack address, hashed.
std::uint32_t fallback_seed();

}  // namespace qe::internal

#endif  // QEUTIL_INTERNAL_RANDOM_SEED_H
