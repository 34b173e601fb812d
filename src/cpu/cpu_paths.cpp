// The choice of processor-specific paths.
//
// The choice is one word, g_cpu_paths, worked out on the first call that asks
// for it rather than by a resolver at load time: GNU ifunc resolvers would run
// before the tests could mask a path, and a static constructor would break the
// rule that loading the library runs no code. Threads that ask at once may all
// work it out; they compute the same value from the same processor, so each
// stores what the others store. The word carries its whole meaning and
// publishes no other data, so relaxed loads and stores suffice: no thread can
// see a value that the processor and the mask do not give.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT

namespace qe::internal {

// Constant-initialised, so no code runs for them at load.
constinit std::atomic<CpuPathSet> g_cpu_paths{0};

namespace {
constinit std::atomic<CpuPathSet> g_allowed{~CpuPathSet{0}};
}  // namespace

CpuPathSet cpu_paths_available() { return detect_cpu_paths() & kCpuPathsBuilt; }

CpuPathSet resolve_cpu_paths() {
  const CpuPathSet paths = (cpu_paths_available() & g_allowed.load(std::memory_order_relaxed)) | kCpuPathsResolved;
  g_cpu_paths.store(paths, std::memory_order_relaxed);
  return paths;
}

CpuPathSet cpu_paths_mask(CpuPathSet allowed) {
  g_allowed.store(allowed, std::memory_order_relaxed);
  return resolve_cpu_paths() & ~kCpuPathsResolved;
}

}  // namespace qe::internal

#endif  // QE_CPU_PATHS_BUILT
