// The library's own processor-specific paths in a benchmark: a build with
// them measures both its paths and its portable code, switched through the
// library's internal mask.
#ifndef QEUTIL_BENCH_OWN_PATHS_H
#define QEUTIL_BENCH_OWN_PATHS_H

#include <string>

#include "internal/cpu_paths.h"

namespace qe::bench {

inline constexpr bool kHasOwnPaths = qe::internal::kCpuPathsBuilt != 0;

// Switches every path of the library on (true) or off (false); a portable
// build has none to switch.
inline void allow_own_paths([[maybe_unused]] bool allowed) {
#if QE_CPU_PATHS_BUILT
  qe::internal::cpu_paths_mask(allowed ? ~qe::internal::CpuPathSet{0} : 0);
#endif
}

// The paths this build and this processor have, by name ("none" in a
// portable build).
inline std::string own_paths_available() {
  std::string names;
#if QE_CPU_PATHS_BUILT
  for (const auto& p : qe::internal::kCpuPathNames) {
    if ((qe::internal::cpu_paths_available() & p.path) == 0) continue;
    if (!names.empty()) names += ',';
    names += p.name;
  }
#endif
  return names.empty() ? "none" : names;
}

// While it lives, the library runs its portable code.
class PortableCode {
 public:
  PortableCode() { allow_own_paths(false); }
  ~PortableCode() { allow_own_paths(true); }
  PortableCode(const PortableCode&) = delete;
  PortableCode& operator=(const PortableCode&) = delete;
};

}  // namespace qe::bench

#endif  // QEUTIL_BENCH_OWN_PATHS_H
