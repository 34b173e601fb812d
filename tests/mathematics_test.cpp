/*
 * Checks integer rescaling, time stamp comparison and a greatest common divisor, partly with fixed
 * rows and partly with random operands. Expected values for the random rescaling and comparison
 * tests are computed in 128-bit arithmetic, while the random divisor test checks defining
 * properties of the result. Random operands come from a generator seeded with a constant in each
 * test, then pass through a helper that tries every rounding mode or go straight to an assertion.
 * INT64_MIN stands both for a failed call and for a genuine result of -2^63, so an expected
 * minimum can mean either.
 */
#include "qeutil/mathematics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>

#include "exact_int128.h"

namespace {

using qe_test::i128;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// The five modes that exact_rescale can model. Other mode values are expected to fail and have
// their own test.
constexpr QeRounding kModes[] = {QE_ROUND_TOWARD_ZERO, QE_ROUND_AWAY_FROM_ZERO, QE_ROUND_DOWN,
                                 QE_ROUND_UP, QE_ROUND_NEAREST};

// The exactly rounded a*b/c from signed 128-bit division, built from the
// definitions of the modes rather than from rounding offsets; INT64_MIN when the
// rounded quotient does not fit in 64 bits.
int64_t exact_rescale(int64_t a, int64_t b, int64_t c, QeRounding mode) {
  // Widening one factor before multiplying makes the product 128 bits wide. Its magnitude is at
  // most 2^126, reached when both factors are -2^63, so it cannot overflow.
  const i128 n = i128{a} * b;
  const i128 truncated = n / c;
  const i128 remainder = n % c;
  // The neighbour of the truncated quotient on the side away from zero. The sign of n decides the
  // direction, which is right only because callers pass a positive c. For -10 * 3 / 4, n is -30,
  // truncated is -7, the remainder is -2 and away is -8.
  const i128 away = truncated + (n < 0 ? -1 : 1);
  i128 q = truncated;
  if (remainder != 0) {
    // Comparing twice the remainder with c tests for a half without fractions. With n = -30 and c
    // = 4 it is 4 >= 4, so a tie goes away from zero to -8.
    const i128 twice_remainder = 2 * (remainder < 0 ? -remainder : remainder);
    switch (mode) {
      case QE_ROUND_TOWARD_ZERO: q = truncated; break;
      case QE_ROUND_AWAY_FROM_ZERO: q = away; break;
      case QE_ROUND_DOWN: q = n < 0 ? away : truncated; break;
      case QE_ROUND_UP: q = n < 0 ? truncated : away; break;
      case QE_ROUND_NEAREST: q = twice_remainder >= c ? away : truncated; break;
    }
  }
  // The range is checked after rounding, because rounding alone can push a quotient past the limit
  // or keep it inside.
  return q < kMin || q > kMax ? kMin : static_cast<int64_t>(q);
}

const char* mode_name(QeRounding mode) {
  switch (mode) {
    case QE_ROUND_TOWARD_ZERO: return "toward zero";
    case QE_ROUND_AWAY_FROM_ZERO: return "away from zero";
    case QE_ROUND_DOWN: return "down";
    case QE_ROUND_UP: return "up";
    case QE_ROUND_NEAREST: return "nearest";
  }
  return "?";
}

struct RescaleCase {
  int64_t a, b, c;
  QeRounding mode;
  int64_t expected;
};

// EXPECT_EQ rather than ASSERT_EQ lets the remaining rows run after a mismatch, and the message
// identifies the row by its operands and mode.
void expect_cases(std::initializer_list<RescaleCase> cases) {
  for (const RescaleCase& t : cases)
    EXPECT_EQ(qe_rescale_rnd(t.a, t.b, t.c, t.mode), t.expected)
        << t.a << " * " << t.b << " / " << t.c << ", " << mode_name(t.mode);
}

TEST(Rescale, ModesOnBothSidesOfAHalf) {
  // 10 * 3 / 4 = 7.5
  expect_cases({
      {10, 3, 4, QE_ROUND_TOWARD_ZERO, 7},    {-10, 3, 4, QE_ROUND_TOWARD_ZERO, -7},
      {10, 3, 4, QE_ROUND_AWAY_FROM_ZERO, 8}, {-10, 3, 4, QE_ROUND_AWAY_FROM_ZERO, -8},
      {10, 3, 4, QE_ROUND_DOWN, 7},           {-10, 3, 4, QE_ROUND_DOWN, -8},
      {10, 3, 4, QE_ROUND_UP, 8},             {-10, 3, 4, QE_ROUND_UP, -7},
      {10, 3, 4, QE_ROUND_NEAREST, 8},        {-10, 3, 4, QE_ROUND_NEAREST, -8},
  });
  // The form without a mode argument rounds to nearest with ties away from zero: 2 / 4 is 0.5 and
  // gives 1, while 1 / 3 gives 0 and 2 / 3 gives 1.
  EXPECT_EQ(qe_rescale(2, 1, 4), 1);
  EXPECT_EQ(qe_rescale(-2, 1, 4), -1);
  EXPECT_EQ(qe_rescale(1, 1, 3), 0);
  EXPECT_EQ(qe_rescale(2, 1, 3), 1);
  EXPECT_EQ(qe_rescale(-2, 1, 3), -1);
}

TEST(Rescale, ExactQuotientsAndZeroIgnoreTheMode) {
  for (QeRounding mode : kModes) {
    expect_cases({
        {0, 12345, 678, mode, 0},
        {0, kMax, 1, mode, 0},
        {kMin, 0, kMax, mode, 0},
        {12, 5, 4, mode, 15},
        {-12, 5, 4, mode, -15},
        // Where the three magnitude regimes meet.
        {kInt32Max, kInt32Max, kInt32Max, mode, kInt32Max},
        {kInt32Max + 1, kInt32Max, kInt32Max, mode, kInt32Max + 1},
        {5, kInt32Max + 1, kInt32Max + 1, mode, 5},
        {int64_t{1} << 62, int64_t{1} << 62, int64_t{1} << 62, mode, int64_t{1} << 62},
        {kMax, kMax, kMax, mode, kMax},
        {-kMax, kMax, kMax, mode, -kMax},
        {kMax, 1, 1, mode, kMax},
        {kMin, 1, 1, mode, kMin},
        {kMin, kMax, kMax, mode, kMin},
    });
  }
}

TEST(Rescale, MostNegativeValueIsRoundedExactly) {
  // -2^63 has no positive counterpart, yet rounds like every other value.
  constexpr int64_t third = -3074457345618258602;  // -2^63 / 3 = third - 2/3
  // The divisions by 2 and by 4 are exact, so their modes have no effect. -2^63 * 2 / 3 ends in
  // one third, so rounding up drops the fraction.
  expect_cases({
      {kMin, 1, 3, QE_ROUND_TOWARD_ZERO, third},
      {kMin, 1, 3, QE_ROUND_UP, third},
      {kMin, 1, 3, QE_ROUND_DOWN, third - 1},
      {kMin, 1, 3, QE_ROUND_AWAY_FROM_ZERO, third - 1},
      {kMin, 1, 3, QE_ROUND_NEAREST, third - 1},
      {kMin, 1, 2, QE_ROUND_NEAREST, -(int64_t{1} << 62)},
      {kMin, 3, 4, QE_ROUND_DOWN, -6917529027641081856},
      {kMin, 2, 3, QE_ROUND_UP, -6148914691236517205},
  });
}

TEST(Rescale, ResultsBeyondSixtyFourBitsFail) {
  // (2^64 - 1) / 3 * 3 / 2 = 2^63 - 1/2: its rounding decides whether it fits.
  constexpr int64_t x = 6148914691236517205;
  // In the row dividing by kMax - 1, the quotient is slightly above kMax + 1, so even rounding
  // down does not fit. The last row has a product far beyond 64 bits but an exact quotient of kMax
  // - 1, so a wide product alone must not cause failure.
  expect_cases({
      {x, 3, 2, QE_ROUND_DOWN, kMax},
      {x, 3, 2, QE_ROUND_TOWARD_ZERO, kMax},
      {x, 3, 2, QE_ROUND_NEAREST, kMin},
      {x, 3, 2, QE_ROUND_UP, kMin},
      {-x, 3, 2, QE_ROUND_UP, kMin + 1},
      {-x, 3, 2, QE_ROUND_NEAREST, kMin},  // -2^63 exactly, which fits
      {-x, 3, 2, QE_ROUND_DOWN, kMin},     // also -2^63
      {kMax, 2, 1, QE_ROUND_NEAREST, kMin},
      {-kMax, 2, 1, QE_ROUND_NEAREST, kMin},
      {int64_t{1} << 62, 2, 1, QE_ROUND_DOWN, kMin},
      {-(int64_t{1} << 62), 2, 1, QE_ROUND_DOWN, kMin},  // exactly -2^63
      {kMax, kMax, 1, QE_ROUND_DOWN, kMin},
      {kMin, kMax, 1, QE_ROUND_DOWN, kMin},
      {kMax, kMax, kMax - 1, QE_ROUND_DOWN, kMin},
      {kMax, kMax - 1, kMax, QE_ROUND_UP, kMax - 1},
  });
}

TEST(Rescale, FailedPreconditionsReturnTheMinimum) {
  // Only the divisor and the multiplier are restricted in sign: zero is refused as a divisor but
  // accepted as a multiplier, and the first operand may be negative.
  for (int64_t divisor : {int64_t{0}, int64_t{-1}, kMin}) {
    EXPECT_EQ(qe_rescale_rnd(10, 3, divisor, QE_ROUND_NEAREST), kMin) << divisor;
    EXPECT_EQ(qe_rescale(10, 3, divisor), kMin) << divisor;
  }
  for (int64_t multiplier : {int64_t{-1}, kMin})
    EXPECT_EQ(qe_rescale_rnd(10, multiplier, 4, QE_ROUND_DOWN), kMin) << multiplier;
  // The message prints the raw number because mode_name would give "?" for each of these values.
  for (QeRounding mode : {4, 6, -1, 7, 100, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max()})
    EXPECT_EQ(qe_rescale_rnd(10, 3, 4, mode), kMin) << mode;
  // Even where the arithmetic would be trivial.
  EXPECT_EQ(qe_rescale_rnd(0, 0, 0, QE_ROUND_DOWN), kMin);
  // Here the operands are valid and the product is zero, so only the mode can cause the failure.
  EXPECT_EQ(qe_rescale_rnd(0, 1, 1, 4), kMin);
}

// Random operands of random bit lengths, so every magnitude is reached, with
// the values at the edges of each range mixed in.
class Operands {
 public:
  // The same seed repeats the same draws in the same build, so a failing case can be reproduced.
  explicit Operands(uint64_t seed) : rng_(seed) {}
  // A non-negative value below 2^max_bits.
  int64_t up_to_bits(int max_bits) {
    // About one draw in sixteen takes an edge value, since uniform bits would seldom hit one at
    // large widths.
    if (raw() % 16 == 0) {
      // max_bits must lie in 1 to 63, or a shift count here would be negative. For 31 the edges
      // are 0, 1, 2, 2^30 - 1, 2^30, 2^31 - 1 and 2^31 - 2.
      const int64_t edges[] = {0, 1, 2, (int64_t{1} << (max_bits - 1)) - 1,
                               int64_t{1} << (max_bits - 1), kMax >> (63 - max_bits),
                               (kMax >> (63 - max_bits)) - 1};
      return edges[raw() % std::size(edges)];
    }
    // Choosing the length first gives small magnitudes as much weight as large ones; uniform
    // 63-bit values would nearly all be huge.
    const int bits = std::uniform_int_distribution<int>(0, max_bits)(rng_);
    // Zero bits is handled apart because shifting a 64-bit value by 64 is undefined. With bits = 3
    // the top three random bits give 0 to 7.
    return bits == 0 ? 0 : static_cast<int64_t>(rng_() >> (64 - bits));
  }
  // A value of either sign whose magnitude is below 2^max_bits; -2^63 too for
  // 63 bits.
  int64_t any_sign(int max_bits) {
    const int64_t v = up_to_bits(max_bits);
    if (coin()) return v;
    // kMin cannot be made by negating an int64_t, so it replaces -kMax on a second coin toss. That
    // toss happens only when v is kMax.
    return max_bits == 63 && v == kMax && coin() ? kMin : -v;
  }
  bool coin() { return rng_() & 1; }
  uint64_t raw() { return rng_(); }

