// Whether each public function really hands its work to its processor path.
// The differential tests compare a path with the portable code, so a family
// that never called its kernel would pass them all; here the linker routes the
// library's calls of the kernels through counters (--wrap, see
// tests/CMakeLists.txt), and a call with the path allowed must reach the
// kernel, one with it switched off must not.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internal/cpu_paths.h"
#include "qeutil/aes.h"
#include "qeutil/base64.h"
#include "qeutil/checksum.h"
#include "qeutil/sha.h"

namespace {

using qe::internal::CpuPathSet;
using qe::internal::cpu::CrcFoldKeys;

// Calls of each path's kernels, by the path's bit number.
int g_kernel_calls[32];

void count(CpuPathSet path) { g_kernel_calls[std::countr_zero(path)]++; }

}  // namespace

// The real kernels, under the names the linker gives them, and the counting
// wrappers that the library's calls reach instead. A call counts when it has
// work to do (its count or size `n` is not 0).
#define QE_COUNTED_KERNEL_NAMED(path, result, mangled, params, args)            \
  result real_##mangled params __asm__("__real_" #mangled);                    \
  result counted_##mangled params __asm__("__wrap_" #mangled);                 \
  result counted_##mangled params {                                            \
    if (n != 0) count(path);                                                   \
    return real_##mangled args;                                                \
  }
// Expands the name first, which may be put together from pieces.
#define QE_COUNTED_KERNEL(path, result, mangled, params, args) \
  QE_COUNTED_KERNEL_NAMED(path, result, mangled, params, args)

// A mangled name with the code of std::size_t between its two parts: unsigned
// long (m) on the LP64 targets, unsigned long long (y) on 64-bit Windows.
#ifdef _WIN32
#define QE_SIZE_T_CODE y
#else
#define QE_SIZE_T_CODE m
#endif
#define QE_PASTE(a, b, c) QE_PASTE_EXPANDED(a, b, c)
#define QE_PASTE_EXPANDED(a, b, c) a##b##c
#define QE_WITH_SIZE_T(before, after) QE_PASTE(before, QE_SIZE_T_CODE, after)

QE_COUNTED_KERNEL(qe::internal::kCpuSha1, void, QE_WITH_SIZE_T(_ZN2qe8internal3cpu11sha1_blocksEPjPKh, ),
                  (std::uint32_t * c, const std::uint8_t* b, std::size_t n), (c, b, n))
QE_COUNTED_KERNEL(qe::internal::kCpuSha256, void, QE_WITH_SIZE_T(_ZN2qe8internal3cpu13sha256_blocksEPjPKh, ),
                  (std::uint32_t * c, const std::uint8_t* b, std::size_t n), (c, b, n))
QE_COUNTED_KERNEL(qe::internal::kCpuAes, void, _ZN2qe8internal3cpu9aes_cryptEP12QeAesContextPhPKhiS4_b,
                  (QeAesContext * ctx, std::uint8_t* d, const std::uint8_t* s, int n, std::uint8_t* iv, bool dec),
                  (ctx, d, s, n, iv, dec))
QE_COUNTED_KERNEL(qe::internal::kCpuCrcFold, std::uint32_t,
                  QE_WITH_SIZE_T(_ZN2qe8internal3cpu8crc_foldERKNS1_11CrcFoldKeysEjPKh, ),
                  (const CrcFoldKeys& k, std::uint32_t r, const std::uint8_t* d, std::size_t n), (k, r, d, n))
QE_COUNTED_KERNEL(qe::internal::kCpuAdler32Wide, std::uint32_t, QE_WITH_SIZE_T(_ZN2qe8internal3cpu7adler32EjPKh, ),
                  (std::uint32_t r, const std::uint8_t* d, std::size_t n), (r, d, n))
QE_COUNTED_KERNEL(qe::internal::kCpuBase64Wide, std::size_t,
                  QE_WITH_SIZE_T(_ZN2qe8internal3cpu20base64_encode_blocksEPcPKh, ),
                  (char* d, const std::uint8_t* s, std::size_t n), (d, s, n))
