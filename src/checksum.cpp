// Adler-32 and table-driven CRCs of widths 8 to 32.
#include "qeutil/checksum.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "internal/adler32_sums.h"
#include "internal/bytes.h"
#include "internal/cpu_paths.h"

namespace {

using qe::internal::byteswap32;
using qe::internal::load_le32;

// --- Adler-32 -------------------------------------------------------------------

constexpr std::uint32_t kAdlerModulus = qe::internal::kAdler32Modulus;

// Bytes are summed in kAdlerLanes interleaved columns, each with its own byte
// sum and sum of sums: the columns carry no dependency on one another, so the
// compiler keeps them in vector registers, and 32 of them fill the registers
// of a baseline x86-64 without spilling.
constexpr std::size_t kAdlerLanes = 32;

// After k bytes a column's sum of sums is at most 255 k (k + 1) / 2; with at
// most kAdlerColumnRun bytes per column between reductions it stays below 2^32.
constexpr std::uint64_t kAdlerColumnRun = 4096;
static_assert(255 * kAdlerColumnRun * (kAdlerColumnRun + 1) / 2 <= 0xFFFFFFFFu);

// Below this many bytes, setting up and folding the columns costs more than it
// saves.
constexpr std::size_t kAdlerColumnsFrom = 192;

// Starting from reduced sums, B stays below 2^32 for this many bytes added one
// at a time: 255 n (n + 1) / 2 + (n + 1) 65520 < 2^32.
constexpr std::uint64_t kAdlerScalarRun = 5552;
static_assert(255 * kAdlerScalarRun * (kAdlerScalarRun + 1) / 2 +
                  (kAdlerScalarRun + 1) * (kAdlerModulus - 1) <= 0xFFFFFFFFu);
static_assert(kAdlerColumnsFrom + kAdlerLanes <= kAdlerScalarRun);

// The vector path pays from a few of its 32-byte units on.
constexpr std::size_t kAdlerWideFrom = 64;

struct AdlerSums {
  std::uint32_t a;  // byte sum, reduced
  std::uint32_t b;  // sum of sums, reduced
};

// Adds `rows` rows of kAdlerLanes bytes. Of n bytes in all, byte j of row r is
// counted n - (kAdlerLanes r + j) times in B, which the columns give back as
// kAdlerLanes * (column sum of sums) - j * (column sum).
AdlerSums adler_add_rows(AdlerSums s, const std::uint8_t* data, std::size_t rows) {
  std::uint32_t column_a[kAdlerLanes] = {};
  std::uint32_t column_b[kAdlerLanes] = {};
  for (std::size_t r = 0; r < rows; r++, data += kAdlerLanes) {
    for (std::size_t j = 0; j < kAdlerLanes; j++) {
      column_a[j] += data[j];
      column_b[j] += column_a[j];
    }
  }
  // Column sums are below 255 * kAdlerColumnRun, so these two fit in 32 bits.
  std::uint32_t sum_a = 0;
  std::uint32_t weighted_a = 0;
  std::uint64_t sum_b = 0;
  for (std::size_t j = 0; j < kAdlerLanes; j++) {
    sum_a += column_a[j];
    weighted_a += static_cast<std::uint32_t>(j) * column_a[j];
    sum_b += column_b[j];
  }
  const std::uint64_t n = rows * kAdlerLanes;
  const std::uint64_t b = s.b + n * s.a + kAdlerLanes * sum_b - weighted_a;
  return {static_cast<std::uint32_t>((std::uint64_t{s.a} + sum_a) % kAdlerModulus),
          static_cast<std::uint32_t>(b % kAdlerModulus)};
}

// Adds at most kAdlerScalarRun bytes.
AdlerSums adler_add_bytes(AdlerSums s, const std::uint8_t* data, std::size_t size) {
  qe::internal::Adler32Sums sums{s.a, s.b};
  qe::internal::adler32_add_bytes(sums, data, size);
  return {static_cast<std::uint32_t>(sums.a % kAdlerModulus), static_cast<std::uint32_t>(sums.b % kAdlerModulus)};
}

// --- CRC contexts ------------------------------------------------------------------

constexpr int kBytewiseTableBytes = 1028;   // 257 words: T0 and the form marker
constexpr int kFourTableBytes = 4096;       // 1024 words: T0 to T3
constexpr std::size_t kFormWord = 256;      // 1 for byte-wise, T1[0] = 0 for four tables
constexpr std::size_t kBytewiseWords = 257;

constexpr bool crc_parameters_valid(int width, std::uint32_t polynomial, int table_size) {
  if (width < 8 || width > 32) return false;
  if (width < 32 && polynomial >> width != 0) return false;
  return table_size == kBytewiseTableBytes || table_size == kFourTableBytes;
}

// The register after feeding byte i into a zero register, in the running-value
// representation of the bit order: reflected CRCs shift right in place; the
// others shift left at the top of 32 bits and are stored byte-reversed, so that
// both orders share one update rule.
constexpr std::uint32_t crc_byte_entry(bool lsb_first, int width, std::uint32_t polynomial,
                                       std::uint32_t i) {
  if (lsb_first) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ polynomial : c >> 1;
    return c;
  }
  const std::uint32_t top_polynomial = polynomial << (32 - width);
  std::uint32_t c = i << 24;
  for (int bit = 0; bit < 8; bit++) c = (c & 0x80000000u) ? (c << 1) ^ top_polynomial : c << 1;
  return byteswap32(c);
}

