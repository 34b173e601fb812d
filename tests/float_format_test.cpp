#include "qeutil/float_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>

#include "exact_int128.h"

namespace {

using qe_test::u128;

using Bytes = std::array<std::uint8_t, 10>;

constexpr std::uint64_t kDoubleSign = std::uint64_t{1} << 63;
constexpr std::uint64_t kDoubleInfinity = 0x7FF0000000000000;
constexpr std::uint32_t kFloatInfinity = 0x7F800000;
// The NaN that this library decodes every NaN image to: the quiet bit alone.
constexpr std::uint64_t kDecodedDoubleNaN = 0x7FF8000000000000;
constexpr std::uint32_t kDecodedFloatNaN = 0x7FC00000;

std::uint64_t bits_of(double d) { return std::bit_cast<std::uint64_t>(d); }
std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }

Bytes bytes_of(QeExtendedFloat r) {
  Bytes b;
  std::memcpy(b.data(), &r, sizeof r);
  return b;
}

QeExtendedFloat record_of(unsigned sign_exponent, std::uint64_t significand) {
  QeExtendedFloat r;
  r.sign_exponent[0] = static_cast<std::uint8_t>(sign_exponent >> 8);
  r.sign_exponent[1] = static_cast<std::uint8_t>(sign_exponent);
  for (int i = 0; i < 8; i++) r.significand[i] = static_cast<std::uint8_t>(significand >> (56 - 8 * i));
  return r;
}

// The record by the frexp and ldexp arithmetic, without looking at the bits.
Bytes record_by_frexp(double value) {
  Bytes b{};
  int e = 0;
  const double f = std::fabs(std::frexp(value, &e));
  if (f >= 0.5 && f < 1) {
    const int biased = e + 16382;
    b[0] = static_cast<std::uint8_t>(biased >> 8);
    b[1] = static_cast<std::uint8_t>(biased & 255);
    const auto m = static_cast<std::uint64_t>(std::ldexp(f, 64));
    for (int i = 0; i < 8; i++) b[2 + i] = static_cast<std::uint8_t>(m >> (56 - 8 * i));
  } else if (f != 0) {
    b[0] = 127;
    b[1] = 255;
    if (!std::isinf(f)) b[2] = 255;
  }
  if (value < 0) b[0] |= 128;
  return b;
}

// x rounded to a multiple of 2^drop, ties to even, divided by 2^drop.
u128 round_half_even(u128 x, int drop) {
  if (drop <= 0) return x << -drop;
  if (drop >= 127) return 0;
  const u128 half = u128{1} << (drop - 1);
  const u128 rest = x & ((half << 1) - 1);
  u128 q = x >> drop;
  if (rest > half || (rest == half && (q & 1))) q++;
  return q;
}

int width(u128 x) {
  int w = 0;
  while (x >> w) w++;
  return w;
}

// The double pattern that the record's value gives when its significand is
// first rounded to 53 bits and the result then to the double grid (subnormal
// spacing 2^-1074), all in exact integer arithmetic.
std::uint64_t reference_ext2dbl(unsigned word, std::uint64_t m) {
  const std::uint64_t sign = (word & 0x8000) ? kDoubleSign : 0;
  const int exponent = static_cast<int>(word & 0x7FFF);
  if (exponent == 32767) return m != 0 ? kDecodedDoubleNaN : sign | kDoubleInfinity;
  if (m == 0) return 0;
  // value = significand * 2^scale, significand of at most 53 bits
  const int drop = std::max(0, width(m) - 53);
  u128 significand = round_half_even(m, drop);
  int scale = exponent - 16446 + drop;
  if (width(significand) > 53) {  // rounded up to 2^53
    significand >>= 1;
    scale++;
  }
  const int top = width(significand) - 1 + scale;  // floor(log2 value)
  if (top > 1023) return sign | kDoubleInfinity;
  if (top >= -1022) {
    const u128 normalised = significand << (52 - (width(significand) - 1));
    return sign | (static_cast<std::uint64_t>(top + 1023) << 52) |
           (static_cast<std::uint64_t>(normalised) & ((std::uint64_t{1} << 52) - 1));
  }
  // In units of the smallest subnormal; rounding up to 2^52 gives the
  // smallest normal's pattern by itself.
  return sign | static_cast<std::uint64_t>(round_half_even(significand, -(scale + 1074)));
}

constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();
constexpr double kMinNormal = std::numeric_limits<double>::min();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FloatFormat, RecordLayout) {
  EXPECT_EQ(sizeof(QeExtendedFloat), 10u);
  EXPECT_EQ(alignof(QeExtendedFloat), 1u);
}

// One binary format's conversions in both directions: the pattern of each
// value, the value of each non-zero pattern, both zero patterns, and NaNs.
template <typename Float, typename Bits, typename Signed>
struct PatternFormat {
  Signed (*encode)(Float);
  Float (*decode)(Signed);
  Bits sign, infinity, decoded_nan;

  struct Case {
    Float value;
    Bits pattern;
  };

  void check(std::initializer_list<Case> cases, std::initializer_list<Bits> nan_patterns) const {
    for (const Case& c : cases) {
      EXPECT_EQ(static_cast<Bits>(encode(c.value)), c.pattern) << c.value;
      if (c.pattern != 0) {
        EXPECT_EQ(bits_of(decode(static_cast<Signed>(c.pattern))), bits_of(c.value)) << c.value;
      }
    }
    EXPECT_EQ(bits_of(decode(0)), bits_of(Float{0}));
    EXPECT_EQ(bits_of(decode(static_cast<Signed>(sign))), bits_of(-Float{0}));
    // Every NaN encodes as fraction 1; every NaN pattern decodes to the quiet NaN.
    for (Bits p : nan_patterns) {
      EXPECT_EQ(bits_of(decode(static_cast<Signed>(p))), decoded_nan) << std::hex << p;
      EXPECT_EQ(static_cast<Bits>(encode(std::bit_cast<Float>(p))), infinity | 1) << std::hex << p;
    }
  }

  // Both directions for one pattern against std::bit_cast, zeros and NaNs
  // mapped as the encoder and decoder define them.
  ::testing::AssertionResult agrees_with_bit_cast(Bits bits) const {
    const Float value = std::bit_cast<Float>(bits);
    const Bits pattern = value == 0 ? 0 : std::isnan(value) ? infinity | 1 : bits;
    const Bits decoded = std::isnan(value) ? decoded_nan : bits;
    if (static_cast<Bits>(encode(value)) != pattern) return ::testing::AssertionFailure() << "encoding " << std::hex << bits;
    if (bits_of(decode(static_cast<Signed>(bits))) != decoded) return ::testing::AssertionFailure() << "decoding " << std::hex << bits;
    return ::testing::AssertionSuccess();
  }
};

const PatternFormat<double, std::uint64_t, std::int64_t> kBinary64{qe_dbl2int, qe_int2dbl, kDoubleSign,
                                                                   kDoubleInfinity, kDecodedDoubleNaN};
const PatternFormat<float, std::uint32_t, std::int32_t> kBinary32{qe_flt2int, qe_int2flt, 0x80000000,
                                                                  kFloatInfinity, kDecodedFloatNaN};

TEST(FloatFormat, DoublePatternsOfEveryClass) {
  kBinary64.check(
      {
          {0.0, 0},
          {-0.0, 0},  // not the sign-only pattern
          {kInf, kDoubleInfinity},
          {-kInf, kDoubleSign | kDoubleInfinity},
          {kMinSubnormal, 1},
          {-kMinSubnormal, kDoubleSign | 1},
          {kMinNormal - kMinSubnormal, (std::uint64_t{1} << 52) - 1},  // the largest subnormal
          {kMinNormal, std::uint64_t{1} << 52},
          {kMax, kDoubleInfinity - 1},
          {1.0, std::uint64_t{1023} << 52},
          {-2.0, kDoubleSign | std::uint64_t{1024} << 52},
      },
      {kDoubleInfinity | 1, kDecodedDoubleNaN, kDoubleSign | kDecodedDoubleNaN, 0x7FFFFFFFFFFFFFFF,
       kDoubleSign | kDoubleInfinity | 1, 0xFFFFFFFFFFFFFFFF, 0x7FF4000000000000 /* signalling */});
}