QE_COUNTED_KERNEL(qe::internal::kCpuBase64Wide, std::size_t,
                  QE_WITH_SIZE_T(_ZN2qe8internal3cpu20base64_decode_blocksEPhPKh, ),
                  (std::uint8_t * d, const unsigned char* t, std::size_t n), (d, t, n))
// Kernels that only the x86-64 paths have.
#if defined(__x86_64__)
QE_COUNTED_KERNEL(qe::internal::kCpuCrcFoldWide, std::uint32_t,
                  QE_WITH_SIZE_T(_ZN2qe8internal3cpu13crc_fold_wideERKNS1_11CrcFoldKeysEjPKh, ),
                  (const CrcFoldKeys& k, std::uint32_t r, const std::uint8_t* d, std::size_t n), (k, r, d, n))
QE_COUNTED_KERNEL(qe::internal::kCpuCrcFold512, std::uint32_t,
                  QE_WITH_SIZE_T(_ZN2qe8internal3cpu12crc_fold_512ERKNS1_11CrcFoldKeysEjPKh, ),
                  (const CrcFoldKeys& k, std::uint32_t r, const std::uint8_t* d, std::size_t n), (k, r, d, n))
QE_COUNTED_KERNEL(qe::internal::kCpuBase64_512, std::size_t,
                  QE_WITH_SIZE_T(_ZN2qe8internal3cpu24base64_encode_blocks_512EPcPKh, ),
                  (char* d, const std::uint8_t* s, std::size_t n), (d, s, n))
QE_COUNTED_KERNEL(qe::internal::kCpuBase64_512, std::size_t,
                  QE_WITH_SIZE_T(_ZN2qe8internal3cpu24base64_decode_blocks_512EPhPKh, ),
                  (std::uint8_t * d, const unsigned char* t, std::size_t n), (d, t, n))
QE_COUNTED_KERNEL(qe::internal::kCpuAesWide, void, _ZN2qe8internal3cpu14aes_crypt_wideEP12QeAesContextPhPKhiS4_b,
                  (QeAesContext * ctx, std::uint8_t* d, const std::uint8_t* s, int n, std::uint8_t* iv, bool dec),
                  (ctx, d, s, n, iv, dec))
#endif