constexpr void crc_fill_t0(QeCrcTable* table, bool lsb_first, int width, std::uint32_t polynomial) {
  for (std::uint32_t i = 0; i < 256; i++) table[i] = crc_byte_entry(lsb_first, width, polynomial, i);
}

// A zero byte: the byte rule with nothing to XOR in.
constexpr std::uint32_t crc_zero_byte(const QeCrcTable* t0, std::uint32_t value) {
  return t0[value & 0xFF] ^ (value >> 8);
}

// The XORs of every subset of four images, indexed by the subset's bits.
constexpr std::array<std::uint32_t, 16> crc_span_nibble(const std::uint32_t* image) {
  std::array<std::uint32_t, 16> span{};
  for (std::size_t bit = 0; bit < 4; bit++) {
    const std::size_t half = std::size_t{1} << bit;
    for (std::size_t i = 0; i < half; i++) span[half + i] = span[i] ^ image[bit];
  }
  return span;
}

// Every table here is linear in its index over GF(2): entry i is the XOR of the
// images of the bits set in i. The 256 entries are made from the eight images
// as the XOR of a low-nibble and a high-nibble part, a loop that vectorises.
constexpr void crc_span_table(const std::uint32_t* image, QeCrcTable* table) {
  const auto low = crc_span_nibble(image);
  const auto high = crc_span_nibble(image + 4);
  for (std::size_t h = 0; h < 16; h++) {
    for (std::size_t l = 0; l < 16; l++) table[16 * h + l] = high[h] ^ low[l];
  }
}

// Tk[j] = T0[j] followed by k zero bytes. T1[0] lands on the form word and
// turns it to 0.
constexpr void crc_fill_t1_to_t3(QeCrcTable* table) {
  std::uint32_t image[8] = {};
  for (std::size_t b = 0; b < 8; b++) image[b] = table[1u << b];
  for (std::size_t k = 1; k <= 3; k++) {
    for (std::uint32_t& c : image) c = crc_zero_byte(table, c);
    crc_span_table(image, table + 256 * k);
  }
}

// One input byte: the low byte of the value is the part of the register that
// leaves it first, in both bit orders.
constexpr std::uint32_t crc_byte_step(const QeCrcTable* t0, std::uint32_t value, std::uint8_t byte) {
  return t0[(value ^ byte) & 0xFF] ^ (value >> 8);
}

std::uint32_t crc_bytewise(const QeCrcTable* t0, std::uint32_t value, const std::uint8_t* data,
                           std::size_t size) {
  for (std::size_t i = 0; i < size; i++) value = crc_byte_step(t0, value, data[i]);
  return value;
}

// Carries a 32-bit word through the four bytes it occupies: XORing the
// little-endian word into the value puts byte m where the byte rule consumes
// it m-th, and table T(3 - m) carries that byte over the bytes after it.
constexpr std::uint32_t crc_word_step(const QeCrcTable* t, std::uint32_t value) {
  const QeCrcTable* t1 = t + 256;
  const QeCrcTable* t2 = t + 512;
  const QeCrcTable* t3 = t + 768;
  return t3[value & 0xFF] ^ t2[(value >> 8) & 0xFF] ^ t1[(value >> 16) & 0xFF] ^ t[value >> 24];
}

std::uint32_t crc_words(const QeCrcTable* t, std::uint32_t value, const std::uint8_t* data,
                        std::size_t size) {
  for (; size >= 4; size -= 4, data += 4) value = crc_word_step(t, value ^ load_le32(data));
  return crc_bytewise(t, value, data, size);
}

