// RC4.
#include "qeutil/rc4.h"

#include <cstddef>
#include <cstdint>
#include <utility>

static_assert(sizeof(QeRc4Context) == 256 + 2 * sizeof(int));

extern "C" {

int qe_rc4_init(QeRc4Context* ctx, const std::uint8_t* key, int key_size_bits) {
  // Below 8 bits there is no key byte to repeat.
  if (key_size_bits < 8 || key_size_bits % 8 != 0) return -1;
  const auto key_size = static_cast<std::size_t>(key_size_bits / 8);
  std::uint8_t* s = ctx->permutation;
  for (std::size_t k = 0; k < 256; k++) s[k] = static_cast<std::uint8_t>(k);
  std::uint8_t j = 0;
  for (std::size_t k = 0; k < 256; k++) {
    j = static_cast<std::uint8_t>(j + s[k] + key[k % key_size]);
    std::swap(s[k], s[j]);
  }
  ctx->next_i = 1;
  ctx->next_j = s[1];
  return 0;
}

void qe_rc4_crypt(QeRc4Context* ctx, std::uint8_t* dst, const std::uint8_t* src, int count) {
  if (count <= 0) return;
  std::uint8_t* s = ctx->permutation;
  auto i = static_cast<std::uint8_t>(ctx->next_i);
  auto j = static_cast<std::uint8_t>(ctx->next_j);
  for (int n = 0; n < count; n++) {
    const std::uint8_t si = s[i];
    const std::uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    const std::uint8_t key = s[static_cast<std::uint8_t>(si + sj)];
    dst[n] = src ? static_cast<std::uint8_t>(src[n] ^ key) : key;
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + s[i]);
  }
  ctx->next_i = i;
  ctx->next_j = j;
}

}  // extern "C"
