#include "qeutil/base64.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/base64_alphabet.h"
#include "internal/bytes.h"
#include "internal/cpu_paths.h"

namespace {

using qe::internal::load_be64;
using qe::internal::store_be32;
using qe::internal::store_be64;

using qe::internal::base64::symbol;

// --- encoding ---------------------------------------------------------------

// The largest input whose text, 4 * ceil(n / 3) characters, and its NUL still
// fit in an int with room to spare.
constexpr std::uint32_t kMaxEncodeInput = 0x3FFFFFFE;

// Two characters for every 12-bit value, so that three input bytes cost two lookups.
constexpr auto kPairs = [] {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (unsigned v = 0; v < 4096; v++) pairs[v] = {symbol(v >> 6), symbol(v & 63)};
  return pairs;
}();

void put_pair(char* dest, std::uint32_t twelve_bits) { std::memcpy(dest, kPairs[twelve_bits].data(), 2); }

void encode_group(char* dest, std::uint32_t bits) {
  put_pair(dest, bits >> 12);
  put_pair(dest + 2, bits & 0xFFF);
}

// Six input bytes a step, taken from one 64-bit load, which needs eight readable
// bytes; returns how many input bytes it used.
std::size_t encode_wide(char* dest, const std::uint8_t* src, std::size_t size) {
  std::size_t done = 0;
  for (; done + 8 <= size; done += 6, dest += 8) {
    const std::uint64_t word = load_be64(src + done);
    encode_group(dest, static_cast<std::uint32_t>(word >> 40));
    encode_group(dest + 4, static_cast<std::uint32_t>(word >> 16) & 0xFFFFFF);
  }
  return done;
}

// The remaining whole groups, the padded final group and the NUL.
void encode_tail(char* dest, const std::uint8_t* src, std::size_t size) {
  for (; size >= 3; size -= 3, src += 3, dest += 4) {
    encode_group(dest, std::uint32_t{src[0]} << 16 | std::uint32_t{src[1]} << 8 | src[2]);
  }
  if (size != 0) {
    encode_group(dest, std::uint32_t{src[0]} << 16 | (size == 2 ? std::uint32_t{src[1]} << 8 : 0));
    if (size == 1) dest[2] = '=';
    dest[3] = '=';
    dest += 4;
  }
  *dest = '\0';
}

// --- decoding ---------------------------------------------------------------

// kDecode[k][c] is the value of character c already shifted to its place as the
// k-th character of a group of four (bits 18, 12, 6, 0), or kInvalid for a byte
// outside the alphabet, NUL and '=' included. OR-ing the four entries of a group
// gives its 24 bits, with some of the top 8 bits set if any character is not in
// the alphabet. kDecode[3] doubles as the table of plain 6-bit values.
constexpr std::uint32_t kInvalid = 0xFFFFFFFF;
constexpr auto kDecode = [] {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
  for (auto& table : tables) table.fill(kInvalid);
  for (unsigned v = 0; v < 64; v++) {
    const auto c = static_cast<unsigned char>(symbol(v));
    for (unsigned k = 0; k < 4; k++) tables[k][c] = v << (18 - 6 * k);
  }
  return tables;
}();

std::uint32_t group_bits(const unsigned char* text) {
  return kDecode[0][text[0]] | kDecode[1][text[1]] | kDecode[2][text[2]] | kDecode[3][text[3]];
}

bool is_group(std::uint32_t bits) { return bits <= 0xFFFFFF; }

constexpr std::size_t kBlockChars = 16;
constexpr std::size_t kBlockBytes = 12;

// Four groups a step, sixteen characters into twelve bytes stored as two words;
// it stops before the first block holding anything but alphabet characters and
// returns the number of blocks it decoded.
std::size_t decode_wide(std::uint8_t* dest, const unsigned char* text, std::size_t blocks) {
  std::size_t done = 0;
  for (; done < blocks; done++, text += 16, dest += 12) {
    const std::uint32_t g0 = group_bits(text), g1 = group_bits(text + 4);
    const std::uint32_t g2 = group_bits(text + 8), g3 = group_bits(text + 12);
    if (!is_group(g0 | g1 | g2 | g3)) break;
    store_be64(dest, std::uint64_t{g0} << 40 | std::uint64_t{g1} << 16 | g2 >> 8);
    store_be32(dest + 8, g2 << 24 | g3);
  }
  return done;
}

// The decoder's loads touch no byte past the text's NUL, not even one in the
// same page or the same vector. A load that finds the NUL among its bytes has
// read those after it too, so the loads that decode cannot be the ones that
// find the end; instead the text goes a span at a time. The C library's search
// for the NUL in the next kSpan bytes, which behaves as if it read one byte
// after another and stops at the first NUL, tells how many of them are
// characters of the text; the whole blocks among those, and nothing past them,
// are then decoded while they are still in the cache, and only a full span
// decoded whole leads to the next. The span is short enough to stay in the
// first-level cache and long enough that the search's call costs little.
constexpr std::size_t kSpan = 4096;

std::size_t known_characters(const unsigned char* text) {
  const void* nul = std::memchr(text, '\0', kSpan);
  return nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - text) : kSpan;
}