// --- Joining the CRCs of adjacent pieces ---------------------------------------------

// Whatever the width, the byte rule treats all 32 bits of the value as a
// 32-bit CRC register: a least-significant-bit-first value is a reflected
// register (bit i the coefficient of x^(31 - i)), the byte reversal of a
// most-significant-bit-first value an ordinary one (bit j that of x^j). Each
// zero byte multiplies the register by x^8 modulo its generator, so the CRC
// of two adjacent pieces is crc(first) times x^(8 * length of second), plus
// the CRC of the second from a zero start.
enum class CrcOrder { kLsbFirst, kMsbFirst, kUnknown };

// Which of the two registers the context's table T0 drives, told from the
// entries of single bits: for a reflected register T0[0x80] is the polynomial
// and each lower bit's entry is the one above it times x; for an ordinary one
// the same holds for T0[1] and the higher bits, in byte-reversed form. The
// table is linear, so these eight entries settle all of it.
constexpr CrcOrder crc_order(const QeCrcTable* t0) {
  const std::uint32_t reflected = t0[0x80];
  bool lsb_first = true;
  for (std::uint32_t bit = 0x40, c = reflected; bit != 0; bit >>= 1) {
    c = (c >> 1) ^ (reflected & (0u - (c & 1)));
    lsb_first = lsb_first && t0[bit] == c;
  }
  if (lsb_first) return CrcOrder::kLsbFirst;
  const std::uint32_t normal = byteswap32(t0[1]);
  bool msb_first = true;
  for (std::uint32_t bit = 2, c = normal; bit <= 0x80; bit <<= 1) {
    c = (c << 1) ^ (normal & (0u - (c >> 31)));
    msb_first = msb_first && t0[bit] == byteswap32(c);
  }
  return msb_first ? CrcOrder::kMsbFirst : CrcOrder::kUnknown;
}

// The product of two polynomials of degree below 32 over GF(2), through
// integer multiplication: the operands are split into four sets of bits four
// apart, so at most eight partial bits meet in a column and their sum never
// carries into the next column of the same set.
constexpr std::uint64_t carryless_multiply(std::uint32_t x, std::uint32_t y) {
  constexpr std::uint64_t m0 = 0x1111111111111111u, m1 = m0 << 1, m2 = m0 << 2, m3 = m0 << 3;
  const std::uint64_t x0 = x & m0, x1 = x & m1, x2 = x & m2, x3 = x & m3;
  const std::uint64_t y0 = y & m0, y1 = y & m1, y2 = y & m2, y3 = y & m3;
  const std::uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
  const std::uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
  const std::uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
  const std::uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
  return (z0 & m0) | (z1 & m1) | (z2 & m2) | (z3 & m3);
}

// Squaring over GF(2) only spreads the bits apart: bit j moves to bit 2j.
constexpr std::uint64_t carryless_square(std::uint32_t x) {
  std::uint64_t v = x;
  v = (v | v << 16) & 0x0000FFFF0000FFFFu;
  v = (v | v << 8) & 0x00FF00FF00FF00FFu;
  v = (v | v << 4) & 0x0F0F0F0F0F0F0F0Fu;
  v = (v | v << 2) & 0x3333333333333333u;
  v = (v | v << 1) & 0x5555555555555555u;
  return v;
}

// Arithmetic modulo the generator of one context, on running values. The
// context's own four tables reduce a product: its upper 32 coefficients are a
// value times x^32, which is that value carried over one zero word.
class CrcRing {
 public:
  constexpr CrcRing(const QeCrcTable* t, bool lsb_first) : t_(t), lsb_first_(lsb_first) {}

  constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b) const {
    return reduce(carryless_multiply(to_register(a), to_register(b)));
  }

  // x^(32 words) for `words` from 1: the shift over that many zero words.
  constexpr std::uint32_t word_shift(std::size_t words) const {
    const std::uint32_t one = lsb_first_ ? 0x80000000u : 0x01000000u;
    const std::uint32_t x32 = carry_word(one);
    std::uint32_t power = x32;
    for (int bit = static_cast<int>(std::bit_width(words)) - 1; bit-- > 0;) {
      power = reduce(carryless_square(to_register(power)));
      if ((words >> bit) & 1) power = multiply(power, x32);
    }
    return power;
  }

 private:
  constexpr std::uint32_t to_register(std::uint32_t value) const {
    return lsb_first_ ? value : byteswap32(value);
  }

  constexpr std::uint32_t carry_word(std::uint32_t value) const { return crc_word_step(t_, value); }

  // A reflected product has its coefficient of x^k in bit 62 - k; one more
  // place up puts x^0 to x^31 in the high word, in value order, and x^32 times
  // a value in the low word. An ordinary product has x^0 to x^31 in its low
  // word and x^32 times the high word; both are byte-reversed into values.
  constexpr std::uint32_t reduce(std::uint64_t product) const {
    if (lsb_first_) {
      product <<= 1;
      return static_cast<std::uint32_t>(product >> 32) ^ carry_word(static_cast<std::uint32_t>(product));
    }
    return byteswap32(static_cast<std::uint32_t>(product)) ^
           carry_word(byteswap32(static_cast<std::uint32_t>(product >> 32)));
  }

  const QeCrcTable* t_;
  bool lsb_first_;
};

