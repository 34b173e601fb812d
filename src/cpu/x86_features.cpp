// Which x86-64 paths the processor supports, from CPUID and XGETBV.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__x86_64__)

#include <cpuid.h>

namespace qe::internal {

namespace {

// CPUID leaf 1, ECX.
constexpr unsigned kPclmulqdq = 1u << 1;
constexpr unsigned kSsse3 = 1u << 9;
constexpr unsigned kSse41 = 1u << 19;
constexpr unsigned kAesNi = 1u << 25;
constexpr unsigned kOsxsave = 1u << 27;
constexpr unsigned kAvx = 1u << 28;
// CPUID leaf 7, sub-leaf 0, EBX.
constexpr unsigned kAvx2 = 1u << 5;
constexpr unsigned kAvx512F = 1u << 16;
constexpr unsigned kShaExtensions = 1u << 29;
constexpr unsigned kAvx512BW = 1u << 30;
// CPUID leaf 7, sub-leaf 0, ECX.
constexpr unsigned kAvx512Vbmi = 1u << 1;
constexpr unsigned kVaes = 1u << 9;
constexpr unsigned kVpclmulqdq = 1u << 10;
// XCR0: the operating system saves the SSE and the upper AVX registers.
constexpr unsigned long long kXmmAndYmmState = 0x6;
// XCR0: the same and the AVX-512 state (opmask and all 512 bits of 32 registers).
constexpr unsigned long long kZmmState = 0xE6;

[[gnu::target("xsave")]] unsigned long long enabled_register_state() { return __builtin_ia32_xgetbv(0); }

}  // namespace

CpuPathSet detect_cpu_paths() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  const unsigned leaf1_ecx = ecx;
  unsigned leaf7_ebx = 0, leaf7_ecx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    leaf7_ebx = ebx;
    leaf7_ecx = ecx;
  }
  const auto has = [](unsigned word, unsigned bits) { return (word & bits) == bits; };
  // The AVX registers are usable only when the operating system saves them.
  const unsigned long long state = has(leaf1_ecx, kOsxsave) ? enabled_register_state() : 0;
  const bool avx = has(leaf1_ecx, kAvx) && (state & kXmmAndYmmState) == kXmmAndYmmState;
  const bool avx512 = avx && has(leaf7_ebx, kAvx512F | kAvx512BW) && (state & kZmmState) == kZmmState;

  CpuPathSet paths = 0;
  if (has(leaf7_ebx, kShaExtensions) && has(leaf1_ecx, kSsse3 | kSse41)) paths |= kCpuSha1 | kCpuSha256;
  if (has(leaf1_ecx, kAesNi)) paths |= kCpuAes;
  if (has(leaf1_ecx, kPclmulqdq | kSsse3 | kSse41)) paths |= kCpuCrcFold;
  if (avx && has(leaf7_ebx, kAvx2)) paths |= kCpuAdler32Wide | kCpuBase64Wide;
  // The wide fold finishes with the narrow one's instructions.
  if ((paths & kCpuCrcFold) && avx && has(leaf7_ebx, kAvx2) && has(leaf7_ecx, kVpclmulqdq)) {
    paths |= kCpuCrcFoldWide;
  }
  // The wide AES kernel runs an odd block with the AES-NI instructions.
  if ((paths & kCpuAes) && avx && has(leaf7_ebx, kAvx2) && has(leaf7_ecx, kVaes)) paths |= kCpuAesWide;
  if ((paths & kCpuCrcFoldWide) && avx512) paths |= kCpuCrcFold512;
  if (avx512 && has(leaf7_ecx, kAvx512Vbmi)) paths |= kCpuBase64_512;
  return paths;
}

}  // namespace qe::internal

#endif
