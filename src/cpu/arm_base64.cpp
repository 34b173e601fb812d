// Base64 with NEON (Advanced SIMD) on aarch64: 48 bytes to 64 characters and
// back per step, with the structure loads and stores doing the interleaving.
//
// vld3 puts the first, second and third bytes of sixteen groups in three
// registers, whose four 6-bit values are then a few shifts away; vst4 writes
// the four characters of each group in order. Decoding is the way back: vld4
// gathers the first to fourth characters of sixteen groups, a lookup in the
// 128-byte inverse of the alphabet gives their values, and vst3 writes the
// three bytes of each group. The 64-bit forms of the same instructions do a
// half step, so that both kernels work in the same units as the x86-64 ones.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__aarch64__)

#include <arm_neon.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "internal/base64_alphabet.h"

namespace qe::internal::cpu {

namespace {

constexpr std::size_t kHalfBytes = 24;  // half a step, as the units of the interface
constexpr std::size_t kHalfChars = 32;

using base64::symbol;

constexpr auto kAlphabet = [] {
  std::array<std::uint8_t, 64> table{};
  for (unsigned v = 0; v < 64; v++) table[v] = static_cast<std::uint8_t>(symbol(v));
  return table;
}();

// The value of each character below 128, or 0xFF for one outside the alphabet.
constexpr std::uint8_t kOutside = 0xFF;
constexpr auto kValues = [] {
  std::array<std::uint8_t, 128> table{};
  for (auto& entry : table) entry = kOutside;
  for (unsigned v = 0; v < 64; v++) table[static_cast<unsigned char>(symbol(v))] = static_cast<std::uint8_t>(v);
  return table;
}();

uint8x16x4_t table_of(const std::uint8_t* entries) { return vld1q_u8_x4(entries); }

// The same operations on 128-bit and 64-bit registers, so that a step and a
// half step share their code.
template <int N>
inline uint8x16_t shift_right(uint8x16_t v) { return vshrq_n_u8(v, N); }
template <int N>
inline uint8x8_t shift_right(uint8x8_t v) { return vshr_n_u8(v, N); }
template <int N>
inline uint8x16_t shift_left(uint8x16_t v) { return vshlq_n_u8(v, N); }
template <int N>
inline uint8x8_t shift_left(uint8x8_t v) { return vshl_n_u8(v, N); }
// (high << N) | low, keeping the low N bits of `low`.
template <int N>
inline uint8x16_t insert_left(uint8x16_t low, uint8x16_t high) { return vsliq_n_u8(low, high, N); }
template <int N>
inline uint8x8_t insert_left(uint8x8_t low, uint8x8_t high) { return vsli_n_u8(low, high, N); }
inline uint8x16_t bit_or(uint8x16_t a, uint8x16_t b) { return vorrq_u8(a, b); }
inline uint8x8_t bit_or(uint8x8_t a, uint8x8_t b) { return vorr_u8(a, b); }
inline uint8x16_t low_six(uint8x16_t v) { return vandq_u8(v, vdupq_n_u8(63)); }
inline uint8x8_t low_six(uint8x8_t v) { return vand_u8(v, vdup_n_u8(63)); }
inline uint8x16_t look_up(const uint8x16x4_t& table, uint8x16_t index) { return vqtbl4q_u8(table, index); }
inline uint8x8_t look_up(const uint8x16x4_t& table, uint8x8_t index) { return vqtbl4_u8(table, index); }
// An index past the table keeps the entry of `kept`.
inline uint8x16_t look_up(uint8x16_t kept, const uint8x16x4_t& table, uint8x16_t index) {
  return vqtbx4q_u8(kept, table, index);
}
inline uint8x8_t look_up(uint8x8_t kept, const uint8x16x4_t& table, uint8x8_t index) {
  return vqtbx4_u8(kept, table, index);
}
inline uint8x16_t less_64(uint8x16_t v) { return vsubq_u8(v, vdupq_n_u8(64)); }
inline uint8x8_t less_64(uint8x8_t v) { return vsub_u8(v, vdup_n_u8(64)); }
inline uint8x16_t outside(uint8x16_t) { return vdupq_n_u8(kOutside); }
inline uint8x8_t outside(uint8x8_t) { return vdup_n_u8(kOutside); }
// Only alphabet characters when no value is above 63.
inline bool all_in_alphabet(uint8x16_t any) { return vmaxvq_u8(any) < 64; }
inline bool all_in_alphabet(uint8x8_t any) { return vmaxv_u8(any) < 64; }

inline uint8x16x3_t load_groups(const std::uint8_t* src, uint8x16_t) { return vld3q_u8(src); }
inline uint8x8x3_t load_groups(const std::uint8_t* src, uint8x8_t) { return vld3_u8(src); }
inline void store_groups(std::uint8_t* dest, const uint8x16x4_t& v) { vst4q_u8(dest, v); }
inline void store_groups(std::uint8_t* dest, const uint8x8x4_t& v) { vst4_u8(dest, v); }
inline uint8x16x4_t load_groups(const unsigned char* text, uint8x16x4_t) { return vld4q_u8(text); }
inline uint8x8x4_t load_groups(const unsigned char* text, uint8x8x4_t) { return vld4_u8(text); }
inline void store_groups(std::uint8_t* dest, const uint8x16x3_t& v) { vst3q_u8(dest, v); }
inline void store_groups(std::uint8_t* dest, const uint8x8x3_t& v) { vst3_u8(dest, v); }

template <typename V>
struct Registers;
template <>
struct Registers<uint8x16_t> {
  using Three = uint8x16x3_t;
  using Four = uint8x16x4_t;
};
template <>
struct Registers<uint8x8_t> {
  using Three = uint8x8x3_t;
  using Four = uint8x8x4_t;
};

// --- encoding -----------------------------------------------------------------------

// The groups at `src` (16 or 8 of them, as V holds) into their characters:
// the values of bytes s0, s1, s2 are s0 >> 2, (s0 << 4 | s1 >> 4) & 63,
// (s1 << 2 | s2 >> 6) & 63 and s2 & 63.
template <typename V>
inline void encode_groups(char* dest, const std::uint8_t* src, const uint8x16x4_t& alphabet) {
  const typename Registers<V>::Three s = load_groups(src, V{});
  typename Registers<V>::Four chars;
  chars.val[0] = look_up(alphabet, shift_right<2>(s.val[0]));
  chars.val[1] = look_up(alphabet, low_six(insert_left<4>(shift_right<4>(s.val[1]), s.val[0])));
  chars.val[2] = look_up(alphabet, low_six(insert_left<2>(shift_right<6>(s.val[2]), s.val[1])));
  chars.val[3] = look_up(alphabet, low_six(s.val[2]));
  store_groups(reinterpret_cast<std::uint8_t*>(dest), chars);
}

// --- decoding -----------------------------------------------------------------------

// The values of characters: the first 64 entries looked up with the character,
// the next 64 with the character less 64; an index past a table keeps what is
// there, so that bytes from 0x80 keep 0xFF, like the characters outside the
// alphabet, NUL and '=' included.
struct Lookup {
  uint8x16x4_t low, high;
};

template <typename V>
inline V values_of(V chars, const Lookup& t) {
  return look_up(look_up(outside(chars), t.low, chars), t.high, less_64(chars));
}

// The characters at `text` (64 or 32) into their bytes, when all are in the
// alphabet: the bytes of values a, b, c, d are a << 2 | b >> 4, b << 4 | c >> 2
// and c << 6 | d. All characters are loaded before any byte is stored, and the
// bytes end behind the characters' end, so that a text decoded in place is
// read before it is overwritten.
template <typename V>
inline bool decode_groups(std::uint8_t* dest, const unsigned char* text, const Lookup& t) {
  const typename Registers<V>::Four chars = load_groups(text, typename Registers<V>::Four{});
  const V a = values_of(chars.val[0], t), b = values_of(chars.val[1], t);
  const V c = values_of(chars.val[2], t), d = values_of(chars.val[3], t);
  if (!all_in_alphabet(bit_or(bit_or(a, b), bit_or(c, d)))) return false;
  const typename Registers<V>::Three bytes{{bit_or(shift_left<2>(a), shift_right<4>(b)),
                                            bit_or(shift_left<4>(b), shift_right<2>(c)),
                                            bit_or(shift_left<6>(c), d)}};
  store_groups(dest, bytes);
  return true;
}

}  // namespace

std::size_t base64_encode_blocks(char* dest, const std::uint8_t* src, std::size_t size) {
  const uint8x16x4_t alphabet = table_of(kAlphabet.data());
  std::size_t done = 0;
  for (; done + 2 * kHalfBytes <= size; done += 2 * kHalfBytes, dest += 2 * kHalfChars) {
    encode_groups<uint8x16_t>(dest, src + done, alphabet);
  }
  if (done + kHalfBytes <= size) {
    encode_groups<uint8x8_t>(dest, src + done, alphabet);
    done += kHalfBytes;
  }
  return done;
}

// A step that holds anything but alphabet characters is tried again as two
// halves, so that the kernel stops just before the 32 characters that hold it.
std::size_t base64_decode_blocks(std::uint8_t* dest, const unsigned char* text, std::size_t blocks) {
  const Lookup t{table_of(kValues.data()), table_of(kValues.data() + 64)};
  std::size_t done = 0;
  for (; done + 2 <= blocks; done += 2, text += 2 * kHalfChars, dest += 2 * kHalfBytes) {
    if (!decode_groups<uint8x16_t>(dest, text, t)) break;
  }
  for (; done < blocks; done++, text += kHalfChars, dest += kHalfBytes) {
    if (!decode_groups<uint8x8_t>(dest, text, t)) break;
  }
  return done;
}

}  // namespace qe::internal::cpu

#endif
