/** @file
 * Rational numbers for C++: qe::Fraction over QeFraction.
 *
 * qe::Fraction holds a QeFraction by value and converts to and from it
 * implicitly, so it can be handed to every C function that takes one. Its
 * construction, its terms and its comparisons are constexpr; the arithmetic goes
 * through qe_add_q and the other C functions, whose results are in lowest terms,
 * with the nearest fraction whose terms fit in 32 bits standing in for one that
 * does not.
 *
 * @par Order
 * Fractions compare by their exact value, so 1/2 == 2/4 and 1/-2 == -1/2; the
 * comparison forms 64-bit products of the terms and never rounds. A fraction
 * whose denominator is 0 is ordered like the double its division would give: a
 * positive numerator over 0 is +infinity, above every other fraction and equal to
 * every other n/0 with n > 0; a negative one is -infinity, below every other
 * fraction; 0/0 is no number and is unordered with every fraction, itself
 * included, so 0/0 == 0/0 is false. That is why `<=>` gives a
 * std::partial_ordering.
 *
 * @par Thread safety
 * A Fraction is a value; every function here is pure. */
#ifndef QEUTIL_FRACTION_HPP
#define QEUTIL_FRACTION_HPP

#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "qeutil/fraction.h"

namespace qe {

/** Fraction is the rational number num() / den(), a literal type with the layout
 * of QeFraction. The terms are kept as given: Fraction{2, 4} has the terms 2 and
 * 4 (reduced() gives 1/2), while the results of the arithmetic operators are in
 * lowest terms with a denominator that is not negative. */
class Fraction {
 public:
  /** Fraction() is 0/1. */
  constexpr Fraction() noexcept = default;

  /** Fraction(num, den) is `num` / `den`, terms kept as given. */
  constexpr Fraction(std::int32_t num, std::int32_t den) noexcept : value_{num, den} {}

  /** Fraction(value) takes the terms of a C fraction. */
  constexpr Fraction(QeFraction value) noexcept : value_(value) {}

  /** A Fraction converts to the QeFraction with the same terms, for the C functions. */
  constexpr operator QeFraction() const noexcept { return value_; }

  /** num() returns the numerator. */
  [[nodiscard]] constexpr std::int32_t num() const noexcept { return value_.num; }

  /** den() returns the denominator. */
  [[nodiscard]] constexpr std::int32_t den() const noexcept { return value_.den; }

