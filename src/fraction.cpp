#include "qeutil/fraction.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "internal/int128.h"

namespace {

using qe::internal::Int128;
using qe::internal::Uint128;
using std::int32_t;
using std::int64_t;
using std::uint64_t;

// The largest term a QeFraction can hold, and so the largest useful limit.
constexpr uint64_t kMaxTerm = std::numeric_limits<int32_t>::max();

// A reduction's outcome before the sign is put back.
struct Magnitudes {
  uint64_t num;
  uint64_t den;
  bool exact;
};

uint64_t clamped_limit(int64_t limit) {
  if (limit < 0) return 0;
  return std::min(static_cast<uint64_t>(limit), kMaxTerm);
}

// Binary GCD; equal to Euclid's for arguments that are not negative.
uint64_t gcd(uint64_t a, uint64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  const int shift = std::countr_zero(a | b);
  a >>= std::countr_zero(a);
  do {
    b >>= std::countr_zero(b);
    if (a > b) std::swap(a, b);
    b -= a;
  } while (b != 0);
  return a << shift;
}

// The two last convergents of a continued fraction expansion, p0/q0 before
// p1/q1. Convergents within the limit never exceed 2^31 - 1.
struct Convergents {
  uint64_t p0 = 0, q0 = 1;
  uint64_t p1 = 1, q1 = 0;
};

// When the next convergent would exceed the limit: the intermediate fraction
// (x*p1 + p0) / (x*q1 + q0) with the largest x that stays within the limit, if
// it lies strictly nearer to the value than p1/q1 does. `num` / `den` is the
// remainder of the expansion at this point and `x` its integer part.
Magnitudes last_step(const Convergents& c, uint64_t num, uint64_t den, uint64_t x, uint64_t limit) {
  // The guards only keep the subtractions from wrapping: p0 or q0 exceed the
  // limit only for a limit of 0, where the expansion stops at its first step,
  // with p0 = 0 and q1 = 0.
  if (c.p1 != 0) x = c.p0 <= limit ? (limit - c.p0) / c.p1 : 0;
  if (c.q1 != 0) x = std::min(x, c.q0 <= limit ? (limit - c.q0) / c.q1 : 0);
  // The intermediate fraction is strictly nearer than the convergent exactly
  // when the remainder num/den lies below 2x + q0/q1. x * q1 is at most the
  // limit now, so 2x * q1 + q0 < 2^33 and both products are below 2^97.
  const Uint128 intermediate_side = Uint128::product(den, 2 * x * c.q1 + c.q0);
  const Uint128 convergent_side = Uint128::product(num, c.q1);
  if (intermediate_side > convergent_side) return {x * c.p1 + c.p0, x * c.q1 + c.q0, false};
  return {c.p1, c.q1, false};
}

Magnitudes reduce_magnitudes(uint64_t num, uint64_t den, uint64_t limit) {
  const uint64_t g = gcd(num, den);
  if (g != 0) {
    num /= g;
    den /= g;
  }
  if (num <= limit && den <= limit) return {num, den, true};
  Convergents c;
  while (den != 0) {
    const uint64_t x = num / den;
    const uint64_t next = num - x * den;
    // x can be near 2^63, so the candidate terms are formed in 128 bits.
    const Uint128 p2 = Uint128::product(x, c.p1) + c.p0;
    const Uint128 q2 = Uint128::product(x, c.q1) + c.q0;
    if (p2 > limit || q2 > limit) return last_step(c, num, den, x, limit);
    c.p0 = c.p1;
    c.q0 = c.q1;
    c.p1 = p2.low();
    c.q1 = q2.low();
    num = den;
    den = next;
  }
  return {c.p1, c.q1, true};
}

// A reduced fraction and whether it equals what was reduced.
struct Reduced {
  QeFraction fraction;
  bool exact;
};

// Terms are at most 2^31 - 1 here, so the negation always fits.
int32_t term(uint64_t magnitude, bool negative) {
  const auto t = static_cast<int32_t>(magnitude);
  return negative ? -t : t;
}

// Reduces num/den (each at most 2^63 in magnitude) within `limit`, the sign of
// a denominator moving to the numerator.
Reduced reduce(Int128 num, Int128 den, uint64_t limit) {
  const bool negative = num.negative() != den.negative();
  const Magnitudes m = reduce_magnitudes(num.magnitude(), den.magnitude(), limit);
  return {{term(m.num, negative), term(m.den, false)}, m.exact};
}

QeFraction reduced_fraction(Int128 num, Int128 den, uint64_t limit = kMaxTerm) {
  return reduce(num, den, limit).fraction;
}

// A fraction with its denominator made non-negative, in 64-bit terms so that
// -(-2^31) exists.
struct Normalized {
  int64_t num;
  int64_t den;
};

Normalized normalized(QeFraction q) {
  if (q.den < 0) return {-int64_t{q.num}, -int64_t{q.den}};
  return {q.num, q.den};
}

// 1 when `first` is nearer to `target` than `second`, -1 when farther, 0 when
// equally near or equal. The midpoint of first and second is
// (a + b) / (2 * d1 * d2); target lies below it exactly when
// target.num * d1 * 2 * d2 < a * target.den + b * target.den. Terms of at most
// 2^31 in magnitude keep a, b and target.num * d1 within 2^62, and each
// product of two such 64-bit numbers is exact in 128 bits.
int nearer(Normalized target, Normalized first, Normalized second) {
  const int64_t a = first.num * second.den;
  const int64_t b = second.num * first.den;
  if (a == b) return 0;
  const Int128 target_scaled = Int128::product(target.num * first.den, 2 * second.den);
  const Int128 midpoint_scaled = Int128::product(a, target.den) + Int128::product(b, target.den);
  const int below_midpoint = (target_scaled < midpoint_scaled) - (target_scaled > midpoint_scaled);
  return b > a ? below_midpoint : -below_midpoint;
}

// log(2) to the precision of the platform's long double.
constexpr long double kLn2 = 0.693147180559945309417232121458176568L;

// 2^62: from here on no power of two 2^(61 - e) is an integer, and the value
// lies beyond every limit a QeFraction can hold.
constexpr double kHugeMagnitude = 4611686018427387904.0;

// The position of the highest bit of |value|'s integer part (0 below 2), taken
// from the logarithm; it sets the scale 2^(61 - e) of the numerator.
int scale_exponent(double value) {
  const long double e = std::log(std::fabs(value) + 1e-20) / kLn2;
  return e < 0 ? 0 : static_cast<int>(e);
}

}  // namespace

