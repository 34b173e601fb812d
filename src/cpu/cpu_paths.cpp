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
// What the processor supports, with kCpuPathsResolved once known: asking the
// processor again each time a test changes the mask is slow in a virtual machine.
constinit std::atomic<CpuPathSet> g_available{0};
}  // namespace

CpuPathSet cpu_paths_available() {
  CpuPathSet available = g_available.load(std::memory_order_relaxed);
  if (available == 0) {
    available = (detect_cpu_paths() & kCpuPathsBuilt) | kCpuPathsResolved;
    g_available.store(available, std::memory_order_relaxed);
  }
  return available & ~kCpuPathsResolved;
}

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