 private:
  // Every draw advances this state, so adding or removing one changes the operands of all later
  // iterations in that test.
  std::mt19937_64 rng_;
};

// Needs b >= 0 and c >= 1, since exact_rescale does not model refused arguments and would divide
// by a zero c. A failed ASSERT_EQ leaves only this helper, so the caller's loop goes on to its
// next operands.
void expect_matches_reference(int64_t a, int64_t b, int64_t c) {
  for (QeRounding mode : kModes)
    ASSERT_EQ(qe_rescale_rnd(a, b, c, mode), exact_rescale(a, b, c, mode))
        << a << " * " << b << " / " << c << ", " << mode_name(mode);
}

TEST(Rescale, MatchesExactArithmeticWithSmallTerms) {
  Operands random(1);
  for (int i = 0; i < 200000; i++) {
    // Clamping to 1 keeps the divisor valid, as up_to_bits can return 0.
    const int64_t c = std::max<int64_t>(1, random.up_to_bits(31));
    // Both factors are below 2^31 in magnitude, so the product stays under 2^62 and fits in 64
    // bits.
    expect_matches_reference(random.any_sign(31), random.up_to_bits(31), c);
  }
}

TEST(Rescale, MatchesExactArithmeticWithLargeValues) {
  Operands random(2);
  for (int i = 0; i < 200000; i++) {
    const int64_t c = std::max<int64_t>(1, random.up_to_bits(31));
    // The product can now reach about 2^94 although the multiplier and divisor still fit in 31
    // bits.
    expect_matches_reference(random.any_sign(63), random.up_to_bits(31), c);
  }
}

TEST(Rescale, MatchesExactArithmeticWithLargeMultipliersOrDivisors) {
  Operands random(3);
  for (int i = 0; i < 200000; i++) {
    const int64_t c = std::max<int64_t>(1, random.up_to_bits(63));
    // Quotients beyond 64 bits are common here, so the failure result is compared along with
    // ordinary values.
    expect_matches_reference(random.any_sign(63), random.up_to_bits(63), c);
  }
}

TEST(Rescale, MatchesExactArithmeticNearTheEndsOfTheRange) {
  // Multipliers chosen so that |a| * b / c lands within a few units of 2^63.
  Operands random(4);
  for (int i = 0; i < 100000; i++) {
    int64_t a = random.any_sign(63);
    if (a == 0) a = 1;
    const int64_t c = std::max<int64_t>(1, random.up_to_bits(random.coin() ? 31 : 63));
    // Widening before negating matters for kMin, whose magnitude of 2^63 does not fit in int64_t.
    const i128 magnitude = a < 0 ? -i128{a} : i128{a};
    // Solves |a| * b / c = 2^63 for b, then shifts it by -2 to 2. 2^63 is written as 2^62 * 2
    // because it exceeds int64_t. With a = 2^62 and c = 1 the base is 2, so b runs from 0 to 4 and
    // the quotient passes the limit.
    const i128 b = (i128{int64_t{1} << 62} * 2 * c) / magnitude +
                   static_cast<int>(random.raw() % 5) - 2;
    // A small |a| with a large c asks for a multiplier above kMax, and the shift can make b
    // negative. Such operands are skipped, so fewer comparisons than iterations may run.
    if (b < 0 || b > kMax) continue;
    expect_matches_reference(a, static_cast<int64_t>(b), c);
  }
}

TEST(Rescale, MatchesExactArithmeticAroundThirtyTwoBitDivisors) {
  // Divisors below 2^32 and products beyond 64 bits take a division by 32-bit
  // digits; the largest remainders and quotients lie at its edges.
  Operands random(8);
  constexpr int64_t k32 = int64_t{1} << 32;
  for (int i = 0; i < 200000; i++) {
    const int64_t offset = static_cast<int64_t>(random.raw() % 64);
    // Half the divisors are the 64 values just below 2^32, a quarter start at 2^32, and a quarter
    // are 1 to 64.
    const int64_t c = random.coin() ? k32 - 1 - offset : (random.coin() ? k32 + offset : 1 + offset);
    int64_t a = random.any_sign(63);
    if (a == 0) a = kMax;
    // b near the largest multiplier whose quotient still fits, or any below it.
    const i128 magnitude = a < 0 ? -i128{a} : i128{a};
    // The floor of kMax * c / |a| is the greatest b for which |a| * b / c does not exceed kMax.
    const i128 largest = (i128{kMax} * c) / magnitude;
    const i128 b = random.coin() ? largest - static_cast<int>(random.raw() % 3)
                                 : static_cast<i128>(random.raw() % static_cast<uint64_t>(largest + 1));
    // largest can be 0, for example with a = kMin and c = 1, and subtracting up to 2 then makes b
    // negative.
    if (b < 0 || b > kMax) continue;
    expect_matches_reference(a, static_cast<int64_t>(b), c);
  }
}

TEST(RescaleQ, ConvertsBetweenTimeBases) {
  const QeFraction mpeg{1, 90000}, millis{1, 1000}, pal{1, 25}, ntsc{1001, 30000};
  EXPECT_EQ(qe_rescale_q(90, QeFraction{1, 90}, millis), 1000);
  EXPECT_EQ(qe_rescale_q(1, QeFraction{1, 3}, QeFraction{1, 2}), 1);
  EXPECT_EQ(qe_rescale_q(-1, QeFraction{1, 3}, QeFraction{1, 2}), -1);
  EXPECT_EQ(qe_rescale_q(900000, mpeg, millis), 10000);
  EXPECT_EQ(qe_rescale_q(45, mpeg, millis), 1);  // 0.5 ms rounds away from zero
  EXPECT_EQ(qe_rescale_q(-45, mpeg, millis), -1);
  // 25 * (1 * 30000) / (1001 * 25) is about 29.97, which rounds to 30.
  EXPECT_EQ(qe_rescale_q(25, pal, ntsc), 30);  // 29.97 frames
  EXPECT_EQ(qe_rescale_q(kMax, millis, mpeg), kMin);  // does not fit
  // Dividing kMax by 90 first makes this the largest value whose 90-fold result still fits.
  EXPECT_EQ(qe_rescale_q(kMax / 90, millis, mpeg), kMax / 90 * 90);
  // Terms of -2^31 make the multiplier 2^62 without overflowing.
  const QeFraction low{std::numeric_limits<int32_t>::min(), 1};
  // The multiplier is low.num * high.den, or (-2^31) * (-2^31) = 2^62, and the divisor is 1.
  // Negative terms are therefore accepted when their product is positive, and a value of 3 fails
  // because 3 * 2^62 exceeds kMax.
  const QeFraction high{1, std::numeric_limits<int32_t>::min()};
  EXPECT_EQ(qe_rescale_q(1, low, high), int64_t{1} << 62);
  EXPECT_EQ(qe_rescale_q(3, low, high), kMin);
  EXPECT_EQ(qe_rescale_q(3, QeFraction{0, 1}, millis), 0);
  // A zero numerator in the target base makes the divisor zero and fails, whereas one in the
  // source base only makes the multiplier zero.
  EXPECT_EQ(qe_rescale_q(3, millis, QeFraction{0, 1}), kMin);
}

TEST(RescaleQ, EqualsRescaleWithTheCrossProducts) {
  Operands random(5);
  for (int i = 0; i < 100000; i++) {
    // Terms from 1 to 2^31 - 1 survive the cast to int32_t and keep both cross products positive
    // and below 2^62, as exact_rescale requires.
    const QeFraction from{static_cast<int32_t>(std::max<int64_t>(1, random.up_to_bits(31))),
                          static_cast<int32_t>(std::max<int64_t>(1, random.up_to_bits(31)))};
    const QeFraction to{static_cast<int32_t>(std::max<int64_t>(1, random.up_to_bits(31))),
                        static_cast<int32_t>(std::max<int64_t>(1, random.up_to_bits(31)))};
    const int64_t value = random.any_sign(63);
    ASSERT_EQ(qe_rescale_q(value, from, to),
              exact_rescale(value, int64_t{from.num} * to.den, int64_t{to.num} * from.den,
                            QE_ROUND_NEAREST));
  }
}

TEST(CompareTs, OrdersTimeStampsInDifferentBases) {
  const QeFraction half{1, 2}, quarter{1, 4}, third{1, 3};
  EXPECT_EQ(qe_compare_ts(1, half, 2, quarter), 0);
  EXPECT_EQ(qe_compare_ts(1, half, 3, quarter), -1);
  EXPECT_EQ(qe_compare_ts(1, half, 1, quarter), 1);
  EXPECT_EQ(qe_compare_ts(-1, half, -2, quarter), 0);
  EXPECT_EQ(qe_compare_ts(-1, half, -1, quarter), -1);
  // One third is slightly more than 0.333333, so a comparison that first rounded to millionths
  // would report a tie.
  EXPECT_EQ(qe_compare_ts(1, third, 333333, QeFraction{1, 1000000}), 1);
  // Both sides equal 1001/30 seconds, although neither the counts nor the bases match.
  EXPECT_EQ(qe_compare_ts(1000, QeFraction{1001, 30000}, 1001, QeFraction{1, 30}), 0);
  // Time stamps whose rescaled value would not fit in 64 bits.
  EXPECT_EQ(qe_compare_ts(kMax, QeFraction{1, 1}, 0, half), 1);
  EXPECT_EQ(qe_compare_ts(kMin, QeFraction{1, 1}, kMin, half), -1);
  EXPECT_EQ(qe_compare_ts(kMin, half, kMin, QeFraction{1, 1}), 1);
  EXPECT_EQ(qe_compare_ts(kMax, QeFraction{kInt32Max, 1}, kMax, QeFraction{kInt32Max, 1}), 0);
  EXPECT_EQ(qe_compare_ts(kMax, QeFraction{kInt32Max, 1}, kMax - 1, QeFraction{kInt32Max, 1}), 1);
}

TEST(CompareTs, MatchesExactArithmetic) {
  Operands random(6);
  for (int i = 0; i < 200000; i++) {
    const QeFraction a{static_cast<int32_t>(std::max<int64_t>(1, random.up_to_bits(31))),
                       static_cast<int32_t>(std::max<int64_t>(1, random.up_to_bits(31)))};
    QeFraction b{static_cast<int32_t>(std::max<int64_t>(1, random.up_to_bits(31))),
                 static_cast<int32_t>(std::max<int64_t>(1, random.up_to_bits(31)))};
    const int64_t ts_a = random.any_sign(63);
    int64_t ts_b = random.any_sign(63);
    // Independent draws are rarely close to each other, so half the iterations build ts_b from
    // ts_a to exercise ties and near misses.
    if (random.coin()) {
      // The same instant in a multiple of the first base, give or take a tick.
      const int32_t k = static_cast<int32_t>(1 + random.raw() % 7);
      // The denominator is capped to stay within int32_t. A capped base may no longer divide the
      // first one evenly, which is harmless because the expected order is computed from the final
      // values.
      b = QeFraction{a.num, static_cast<int32_t>(std::min<int64_t>(kInt32Max, int64_t{a.den} * k))};
      // With ts_a = 10 in base 1/25 and k = 2, b is 1/50 and the matching stamp is 20, so ts_b
      // becomes 19, 20 or 21 and the expected results are 1, 0 and -1.
      const i128 same = i128{ts_a} * b.den / a.den + static_cast<int>(random.raw() % 3) - 1;
      if (same < kMin || same > kMax) continue;
      ts_b = static_cast<int64_t>(same);
    }
    // a.num / a.den * ts_a against b.num / b.den * ts_b, exactly.
    const i128 left = i128{ts_a} * a.num * b.den, right = i128{ts_b} * b.num * a.den;
    // Multiplying both sides by the positive denominators keeps their order, and each product
    // stays within 2^125. The difference of the two tests is -1, 0 or 1.
    const int expected = (left > right) - (left < right);
    ASSERT_EQ(qe_compare_ts(ts_a, a, ts_b, b), expected)
        << ts_a << " @ " << a.num << "/" << a.den << " vs " << ts_b << " @ " << b.num << "/" << b.den;
    // Swapping the arguments must flip the sign and leave a tie at 0.
    ASSERT_EQ(qe_compare_ts(ts_b, b, ts_a, a), -expected);
  }
}

TEST(Gcd, FollowsEuclidsStepsAndSigns) {
  // Signs follow from repeated truncating remainders: (-4, 6) goes through (6, -4), (-4, 2) and
  // (2, 0) to give 2, while (4, -6) goes through (-6, 4) and (4, -2) to give -2. The kMin, -1 row
  // matters because that remainder is undefined in C++, its quotient of 2^63 being out of range.
  struct {
    int64_t a, b, expected;
  } const cases[] = {
      {12, 18, 6},     {18, 12, 6},      {7, 0, 7},   {0, 7, 7},       {0, -5, -5},
      {-5, 0, -5},     {0, 0, 0},        {-4, 6, 2},  {4, -6, -2},     {-4, -6, -2},
      {17, 5, 1},      {kMax, kMax, kMax}, {kMax, 1, 1}, {kMin, 0, kMin}, {kMin, kMin, kMin},
      {kMin, -1, -1},  {kMin, 1, 1},     {kMin, 6, -2}, {int64_t{1} << 62, int64_t{3} << 40, int64_t{1} << 40},
      {1000000007LL * 998244353LL, 1000000007LL * 3, 1000000007LL},
  };
  for (const auto& t : cases) EXPECT_EQ(qe_gcd(t.a, t.b), t.expected) << t.a << ", " << t.b;
}

TEST(Gcd, DividesBothAndIsTheLargestSuchNumber) {
  Operands random(7);
  for (int i = 0; i < 20000; i++) {
    const int64_t common = std::max<int64_t>(1, random.up_to_bits(20));
    // Factors below 2^40 and 2^20 keep the products under 2^60. The shared factor ensures that
    // many pairs have a divisor above 1.
    const int64_t a = random.up_to_bits(40) * common, b = random.up_to_bits(40) * common;
    const int64_t g = qe_gcd(a, b);
    // Two zeros give 0, which must be handled before the remainders below divide by g.
    if (a == 0 && b == 0) {
      ASSERT_EQ(g, 0);
      continue;
    }
    ASSERT_GT(g, 0);
    ASSERT_EQ(a % g, 0);
    ASSERT_EQ(b % g, 0);
    ASSERT_EQ(g % common, 0);
    // If a larger common divisor existed, the reduced pair would still share a factor, so a result
    // of 1 proves g is the greatest.
    ASSERT_EQ(qe_gcd(a / g, b / g), 1);
  }
}

}  // namespace
