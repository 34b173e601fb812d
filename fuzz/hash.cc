// Hashes the input whole and in pieces chosen by the input itself, with MD5,
// SHA-1, SHA-224 and SHA-256, and traps when the two ways disagree. The first
// byte picks the piece sizes; the sanitizers catch any access outside the
// input, the contexts or the digests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "qeutil/md5.h"
#include "qeutil/sha.h"

namespace {

// Piece sizes walk through a small table so that empty pieces, single bytes
// and pieces around the 64-byte block all occur.
std::size_t piece_size(std::uint8_t selector, std::size_t index) {
  static constexpr std::size_t kSizes[] = {0, 1, 2, 7, 55, 56, 63, 64, 65, 127, 128, 200};
  return kSizes[(selector + index * 5) % (sizeof kSizes / sizeof kSizes[0])];
}

template <typename Update>
void feed_in_pieces(const std::uint8_t* data, std::size_t size, std::uint8_t selector, Update update) {
  for (std::size_t i = 0; size > 0; i++) {
    const std::size_t piece = piece_size(selector, i) < size ? piece_size(selector, i) : size;
    update(data, piece);
    data += piece;
    size -= piece;
  }
}

void check_md5(const std::uint8_t* data, std::size_t size, std::uint8_t selector) {
  std::uint8_t whole[16], pieces[16];
  qe_md5_sum(whole, data, static_cast<int>(size));
  void* storage = std::malloc(static_cast<std::size_t>(qe_md5_size));
  auto* ctx = static_cast<QeMd5Context*>(storage);
  qe_md5_init(ctx);
  feed_in_pieces(data, size, selector,
                 [ctx](const std::uint8_t* p, std::size_t n) { qe_md5_update(ctx, p, static_cast<int>(n)); });
  qe_md5_final(ctx, pieces);
  std::free(storage);
  if (std::memcmp(whole, pieces, sizeof whole) != 0) __builtin_trap();
}

void check_sha(const std::uint8_t* data, std::size_t size, std::uint8_t selector, int bits) {
  const std::size_t digest_size = static_cast<std::size_t>(bits / 8);
  void* storage = std::malloc(static_cast<std::size_t>(qe_sha_size));
  auto* ctx = static_cast<QeShaContext*>(storage);
  auto* whole = static_cast<std::uint8_t*>(std::malloc(digest_size));
  auto* pieces = static_cast<std::uint8_t*>(std::malloc(digest_size));
  if (qe_sha_init(ctx, bits) != 0) __builtin_trap();
  qe_sha_update(ctx, data, static_cast<unsigned int>(size));
  qe_sha_final(ctx, whole);
  if (qe_sha_init(ctx, bits) != 0) __builtin_trap();
  feed_in_pieces(data, size, selector, [ctx](const std::uint8_t* p, std::size_t n) {
    qe_sha_update(ctx, p, static_cast<unsigned int>(n));
  });
  qe_sha_final(ctx, pieces);
  const bool same = std::memcmp(whole, pieces, digest_size) == 0;
  std::free(pieces);
  std::free(whole);
  std::free(storage);
  if (!same) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const std::uint8_t selector = data[0];
  data++;
  size--;
  check_md5(data, size, selector);
  for (int bits : {160, 224, 256}) check_sha(data, size, selector, bits);
  return 0;
}