TEST(FloatFormat, FloatPatternsOfEveryClass) {
  using Limits = std::numeric_limits<float>;
  constexpr std::uint32_t kSign = 0x80000000;
  kBinary32.check(
      {
          {0.0f, 0},
          {-0.0f, 0},
          {Limits::infinity(), kFloatInfinity},
          {-Limits::infinity(), kSign | kFloatInfinity},
          {Limits::denorm_min(), 1},
          {Limits::min() - Limits::denorm_min(), (1u << 23) - 1},
          {Limits::min(), 1u << 23},
          {-Limits::max(), kSign | (kFloatInfinity - 1)},
          {1.0f, 0x3F800000},
      },
      {kFloatInfinity | 1, kDecodedFloatNaN, kSign | kDecodedFloatNaN, 0x7FFFFFFF, 0xFFFFFFFF, 0x7FA00000});
}

// A double passed to qe_flt2int is rounded to float at the call: halfway
// points go to the even neighbour, in the normal and the subnormal range.
TEST(FloatFormat, DoublesRoundToFloatsAtHalfwayPoints) {
  struct Case {
    double value;
    std::uint32_t pattern;
  };
  const Case cases[] = {
      {1 + std::ldexp(1.0, -24), 0x3F800000},       // between 1 and its successor: down to 1
      {1 + 3 * std::ldexp(1.0, -24), 0x3F800002},   // between successors 1 and 2: up to 2
      {-(1 + 3 * std::ldexp(1.0, -24)), 0xBF800002},
      {std::ldexp(1.0, -150), 0},                   // half the smallest subnormal: to zero, then 0
      {3 * std::ldexp(1.0, -150), 2},               // between subnormals 1 and 2: up to 2
      {5 * std::ldexp(1.0, -150), 2},               // between 2 and 3: down to 2
      {std::ldexp(0x1.FFFFFFp0, 127), kFloatInfinity},  // halfway past the largest float
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<std::uint32_t>(qe_flt2int(static_cast<float>(c.value))), c.pattern) << c.value;
}