// Long buffers are cut into kCrcLanes pieces of equal length whose CRCs run
// side by side, so that the table lookups of one need not wait for those of
// another; the pieces are then joined with one shift computed for the call.
constexpr std::size_t kCrcLanes = 4;

// Below this many bytes, computing the shift costs more than the lanes save.
constexpr std::size_t kCrcLanesFrom = 128;

std::uint32_t crc_lanes(const QeCrcTable* t, const CrcRing& ring, std::uint32_t value,
                        const std::uint8_t* data, std::size_t size) {
  const std::size_t words = size / (4 * kCrcLanes);
  const std::size_t piece = 4 * words;
  // Computed first, so that its chain of steps overlaps with the lanes.
  const std::uint32_t shift = ring.word_shift(words);
  std::uint32_t lane[kCrcLanes] = {value};
  for (std::size_t at = 0; at < piece; at += 4) {
    for (std::size_t j = 0; j < kCrcLanes; j++) {
      lane[j] = crc_word_step(t, lane[j] ^ load_le32(data + j * piece + at));
    }
  }
  value = lane[0];
  for (std::size_t j = 1; j < kCrcLanes; j++) value = ring.multiply(value, shift) ^ lane[j];
  return crc_words(t, value, data + kCrcLanes * piece, size - kCrcLanes * piece);
}

std::uint32_t crc_long(const QeCrcTable* t, std::uint32_t value, const std::uint8_t* data,
                       std::size_t size) {
  const CrcOrder order = crc_order(t);
  // Only a table that qe_crc_init did not build can be neither; it gets the
  // plain four-table rule.
  if (order == CrcOrder::kUnknown) return crc_words(t, value, data, size);
  return crc_lanes(t, CrcRing{t, order == CrcOrder::kLsbFirst}, value, data, size);
}

// Short buffers go straight to the word loop, without the set-up of the lanes.
inline std::uint32_t crc_four_tables(const QeCrcTable* t, std::uint32_t value,
                                     const std::uint8_t* data, std::size_t size) {
  if (size < kCrcLanesFrom) return crc_words(t, value, data, size);
  return crc_long(t, value, data, size);
}

using FourTables = std::array<QeCrcTable, 1024>;

// Below this many bytes, extending a byte-wise context to four tables costs
// more than the four tables save.
constexpr std::size_t kCrcWidenFrom = 256;

std::uint32_t crc_widened(const QeCrcTable* t0, std::uint32_t value, const std::uint8_t* data,
                          std::size_t size) {
  FourTables wide;
  std::copy_n(t0, 256, wide.begin());
  crc_fill_t1_to_t3(wide.data());
  return crc_four_tables(wide.data(), value, data, size);
}

// The predefined CRCs have room for more tables, made by the compiler: there
// the lanes interleave word by word, lane j taking words j, j + kCrcLanes,
// j + 2 kCrcLanes ... Its value is what has to be XORed into its next word,
// so a lane step carries a word over the whole stride of kCrcLanes words at
// once, with four tables of its own.
constexpr std::size_t kCrcStride = 4 * kCrcLanes;

// With the tables at hand, the lanes pay from a few strides on.
constexpr std::size_t kCrcStridesFrom = 4 * kCrcStride;

using StrideTables = std::array<std::uint32_t, 1024>;

