// IEEE 754 bit images: binary64 and binary32 patterns in integers, and the
// 80-bit extended format in a big-endian record.
//
// The patterns of finite non-zero values are the values' own encodings, so
// those conversions reinterpret the bits and map only zeros and NaNs; the
// extended record is built from the double's fields with integer arithmetic.
#include "qeutil/float_format.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "internal/bytes.h"

static_assert(sizeof(QeExtendedFloat) == 10 && alignof(QeExtendedFloat) == 1,
              "two exponent bytes and eight significand bytes, no padding");
static_assert(offsetof(QeExtendedFloat, significand) == 2);
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559);

namespace {

using std::int32_t;
using std::int64_t;
using std::uint32_t;
using std::uint64_t;

// The fields of an IEEE binary format whose encoding fits in the unsigned
// integer Bits.
template <typename Float, typename Bits, int FractionBits>
struct Binary {
  static constexpr int kExponentBits = static_cast<int>(sizeof(Bits)) * 8 - 1 - FractionBits;
  static constexpr Bits kSignBit = Bits{1} << (sizeof(Bits) * 8 - 1);
  static constexpr Bits kInfinity = ((Bits{1} << kExponentBits) - 1) << FractionBits;
  // The NaN that every NaN encodes as: the infinity's exponent, fraction 1.
  static constexpr Bits kEncodedNaN = kInfinity | 1;
  // The NaN that every NaN pattern decodes to: the quiet bit alone.
  static constexpr Bits kDecodedNaN = kInfinity | (Bits{1} << (FractionBits - 1));

  static Bits magnitude(Bits bits) { return bits & ~kSignBit; }

  static Float decode(Bits bits) {
    // Shifting the sign out leaves a NaN as the only patterns above the infinity.
    if (static_cast<Bits>(bits << 1) > static_cast<Bits>(kInfinity << 1)) return std::bit_cast<Float>(kDecodedNaN);
    return std::bit_cast<Float>(bits);
  }

  static Bits encode(Float value) {
    const Bits bits = std::bit_cast<Bits>(value);
    const Bits m = magnitude(bits);
    if (m == 0) return 0;
    if (m > kInfinity) return kEncodedNaN;
    return bits;
  }
};

using Binary64 = Binary<double, uint64_t, 52>;
using Binary32 = Binary<float, uint32_t, 23>;
static_assert(Binary64::kInfinity == 0x7FF0000000000000 && Binary32::kInfinity == 0x7F800000);

// --- the extended record ------------------------------------------------------------

constexpr unsigned kExtendedBias = 16383;
constexpr unsigned kExtendedSpecialExponent = 32767;  // infinities and NaNs
constexpr unsigned kSignFlag = 0x8000;                // in the 16-bit sign-and-exponent word
// A record's value is m * 2^(E - kScaleBias): the bias and the 63 fraction bits.
constexpr int kScaleBias = static_cast<int>(kExtendedBias) + 63;

constexpr int kDoubleBias = 1023;
constexpr int kDoubleFractionBits = 52;

// On x86-64 a record is passed and returned in two registers, its first eight
// bytes and its last two, so it is read and written in those pieces: a load
// that spans two stores waits for both.
QeExtendedFloat make_record(unsigned sign_exponent, uint64_t significand) {
  QeExtendedFloat record;
  qe::internal::store_be64(&record, uint64_t{sign_exponent} << 48 | significand >> 16);
  qe::internal::store_be16(record.significand + 6, static_cast<std::uint16_t>(significand));
  return record;
}

// A finite non-zero double as m * 2^(E - kScaleBias) with m's top bit set.
QeExtendedFloat finite_record(uint64_t bits) {
  const auto field = static_cast<int>((bits >> kDoubleFractionBits) & 0x7FF);
  uint64_t integer = bits & ((uint64_t{1} << kDoubleFractionBits) - 1);
  // The value is integer * 2^power: normal values carry the hidden bit.
  int power = 1 - kDoubleBias - kDoubleFractionBits;
  if (field != 0) {
    integer |= uint64_t{1} << kDoubleFractionBits;
    power = field - kDoubleBias - kDoubleFractionBits;
  }
  const int shift = std::countl_zero(integer);
  const auto exponent = static_cast<unsigned>(power - shift + kScaleBias);
  const unsigned sign = (bits & Binary64::kSignBit) ? kSignFlag : 0;
  return make_record(sign | exponent, integer << shift);
}

// 2^k for a k in the normal range of double, -1022 to 1023.
double power_of_two(int k) {
  return std::bit_cast<double>(static_cast<uint64_t>(k + kDoubleBias) << kDoubleFractionBits);
}

// x * 2^k rounded once, as ldexp gives it, for x in [1, 2^64]: one product
// with an exact power of two rounds once, so the range of k is split only
// where the first factor keeps the intermediate product exact.
double scale(double x, int k) {
  if (k > 1023) return std::numeric_limits<double>::infinity();  // x * 2^k >= 2^1024
  if (k < -2 * 1022) return 0.0;  // below 2^64 * 2^-2045, less than half the smallest subnormal
  if (k < -1022) {
    x *= power_of_two(-1022);  // at least 2^-1022: still normal, so exact
    k += 1022;
  }
  return x * power_of_two(k);
}

}  // namespace

extern "C" {

double qe_int2dbl(int64_t bits) { return Binary64::decode(static_cast<uint64_t>(bits)); }

float qe_int2flt(int32_t bits) { return Binary32::decode(static_cast<uint32_t>(bits)); }

int64_t qe_dbl2int(double value) { return static_cast<int64_t>(Binary64::encode(value)); }

int32_t qe_flt2int(float value) { return static_cast<int32_t>(Binary32::encode(value)); }

double qe_ext2dbl(QeExtendedFloat record) {
  const uint64_t head = qe::internal::load_be64(&record);
  const uint64_t significand = head << 16 | qe::internal::load_be16(record.significand + 6);
  const auto word = static_cast<unsigned>(head >> 48);
  const unsigned exponent = word & ~kSignFlag;
  const uint64_t sign = static_cast<uint64_t>(word & kSignFlag) << 48;
  if (exponent == kExtendedSpecialExponent) {
    if (significand != 0) return std::bit_cast<double>(Binary64::kDecodedNaN);
    return std::bit_cast<double>(sign | Binary64::kInfinity);
  }
  if (significand == 0) return 0.0;
  // The conversion rounds to 53 bits and the scaling rounds once more if the
  // result is subnormal; a value that underflows to zero keeps its sign.
  const double magnitude = scale(static_cast<double>(significand), static_cast<int>(exponent) - kScaleBias);
  return std::bit_cast<double>(std::bit_cast<uint64_t>(magnitude) | sign);
}

QeExtendedFloat qe_dbl2ext(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const uint64_t magnitude = Binary64::magnitude(bits);
  if (magnitude == 0) return make_record(0, 0);
  if (magnitude == Binary64::kInfinity) {
    return make_record(((bits & Binary64::kSignBit) ? kSignFlag : 0) | kExtendedSpecialExponent, 0);
  }
  // Every NaN, whatever its sign: the top significand byte all ones.
  if (magnitude > Binary64::kInfinity) return make_record(kExtendedSpecialExponent, uint64_t{0xFF} << 56);
  return finite_record(bits);
}

}  // extern "C"
