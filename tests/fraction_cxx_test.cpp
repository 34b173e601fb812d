/*
 * Checks the C++ fraction class against two independent sources: 128-bit integer arithmetic for
 * ordering, and the C functions for arithmetic and nearest-candidate search. Fixed cases cover
 * zero denominators, signs and the 32-bit limits, and fixed-seed random cases widen the range
 * while staying repeatable. Because == on the class compares values, results whose exact terms
 * matter go through same_terms instead.
 */
#include "qeutil/fraction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "exact_int128.h"

namespace {

using qe::Fraction;
using qe_test::i128;

constexpr std::int32_t kTermMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kTermMin = std::numeric_limits<std::int32_t>::min();

// Compares the stored terms, so an unreduced 2/4 fails here where 1/2 is expected, although ==
// calls the two equal.
bool same_terms(Fraction a, Fraction b) { return a.num() == b.num() && a.den() == b.den(); }

// Construction, the terms and the comparisons are usable in constant expressions.
static_assert(Fraction{1, 90000}.num() == 1 && Fraction{1, 90000}.den() == 90000);
static_assert(Fraction{}.num() == 0 && Fraction{}.den() == 1);
static_assert(Fraction{1, 2} == Fraction{2, 4} && Fraction{1, -2} == Fraction{-1, 2});
static_assert(Fraction{1, 3} < Fraction{1, 2} && Fraction{-1, 2} < Fraction{-1, 3});
static_assert(Fraction{QeFraction{3, 4}}.den() == 4 && QeFraction(Fraction{3, 4}).num == 3);
static_assert(Fraction{3, 4}.to_double() == 0.75);

// The order by exact value, independently: the sign of a/b - c/d is that of
// (a*d - c*b) * b * d, formed in 128 bits.
std::partial_ordering exact_order(Fraction x, Fraction y) {
  // Multiplying by both denominators keeps the sign right when one is negative: 1/-2 against 1/3
  // gives (3 + 2) * -2 * 3 = -30, so less. The bracket is at most 2^63 in magnitude and the whole
  // at most 2^125, which fits. Denominators must be non-zero, or everything would come out
  // equivalent.
  const i128 difference = (i128(x.num()) * y.den() - i128(y.num()) * x.den()) * x.den() * y.den();
  if (difference < i128(0)) return std::partial_ordering::less;
  if (difference > i128(0)) return std::partial_ordering::greater;
  return std::partial_ordering::equivalent;
}

TEST(FractionCxx, OrdersFiniteFractionsByExactValue) {
  // Zero is left out because each term also serves as a denominator. 46341 squared is 2147488281,
  // just past the 32-bit maximum.
  const std::int32_t terms[] = {kTermMin, kTermMin + 1, -65536, -3, -2, -1, 1, 2, 3, 4, 46341, kTermMax - 1, kTermMax};
  std::vector<Fraction> fractions;
  for (std::int32_t num : terms)
    for (std::int32_t den : terms) fractions.emplace_back(num, den);
  fractions.emplace_back(0, 1);
  fractions.emplace_back(0, -7);
  std::mt19937 random(20);
  // Without arguments the distribution covers 0 to the 32-bit maximum, so negative terms come only
  // from the table above.
  std::uniform_int_distribution<std::int32_t> any;
  for (int i = 0; i < 300; ++i) {
    std::int32_t den = any(random);
    fractions.emplace_back(any(random), den == 0 ? 1 : den);
  }
  // Visits each pair in both orders and each fraction against itself.
  for (Fraction x : fractions)
    for (Fraction y : fractions) {
      ASSERT_EQ(x <=> y, exact_order(x, y)) << x.num() << "/" << x.den() << " vs " << y.num() << "/" << y.den();
      ASSERT_EQ(x == y, exact_order(x, y) == 0);
    }
}

TEST(FractionCxx, ZeroDenominatorsOrderAsInfinitiesAndNoNumber) {
  // The numerator's sign alone picks the infinity; its size must not matter.
  const Fraction plus_infinity{1, 0}, also_plus{kTermMax, 0}, minus_infinity{-1, 0}, also_minus{kTermMin, 0};
  const Fraction nothing{0, 0};
  const Fraction finite[] = {{kTermMax, 1}, {kTermMin, 1}, {0, 1}, {1, kTermMax}, {-5, -3}};
  EXPECT_TRUE(plus_infinity == also_plus);
  EXPECT_TRUE(minus_infinity == also_minus);
  EXPECT_TRUE(minus_infinity < plus_infinity);
  for (Fraction f : finite) {
    EXPECT_TRUE(minus_infinity < f && f < plus_infinity);
    EXPECT_EQ(nothing <=> f, std::partial_ordering::unordered);
    EXPECT_EQ(f <=> nothing, std::partial_ordering::unordered);
  }
  // 0/0 behaves as a NaN does: unordered, even with itself.
  EXPECT_EQ(nothing <=> nothing, std::partial_ordering::unordered);
  EXPECT_FALSE(nothing == nothing);
  EXPECT_TRUE(nothing != nothing);
  EXPECT_EQ(nothing <=> plus_infinity, std::partial_ordering::unordered);
  EXPECT_TRUE(std::isinf(plus_infinity.to_double()) && plus_infinity.to_double() > 0);
  EXPECT_TRUE(std::isinf(minus_infinity.to_double()) && minus_infinity.to_double() < 0);
  EXPECT_TRUE(std::isnan(nothing.to_double()));
}

TEST(FractionCxx, ArithmeticIsThatOfTheCFunctions) {
  EXPECT_TRUE(same_terms(Fraction{1, 2} * Fraction{3, 4}, {3, 8}));
  EXPECT_TRUE(same_terms(Fraction{1, 2} / Fraction{3, 4}, {2, 3}));
  EXPECT_TRUE(same_terms(Fraction{1, 2} + Fraction{1, 3}, {5, 6}));
  EXPECT_TRUE(same_terms(Fraction{1, 2} - Fraction{1, 3}, {1, 6}));
  EXPECT_TRUE(same_terms(Fraction{kTermMax, 1} + Fraction{1, 1}, {kTermMax, 1}));  // nearest within 32 bits
  // The cross products give 4/0, which reduces to 1/0.
  EXPECT_TRUE(same_terms(Fraction{1, 2} / Fraction{0, 4}, {1, 0}));

  std::mt19937 random(21);
  std::uniform_int_distribution<std::int32_t> any;
  for (int i = 0; i < 2000; ++i) {
    const Fraction a{any(random), any(random)}, b{any(random), any(random)};
    ASSERT_TRUE(same_terms(a + b, qe_add_q(a, b)));
    ASSERT_TRUE(same_terms(a - b, qe_sub_q(a, b)));
    ASSERT_TRUE(same_terms(a * b, qe_mul_q(a, b)));
    ASSERT_TRUE(same_terms(a / b, qe_div_q(a, b)));
    Fraction c = a;
    // Each step may round to 32-bit terms, so c need not return to a. The expected value therefore
    // nests the C calls in the same order.
    c += b;
    c -= b;
    c *= b;
    c /= b;
    ASSERT_TRUE(same_terms(c, qe_div_q(qe_mul_q(qe_sub_q(qe_add_q(a, b), b), b), b)));
  }
}

TEST(FractionCxx, ReductionAndConversionFromDouble) {
  EXPECT_TRUE(same_terms(Fraction{6, -4}.reduced(), {-3, 2}));
  EXPECT_TRUE(same_terms(Fraction{5, 0}.reduced(), {1, 0}));
  EXPECT_TRUE(same_terms(Fraction{0, 0}.reduced(), {0, 0}));
  // -2^31 has no 32-bit negation, so the signs must cancel in wider arithmetic.
  EXPECT_TRUE(same_terms(Fraction{kTermMin, kTermMin}.reduced(), {1, 1}));

  const qe::Reduction approximate = qe::reduce(355, 113, 100);
  EXPECT_TRUE(same_terms(approximate.value, {22, 7}));
  EXPECT_FALSE(approximate.exact);
  const qe::Reduction exact = qe::reduce(-30000, -1001, 100000);
  EXPECT_TRUE(same_terms(exact.value, {30000, 1001}));
  EXPECT_TRUE(exact.exact);

  EXPECT_TRUE(same_terms(Fraction::from_double(0.75, 100), {3, 4}));
  EXPECT_TRUE(same_terms(Fraction::from_double(-0.5, 10), {-1, 2}));
  EXPECT_TRUE(same_terms(Fraction::from_double(std::nan(""), 10), {0, 0}));
}

TEST(FractionCxx, NearestCandidateAgreesWithTheTerminatedList) {
  EXPECT_EQ(qe::nearer({1, 3}, {1, 3}, {2, 3}), 1);
  // 1/2 lies 1/6 from both candidates, hence the tie.
  EXPECT_EQ(qe::nearer({1, 2}, {1, 3}, {2, 3}), 0);
  EXPECT_EQ(qe::find_nearest({1, 2}, {}), std::nullopt);

  std::mt19937 random(22);
  // Small terms make ties frequent, and positive denominators keep a candidate from ending the C
  // list early. At least one candidate is drawn because an empty list gives nullopt here but index
  // 0 in C.
  std::uniform_int_distribution<std::int32_t> small(-50, 50), positive(1, 50), count(1, 6);
  for (int i = 0; i < 3000; ++i) {
    std::vector<Fraction> candidates;
    std::vector<QeFraction> terminated;
    for (int n = count(random); n > 0; --n) {
      candidates.emplace_back(small(random), positive(random));
      terminated.push_back(candidates.back());
    }
    terminated.push_back({0, 0});
    const Fraction target{small(random), positive(random)};
    ASSERT_EQ(qe::find_nearest(target, candidates),
              static_cast<std::size_t>(qe_find_nearest_q_idx(target, terminated.data())));
  }
  // A candidate with a zero denominator is never the nearest of several.
  const Fraction with_infinity[] = {{1, 0}, {5, 1}, {0, 0}};
  // The target equals entry 0, yet 5/1 wins. The length bounds this list, so the leading zero
  // denominator is skipped and does not end the search.
  EXPECT_EQ(qe::find_nearest({1, 0}, with_infinity), 1u);
}

}  // namespace
