// Which aarch64 paths the processor supports, from the HWCAP word that the
// kernel puts in the auxiliary vector.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__aarch64__)

#include <sys/auxv.h>

namespace qe::internal {

CpuPathSet detect_cpu_paths() {
  const unsigned long hwcap = getauxval(AT_HWCAP);
  const auto has = [hwcap](unsigned long bits) { return (hwcap & bits) == bits; };
  CpuPathSet paths = 0;
  if (has(HWCAP_SHA1)) paths |= kCpuSha1;
  if (has(HWCAP_SHA2)) paths |= kCpuSha256;
  if (has(HWCAP_AES)) paths |= kCpuAes;
  if (has(HWCAP_PMULL)) paths |= kCpuCrcFold;
  if (has(HWCAP_ASIMD)) paths |= kCpuAdler32Wide | kCpuBase64Wide;
  return paths;
}

}  // namespace qe::internal

#endif
