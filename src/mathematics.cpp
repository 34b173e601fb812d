#include "qeutil/mathematics.h"

#include <cstdint>
#include <limits>

#include "qeutil/fraction.h"

namespace {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

using std::int64_t;
using std::uint64_t;

constexpr int64_t kFailed = std::numeric_limits<int64_t>::min();
constexpr uint64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr uint64_t kInt64MinMagnitude = kInt64Max + 1;

bool is_mode(QeRounding rounding) {
  return rounding >= QE_ROUND_TOWARD_ZERO && rounding <= QE_ROUND_NEAREST && rounding != 4;
}

// A negative value is rescaled through its magnitude, which must then be
// rounded the other way up or down; the other three modes are symmetric.
QeRounding mirrored(QeRounding rounding) { return rounding ^ ((rounding >> 1) & 1); }

// What to add to a*b before the truncating division so that the truncation
// rounds a non-negative quotient as the mode asks.
uint64_t rounding_offset(uint64_t divisor, QeRounding rounding) {
  if (rounding == QE_ROUND_NEAREST) return divisor >> 1;
  return (rounding & 1) ? divisor - 1 : 0;
}

// |v| for every 64-bit v, -2^63 included.
uint64_t magnitude(int64_t v) {
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Stores floor((a*b + offset) / c) in `quotient` and returns true, or returns
// false when that quotient is 2^64 or more. a*b + offset < 2^127 for a <= 2^63
// and b, offset, c < 2^63, so the 128-bit sum is exact.
bool divide_exactly(uint64_t a, uint64_t b, uint64_t offset, uint64_t c, uint64_t& quotient) {
  const u128 dividend = static_cast<u128>(a) * b + offset;
  const auto high = static_cast<uint64_t>(dividend >> 64);
  if (high == 0) {
    // The common case of time stamps: a single 64-bit division.
    quotient = static_cast<uint64_t>(dividend) / c;
    return true;
  }
  if (high >= c) return false;
  quotient = static_cast<uint64_t>(dividend / c);
  return true;
}

// The signed result for a quotient of magnitude q, or kFailed when it does not
// fit. For a negative result q = 2^63 fits and yields -2^63 itself.
int64_t with_sign(uint64_t q, bool negative) {
  if (negative) return q <= kInt64MinMagnitude ? static_cast<int64_t>(0 - q) : kFailed;
  return q <= kInt64Max ? static_cast<int64_t>(q) : kFailed;
}

// -1, 0 or 1 as x is below, equal to or above y.
int sign_of_difference(i128 x, i128 y) { return (x > y) - (x < y); }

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
  if (divisor <= 0 || multiplier < 0 || !is_mode(rounding)) return kFailed;
  const bool negative = value < 0;
  if (negative) rounding = mirrored(rounding);
  const auto c = static_cast<uint64_t>(divisor);
  uint64_t quotient;
  if (!divide_exactly(magnitude(value), static_cast<uint64_t>(multiplier),
                      rounding_offset(c, rounding), c, quotient))
    return kFailed;
  return with_sign(quotient, negative);
}

int64_t qe_rescale(int64_t value, int64_t multiplier, int64_t divisor) {
  return qe_rescale_rnd(value, multiplier, divisor, QE_ROUND_NEAREST);
}

int64_t qe_rescale_q(int64_t value, QeFraction from_base, QeFraction to_base) {
  const int64_t multiplier = int64_t{from_base.num} * to_base.den;
  const int64_t divisor = int64_t{to_base.num} * from_base.den;
  return qe_rescale_rnd(value, multiplier, divisor, QE_ROUND_NEAREST);
}

int qe_compare_ts(int64_t ts_a, QeFraction base_a, int64_t ts_b, QeFraction base_b) {
  // ts_a * num_a / den_a against ts_b * num_b / den_b, both sides multiplied by
  // den_a * den_b. Each product of a time stamp and two 32-bit terms is below
  // 2^125 in magnitude, so the comparison is exact in 128 bits where rounded
  // rescalings would overflow for time stamps near the ends of the range.
  const int64_t m = int64_t{base_a.num} * base_b.den;
  const int64_t n = int64_t{base_b.num} * base_a.den;
  return sign_of_difference(i128{ts_a} * m, i128{ts_b} * n);
}

}  // extern "C"