// The stride tables, one per byte m of a word, from the images of single bits:
// bit b of byte m carried over the 4 kCrcLanes bytes of a stride. Its first m
// zero bytes merely move it down to bit b of byte 0, so bit b carried over
// 4 kCrcLanes - 4 zero bytes and then 1, 2, 3 and 4 more gives its images for
// bytes 3, 2, 1 and 0.
constexpr void crc_make_stride_tables(const QeCrcTable* t, StrideTables& stride) {
  std::uint32_t c[8] = {};
  for (std::size_t b = 0; b < 8; b++) c[b] = 1u << b;
  for (std::size_t k = 1; k < kCrcLanes; k++) {
    for (std::uint32_t& v : c) v = crc_word_step(t, v);
  }
  std::uint32_t image[4][8] = {};
  for (std::size_t m = 4; m-- > 0;) {
    for (std::size_t b = 0; b < 8; b++) image[m][b] = c[b] = crc_zero_byte(t, c[b]);
  }
  for (std::size_t m = 0; m < 4; m++) crc_span_table(image[m], stride.data() + 256 * m);
}

// Out of line, so that qe_crc stays a dispatcher that saves no registers.
[[gnu::noinline]] std::uint32_t crc_strides(const QeCrcTable* t, const StrideTables& stride,
                                            std::uint32_t value, const std::uint8_t* data,
                                            std::size_t size) {
  if (size < kCrcStridesFrom) return crc_words(t, value, data, size);
  const std::uint32_t* u0 = stride.data();
  const std::uint32_t* u1 = u0 + 256;
  const std::uint32_t* u2 = u0 + 512;
  const std::uint32_t* u3 = u0 + 768;
  std::uint32_t lane[kCrcLanes] = {value};
  // The last stride is left for folding the lanes back into one value.
  for (std::size_t strides = size / kCrcStride - 1; strides > 0; strides--, data += kCrcStride) {
    for (std::size_t j = 0; j < kCrcLanes; j++) {
      const std::uint32_t x = lane[j] ^ load_le32(data + 4 * j);
      lane[j] = u0[x & 0xFF] ^ u1[(x >> 8) & 0xFF] ^ u2[(x >> 16) & 0xFF] ^ u3[x >> 24];
    }
  }
  value = 0;
  for (std::size_t j = 0; j < kCrcLanes; j++) {
    value = crc_word_step(t, value ^ lane[j] ^ load_le32(data + 4 * j));
  }
  data += kCrcStride;
  return crc_words(t, value, data, size % kCrcStride);
}

// --- Predefined CRCs ---------------------------------------------------------------

struct CrcModel {
  bool lsb_first;
  int width;
  std::uint32_t polynomial;
};

// Indexed by QePredefinedCrc.
constexpr CrcModel kPredefinedModels[QE_PREDEFINED_CRC_COUNT] = {
    {false, 8, 0x07},
    {false, 16, 0x8005},
    {false, 16, 0x1021},
    {false, 32, 0x04C11DB7},
    {true, 32, 0xEDB88320},
};

using BytewiseTable = std::array<QeCrcTable, kBytewiseWords>;

constexpr std::array<BytewiseTable, QE_PREDEFINED_CRC_COUNT> make_predefined_tables() {
  std::array<BytewiseTable, QE_PREDEFINED_CRC_COUNT> tables{};
  for (std::size_t id = 0; id < tables.size(); id++) {
    const CrcModel& m = kPredefinedModels[id];
    crc_fill_t0(tables[id].data(), m.lsb_first, m.width, m.polynomial);
    tables[id][kFormWord] = 1;
  }
  return tables;
}

// Built by the compiler from the same rules as qe_crc_init, so the tables are
// complete before any thread can ask for them and need no synchronisation.
constexpr std::array<BytewiseTable, QE_PREDEFINED_CRC_COUNT> kPredefinedTables =
    make_predefined_tables();

static_assert(kPredefinedTables[QE_CRC32_LSB_EDB88320][128] == 0xEDB88320u);
static_assert(kPredefinedTables[QE_CRC32_MSB_04C11DB7][1] == byteswap32(0x04C11DB7u));

// The predefined contexts are byte-wise, as callers see them; qe_crc reads
// their four-table and stride companions, made by the compiler too, in their
// place.
struct WideTables {
  FourTables four;
  StrideTables stride;
};

constexpr std::array<WideTables, QE_PREDEFINED_CRC_COUNT> make_predefined_wide_tables() {
  std::array<WideTables, QE_PREDEFINED_CRC_COUNT> wide{};
  for (std::size_t id = 0; id < wide.size(); id++) {
    std::copy_n(kPredefinedTables[id].begin(), 256, wide[id].four.begin());
    crc_fill_t1_to_t3(wide[id].four.data());
    crc_make_stride_tables(wide[id].four.data(), wide[id].stride);
  }
  return wide;
}

