#include "qeutil/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/bytes.h"

namespace {

using qe::internal::load_be64;

// The largest input whose text length, 4 * ceil(n / 3), and its NUL still fit
// comfortably in an int.
constexpr std::uint32_t kMaxEncodeInput = 0x3FFFFFFE;

// RFC 4648's alphabet: A-Z, a-z, 0-9, '+', '/' for the values 0 to 63.
constexpr char symbol(unsigned value) {
  if (value < 26) return static_cast<char>('A' + value);
  if (value < 52) return static_cast<char>('a' + value - 26);
  if (value < 62) return static_cast<char>('0' + value - 52);
  return value == 62 ? '+' : '/';
}

// Two characters for every 12-bit value, so that three input bytes cost two lookups.
constexpr auto kPairs = [] {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (unsigned v = 0; v < 4096; v++) pairs[v] = {symbol(v >> 6), symbol(v & 63)};
  return pairs;
}();

// kDecode[k][c] is the value of character c already shifted to its place as the
// k-th character of a group of four (bits 18, 12, 6, 0), or kInvalid for a byte
// outside the alphabet, NUL and '=' included. OR-ing the four entries of a group
// gives its 24 bits, with any of the top 8 bits set if one character is not a
// plain alphabet character. kDecode[3] doubles as the table of 6-bit values.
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

bool is_group(std::uint32_t bits) { return bits <= 0xFFFFFF; }

std::uint32_t group_bits(const unsigned char* text) {
  return kDecode[0][text[0]] | kDecode[1][text[1]] | kDecode[2][text[2]] | kDecode[3][text[3]];
}

void put_pair(char* dest, std::uint32_t twelve_bits) { std::memcpy(dest, kPairs[twelve_bits].data(), 2); }

void encode_group(char* dest, std::uint32_t bits) {
  put_pair(dest, bits >> 12);
  put_pair(dest + 2, bits & 0xFFF);
}

// Six input bytes a step, read as one 64-bit load; needs eight readable bytes.
std::size_t encode_wide(char* dest, const std::uint8_t* src, std::size_t size) {
  std::size_t done = 0;
  for (; done + 8 <= size; done += 6, dest += 8) {
    const std::uint64_t word = load_be64(src + done);
    encode_group(dest, static_cast<std::uint32_t>(word >> 40));
    encode_group(dest + 4, static_cast<std::uint32_t>(word >> 16) & 0xFFFFFF);
  }
  return done;
}

void encode_tail(char* dest, const std::uint8_t* src, std::size_t size) {
  for (; size >= 3; size -= 3, src += 3, dest += 4) {
    encode_group(dest, std::uint32_t{src[0]} << 16 | std::uint32_t{src[1]} << 8 | src[2]);
  }
  if (size == 0) {
    *dest = '\0';
    return;
  }
  const std::uint32_t bits = std::uint32_t{src[0]} << 16 | (size == 2 ? std::uint32_t{src[1]} << 8 : 0);
  encode_group(dest, bits);
  dest[3] = '=';
  if (size == 1) dest[2] = '=';
  dest[4] = '\0';
}

void put_bytes(std::uint8_t* dest, std::uint32_t bits) {
  dest[0] = static_cast<std::uint8_t>(bits >> 16);
  dest[1] = static_cast<std::uint8_t>(bits >> 8);
  dest[2] = static_cast<std::uint8_t>(bits);
}

// The decoder's rule for one character after another, from the start of a group:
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
  const std::size_t done = encode_wide(dest_text, src_bytes, size);
  encode_tail(dest_text + done / 3 * 4, src_bytes + done, size - done);
  return dest_text;
}

int qe_base64_decode(std::uint8_t* dest_bytes, const char* src_text, int dest_size) {
  const auto* text = reinterpret_cast<const unsigned char*>(src_text);
  // Knowing the length first lets whole groups be read without looking for the NUL.
  const std::size_t length = std::strlen(src_text);
  std::size_t read = 0;
  int written = 0;
  for (; read + 4 <= length && dest_size - written >= 3; read += 4, written += 3) {
    const std::uint32_t bits = group_bits(text + read);
    if (!is_group(bits)) break;
    put_bytes(dest_bytes + written, bits);
  }
  return decode_exact(dest_bytes, text + read, written, dest_size);
}

}  // extern "C"
