// Base64 with AVX2 on x86-64: 24 bytes to 32 characters and back per step.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "internal/base64_alphabet.h"

#define QE_BASE64_TARGET [[gnu::target("avx2")]]

namespace qe::internal::cpu {

namespace {

constexpr std::size_t kBytes = 24;   // per step
constexpr std::size_t kChars = 32;
// An encoding step uses 24 bytes but reads 28: the first step 16 at 0 and 16
// at 12, every later one 32 from 4 bytes before its own, which the step before
// it used, to 28 past them.
constexpr std::size_t kEncodeReads = 28;
constexpr std::size_t kEncodeLead = 4;
// Four steps a round in the main loop.
constexpr std::size_t kRoundSteps = 4;

// --- encoding -----------------------------------------------------------------------

// Each 32-bit lane takes one group of three bytes s0, s1, s2 as the bytes
// s1, s0, s2, s1: the 16-bit halves are then s0:s1 and s1:s2, which hold the
// first two and the last two 6-bit values in reach of a shift each. LowLead
// and HighLead are where each 128-bit lane's twelve bytes start: 0 in both
// lanes of the first step, kEncodeLead in the low lane and 0 in the high one
// for the later steps.
template <int LowLead, int HighLead>
QE_BASE64_TARGET inline __m256i spread(__m256i bytes) {
  constexpr int l = LowLead, h = HighLead;
  return _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(l + 1, l, l + 2, l + 1, l + 4, l + 3, l + 5, l + 4, l + 7, l + 6,
                                                     l + 8, l + 7, l + 10, l + 9, l + 11, l + 10,  //
                                                     h + 1, h, h + 2, h + 1, h + 4, h + 3, h + 5, h + 4, h + 7, h + 6,
                                                     h + 8, h + 7, h + 10, h + 9, h + 11, h + 10));
}

// The first step, which may not read before the input: its two halves loaded apart.
QE_BASE64_TARGET inline __m256i first_groups(const std::uint8_t* src) {
  const __m256i bytes = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12)), 1);
  return spread<0, 0>(bytes);
}

// A later step in one load from kEncodeLead bytes before it, which puts its
// second twelve bytes at the start of the high lane.
QE_BASE64_TARGET inline __m256i later_groups(const std::uint8_t* src) {
  return spread<kEncodeLead, 0>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src - kEncodeLead)));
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
// the digits, '+' and '/' 1 to 12 and leaves 0 below; taking one more for
// every value above 25 then numbers the capitals 0, the small letters 1 and
// the rest 2 to 13, one offset each.
QE_BASE64_TARGET inline __m256i characters(__m256i values) {
  const __m256i kind = _mm256_sub_epi8(_mm256_subs_epu8(values, _mm256_set1_epi8(51)),
                                       _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
  constexpr char kDigit = '0' - 52;
  const __m256i offsets = _mm256_setr_epi8('A', 'a' - 26, kDigit, kDigit, kDigit, kDigit, kDigit, kDigit, kDigit,
                                           kDigit, kDigit, kDigit, '+' - 62, '/' - 63, 0, 0,  //
                                           'A', 'a' - 26, kDigit, kDigit, kDigit, kDigit, kDigit, kDigit, kDigit,
                                           kDigit, kDigit, kDigit, '+' - 62, '/' - 63, 0, 0);
  return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, kind));
}

QE_BASE64_TARGET inline void put_characters(char* dest, __m256i groups) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest), characters(six_bit_values(groups)));
}

// --- decoding -----------------------------------------------------------------------

// A character's value is the character plus an offset, which three lookups of
// sixteen entries give: the entry of its low nibble and the entry of its high
// nibble, OR-ed, make the index of its offset. The low nibble's entries sort
// the nibbles into classes (0, 1-9, A, B, C-E, F), the high nibble's into
// rows (2, 3, 4, 5, 6, and 7 with all the others), and the entries were found
// by a search for ones that take each alphabet character to its value and
// every other byte to a number outside 0-63 (below 0 wraps to 128 or more): a
// block holds only alphabet characters exactly when all its values are below
// 64, so that one test of their top two bits checks a whole round.
// The lookup of the low nibble takes the character itself as its index, whose
// top bit gives 0 for the bytes from 0x80; maps_the_alphabet() below checks
// all 256 bytes against the alphabet at compile time.
struct DecodeTables {
  std::uint8_t by_low[16], by_high[16];
  std::int8_t offsets[16];
};
constexpr DecodeTables kDecode = {
    {0x3, 0x1, 0x1, 0x1, 0x1, 0x1, 0x1, 0x1, 0x1, 0x1, 0xA, 0x4, 0x8, 0x8, 0x8, 0x0},
    {0x8, 0x8, 0x2, 0x6, 0xD, 0xC, 0x1, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8},
    {-65, -71, 16, 105, 47, -71, 19, 4, -58, -71, -71, -71, 56, -65, -65, -65},
};

// The steps of values_of() for one byte, as the instructions take them.
constexpr std::uint8_t value_by_lookup(unsigned byte) {
  const unsigned low = (byte & 0x80) != 0 ? 0 : kDecode.by_low[byte & 15];
  const unsigned index = low | kDecode.by_high[byte >> 4];
  return static_cast<std::uint8_t>(byte + static_cast<unsigned>(kDecode.offsets[index & 15]));
}