constexpr std::array<WideTables, QE_PREDEFINED_CRC_COUNT> kPredefinedWideTables =
    make_predefined_wide_tables();

static_assert(crc_order(kPredefinedWideTables[QE_CRC32_LSB_EDB88320].four.data()) == CrcOrder::kLsbFirst);
static_assert(crc_order(kPredefinedWideTables[QE_CRC16_MSB_1021].four.data()) == CrcOrder::kMsbFirst);

static_assert(sizeof kPredefinedTables == QE_PREDEFINED_CRC_COUNT * sizeof(BytewiseTable));

// The identifier of a predefined context, or nothing for any other: the
// context's distance from the first predefined table, which every call can
// afford to work out.
std::optional<std::size_t> predefined_id(const QeCrcTable* table) {
  const std::uintptr_t offset =
      reinterpret_cast<std::uintptr_t>(table) - reinterpret_cast<std::uintptr_t>(kPredefinedTables.data());
  if (offset >= sizeof kPredefinedTables || offset % sizeof(BytewiseTable) != 0) return std::nullopt;
  return offset / sizeof(BytewiseTable);
}

#if QE_CPU_PATHS_BUILT
// --- Folding by carry-less multiplication ------------------------------------------

using qe::internal::cpu::CrcFoldKeys;
using qe::internal::cpu::kCrcFoldDistances;

// The folding kernels take 16 bytes or more. A caller's context is checked and
// its keys worked out on every call, which pays only on longer buffers.
constexpr std::size_t kCrcFoldFrom = 16;
constexpr std::size_t kCrcFoldCallersFrom = 2048;

// A value carried over `n` zero bytes, a word at a time where the context
// has four tables.
constexpr std::uint32_t crc_zero_bytes(const QeCrcTable* t0, const QeCrcTable* four_tables, std::uint32_t value,
                                       std::size_t n) {
  for (; four_tables && n >= 4; n -= 4) value = crc_word_step(four_tables, value);
  for (; n > 0; n--) value = crc_zero_byte(t0, value);
  return value;
}

constexpr std::uint32_t reverse_bits(std::uint32_t v) {
  v = (v >> 1 & 0x55555555u) | (v & 0x55555555u) << 1;
  v = (v >> 2 & 0x33333333u) | (v & 0x33333333u) << 2;
  v = (v >> 4 & 0x0F0F0F0Fu) | (v & 0x0F0F0F0Fu) << 4;
  return byteswap32(v);
}

constexpr std::uint64_t reverse_bits(std::uint64_t v) {
  return std::uint64_t{reverse_bits(static_cast<std::uint32_t>(v))} << 32 | reverse_bits(static_cast<std::uint32_t>(v >> 32));
}

// The quotient x^96 / G, without its x^64 term, for G = x^32 + g with bit i of
// g the coefficient of x^i: its bits are those that leave a register holding
// x^j modulo G as j runs from 32 to 95, x^32 / G being 1 with the remainder g.
constexpr std::uint64_t crc_quotient_x96(std::uint32_t g) {
  std::uint32_t power = g;
  std::uint64_t quotient = 0;
  for (int j = 32; j < 96; j++) {
    const std::uint32_t top = power >> 31;
    quotient = quotient << 1 | top;
    power = (power << 1) ^ (g & (0u - top));
  }
  return quotient;
}

