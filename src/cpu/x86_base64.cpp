// Base64 with AVX2 on x86-64: 24 bytes to 32 characters and back per step.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define QE_BASE64_TARGET [[gnu::target("avx2")]]

namespace qe::internal::cpu {

namespace {

constexpr std::size_t kBytes = 24;   // per step
constexpr std::size_t kChars = 32;
// An encoding step reads 16 bytes at 0 and at 12, of which it uses 24.
constexpr std::size_t kEncodeReads = 28;

// --- encoding -----------------------------------------------------------------------

// Each 32-bit lane takes one group of three bytes s0, s1, s2 as the bytes
// s1, s0, s2, s1: the 16-bit halves are then s0:s1 and s1:s2, which hold the
// first two and the last two 6-bit values in reach of a shift each.
QE_BASE64_TARGET inline __m256i spread_groups(const std::uint8_t* src) {
  const __m256i bytes = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12)), 1);
  return _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                                     1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
}

// The four 6-bit values of each lane, first in the low byte. The first and
// third come down from the top of their halves by a high multiply, the second
// and fourth go up to the start of their bytes by a low one.
QE_BASE64_TARGET inline __m256i six_bit_values(__m256i lanes) {
  const __m256i first_third = _mm256_mulhi_epu16(_mm256_and_si256(lanes, _mm256_set1_epi32(0x0FC0FC00)),
                                                 _mm256_set1_epi32(0x04000040));
  const __m256i second_fourth = _mm256_mullo_epi16(_mm256_and_si256(lanes, _mm256_set1_epi32(0x003F03F0)),
                                                   _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(first_third, second_fourth);
}

// The alphabet as offsets from the value: 0-25 ('A'), 26-51 ('a' - 26),
// 52-61 ('0' - 52), 62 ('+' - 62), 63 ('/' - 63). Saturating 51 off numbers
// the last three kinds 1 to 12 and leaves 0 for the first two, which the
// comparison with 26 tells apart (13 for the capitals).
QE_BASE64_TARGET inline __m256i characters(__m256i values) {
  const __m256i kind = _mm256_or_si256(_mm256_subs_epu8(values, _mm256_set1_epi8(51)),
                                       _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), values),
                                                        _mm256_set1_epi8(13)));
  constexpr char kDigit = '0' - 52;
  const __m256i offsets = _mm256_setr_epi8('a' - 26, kDigit, kDigit, kDigit, kDigit, kDigit, kDigit, kDigit, kDigit,
                                           kDigit, kDigit, '+' - 62, '/' - 63, 'A', 0, 0,  //
                                           'a' - 26, kDigit, kDigit, kDigit, kDigit, kDigit, kDigit, kDigit, kDigit,
                                           kDigit, kDigit, '+' - 62, '/' - 63, 'A', 0, 0);
  return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, kind));
}

// --- decoding -----------------------------------------------------------------------

// Characters are classed by their high nibble; a character is outside the
// alphabet when its low nibble's entry has its class's bit:
//   2x: valid '+' (B) and '/' (F)      class 0x01
//   3x: valid '0' to '9' (0-9)         class 0x02
//   4x, 6x: valid from 1 ('A', 'a')    class 0x04
//   5x, 7x: valid up to A ('Z', 'z')   class 0x08
//   others: never valid                class 0x10
// NUL and '=' are outside too, so a block holding either is left whole to the
// character-by-character code.
QE_BASE64_TARGET inline bool all_in_alphabet(__m256i high_nibbles, __m256i low_nibbles) {
  const __m256i by_low = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                          0x1B, 0x1B, 0x1B, 0x1A,  //
                                          0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                          0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i by_high = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10,  //
                                           0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10);
  return _mm256_testz_si256(_mm256_shuffle_epi8(by_low, low_nibbles), _mm256_shuffle_epi8(by_high, high_nibbles));
}

// The values of alphabet characters: an offset by high nibble ('+' 19, '0'
// to '9' 4, capitals -65, small letters -71), '/' taking the entry below its
// nibble's.
QE_BASE64_TARGET inline __m256i values_of(__m256i chars, __m256i high_nibbles) {
  const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                           0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i index = _mm256_add_epi8(high_nibbles, _mm256_cmpeq_epi8(chars, _mm256_set1_epi8('/')));
  return _mm256_add_epi8(chars, _mm256_shuffle_epi8(offsets, index));
}

// Four values a, b, c, d per lane into the 24-bit number abcd, then its three
// bytes, most significant first, packed into the low 24 bytes.
QE_BASE64_TARGET inline __m256i packed_bytes(__m256i values) {
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i bytes = _mm256_shuffle_epi8(groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1,
                                                                     -1, -1,  //
                                                                     2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1,
                                                                     -1, -1));
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

}  // namespace

QE_BASE64_TARGET std::size_t base64_encode_blocks(char* dest, const std::uint8_t* src, std::size_t size) {
  std::size_t done = 0;
  for (; done + kEncodeReads <= size; done += kBytes, dest += kChars) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest), characters(six_bit_values(spread_groups(src + done))));
  }
  return done;
}

QE_BASE64_TARGET std::size_t base64_decode_blocks(std::uint8_t* dest, const unsigned char* text, std::size_t blocks) {
  std::size_t done = 0;
  for (; done < blocks; done++, text += kChars, dest += kBytes) {
    const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
    const __m256i high_nibbles = _mm256_and_si256(_mm256_srli_epi32(chars, 4), _mm256_set1_epi8(0x0F));
    const __m256i low_nibbles = _mm256_and_si256(chars, _mm256_set1_epi8(0x0F));
    if (!all_in_alphabet(high_nibbles, low_nibbles)) break;
    // Exactly 24 bytes: nothing past the bytes decoded is touched.
    const __m256i bytes = packed_bytes(values_of(chars, high_nibbles));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + 16), _mm256_extracti128_si256(bytes, 1));
  }
  return done;
}

}  // namespace qe::internal::cpu

#endif
