// Runs the input through AES, DES, triple DES and RC4: the first byte picks
// the piece sizes, the next 40 bytes are key and vector, the rest is the
// message. Each cipher encrypts the message in one call and in pieces, in
// place, and decrypts it back; the fuzzer traps when these disagree, and the
// sanitizers catch any access outside the exact-size heap copies of the
// message, the contexts and the vectors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qeutil/aes.h"
#include "qeutil/des.h"
#include "qeutil/rc4.h"

namespace {

// LLVMFuzzerTestOneInput splits one input into selector, key, vector and message, and hands the
// same message to each check. A check encrypts it once in a single call and once through
// in_pieces, which cuts it up with sizes from piece. The two runs must agree in output and in the
// state left behind, meaning the chaining vector or the RC4 context. A disagreement traps, so a
// normal return means that the checks held.
constexpr std::size_t kKeyBytes = 32, kIvBytes = 16;

// A heap copy of exactly the given bytes.
struct HeapBytes {
  // An empty copy still allocates one byte, so `data` does not depend on what malloc(0) returns.
  HeapBytes(const std::uint8_t* from, std::size_t n) : size(n), data(static_cast<std::uint8_t*>(std::malloc(n ? n : 1))) {
    if (n) std::memcpy(data, from, n);
  }
  ~HeapBytes() { std::free(data); }
  // The destructor frees `data`, so a member-wise copy would free the same block twice.
  HeapBytes(const HeapBytes&) = delete;
  HeapBytes& operator=(const HeapBytes&) = delete;
  bool operator==(const HeapBytes& o) const { return size == o.size && std::memcmp(data, o.data, size) == 0; }
  std::size_t size;
  std::uint8_t* data;
};

// Piece sizes in units (blocks or bytes), walking through a small table.
int piece(std::uint8_t selector, std::size_t index) {
  // The zero entry makes the ciphers take empty calls between real ones.
  static constexpr int kPieces[] = {0, 1, 2, 3, 5, 8, 13, 64, 100};
  // The step 7 shares no factor with the 9 entries, so nine successive indexes visit each entry
  // once. Selector 0 gives 0, 64, 8, 3, 1, 100, 13, 5, 2.
  return kPieces[(selector + index * 7) % (sizeof kPieces / sizeof kPieces[0])];
}

// The last piece is clipped to what remains: 10 units with selector 2 go as 2, 0, 8. An empty
// piece makes no progress, but the next index gives a non-zero one, so the loop ends. With no
// units `crypt` is never called.
template <typename Crypt>
void in_pieces(std::uint8_t selector, std::uint8_t* data, int units, std::size_t unit, Crypt crypt) {
  for (std::size_t i = 0; units > 0; i++) {
    const int n = piece(selector, i) < units ? piece(selector, i) : units;
    crypt(data, n);
    data += static_cast<std::size_t>(n) * unit;
    units -= n;
  }
}

void check_aes(const std::uint8_t* key, const std::uint8_t* iv_bytes, const HeapBytes& message, std::uint8_t selector,
               int bits, bool cbc) {
  // A tail shorter than a block is left out: 47 bytes give 2 blocks.
  const int blocks = static_cast<int>(message.size / 16);
  const std::size_t size = static_cast<std::size_t>(blocks) * 16;
  auto* ctx = static_cast<QeAesContext*>(std::malloc(static_cast<std::size_t>(qe_aes_size)));
  HeapBytes whole(message.data, size), pieces(message.data, size), iv_whole(iv_bytes, 16), iv_pieces(iv_bytes, 16);
  if (qe_aes_init(ctx, key, bits, 0) != 0) __builtin_trap();
  qe_aes_crypt(ctx, whole.data, message.data, blocks, cbc ? iv_whole.data : nullptr, 0);
  in_pieces(selector, pieces.data, blocks, 16, [&](std::uint8_t* at, int n) {
    qe_aes_crypt(ctx, at, at, n, cbc ? iv_pieces.data : nullptr, 0);
  });
  // In ECB mode both vectors are untouched copies, so their comparison matters only for CBC.
  if (!(whole == pieces) || !(iv_whole == iv_pieces)) __builtin_trap();
  HeapBytes iv_back(iv_bytes, 16);
  if (qe_aes_init(ctx, key, bits, 1) != 0) __builtin_trap();
  // Selector + 1 cuts the ciphertext at other places than encryption did, so chaining must also
  // hold across different call boundaries.
  in_pieces(static_cast<std::uint8_t>(selector + 1), pieces.data, blocks, 16, [&](std::uint8_t* at, int n) {
    qe_aes_crypt(ctx, at, at, n, cbc ? iv_back.data : nullptr, 1);
  });
  std::free(ctx);
  // CBC decryption leaves the last ciphertext block in the vector, just as encryption does, so
  // `iv_back` must match `iv_whole`.
  if (std::memcmp(pieces.data, message.data, size) != 0 || !(iv_back == iv_whole)) __builtin_trap();
}

void check_des(const std::uint8_t* key, const std::uint8_t* iv_bytes, const HeapBytes& message, std::uint8_t selector,
               int bits, bool cbc) {
  const int blocks = static_cast<int>(message.size / 8);
  const std::size_t size = static_cast<std::size_t>(blocks) * 8;
  QeDesContext ctx;
  HeapBytes whole(message.data, size), pieces(message.data, size), iv_whole(iv_bytes, 8), iv_pieces(iv_bytes, 8);
  if (qe_des_init(&ctx, key, bits) != 0) __builtin_trap();
  qe_des_crypt(&ctx, whole.data, message.data, blocks, cbc ? iv_whole.data : nullptr, 0);
  in_pieces(selector, pieces.data, blocks, 8, [&](std::uint8_t* at, int n) {
    qe_des_crypt(&ctx, at, at, n, cbc ? iv_pieces.data : nullptr, 0);
  });
  if (!(whole == pieces) || !(iv_whole == iv_pieces)) __builtin_trap();
  HeapBytes iv_back(iv_bytes, 8);
  // Unlike AES, the context set up once above serves both directions; only the last argument
  // changes.
  in_pieces(static_cast<std::uint8_t>(selector + 1), pieces.data, blocks, 8, [&](std::uint8_t* at, int n) {
    qe_des_crypt(&ctx, at, at, n, cbc ? iv_back.data : nullptr, 1);
  });
  if (std::memcmp(pieces.data, message.data, size) != 0 || !(iv_back == iv_whole)) __builtin_trap();
}

void check_rc4(const std::uint8_t* key, std::size_t key_size, const HeapBytes& message, std::uint8_t selector) {
  // The copy ends right at `key_size`, so a read beyond the stated key length leaves the
  // allocation.
  HeapBytes key_copy(key, key_size);
  QeRc4Context sender, receiver;
  if (qe_rc4_init(&sender, key_copy.data, static_cast<int>(key_size * 8)) != 0) __builtin_trap();
  // The state is copied before any data passes through it, because RC4 advances its context with
  // each byte; both runs must start at the same keystream position.
  receiver = sender;
  HeapBytes whole(message.data, message.size), pieces(message.data, message.size);
  const int size = static_cast<int>(message.size);
  qe_rc4_crypt(&sender, whole.data, message.data, size);
  in_pieces(selector, pieces.data, size, 1, [&](std::uint8_t* at, int n) { qe_rc4_crypt(&receiver, at, at, n); });
  if (!(whole == pieces) || std::memcmp(&sender, &receiver, sizeof sender) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // At least 49 bytes are needed, and exactly 49 give an empty message. The upper limit of 1 MiB
  // keeps the later casts to int in range.
  if (size < 1 + kKeyBytes + kIvBytes || size > (1u << 20)) return 0;
  const std::uint8_t selector = data[0];
  const std::uint8_t* key = data + 1;
  const std::uint8_t* iv = key + kKeyBytes;
  const HeapBytes message(iv + kIvBytes, size - 1 - kKeyBytes - kIvBytes);
  // The low bit of the selector also picks the mode: odd is CBC, even ECB.
  const bool cbc = selector & 1;
  for (int bits : {128, 192, 256}) check_aes(key, iv, message, selector, bits, cbc);
  check_des(key, iv, message, selector, 64, cbc);
  check_des(key, iv, message, selector, 192, cbc);
  // Key lengths run from 1 to 32 bytes: selector 31 gives 32, selector 32 gives 1 again.
  check_rc4(key, 1 + selector % kKeyBytes, message, selector);
  return 0;
}