// The keys of the generator that the byte rule of T0 divides by (see CrcRing),
// from the context's own tables: the value of 1 carried over n zero bytes is
// x^(8n) modulo the generator, in the running-value form of its bit order.
// Carrying a remainder over d bytes multiplies its high-power half (x^64 to
// x^127) by x^(8d + 64) and its low half by x^(8d). A reflected key is one
// power lower, as a reflected product comes out one place too high, and
// stands in the high 32 bits of its lane; an ordinary one is the plain
// polynomial. In a reflected remainder the high powers are in the low lane.
// The keys over 256 bytes, `far`, cost as much again to work out.
constexpr CrcFoldKeys crc_fold_keys(const QeCrcTable* t0, const QeCrcTable* four_tables, bool reflected,
                                    bool far = false) {
  // x^96, in the value form, then the keys: x^(8 bytes), or x^(8 bytes - 1)
  // reflected, from a power carried forward over `bytes` in increasing order.
  const std::uint32_t one = reflected ? 0x80000000u : 0x01000000u;
  const std::uint32_t x96 = crc_zero_bytes(t0, four_tables, one, 12);
  // x^7 stands one byte before x^15, so that the reflected powers come out
  // one lower.
  std::uint32_t power = reflected ? 0x01000000u : one;
  std::size_t bytes_done = reflected ? 1 : 0;
  const auto key = [&](std::size_t bytes) -> std::uint64_t {
    power = crc_zero_bytes(t0, four_tables, power, bytes - bytes_done);
    bytes_done = bytes;
    return reflected ? std::uint64_t{power} << 32 : byteswap32(power);
  };
  CrcFoldKeys keys{};
  keys.reflected = reflected;
  const auto pair = [&](std::size_t d) {
    const std::uint64_t near = key(d), beyond = key(d + 8);
    return reflected ? qe::internal::cpu::CrcFoldPair{beyond, near} : qe::internal::cpu::CrcFoldPair{near, beyond};
  };
  for (std::size_t i = 0; i < kCrcFoldDistances; i++) {
    const std::size_t d = 16 * (i + 1);
    keys.by[i] = pair(d);
  }
  if (far) {
    keys.has_by_256 = true;
    keys.by_256 = pair(256);
  }
  if (reflected) {
    const std::uint32_t polynomial = t0[0x80];
    keys.reduction = {std::uint64_t{x96} << 1, reverse_bits(crc_quotient_x96(reverse_bits(polynomial))),
                      std::uint64_t{polynomial} << 1};
  } else {
    const std::uint32_t g = byteswap32(t0[1]);
    keys.reduction = {byteswap32(x96), crc_quotient_x96(g), g};
  }
  return keys;
}

// Whether `table` holds 256 entries linear in their index with these images
// of the eight single bits.
bool crc_span_matches(const std::uint32_t* image, const QeCrcTable* table) {
  const auto low = crc_span_nibble(image);
  const auto high = crc_span_nibble(image + 4);
  // Sixteen columns of differences, so that the loop runs on vectors.
  std::uint32_t differ[16] = {};
  for (std::size_t h = 0; h < 16; h++) {
    for (std::size_t l = 0; l < 16; l++) differ[l] |= table[16 * h + l] ^ high[h] ^ low[l];
  }
  std::uint32_t any = 0;
  for (std::uint32_t d : differ) any |= d;
  return any == 0;
}

// Whether the context holds exactly what qe_crc_init writes for this bit
// order and a 32-bit polynomial (every width's table is one of these).
bool crc_context_is(const QeCrcTable* table, bool four_tables, bool lsb_first, std::uint32_t polynomial) {
  std::uint32_t image[8] = {};
  for (std::size_t b = 0; b < 8; b++) image[b] = crc_byte_entry(lsb_first, 32, polynomial, 1u << b);
  if (!crc_span_matches(image, table)) return false;
  if (!four_tables) return true;
  for (std::size_t k = 1; k <= 3; k++) {
    for (std::uint32_t& c : image) c = crc_zero_byte(table, c);
    if (!crc_span_matches(image, table + 256 * k)) return false;
  }
  return true;
}

// The keys of a caller's context, or nothing when qe_crc_init cannot have
// built it: its results are then those of its tables alone.
std::optional<CrcFoldKeys> crc_context_keys(const QeCrcTable* table) {
  const bool four_tables = table[kFormWord] == 0;
  const QeCrcTable* four = four_tables ? table : nullptr;
  if (crc_context_is(table, four_tables, true, table[0x80])) return crc_fold_keys(table, four, true);
  if (crc_context_is(table, four_tables, false, byteswap32(table[1]))) return crc_fold_keys(table, four, false);
  return std::nullopt;
}

constexpr auto kPredefinedFoldKeys = [] {
  std::array<CrcFoldKeys, QE_PREDEFINED_CRC_COUNT> keys{};
  for (std::size_t id = 0; id < keys.size(); id++) {
    keys[id] = crc_fold_keys(kPredefinedTables[id].data(), nullptr, kPredefinedModels[id].lsb_first, true);
  }
  return keys;
}();

bool crc_fold_enabled() {
  return qe::internal::cpu_path_enabled<qe::internal::kCpuCrcFold512>() ||
         qe::internal::cpu_path_enabled<qe::internal::kCpuCrcFoldWide>() ||
         qe::internal::cpu_path_enabled<qe::internal::kCpuCrcFold>();
}