// Decodes the whole blocks of the `known` characters at `text`, none of them
// the NUL, while `room` lasts, and stops before the first block that holds
// anything but alphabet characters; returns the characters it used.
std::size_t decode_blocks(std::uint8_t* dest, const unsigned char* text, std::size_t known, std::size_t room) {
  namespace cpu = qe::internal::cpu;
  std::size_t read = 0, written = 0;
  // Each kernel takes the whole blocks of its size that are left, the widest first.
  const auto run = [&](auto kernel, std::size_t chars, std::size_t bytes) {
    const std::size_t blocks = kernel(dest + written, text + read, std::min((known - read) / chars, (room - written) / bytes));
    read += blocks * chars;
    written += blocks * bytes;
  };
  if constexpr ((qe::internal::kCpuPathsBuilt & qe::internal::kCpuBase64_512) != 0) {
    if (qe::internal::cpu_path_enabled<qe::internal::kCpuBase64_512>()) run(cpu::base64_decode_blocks_512, 64, 48);
  }
  if constexpr ((qe::internal::kCpuPathsBuilt & qe::internal::kCpuBase64Wide) != 0) {
    if (qe::internal::cpu_path_enabled<qe::internal::kCpuBase64Wide>()) run(cpu::base64_decode_blocks, 32, 24);
  }
  run(decode_wide, kBlockChars, kBlockBytes);
  return read;
}

// The decoder's rule, one character after another from the start of a group:
// the accumulator takes six bits a character, and the second, third and fourth
// characters of each group complete a byte (its bits 4-11, 2-9 and 0-7).
int decode_exact(std::uint8_t* dest, const unsigned char* text, int written, int dest_size) {
  std::uint32_t accumulator = 0;
  for (unsigned position = 0;; position = (position + 1) & 3, text++) {
    if (*text == '\0' || *text == '=') return written;
    const std::uint32_t value = kDecode[3][*text];
    if (value > 63) return -1;
    accumulator = accumulator << 6 | value;
    if (position != 0 && written < dest_size) {
      dest[written++] = static_cast<std::uint8_t>(accumulator >> (6 - 2 * position));
    }
  }
}

}  // namespace

extern "C" {

char* qe_base64_encode(char* dest_text, int dest_size, const std::uint8_t* src_bytes, int src_size) {
  const auto size = static_cast<std::uint32_t>(src_size);
  if (size > kMaxEncodeInput) return nullptr;
  const auto text_length = static_cast<int>(4 * ((size + 2) / 3));
  if (text_length >= dest_size) return nullptr;
  std::size_t done = 0;
  // Each encoder takes the whole blocks it can of what is left, the widest first.
  const auto run = [&](auto encoder) { done += encoder(dest_text + done / 3 * 4, src_bytes + done, size - done); };
  if constexpr ((qe::internal::kCpuPathsBuilt & qe::internal::kCpuBase64_512) != 0) {
    if (qe::internal::cpu_path_enabled<qe::internal::kCpuBase64_512>()) run(qe::internal::cpu::base64_encode_blocks_512);
  }
  if constexpr ((qe::internal::kCpuPathsBuilt & qe::internal::kCpuBase64Wide) != 0) {
    if (qe::internal::cpu_path_enabled<qe::internal::kCpuBase64Wide>()) run(qe::internal::cpu::base64_encode_blocks);
  }
  run(encode_wide);
  encode_tail(dest_text + done / 3 * 4, src_bytes + done, size - done);
  return dest_text;
}

int qe_base64_decode(std::uint8_t* dest_bytes, const char* src_text, int dest_size) {
  const auto* text = reinterpret_cast<const unsigned char*>(src_text);
  const auto room = static_cast<std::size_t>(std::max(dest_size, 0));
  std::size_t read = 0, written = 0;
  for (;;) {
    const std::size_t known = known_characters(text + read);
    const std::size_t used = decode_blocks(dest_bytes + written, text + read, known, room - written);
    read += used;
    written += used / kBlockChars * kBlockBytes;
    // The next span only after a full one whose blocks were all decoded.
    if (known < kSpan || known - used >= kBlockChars) break;
  }
  return decode_exact(dest_bytes, text + read, static_cast<int>(written), dest_size);
}

}  // extern "C"