constexpr bool maps_the_alphabet() {
  for (unsigned byte = 0; byte < 256; byte++) {
    const int value = base64::value_of(byte);
    const std::uint8_t got = value_by_lookup(byte);
    if (value >= 0 ? got != value : got < 64) return false;
  }
  return true;
}
static_assert(maps_the_alphabet(), "the decoding lookups must give each alphabet character its value, others 64 up");

template <typename Entry>
QE_BASE64_TARGET inline __m256i both_lanes(const Entry (&entries)[16]) {
  const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
  return _mm256_broadcastsi128_si256(lane);
}

// The values of the 32 characters at `text`, 64 or more where a character is
// outside the alphabet (NUL and '=' included).
QE_BASE64_TARGET inline __m256i values_of(const unsigned char* text) {
  const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), _mm256_set1_epi8(0x0F));
  const __m256i index = _mm256_or_si256(_mm256_shuffle_epi8(both_lanes(kDecode.by_low), chars),
                                        _mm256_shuffle_epi8(both_lanes(kDecode.by_high), high));
  return _mm256_add_epi8(chars, _mm256_shuffle_epi8(both_lanes(kDecode.offsets), index));
}

QE_BASE64_TARGET inline bool all_in_alphabet(__m256i values) {
  return _mm256_testz_si256(values, _mm256_set1_epi8(static_cast<char>(0xC0))) != 0;
}

// Four values a, b, c, d per 32-bit lane into the 24-bit number abcd, then its
// three bytes, most significant first, packed into the first 12 bytes of each
// 128-bit lane.
QE_BASE64_TARGET inline __m256i lane_bytes(__m256i values) {
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  return _mm256_shuffle_epi8(groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                                      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

// The 24 bytes of a block and 4 more, which the next block's bytes overwrite:
// each lane's 16, the high one 12 bytes on.
QE_BASE64_TARGET inline void store_overlapping(std::uint8_t* dest, __m256i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm256_castsi256_si128(bytes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 12), _mm256_extracti128_si256(bytes, 1));
}

// Exactly the 24 bytes of a block.
QE_BASE64_TARGET inline void store_exact(std::uint8_t* dest, __m256i bytes) {
  const __m128i high = _mm256_extracti128_si256(bytes, 1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm256_castsi256_si128(bytes));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + 12), high);
  _mm_storeu_si32(dest + 20, _mm_srli_si128(high, 8));
}

}  // namespace

QE_BASE64_TARGET std::size_t base64_encode_blocks(char* dest, const std::uint8_t* src, std::size_t size) {
  if (size < kEncodeReads) return 0;
  put_characters(dest, first_groups(src));
  std::size_t done = kBytes;
  dest += kChars;
  for (; done + (kRoundSteps - 1) * kBytes + kEncodeReads <= size; done += kRoundSteps * kBytes) {
    for (std::size_t step = 0; step < kRoundSteps; step++, dest += kChars) {
      put_characters(dest, later_groups(src + done + step * kBytes));
    }
  }
  for (; done + kEncodeReads <= size; done += kBytes, dest += kChars) put_characters(dest, later_groups(src + done));
  return done;
}

// A round of four blocks whose values have been checked.
struct Round {
  static constexpr std::size_t kBlocks = 4;
  __m256i values[kBlocks];
};

// Loads and translates the round at `text`; whether it holds only alphabet characters.
QE_BASE64_TARGET inline bool load_round(Round& round, const unsigned char* text) {
  __m256i any = _mm256_setzero_si256();
  for (std::size_t i = 0; i < Round::kBlocks; i++) {
    round.values[i] = values_of(text + i * kChars);
    any = _mm256_or_si256(any, round.values[i]);
  }
  return all_in_alphabet(any);
}

// The rounds go four blocks at a time, each loaded and checked whole before
// any of its bytes is stored, and the next round is checked before the last
// block of the current one is stored. Every store may then write 4 bytes past
// its block's 24, which the next block's bytes overwrite; only the last block
// before a round that is not decoded (the end, or a stray character) stores
// its 24 exactly. No store ends past the characters already loaded (the bytes
// take three quarters of the room of their characters), so that a text
// decoded in place is read before it is overwritten. What is left after the
// rounds goes block by block, stopping before the block with a stray
// character.
QE_BASE64_TARGET std::size_t base64_decode_blocks(std::uint8_t* dest, const unsigned char* text, std::size_t blocks) {
  constexpr std::size_t kRound = Round::kBlocks;
  std::size_t done = 0;
  Round round;
  if (blocks >= kRound && load_round(round, text)) {
    for (bool next = true; next; done += kRound, text += kRound * kChars, dest += kRound * kBytes) {
      for (std::size_t i = 0; i + 1 < kRound; i++) store_overlapping(dest + i * kBytes, lane_bytes(round.values[i]));
      const __m256i last = lane_bytes(round.values[kRound - 1]);
      next = done + 2 * kRound <= blocks && load_round(round, text + kRound * kChars);
      if (next) {
        store_overlapping(dest + (kRound - 1) * kBytes, last);
      } else {
        store_exact(dest + (kRound - 1) * kBytes, last);
      }
    }
  }
  for (; done < blocks; done++, text += kChars, dest += kBytes) {
    const __m256i values = values_of(text);
    if (!all_in_alphabet(values)) break;
    store_exact(dest, lane_bytes(values));
  }
  return done;
}

}  // namespace qe::internal::cpu

#endif