extern "C" {

int qe_reduce(int32_t* out_num, int32_t* out_den, int64_t num, int64_t den, int64_t limit) {
  const Reduced r = reduce(num, den, clamped_limit(limit));
  *out_num = r.fraction.num;
  *out_den = r.fraction.den;
  return r.exact ? 1 : 0;
}

QeFraction qe_mul_q(QeFraction left, QeFraction right) {
  return reduced_fraction(int64_t{left.num} * right.num, int64_t{left.den} * right.den);
}

QeFraction qe_div_q(QeFraction left, QeFraction right) {
  return reduced_fraction(int64_t{left.num} * right.den, int64_t{left.den} * right.num);
}

QeFraction qe_add_q(QeFraction left, QeFraction right) {
  // The sum reaches 2^63 for -2^31 in all four terms: kept in 128 bits.
  return reduced_fraction(Int128{int64_t{left.num} * right.den} + Int128{int64_t{right.num} * left.den},
                          int64_t{left.den} * right.den);
}

QeFraction qe_sub_q(QeFraction left, QeFraction right) {
  return reduced_fraction(Int128{int64_t{left.num} * right.den} - Int128{int64_t{right.num} * left.den},
                          int64_t{left.den} * right.den);
}

QeFraction qe_d2q(double value, int32_t limit) {
  if (std::isnan(value)) return {0, 0};
  const uint64_t max_term = clamped_limit(limit);
  if (std::isinf(value)) return reduced_fraction(value < 0 ? -1 : 1, 0, max_term);
  const int e = scale_exponent(value);
  if (e <= 61 && std::fabs(value) < kHugeMagnitude) {
    // den is a power of two, so value * den is exact; |value| < 2^(e+2) even
    // when the logarithm lands just below an integer, so the scaled value
    // stays below 2^63 and converts without overflow. Rounding it to the
    // nearest integer, halves away from zero, is exact too: negative values
    // get the mirror of what positive ones get, and a processor that would
    // form value * den + 0.5 with extra precision gets the same numerator.
    const int64_t den = int64_t{1} << (61 - e);
    const double scaled = std::round(value * static_cast<double>(den));
    return reduced_fraction(static_cast<int64_t>(scaled), den, max_term);
  }
  // Beyond every limit: the nearest fraction within it is +-limit/1.
  const auto beyond = static_cast<int64_t>(kMaxTerm) + 1;
  return reduced_fraction(value < 0 ? -beyond : beyond, 1, max_term);
}

int qe_nearer_q(QeFraction target, QeFraction first, QeFraction second) {
  // A zero denominator marks no candidate, as it ends a list of them, and
  // loses to every fraction; the products below would instead compare such a
  // fraction as equal to others.
  if (first.den == 0 || second.den == 0) return (first.den != 0) - (second.den != 0);
  return nearer(normalized(target), normalized(first), normalized(second));
}

int qe_find_nearest_q_idx(QeFraction target, const QeFraction* candidates) {
  const Normalized t = normalized(target);
  int best = 0;
  for (int i = 0; candidates[i].den != 0; i++)
    if (nearer(t, normalized(candidates[i]), normalized(candidates[best])) == 1) best = i;
  return best;
}

}  // extern "C"
