// Processor-specific paths: which of them this build carries, which the
// processor allows, and the kernels they run.
//
// A path is the code of one family for one set of instructions. The family's
// portable code asks cpu_path_enabled<Path>() before it hands work to the
// path's kernel; in a build without paths that question is a constant false
// and nothing below is compiled in. Adding a processor family means adding
// its kernels in files of their own under src/cpu/, its feature detection
// (detect_cpu_paths), and its line in kCpuPathsBuilt.
#ifndef QEUTIL_INTERNAL_CPU_PATHS_H
#define QEUTIL_INTERNAL_CPU_PATHS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "qeutil/checksum.h"

struct QeAesContext;

#if defined(QEUTIL_CPU_PATHS) && (defined(__x86_64__) || defined(__aarch64__))
#define QE_CPU_PATHS_BUILT 1
#else
#define QE_CPU_PATHS_BUILT 0
#endif

namespace qe::internal {

using CpuPathSet = std::uint32_t;

// One bit per path, with the instructions each needs on x86-64 and, where
// aarch64 has the path, on aarch64.
inline constexpr CpuPathSet kCpuSha1 = 1u << 0;         // SHA extensions, SSE4.1; SHA1
inline constexpr CpuPathSet kCpuSha256 = 1u << 1;       // SHA extensions, SSE4.1; SHA2
inline constexpr CpuPathSet kCpuAes = 1u << 2;          // AES-NI; AES
inline constexpr CpuPathSet kCpuCrcFold = 1u << 3;      // PCLMULQDQ, SSE4.1; PMULL
inline constexpr CpuPathSet kCpuAdler32Wide = 1u << 4;  // AVX2; ASIMD (NEON)
inline constexpr CpuPathSet kCpuBase64Wide = 1u << 5;   // AVX2; ASIMD (NEON)
inline constexpr CpuPathSet kCpuCrcFoldWide = 1u << 6;  // VPCLMULQDQ, AVX2
inline constexpr CpuPathSet kCpuAesWide = 1u << 7;      // VAES, AVX2, AES-NI
inline constexpr CpuPathSet kCpuBase64_512 = 1u << 9;   // AVX-512 F, BW and VBMI
inline constexpr CpuPathSet kCpuCrcFold512 = 1u << 10;  // VPCLMULQDQ, AVX-512 F and BW

struct CpuPathName {
  CpuPathSet path;
  const char* name;
};

// Every path there is, named for tests and benchmarks.
inline constexpr CpuPathName kCpuPathNames[] = {
    {kCpuSha1, "sha1"},       {kCpuSha256, "sha256"},          {kCpuAes, "aes"},
    {kCpuCrcFold, "crc_fold"}, {kCpuAdler32Wide, "adler32_wide"}, {kCpuBase64Wide, "base64_wide"},
    {kCpuCrcFoldWide, "crc_fold_wide"}, {kCpuAesWide, "aes_wide"}, {kCpuBase64_512, "base64_512"},
    {kCpuCrcFold512, "crc_fold_512"},
};

#if QE_CPU_PATHS_BUILT && defined(__x86_64__)
inline constexpr CpuPathSet kCpuPathsBuilt = kCpuSha1 | kCpuSha256 | kCpuAes | kCpuCrcFold | kCpuAdler32Wide |
                                             kCpuBase64Wide | kCpuCrcFoldWide | kCpuAesWide | kCpuBase64_512 |
                                             kCpuCrcFold512;
#elif QE_CPU_PATHS_BUILT
inline constexpr CpuPathSet kCpuPathsBuilt =
    kCpuSha1 | kCpuSha256 | kCpuAes | kCpuCrcFold | kCpuAdler32Wide | kCpuBase64Wide;
#else
inline constexpr CpuPathSet kCpuPathsBuilt = 0;
#endif

#if QE_CPU_PATHS_BUILT
// The paths in use, with kCpuPathsResolved set once they are known; 0 before.
extern std::atomic<CpuPathSet> g_cpu_paths;
inline constexpr CpuPathSet kCpuPathsResolved = 1u << 31;

// The paths that this processor supports, from its feature bits (CPUID and,
// for the AVX registers, XGETBV on x86-64; the HWCAP word of the auxiliary
// vector on aarch64); never from the environment.
CpuPathSet detect_cpu_paths();

// Works out g_cpu_paths and returns it.
CpuPathSet resolve_cpu_paths();

// Lets only the paths in `allowed` run from now on (all of them at load) and
// returns the set now in use. For tests and benchmarks, which call it while no
// other thread is inside the library.
CpuPathSet cpu_paths_mask(CpuPathSet allowed);

// The paths this build carries and this processor supports, whatever the mask.
CpuPathSet cpu_paths_available();
#endif

// Whether `Path` is built in, supported by the processor and allowed.
template <CpuPathSet Path>
inline bool cpu_path_enabled() {
#if QE_CPU_PATHS_BUILT
  if constexpr ((kCpuPathsBuilt & Path) != 0) {
    CpuPathSet paths = g_cpu_paths.load(std::memory_order_relaxed);
    if (paths == 0) paths = resolve_cpu_paths();
    return (paths & Path) != 0;
  }
#endif
  return false;
}

}  // namespace qe::internal

