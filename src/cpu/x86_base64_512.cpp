// Base64 with AVX-512 VBMI on x86-64: 48 bytes to 64 characters and back per
// step, where byte permutes across the whole register replace the AVX2 path's
// lane-bound shuffles and arithmetic.
#include "internal/cpu_paths.h"

#if QE_CPU_PATHS_BUILT && defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "internal/base64_alphabet.h"

#define QE_BASE64_512_TARGET [[gnu::target("avx512f,avx512bw,avx512vbmi")]]

namespace qe::internal::cpu {

namespace {

constexpr std::size_t kBytes = 48;  // per step
constexpr std::size_t kChars = 64;
constexpr std::uint64_t kStepBytes = (std::uint64_t{1} << kBytes) - 1;  // the mask of a step's bytes

// The byte permutes and the multishift with every lane kept: the unmasked
// intrinsics start from an undefined register, about which GCC 12 warns.
constexpr __mmask64 kAllBytes = ~__mmask64{0};

QE_BASE64_512_TARGET inline __m512i permute_bytes(__m512i index, __m512i table) {
  return _mm512_maskz_permutexvar_epi8(kAllBytes, index, table);
}

// Loads one of the tables below into a register.
template <typename Table>
QE_BASE64_512_TARGET inline __m512i load_table(const Table& table) {
  static_assert(sizeof table == 64);
  return _mm512_loadu_si512(table.data());
}

// --- encoding -----------------------------------------------------------------------

// The group of three bytes s0, s1, s2 that goes to 32-bit lane k is taken as
// the bytes s1, s0, s2, s1, so that the lane's 16-bit halves are s0:s1 and
// s1:s2, most significant byte first: the four 6-bit values then start at
// bits 10, 4, 22 and 16 of the lane.
constexpr auto kSpread = [] {
  std::array<std::uint8_t, 64> index{};
  for (unsigned k = 0; k < 16; k++) {
    const unsigned s = 3 * k;
    index[4 * k] = static_cast<std::uint8_t>(s + 1);
    index[4 * k + 1] = static_cast<std::uint8_t>(s);
    index[4 * k + 2] = static_cast<std::uint8_t>(s + 2);
    index[4 * k + 3] = static_cast<std::uint8_t>(s + 1);
  }
  return index;
}();

// The bit offsets at which each byte of a 64-bit lane takes its eight bits:
// those of the two 32-bit lanes in it, the second 32 bits on. A value's top
// two bits are then its neighbour's, which the alphabet's lookup ignores.
constexpr long long kValueOffsets = [] {
  constexpr unsigned kInLane[4] = {10, 4, 22, 16};
  std::uint64_t offsets = 0;
  for (unsigned byte = 0; byte < 8; byte++) offsets |= std::uint64_t{kInLane[byte % 4] + 32 * (byte / 4)} << (8 * byte);
  return static_cast<long long>(offsets);
}();

// The alphabet: a permute takes the low six bits of each index.
constexpr auto kAlphabet = [] {
  std::array<char, 64> alphabet{};
  for (unsigned v = 0; v < 64; v++) alphabet[v] = base64::symbol(v);
  return alphabet;
}();

QE_BASE64_512_TARGET inline __m512i characters_of(__m512i bytes, __m512i spread, __m512i offsets, __m512i alphabet) {
  const __m512i lanes = permute_bytes(spread, bytes);
  return permute_bytes(_mm512_maskz_multishift_epi64_epi8(kAllBytes, offsets, lanes), alphabet);
}

// --- decoding -----------------------------------------------------------------------

// The value of each character with the top bit clear, looked up by its low
// seven bits in 128 entries, and 0x80 for every one outside the alphabet, NUL
// and '=' included. A byte with the top bit set takes the entry of its low
// seven bits; OR-ed with that entry it still shows the top bit, so that a
// block holds only alphabet characters exactly when no byte of characters OR
// values has it.
constexpr std::uint8_t kNotInAlphabet = 0x80;
constexpr auto kValues = [] {
  std::array<std::array<std::uint8_t, 64>, 2> halves{};
  for (unsigned c = 0; c < 128; c++) {
    const int value = base64::value_of(c);
    halves[c / 64][c % 64] = value < 0 ? kNotInAlphabet : static_cast<std::uint8_t>(value);
  }
  return halves;
}();

// The three bytes of each 32-bit lane's 24-bit number, most significant
// first, packed into the register's first 48 bytes.
constexpr auto kPack = [] {
  std::array<std::uint8_t, 64> index{};
  for (unsigned k = 0; k < 16; k++) {
    for (unsigned b = 0; b < 3; b++) index[3 * k + b] = static_cast<std::uint8_t>(4 * k + 2 - b);
  }
  return index;
}();

struct DecodeTables {
  __m512i low_values, high_values, pack;
};

QE_BASE64_512_TARGET inline DecodeTables decode_tables() {
  return {load_table(kValues[0]), load_table(kValues[1]), load_table(kPack)};
}

QE_BASE64_512_TARGET inline __m512i values_of(__m512i chars, const DecodeTables& t) {
  return _mm512_permutex2var_epi8(t.low_values, chars, t.high_values);
}

// Whether any byte of `chars` or of their `values` has the top bit.
QE_BASE64_512_TARGET inline __m512i strays(__m512i chars, __m512i values) { return _mm512_or_si512(chars, values); }

QE_BASE64_512_TARGET inline bool all_in_alphabet(__m512i strays) { return _mm512_movepi8_mask(strays) == 0; }

// Four values a, b, c, d per 32-bit lane into the 24-bit number abcd, then
// its bytes packed; stores exactly the step's 48 bytes.
QE_BASE64_512_TARGET inline void put_bytes(std::uint8_t* dest, __m512i values, const DecodeTables& t) {
  const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
  const __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
  _mm512_mask_storeu_epi8(dest, kStepBytes, permute_bytes(t.pack, groups));
}

QE_BASE64_512_TARGET inline __m512i load_block(const unsigned char* text) { return _mm512_loadu_si512(text); }

}  // namespace

// Plain loads of 64 bytes while that many are left, which reads no byte past
// `size`; the last step of 48 loads only those through a mask.
QE_BASE64_512_TARGET std::size_t base64_encode_blocks_512(char* dest, const std::uint8_t* src, std::size_t size) {
  const __m512i spread = load_table(kSpread), alphabet = load_table(kAlphabet);
  const __m512i offsets = _mm512_set1_epi64(kValueOffsets);
  std::size_t done = 0;
  for (; done + kBytes + kChars <= size; done += 2 * kBytes, dest += 2 * kChars) {
    const __m512i first = _mm512_loadu_si512(src + done), second = _mm512_loadu_si512(src + done + kBytes);
    _mm512_storeu_si512(dest, characters_of(first, spread, offsets, alphabet));
    _mm512_storeu_si512(dest + kChars, characters_of(second, spread, offsets, alphabet));
  }
  for (; done + kChars <= size; done += kBytes, dest += kChars) {
    _mm512_storeu_si512(dest, characters_of(_mm512_loadu_si512(src + done), spread, offsets, alphabet));
  }
  for (; done + kBytes <= size; done += kBytes, dest += kChars) {
    const __m512i bytes = _mm512_maskz_loadu_epi8(kStepBytes, src + done);
    _mm512_storeu_si512(dest, characters_of(bytes, spread, offsets, alphabet));
  }
  return done;
}

// Four blocks a round are loaded and checked together before any is stored;
// each store writes exactly its block's bytes, which lie behind the round's
// characters (three quarters of their room), so that a text decoded in place
// is read before it is overwritten. A round that holds anything but alphabet
// characters is left to the block-by-block loop, which stops before the block
// that holds it.
QE_BASE64_512_TARGET std::size_t base64_decode_blocks_512(std::uint8_t* dest, const unsigned char* text,
                                                          std::size_t blocks) {
  constexpr std::size_t kRoundBlocks = 4;
  const DecodeTables tables = decode_tables();
  std::size_t done = 0;
  for (; done + kRoundBlocks <= blocks;
       done += kRoundBlocks, text += kRoundBlocks * kChars, dest += kRoundBlocks * kBytes) {
    const __m512i c0 = load_block(text), c1 = load_block(text + kChars);
    const __m512i c2 = load_block(text + 2 * kChars), c3 = load_block(text + 3 * kChars);
    const __m512i v0 = values_of(c0, tables), v1 = values_of(c1, tables);
    const __m512i v2 = values_of(c2, tables), v3 = values_of(c3, tables);
    const __m512i any = _mm512_ternarylogic_epi64(strays(c0, v0), strays(c1, v1), strays(c2, v2), 0xFE);
    if (!all_in_alphabet(_mm512_ternarylogic_epi64(any, c3, v3, 0xFE))) break;
    put_bytes(dest, v0, tables);
    put_bytes(dest + kBytes, v1, tables);
    put_bytes(dest + 2 * kBytes, v2, tables);
    put_bytes(dest + 3 * kBytes, v3, tables);
  }
  for (; done < blocks; done++, text += kChars, dest += kBytes) {
    const __m512i chars = load_block(text);
    const __m512i values = values_of(chars, tables);
    if (!all_in_alphabet(strays(chars, values))) break;
    put_bytes(dest, values, tables);
  }
  return done;
}

}  // namespace qe::internal::cpu

#endif