// Folds with the widest kernel this build carries and the processor allows.
std::uint32_t crc_fold_best(const CrcFoldKeys& keys, std::uint32_t running, const std::uint8_t* data,
                            std::size_t size) {
  if constexpr ((qe::internal::kCpuPathsBuilt & qe::internal::kCpuCrcFold512) != 0) {
    if (qe::internal::cpu_path_enabled<qe::internal::kCpuCrcFold512>()) {
      return qe::internal::cpu::crc_fold_512(keys, running, data, size);
    }
  }
  if constexpr ((qe::internal::kCpuPathsBuilt & qe::internal::kCpuCrcFoldWide) != 0) {
    if (qe::internal::cpu_path_enabled<qe::internal::kCpuCrcFoldWide>()) {
      return qe::internal::cpu::crc_fold_wide(keys, running, data, size);
    }
  }
  return qe::internal::cpu::crc_fold(keys, running, data, size);
}

// The CRC by folding, or nothing where the tables do better or the context is
// not one that qe_crc_init can have built.
std::optional<std::uint32_t> crc_folded(const QeCrcTable* table, std::optional<std::size_t> id, std::uint32_t running,
                                        const std::uint8_t* data, std::size_t size) {
  if (size < kCrcFoldFrom || !crc_fold_enabled()) return std::nullopt;
  if (id) return crc_fold_best(kPredefinedFoldKeys[*id], running, data, size);
  if (size < kCrcFoldCallersFrom) return std::nullopt;
  const std::optional<CrcFoldKeys> keys = crc_context_keys(table);
  if (!keys) return std::nullopt;
  return crc_fold_best(*keys, running, data, size);
}
#endif  // QE_CPU_PATHS_BUILT

}  // namespace

#if QE_CPU_PATHS_BUILT
std::optional<CrcFoldKeys> qe::internal::crc_fold_keys_for(const QeCrcTable* table) {
  if (const std::optional<std::size_t> id = predefined_id(table)) return kPredefinedFoldKeys[*id];
  return crc_context_keys(table);
}
#endif

extern "C" {

QE_API std::uint32_t qe_adler32_update(std::uint32_t running, const std::uint8_t* data,
                                       unsigned int size) {
  if (size == 0) return running;
  if constexpr ((qe::internal::kCpuPathsBuilt & qe::internal::kCpuAdler32Wide) != 0) {
    if (size >= kAdlerWideFrom && qe::internal::cpu_path_enabled<qe::internal::kCpuAdler32Wide>()) {
      return qe::internal::cpu::adler32(running, data, size);
    }
  }
  // Halves at or above the modulus are folded first; the sums stay congruent.
  AdlerSums s{(running & 0xFFFF) % kAdlerModulus, (running >> 16) % kAdlerModulus};
  std::size_t left = size;
  if (left >= kAdlerColumnsFrom) {
    for (std::size_t rows = left / kAdlerLanes; rows > 0;) {
      const std::size_t run = rows < kAdlerColumnRun ? rows : kAdlerColumnRun;
      s = adler_add_rows(s, data, run);
      data += run * kAdlerLanes;
      rows -= run;
    }
    left %= kAdlerLanes;
  }
  s = adler_add_bytes(s, data, left);
  return s.b << 16 | s.a;
}

QE_API int qe_crc_init(QeCrcTable* table, int lsb_first, int width, std::uint32_t polynomial,
                       int table_size) {
  if (!crc_parameters_valid(width, polynomial, table_size)) return -1;
  crc_fill_t0(table, lsb_first != 0, width, polynomial);
  table[kFormWord] = 1;
  if (table_size == kFourTableBytes) crc_fill_t1_to_t3(table);
  return 0;
}

QE_API const QeCrcTable* qe_crc_get_table(QePredefinedCrc predefined) {
  if (predefined < 0 || predefined >= QE_PREDEFINED_CRC_COUNT) return nullptr;
  return kPredefinedTables[static_cast<std::size_t>(predefined)].data();
}

QE_API std::uint32_t qe_crc(const QeCrcTable* table, std::uint32_t running, const std::uint8_t* data,
                            std::size_t size) {
  const std::optional<std::size_t> id = predefined_id(table);
#if QE_CPU_PATHS_BUILT
  if (const std::optional<std::uint32_t> folded = crc_folded(table, id, running, data, size)) return *folded;
#endif
  if (table[kFormWord] == 0) return crc_four_tables(table, running, data, size);
  if (id) {
    const WideTables& wide = kPredefinedWideTables[*id];
    return crc_strides(wide.four.data(), wide.stride, running, data, size);
  }
  if (size >= kCrcWidenFrom) return crc_widened(table, running, data, size);
  return crc_bytewise(table, running, data, size);
}

}  // extern "C"