// The kernels. Each runs only where its path is enabled.
namespace qe::internal::cpu {

// Compress `count` 64-byte blocks into the chaining words, which stay in the
// context's order (H0 first).
void sha1_blocks(std::uint32_t* chain_words, const std::uint8_t* blocks, std::size_t count);
void sha256_blocks(std::uint32_t* chain_words, const std::uint8_t* blocks, std::size_t count);
// One block: what a SHA context's compression pointer holds on these paths.
void sha1_block(std::uint32_t* chain_words, const std::uint8_t* block);
void sha256_block(std::uint32_t* chain_words, const std::uint8_t* block);

// qe_aes_crypt for `count` > 0 blocks, with the context's round keys as they
// are stored, leaving the same work blocks as the table code.
void aes_crypt(QeAesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv,
               bool decrypt);
// The same for ECB both ways and CBC decryption, two blocks a register. Not
// for CBC encryption: given an iv with decrypt false, it ignores the iv.
void aes_crypt_wide(QeAesContext* ctx, std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv,
                    bool decrypt);

// The constants that carry a CRC's 128-bit remainder forward over a distance,
// as the carry-less multiplier takes them: the remainder's low 64-bit lane is
// multiplied by `low_lane`, its high lane by `high_lane`, and the sum of the
// two products is congruent to the remainder followed by that many zero bytes.
struct CrcFoldPair {
  std::uint64_t low_lane;
  std::uint64_t high_lane;
};

// How many distances the keys cover: 16, 32, ... 16 kCrcFoldDistances bytes.
inline constexpr std::size_t kCrcFoldDistances = 8;

// The three constants that reduce a 128-bit remainder to the 32-bit value:
// x^96 modulo the generator G, the quotient x^96 / G without its x^64 term,
// and G without its x^32 term, each placed in its lane as the bit order needs.
struct CrcReduction {
  std::uint64_t x96;
  std::uint64_t quotient;
  std::uint64_t generator;
};

struct CrcFoldKeys {
  bool reflected;                        // least significant bit first
  bool has_by_256;                       // whether by_256 is there: the predefined CRCs'
  CrcFoldPair by[kCrcFoldDistances];     // by[i]: over 16 (i + 1) bytes
  CrcFoldPair by_256;                    // over 256 bytes
  CrcReduction reduction;
};

}  // namespace qe::internal::cpu

namespace qe::internal {
#if QE_CPU_PATHS_BUILT
// The keys with which qe_crc folds for a context: those of a predefined CRC,
// or those of a caller's context that holds exactly what qe_crc_init writes;
// nothing for any other.
std::optional<cpu::CrcFoldKeys> crc_fold_keys_for(const QeCrcTable* table);
#endif
}  // namespace qe::internal

namespace qe::internal::cpu {

// The CRC of `size` >= 16 bytes from the running value, by folding them into
// one 128-bit remainder and reducing that; reads no byte outside the data.
std::uint32_t crc_fold(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data, std::size_t size);
// The same with two remainders in each 256-bit register.
std::uint32_t crc_fold_wide(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data,
                            std::size_t size);
// The same with four in each 512-bit register.
std::uint32_t crc_fold_512(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data,
                           std::size_t size);

// qe_adler32_update, whole.
std::uint32_t adler32(std::uint32_t running, const std::uint8_t* data, std::size_t size);

// Encodes the first whole blocks of 24 of the `size` bytes into 32 characters
// each and returns the bytes encoded, a multiple of 24; it reads none past
// `size` and may leave a few blocks at the end to the caller (on x86-64 it
// encodes while 28 bytes are left, a step reading four more than it uses).
std::size_t base64_encode_blocks(char* dest, const std::uint8_t* src, std::size_t size);

// Decodes up to `blocks` blocks of 32 characters into 24 bytes each, stopping
// before the first block that holds anything but alphabet characters; returns
// the blocks decoded. Only the `blocks` blocks are read and only the bytes of
// those decoded written, each behind the characters it comes from, so that the
// text may be decoded in place.
std::size_t base64_decode_blocks(std::uint8_t* dest, const unsigned char* text, std::size_t blocks);

// The same with AVX-512: blocks of 48 bytes and 64 characters; the encoder
// reads none past `size` and encodes every whole block.
std::size_t base64_encode_blocks_512(char* dest, const std::uint8_t* src, std::size_t size);
std::size_t base64_decode_blocks_512(std::uint8_t* dest, const unsigned char* text, std::size_t blocks);

}  // namespace qe::internal::cpu

#endif  // QEUTIL_INTERNAL_CPU_PATHS_H