namespace {

struct PathUse {
  CpuPathSet path;
  const char* what;
  std::function<void()> call;
  // Paths preferred to this one for the same call, switched off to reach it.
  CpuPathSet preferred = 0;
};

std::vector<PathUse> path_uses() {
  static const std::vector<std::uint8_t> data(4096, 0x5C);
  static const std::string text(4096, 'Q');
  std::vector<PathUse> uses;
  for (int bits : {160, 224, 256}) {
    uses.push_back({bits == 160 ? qe::internal::kCpuSha1 : qe::internal::kCpuSha256, "qe_sha_update", [bits] {
                      std::vector<std::uint8_t> ctx(static_cast<std::size_t>(qe_sha_size));
                      auto* c = reinterpret_cast<QeShaContext*>(ctx.data());
                      qe_sha_init(c, bits);
                      qe_sha_update(c, data.data(), 1024);
                    }});
  }
  static const char* const aes_modes[2][2] = {{"qe_aes_crypt, ECB encryption", "qe_aes_crypt, CBC encryption"},
                                              {"qe_aes_crypt, ECB decryption", "qe_aes_crypt, CBC decryption"}};
  for (int decrypt : {0, 1}) {
    for (bool cbc : {false, true}) {
      const char* const what = aes_modes[decrypt][cbc];
      const auto call = [decrypt, cbc] {
        std::vector<std::uint8_t> ctx(static_cast<std::size_t>(qe_aes_size));
        auto* c = reinterpret_cast<QeAesContext*>(ctx.data());
        qe_aes_init(c, data.data(), 128, decrypt);
        std::uint8_t out[64], iv[16] = {};
        qe_aes_crypt(c, out, data.data(), 4, cbc ? iv : nullptr, decrypt);
      };
      // The wide kernel goes first where the blocks are independent; CBC
      // encryption keeps the narrow one.
      if (decrypt || !cbc) {
        uses.push_back({qe::internal::kCpuAesWide, what, call});
        uses.push_back({qe::internal::kCpuAes, what, call, qe::internal::kCpuAesWide});
      } else {
        uses.push_back({qe::internal::kCpuAes, what, call});
      }
    }
  }
  // The folding kernels serve the same calls; the widest goes first.
  const auto crc_uses = [&uses](const char* what, const std::function<void()>& call) {
    uses.push_back({qe::internal::kCpuCrcFold512, what, call});
    uses.push_back({qe::internal::kCpuCrcFoldWide, what, call, qe::internal::kCpuCrcFold512});
    uses.push_back({qe::internal::kCpuCrcFold, what, call, qe::internal::kCpuCrcFold512 | qe::internal::kCpuCrcFoldWide});
  };
  crc_uses("qe_crc, predefined",
           [] { qe_crc(qe_crc_get_table(QE_CRC32_LSB_EDB88320), 0, data.data(), data.size()); });
  // The predefined CRCs fold from one 16-byte unit on, each of them.
  for (QePredefinedCrc id = 0; id < QE_PREDEFINED_CRC_COUNT; id++) {
    crc_uses("qe_crc, predefined, 16 bytes", [id] { qe_crc(qe_crc_get_table(id), 0, data.data(), 16); });
  }
  for (int lsb_first : {0, 1}) {
    for (int size : {1028, 4096}) {
      crc_uses("qe_crc, own context", [lsb_first, size] {
        std::vector<QeCrcTable> table(static_cast<std::size_t>(size) / 4);
        qe_crc_init(table.data(), lsb_first, 16, lsb_first ? 0xA001 : 0x8005, size);
        qe_crc(table.data(), 0, data.data(), data.size());
      });
    }
  }
  uses.push_back({qe::internal::kCpuAdler32Wide, "qe_adler32_update",
                  [] { qe_adler32_update(1, data.data(), static_cast<unsigned int>(data.size())); }});
  uses.push_back({qe::internal::kCpuAdler32Wide, "qe_adler32_update, 64 bytes",
                  [] { qe_adler32_update(1, data.data(), 64); }});
  // The AVX-512 kernels go first, the AVX2 ones take what they leave.
  const auto base64_uses = [&uses](const char* what, const std::function<void()>& call) {
    uses.push_back({qe::internal::kCpuBase64_512, what, call});
    uses.push_back({qe::internal::kCpuBase64Wide, what, call, qe::internal::kCpuBase64_512});
  };
  base64_uses("qe_base64_encode", [] {
    std::vector<char> out(4 * data.size() / 3 + 8);
    qe_base64_encode(out.data(), static_cast<int>(out.size()), data.data(), 1024);
  });
  base64_uses("qe_base64_decode", [] {
    std::vector<std::uint8_t> out(text.size());
    qe_base64_decode(out.data(), text.c_str(), static_cast<int>(out.size()));
  });
  return uses;
}

int calls_of(CpuPathSet path, const std::function<void()>& call) {
  g_kernel_calls[std::countr_zero(path)] = 0;
  call();
  return g_kernel_calls[std::countr_zero(path)];
}

class CpuPathsTaken : public testing::TestWithParam<std::size_t> {
 protected:
  void TearDown() override { qe::internal::cpu_paths_mask(~CpuPathSet{0}); }
};

TEST_P(CpuPathsTaken, ReachesItsPathExactlyWhenAllowed) {
  const PathUse use = path_uses()[GetParam()];
  SCOPED_TRACE(use.what);
  if ((qe::internal::cpu_paths_available() & use.path) == 0) GTEST_SKIP() << "this processor lacks the path";
  qe::internal::cpu_paths_mask(~use.preferred);
  EXPECT_GT(calls_of(use.path, use.call), 0) << "the path is allowed but not taken";
  qe::internal::cpu_paths_mask(~(use.path | use.preferred));
  EXPECT_EQ(calls_of(use.path, use.call), 0) << "the path is switched off but taken";
}

INSTANTIATE_TEST_SUITE_P(EveryUse, CpuPathsTaken, testing::Range(std::size_t{0}, path_uses().size()));

}  // namespace