  /** to_double() returns num() / den() as a double: +-infinity for n/0 and NaN
   * for 0/0. */
  [[nodiscard]] constexpr double to_double() const noexcept {
    if (value_.den == 0) {
      if (value_.num > 0) return std::numeric_limits<double>::infinity();
      if (value_.num < 0) return -std::numeric_limits<double>::infinity();
      return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(value_.num) / static_cast<double>(value_.den);
  }

  /** reduced() returns the same number in lowest terms, the sign in the numerator
   * (6/-4 gives -3/2; n/0 gives 1/0 or -1/0, and 0/0 stays 0/0). */
  [[nodiscard]] Fraction reduced() const noexcept {
    QeFraction out{};
    qe_reduce(&out.num, &out.den, value_.num, value_.den, std::numeric_limits<std::int32_t>::max());
    return out;
  }

  /** from_double(value, limit) returns the fraction nearest to `value` whose
   * terms are at most `limit` (qe_d2q): 0.75 gives 3/4, NaN gives 0/0. */
  [[nodiscard]] static Fraction from_double(double value, std::int32_t limit) noexcept {
    return qe_d2q(value, limit);
  }

  /** `a + b`, in lowest terms (qe_add_q). */
  friend Fraction operator+(Fraction a, Fraction b) noexcept { return qe_add_q(a, b); }
  /** `a - b`, in lowest terms (qe_sub_q). */
  friend Fraction operator-(Fraction a, Fraction b) noexcept { return qe_sub_q(a, b); }
  /** `a * b`, in lowest terms (qe_mul_q). */
  friend Fraction operator*(Fraction a, Fraction b) noexcept { return qe_mul_q(a, b); }
  /** `a / b`, in lowest terms (qe_div_q); a zero `b` gives a denominator of 0. */
  friend Fraction operator/(Fraction a, Fraction b) noexcept { return qe_div_q(a, b); }

  /** `*this = *this + b`. */
  Fraction& operator+=(Fraction b) noexcept { return *this = *this + b; }
  /** `*this = *this - b`. */
  Fraction& operator-=(Fraction b) noexcept { return *this = *this - b; }
  /** `*this = *this * b`. */
  Fraction& operator*=(Fraction b) noexcept { return *this = *this * b; }
  /** `*this = *this / b`. */
  Fraction& operator/=(Fraction b) noexcept { return *this = *this / b; }

  /** Three-way comparison by exact value; see the file's description for n/0. */
  friend constexpr std::partial_ordering operator<=>(Fraction a, Fraction b) noexcept {
    const Signed x = a.with_positive_den(), y = b.with_positive_den();
    if (x.den != 0 && y.den != 0) return x.num * y.den <=> y.num * x.den;
    if (x.is_nan() || y.is_nan()) return std::partial_ordering::unordered;
    // At least one is infinite: finite values sit between the two infinities.
    return x.rank() <=> y.rank();
  }

  /** Equality by exact value (1/2 == 2/4); 0/0 equals nothing. */
  friend constexpr bool operator==(Fraction a, Fraction b) noexcept { return std::is_eq(a <=> b); }

 private:
  // The terms widened to 64 bits with the sign moved out of the denominator;
  // both products of a comparison then stay below 2^62 in magnitude.
  struct Signed {
    std::int64_t num;
    std::int64_t den;
    constexpr bool is_nan() const noexcept { return den == 0 && num == 0; }
    constexpr int rank() const noexcept { return den != 0 ? 0 : num > 0 ? 1 : -1; }
  };
  constexpr Signed with_positive_den() const noexcept {
    const std::int64_t n = value_.num, d = value_.den;
    return d < 0 ? Signed{-n, -d} : Signed{n, d};
  }

  QeFraction value_{0, 1};
};

static_assert(sizeof(Fraction) == sizeof(QeFraction) && alignof(Fraction) == alignof(QeFraction));

/** Reduction is the result of qe::reduce: the fraction and whether it equals the
 * input exactly. */
struct Reduction {
  Fraction value; /**< the fraction, in lowest terms */
  bool exact;     /**< true when `value` equals the input, false for the nearest approximation */
};

/** reduce(num, den, limit) returns the fraction nearest to `num` / `den` whose
 * terms are at most `limit` in magnitude (qe_reduce): 355/113 within 100 is 22/7,
 * inexact. */
[[nodiscard]] inline Reduction reduce(std::int64_t num, std::int64_t den, std::int64_t limit) noexcept {
  QeFraction out{};
  const int exact = qe_reduce(&out.num, &out.den, num, den, limit);
  return {out, exact != 0};
}

/** nearer(target, first, second) returns 1 when `first` is nearer to `target`
 * than `second`, -1 when `second` is nearer and 0 when both are equally near,
 * compared exactly (qe_nearer_q). */
[[nodiscard]] inline int nearer(Fraction target, Fraction first, Fraction second) noexcept {
  return qe_nearer_q(target, first, second);
}

/** find_nearest(target, candidates) returns the index of the candidate nearest to
 * `target`, the first of equally near ones, or nothing for an empty span. Unlike
 * qe_find_nearest_q_idx it needs no end entry: every element is a candidate, and
 * one whose denominator is 0 is farther than any other. */
[[nodiscard]] inline std::optional<std::size_t> find_nearest(Fraction target,
                                                             std::span<const Fraction> candidates) noexcept {
  if (candidates.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < candidates.size(); ++i)
    if (qe_nearer_q(target, candidates[i], candidates[best]) > 0) best = i;
  return best;
}

}  // namespace qe

#endif  // QEUTIL_FRACTION_HPP