TEST(FloatFormat, ExtendedRecordsOfEveryClass) {
  struct Case {
    double value;
    Bytes record;
  };
  const Case cases[] = {
      {1.0, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {-2.0, {0xC0, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {kInf, {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-kInf, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
      {kNaN, {0x7F, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}},
      {-kNaN, {0x7F, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}},
      {0.0, {}},
      {-0.0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bytes_of(qe_dbl2ext(c.value)), c.record) << c.value;
  }
  EXPECT_EQ(qe_ext2dbl(record_of(0x3FFF, kDoubleSign)), 1.0);
  EXPECT_EQ(qe_ext2dbl(record_of(0xC000, kDoubleSign)), -2.0);
  EXPECT_EQ(qe_ext2dbl(record_of(0x7FFF, 0)), kInf);
  EXPECT_EQ(qe_ext2dbl(record_of(0xFFFF, 0)), -kInf);
  for (std::uint64_t m : {std::uint64_t{1}, kDoubleSign, kDoubleSign >> 1, ~std::uint64_t{0}}) {
    EXPECT_EQ(bits_of(qe_ext2dbl(record_of(0x7FFF, m))), kDecodedDoubleNaN) << std::hex << m;
    EXPECT_EQ(bits_of(qe_ext2dbl(record_of(0xFFFF, m))), kDecodedDoubleNaN) << std::hex << m;
  }
}

// Records that the conversion to double does not meet from qe_dbl2ext: zero
// significands, a clear integer bit, double rounding below the normal range.
TEST(FloatFormat, ExtendedRecordsOutsideTheEncoderRange) {
  struct Case {
    const char* what;
    unsigned sign_exponent;
    std::uint64_t significand;
    double value;
  };
  const Case cases[] = {
      {"zero significand, sign set", 0x8000 | 16383, 0, 0.0},
      {"zero significand, exponent 0", 0x8000, 0, 0.0},
      {"integer bit clear", 16383, kDoubleSign >> 1, 0.5},
      {"integer bit clear, exponent 0", 16446 - 1074 - 63, kDoubleSign >> 1, 0.0},  // 2^-1076: to zero
      {"exponent 0", 0, kDoubleSign, 0.0},
      {"exponent 0, negative", 0x8000, kDoubleSign, -0.0},
      {"beyond the largest double", 16383 + 1024, kDoubleSign, kInf},
      {"beyond the largest double, negative", 0x8000 | (16383 + 1024), kDoubleSign, -kInf},
      {"rounds up past the largest double", 16383 + 1023, ~std::uint64_t{0}, kInf},
      // A short significand with the largest scales: 1 * 2^1023 is a double,
      // 2 * 2^1023 is not.
      {"significand 1 at scale 2^1023", 16446 + 1023, 1, std::ldexp(1.0, 1023)},
      {"significand 1 at scale 2^1023, negative", 0x8000 | (16446 + 1023), 1, -std::ldexp(1.0, 1023)},
      {"significand 3 at scale 2^1022", 16446 + 1022, 3, std::ldexp(3.0, 1022)},
      {"significand 2 at scale 2^1023", 16446 + 1023, 2, kInf},
      {"significand 1 at scale 2^1024", 16446 + 1024, 1, kInf},
      {"significand 1 at scale 2^-1022", 16446 - 1022, 1, kMinNormal},
      {"significand 1 at scale 2^-1023", 16446 - 1023, 1, kMinNormal / 2},
      {"halfway above 1: to even", 16383, kDoubleSign | 0x400, 1.0},
      {"halfway above 1 + 2^-52: to even", 16383, kDoubleSign | 0xC00, 1 + std::ldexp(1.0, -51)},
      {"just above halfway", 16383, kDoubleSign | 0x401, 1 + std::ldexp(1.0, -52)},
      {"halfway below 2: up to 2", 16383, ~std::uint64_t{0} << 10, 2.0},
      {"smallest subnormal", 16446 - 1074 - 63, kDoubleSign, kMinSubnormal},
      // 2^-1075 (1 + 2^-63): once rounded it is above half the smallest
      // subnormal, but its 53-bit rounding is exactly the half, which goes
      // to the even zero.
      {"double rounding to zero", 16446 - 1075 - 63, kDoubleSign | 1, 0.0},
      {"double rounding to zero, negative", 0x8000 | (16446 - 1075 - 63), kDoubleSign | 1, -0.0},
      {"just below the smallest normal", 16446 - 1022 - 64, ~std::uint64_t{0}, kMinNormal},
  };
  for (const Case& c : cases) {
    const double got = qe_ext2dbl(record_of(c.sign_exponent, c.significand));
    EXPECT_EQ(bits_of(got), bits_of(c.value)) << c.what;
    EXPECT_EQ(bits_of(got), reference_ext2dbl(c.sign_exponent, c.significand)) << c.what;
  }
}

// x86's long double is the extended format with the bytes in the opposite
// order, and converts exactly to it and, for results in the normal range,
// with a single rounding from it. Other targets' long double is another
// format (the 128-bit one on aarch64 and s390x): there the tests below leave
// this second check out, and the exact integer reference alone remains.
constexpr bool kLongDoubleIsExtended =
#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
    true;
#else
    false;
#endif

Bytes record_by_long_double(double value) {
  const long double extended = value;
  std::uint8_t raw[sizeof extended];
  std::memcpy(raw, &extended, sizeof extended);
  Bytes b;
  for (int i = 0; i < 10; i++) b[static_cast<std::size_t>(i)] = raw[9 - i];
  return b;
}

double long_double_from(const QeExtendedFloat& r) {
  std::uint8_t raw[sizeof(long double)] = {};
  for (int i = 0; i < 10; i++) raw[i] = bytes_of(r)[static_cast<std::size_t>(9 - i)];
  long double extended;
  std::memcpy(&extended, raw, sizeof extended);
  return static_cast<double>(extended);
}

// Doubles of every class, weighted towards zeros, subnormals and specials.
double random_double(std::mt19937_64& rng) {
  std::uint64_t bits = rng();
  switch (rng() % 8) {
    case 0: bits &= kDoubleSign | ((std::uint64_t{1} << 52) - 1); break;  // zero or subnormal
    case 1: bits |= kDoubleInfinity; break;                                  // infinity or NaN
    case 2: bits &= kDoubleSign | kDoubleInfinity | (rng() % 2); break;      // fraction 0 or 1
    default: break;
  }
  return std::bit_cast<double>(bits);
}

TEST(FloatFormat, RandomDoublesAndFloatsAgainstTheirEncodings) {
  std::mt19937_64 rng(2023);
  for (int i = 0; i < 1000000; i++) {
    const double d = random_double(rng);
    ASSERT_TRUE(kBinary64.agrees_with_bit_cast(bits_of(d)));
    // A float pattern of every class from the same draw: the double's sign,
    // low exponent bits (all ones or zeros often enough) and top fraction bits.
    const std::uint64_t b = bits_of(d);
    const auto f = static_cast<std::uint32_t>((b >> 32 & 0x80000000) | (b >> 29 & 0x7FFFFFFF));
    ASSERT_TRUE(kBinary32.agrees_with_bit_cast(f));
  }
}

TEST(FloatFormat, RandomDoublesToRecordsAndBack) {
  std::mt19937_64 rng(81);
  for (int i = 0; i < 1000000; i++) {
    const double d = random_double(rng);
    const QeExtendedFloat record = qe_dbl2ext(d);
    ASSERT_EQ(bytes_of(record), record_by_frexp(d)) << std::hexfloat << d;
    if (kLongDoubleIsExtended && std::isfinite(d) && d != 0) {
      ASSERT_EQ(bytes_of(record), record_by_long_double(d)) << std::hexfloat << d;
    }
    const double back = qe_ext2dbl(record);
    if (std::isnan(d)) {
      ASSERT_EQ(bits_of(back), kDecodedDoubleNaN);
    } else {
      ASSERT_EQ(bits_of(back), bits_of(d == 0 ? 0.0 : d)) << std::hexfloat << d;
    }
  }
}

// Records around the range of double (overflow, normal, subnormal,
// underflow), sometimes anywhere, with significands that are full, short
// (integer bit clear) or at and beside the halfway points of rounding to 53 bits.
QeExtendedFloat random_record(std::mt19937_64& rng) {
  const auto in = [&rng](int lo, int hi) { return static_cast<int>(lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1))); };
  unsigned exponent = rng() % 16 == 0 ? static_cast<unsigned>(in(0, 32767)) : static_cast<unsigned>(in(16446 - 1074 - 140, 16383 + 1030));
  std::uint64_t m = rng();
  switch (rng() % 6) {
    case 0: m >>= in(1, 63); break;
    case 1: m = (m & ~std::uint64_t{0x7FF}) | 0x400; break;
    case 2: m = (m & ~std::uint64_t{0x7FF}) | static_cast<unsigned>(0x400 + in(-1, 1)); break;
    default: m |= kDoubleSign; break;
  }
  if (rng() % 2) exponent |= 0x8000;
  return record_of(exponent, m);
}

TEST(FloatFormat, RandomRecordsToDoubles) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 1000000; i++) {
    const QeExtendedFloat r = random_record(rng);
    const Bytes b = bytes_of(r);
    const unsigned word = unsigned{b[0]} << 8 | b[1];
    std::uint64_t m = 0;
    for (int k = 2; k < 10; k++) m = m << 8 | b[static_cast<std::size_t>(k)];
    const double got = qe_ext2dbl(r);
    ASSERT_EQ(bits_of(got), reference_ext2dbl(word, m)) << std::hex << word << " " << m;
    const unsigned exponent = word & 0x7FFF;
    const bool normal_record = exponent != 0 && exponent != 32767 && (m & kDoubleSign);
    if (kLongDoubleIsExtended && normal_record && !(std::fabs(got) < kMinNormal)) {
      ASSERT_EQ(bits_of(got), bits_of(long_double_from(r))) << std::hex << word << " " << m;
    }
  }
}

}  // namespace
