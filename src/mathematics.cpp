#include "qeutil/mathematics.h"

#include <cstdint>
#include <limits>

#include "internal/int128.h"
#include "qeutil/fraction.h"

namespace {

using qe::internal::Int128;
using qe::internal::Uint128;
using std::int64_t;
using std::uint64_t;

constexpr int64_t kFailed = std::numeric_limits<int64_t>::min();
constexpr uint64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr uint64_t kInt64MinMagnitude = kInt64Max + 1;

bool is_mode(QeRounding rounding) {
  return static_cast<uint32_t>(rounding) <= QE_ROUND_NEAREST && rounding != 4;
}

// A negative value is rescaled through its magnitude, which must then be
// rounded the other way up or down; the other three modes are symmetric.
QeRounding mirrored(QeRounding rounding) { return rounding ^ ((rounding >> 1) & 1); }

// What to add to a*b before the truncating division so that the truncation
// rounds a non-negative quotient as the mode asks.
uint64_t rounding_offset(uint64_t divisor, QeRounding rounding) {
  if (rounding == QE_ROUND_NEAREST) [[likely]]
    return divisor >> 1;
  return (rounding & 1) ? divisor - 1 : 0;
}

// Stores floor((a*b + offset) / c) in `quotient` and returns true, or returns
// false when that quotient is 2^64 or more. a*b + offset < 2^127 for a <= 2^63
// and b, offset, c < 2^63, so the 128-bit sum is exact.
bool divide_exactly(uint64_t a, uint64_t b, uint64_t offset, uint64_t c, uint64_t& quotient) {
  const Uint128 dividend = Uint128::product(a, b) + offset;
  const uint64_t high = dividend.high();
  if (high == 0) [[likely]] {
    // Time stamps times 32-bit time-base terms: a single 64-bit division.
    quotient = dividend.low() / c;
    return true;
  }
  // The quotient fits in 64 bits exactly when the high word is below c.
  if (high >= c) return false;
  if (c <= 0xFFFFFFFF) {
    // Large time stamps times 32-bit terms: long division by 32-bit digits, two
    // 64-bit divisions that beat the compiler's 128-by-64 division routine.
    // high < c keeps each partial dividend below 2^64 and each digit below 2^32.
    const uint64_t low = dividend.low();
    const uint64_t upper = (high << 32) | (low >> 32);
    const uint64_t lower = ((upper % c) << 32) | (low & 0xFFFFFFFF);
    quotient = ((upper / c) << 32) | (lower / c);
    return true;
  }
  quotient = dividend.quotient(c);
  return true;
}

// Negative values: the magnitude rounded the mirrored way, then negated. Kept
// out of line so that the path of non-negative time stamps stays short.
[[gnu::noinline]] int64_t rescale_negative(int64_t a, uint64_t b, uint64_t c, QeRounding rounding) {
  const QeRounding mode = mirrored(rounding);
  uint64_t q;
  // -2^63 has the magnitude 2^63, which the unsigned negation yields as well.
  if (!divide_exactly(0 - static_cast<uint64_t>(a), b, rounding_offset(c, mode), c, q)) return kFailed;
  // A magnitude of 2^63 is still a result: -2^63 itself.
  return q <= kInt64MinMagnitude ? static_cast<int64_t>(0 - q) : kFailed;
}

int64_t rescale(int64_t a, int64_t b, int64_t c, QeRounding rounding) {
  if (c <= 0 || b < 0 || !is_mode(rounding)) [[unlikely]]
    return kFailed;
  const auto ub = static_cast<uint64_t>(b), uc = static_cast<uint64_t>(c);
  if (a < 0) return rescale_negative(a, ub, uc, rounding);
  uint64_t q;
  if (!divide_exactly(static_cast<uint64_t>(a), ub, rounding_offset(uc, rounding), uc, q)) return kFailed;
  return q <= kInt64Max ? static_cast<int64_t>(q) : kFailed;
}

// -1, 0 or 1 as x is below, equal to or above y.
int sign_of_difference(Int128 x, Int128 y) { return (x > y) - (x < y); }

}  // namespace

extern "C" {

int64_t qe_gcd(int64_t a, int64_t b) {
  while (b != 0) {
    // INT64_MIN % -1 traps on most machines; its remainder is 0 like any other % -1.
    const int64_t remainder = b == -1 ? 0 : a % b;
    a = b;
    b = remainder;
  }
  return a;
}

int64_t qe_rescale_rnd(int64_t value, int64_t multiplier, int64_t divisor, QeRounding rounding) {
  return rescale(value, multiplier, divisor, rounding);
}

int64_t qe_rescale(int64_t value, int64_t multiplier, int64_t divisor) {
  return rescale(value, multiplier, divisor, QE_ROUND_NEAREST);
}

int64_t qe_rescale_q(int64_t value, QeFraction from_base, QeFraction to_base) {
  const int64_t multiplier = int64_t{from_base.num} * to_base.den;
  const int64_t divisor = int64_t{to_base.num} * from_base.den;
  return rescale(value, multiplier, divisor, QE_ROUND_NEAREST);
}

int qe_compare_ts(int64_t ts_a, QeFraction base_a, int64_t ts_b, QeFraction base_b) {
  // ts_a * num_a / den_a against ts_b * num_b / den_b, both sides multiplied by
  // den_a * den_b. Each product of a time stamp and two 32-bit terms is below
  // 2^125 in magnitude, so the comparison is exact in 128 bits where rounded
  // rescalings would overflow for time stamps near the ends of the range.
  const int64_t m = int64_t{base_a.num} * base_b.den;
  const int64_t n = int64_t{base_b.num} * base_a.den;
  return sign_of_difference(Int128::product(ts_a, m), Int128::product(ts_b, n));
}

}  // extern "C"
