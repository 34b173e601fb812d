/*
 * Tests the C++ wrappers for rescaling, time stamp comparison and std::chrono conversion. Fixed
 * tables pin down hand-checked results and refusals, while seeded random loops compare the integer
 * conversions with exact_quotient, which does the same division in 128 bits. exact_count and
 * exact_ticks express the two chrono directions as one such division, and
 * check_against_exact_arithmetic runs both for a duration type. Failure appears as an empty
 * optional from rescale, as D::min() from to_duration and as kMin from to_ticks, so the expected
 * values are mapped accordingly. The static assertions check which duration types are accepted at
 * all.
 */
#include "qeutil/mathematics.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <ratio>

#include "exact_int128.h"

namespace {

using namespace std::chrono_literals;
using qe::Fraction;
using qe::Rounding;
using qe_test::i128;

// Doubles as the failure value of to_ticks and qe_rescale_q, so a genuine result of -2^63 cannot
// be expected from them.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The loops index this with i % 5, so a change in its length needs a change there. The modes are
// listed by name because their values are not simply 0 to 4: the tests below expect 4 to be
// refused.
constexpr Rounding kModes[] = {Rounding::toward_zero, Rounding::away_from_zero, Rounding::down, Rounding::up,
                               Rounding::nearest};

static_assert(static_cast<int>(Rounding::toward_zero) == QE_ROUND_TOWARD_ZERO &&
              static_cast<int>(Rounding::away_from_zero) == QE_ROUND_AWAY_FROM_ZERO &&
              static_cast<int>(Rounding::down) == QE_ROUND_DOWN && static_cast<int>(Rounding::up) == QE_ROUND_UP &&
              static_cast<int>(Rounding::nearest) == QE_ROUND_NEAREST);

// n / d rounded as `mode` says, in exact 128-bit arithmetic; empty beyond 64 bits.
std::optional<std::int64_t> exact_quotient(i128 n, i128 d, Rounding mode) {
  // With the divisor made positive, the sign of n alone is the sign of the quotient, which the
  // rounding below relies on.
  if (d < i128(0)) {
    n = -n;
    d = -d;
  }
  i128 q = n / d;  // truncated
  const i128 r = n % d;
  if (r != i128(0)) {
    const bool negative = n < i128(0);
    // Twice the remainder's magnitude is compared with d to detect a half without fractions. For
    // -30 / 4, q is -7 and r is -2, so twice is 4, which equals d: a tie, and nearest moves away
    // from zero to -8.
    const i128 twice = (negative ? -r : r) * 2;
    bool away = false;
    // The truncated quotient already lies toward zero, so each mode only decides whether to go one
    // step further out. A value outside these five would simply truncate, so refusal of bad modes
    // is tested with fixed expectations instead.
    switch (mode) {
      case Rounding::toward_zero: break;
      case Rounding::away_from_zero: away = true; break;
      case Rounding::down: away = negative; break;
      case Rounding::up: away = !negative; break;
      case Rounding::nearest: away = twice >= d; break;
    }
    if (away) q += negative ? i128(-1) : i128(1);
  }
  // The range is checked after rounding, since the last step can carry the quotient past the
  // limit. kMin itself passes here.
  if (q < i128(kMin) || q > i128(kMax)) return std::nullopt;
  return static_cast<std::int64_t>(q);
}

TEST(RescaleCxx, ModesAndFailures) {
  struct Case {
    std::int64_t value, multiplier, divisor;
    Rounding mode;
    std::optional<std::int64_t> expected;
  };
  // 10 * 3 / 4 is 7.5, a tie, so the rows for 10 and -10 separate all five modes. The kMax row has
  // a product beyond 64 bits but a quotient that fits, so the intermediate must be wider than the
  // result.
  const Case cases[] = {
      {10, 3, 4, Rounding::toward_zero, 7},   {-10, 3, 4, Rounding::toward_zero, -7},
      {10, 3, 4, Rounding::away_from_zero, 8}, {-10, 3, 4, Rounding::away_from_zero, -8},
      {10, 3, 4, Rounding::down, 7},          {-10, 3, 4, Rounding::down, -8},
      {10, 3, 4, Rounding::up, 8},            {-10, 3, 4, Rounding::up, -7},
      {10, 3, 4, Rounding::nearest, 8},       {-10, 3, 4, Rounding::nearest, -8},
      {kMax, 1000, 1001, Rounding::nearest, 9214157878975800007},
      // What the C function refuses comes back empty.
      {1, 1, 0, Rounding::nearest, std::nullopt},
      {1, -1, 1, Rounding::nearest, std::nullopt},
      {1, 1, 1, static_cast<Rounding>(4), std::nullopt},
      {1, 1, 1, static_cast<Rounding>(-1), std::nullopt},
      {kMax, 2, 1, Rounding::nearest, std::nullopt},
      // A true result of -2^63 cannot be told from failure.
      {kMin, 1, 1, Rounding::nearest, std::nullopt},
      {kMin + 1, 1, 1, Rounding::nearest, kMin + 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qe::rescale(c.value, c.multiplier, c.divisor, c.mode), c.expected)
        << c.value << " * " << c.multiplier << " / " << c.divisor << " mode " << static_cast<int>(c.mode);
  // 2 * 1 / 4 is 0.5, which gives 1 only when ties go away from zero.
  EXPECT_EQ(qe::rescale(2, 1, 4), 1);  // the default mode is nearest
}

TEST(RescaleCxx, TimeBasesAgreeWithExactArithmetic) {
  EXPECT_EQ(qe::rescale(90, Fraction{1, 90}, Fraction{1, 1000}), 1000);
  // 1001 / 30000 * 25 is about 0.834, so rounding down gives 0 here and -1 for the negated value.
  EXPECT_EQ(qe::rescale(1001, {1, 30000}, {1, 25}, Rounding::down), 0);
  EXPECT_EQ(qe::rescale(-1001, {1, 30000}, {1, 25}, Rounding::down), -1);
  // A zero numerator in the source base just makes the product 0, but in the target base it makes
  // the divisor 0.
  EXPECT_EQ(qe::rescale(1, {0, 1}, {1, 1}), 0);
  EXPECT_EQ(qe::rescale(1, {1, 1}, {0, 1}), std::nullopt);
  EXPECT_EQ(qe::rescale(1, {-1, 1}, {1, 1}), std::nullopt);

  // The fixed seed repeats the same inputs on each run with a given standard library.
  std::mt19937_64 random(23);
  std::uniform_int_distribution<std::int64_t> value;
  std::uniform_int_distribution<std::int32_t> term(1, std::numeric_limits<std::int32_t>::max());
  for (int i = 0; i < 20000; ++i) {
    // Every third value is shifted right so that small magnitudes occur too. As 3 and 5 have no
    // common factor, each mode meets both shifted and full-range values.
    const std::int64_t v = i % 3 == 0 ? value(random) >> (i % 60) : value(random);
    const Fraction from{term(random), term(random)}, to{term(random), term(random)};
    const Rounding mode = kModes[i % 5];
    // v * from / to is written as a single fraction. The numerator stays below 2^63 * 2^31 * 2^31
    // = 2^125, so it fits in i128.
    std::optional<std::int64_t> expected =
        exact_quotient(i128(v) * from.num() * to.den(), i128(to.num()) * from.den(), mode);
    if (expected == kMin) expected.reset();
    ASSERT_EQ(qe::rescale(v, from, to, mode), expected) << v;
    // Leaving the mode out must mean nearest, and the C function must agree once an empty result
    // is turned into its failure value.
    if (mode == Rounding::nearest) {
      ASSERT_EQ(qe::rescale(v, from, to).value_or(kMin), qe_rescale_q(v, from, to));
    }
  }
}

TEST(RescaleCxx, ComparesTimeStampsExactly) {
  // 1/2 s is compared with 2/4, 3/4 and 1/4 s in turn.
  EXPECT_EQ(qe::compare_ts(1, {1, 2}, 2, {1, 4}), std::strong_ordering::equal);
  EXPECT_EQ(qe::compare_ts(1, {1, 2}, 3, {1, 4}), std::strong_ordering::less);
  EXPECT_EQ(qe::compare_ts(1, {1, 2}, 1, {1, 4}), std::strong_ordering::greater);
}

// The count of D for `ticks` of `base`, exactly: ticks * num * Period::den / (den * Period::num).
template <class D>
std::optional<std::int64_t> exact_count(std::int64_t ticks, Fraction base, Rounding mode) {
  using P = typename D::period;
  // The numerator stays below 2^63 * 2^31 * 2^32 = 2^126. For 3003 ticks of 1/90000 s in Frames it
  // is 3003 * 30000, and the divisor is 90000 * 1001, giving exactly 1.
  return exact_quotient(i128(ticks) * base.num() * static_cast<std::int64_t>(P::den),
                        i128(base.den()) * static_cast<std::int64_t>(P::num), mode);
}

// The inverse of exact_count: the period's numerator and the base's denominator multiply, the
// other two terms divide. For 40 ms in ticks of 1/90000 s this is 40 * 90000 / 1000 = 3600.
template <class D>
std::optional<std::int64_t> exact_ticks(D duration, Fraction base, Rounding mode) {
  using P = typename D::period;
  return exact_quotient(i128(static_cast<std::int64_t>(duration.count())) * static_cast<std::int64_t>(P::num) *
                            base.den(),
                        i128(static_cast<std::int64_t>(P::den)) * base.num(), mode);
}

using Frames = std::chrono::duration<std::int64_t, std::ratio<1001, 30000>>;
using ShortMillis = std::chrono::duration<std::int32_t, std::milli>;
using WidestPeriod = std::chrono::duration<std::int64_t, std::ratio<1, 4294967295>>;
using LongestPeriod = std::chrono::duration<std::int64_t, std::ratio<4294967295, 4294967291>>;

// Checks to_duration and to_ticks for an integer duration type D against the exact results, with
// and without an explicit mode.
template <class D>
void check_against_exact_arithmetic(std::uint32_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> value;
  std::uniform_int_distribution<std::int32_t> term(1, std::numeric_limits<std::int32_t>::max());
  std::uniform_int_distribution<std::int32_t> small_term(1, 100000);
  for (int i = 0; i < 4000; ++i) {
    // The shift runs from 0 to 63, so magnitudes range from the full width down to 0. 64 and 5
    // have no common factor, so 320 rounds pair every shift with every mode.
    const std::int64_t ticks = value(random) >> (i % 64);
    // Odd rounds take arbitrary fractions, even rounds unit fractions of the kind used as time
    // bases.
    const Fraction base = i % 2 ? Fraction{term(random), term(random)} : Fraction{1, small_term(random)};
    const Rounding mode = kModes[i % 5];
    const std::optional<std::int64_t> count = exact_count<D>(ticks, base, mode);
    // A count may fit 64 bits and still not a narrower rep such as that of ShortMillis; both cases
    // must yield D::min().
    const bool fits = count && std::in_range<typename D::rep>(*count);
    const D converted = qe::to_duration<D>(ticks, base, mode);
    ASSERT_EQ(converted, fits ? D(static_cast<typename D::rep>(*count)) : D::min()) << ticks;
    if (mode == Rounding::nearest) {
      ASSERT_EQ(qe::to_duration<D>(ticks, base), converted);
    }

    // Converting to a 32-bit rep keeps the low bits, so ShortMillis also gets negative durations
    // here.
    const D duration(static_cast<typename D::rep>(value(random) >> (i % 64)));
    const std::optional<std::int64_t> back = exact_ticks(duration, base, mode);
    ASSERT_EQ(qe::to_ticks(duration, base, mode), back.value_or(kMin)) << duration.count();
    if (mode == Rounding::nearest) {
      ASSERT_EQ(qe::to_ticks(duration, base), back.value_or(kMin));
    }
  }
}

TEST(ChronoCxx, IntegerDurationsAgreeWithExactArithmetic) {
  check_against_exact_arithmetic<std::chrono::nanoseconds>(1);
  check_against_exact_arithmetic<std::chrono::microseconds>(2);
  check_against_exact_arithmetic<std::chrono::milliseconds>(3);
  check_against_exact_arithmetic<std::chrono::seconds>(4);
  check_against_exact_arithmetic<std::chrono::hours>(5);
  check_against_exact_arithmetic<std::chrono::years>(6);
  check_against_exact_arithmetic<Frames>(7);
  check_against_exact_arithmetic<ShortMillis>(8);
  // These two periods have terms at the top of the 32-bit range. 4294967295 and 4294967291 are odd
  // and differ by 4, so they share no factor and std::ratio keeps them unreduced.
  check_against_exact_arithmetic<WidestPeriod>(9);
  check_against_exact_arithmetic<LongestPeriod>(10);
}

TEST(ChronoCxx, CommonConversions) {
  const Fraction mpeg{1, 90000};
  EXPECT_EQ(qe::to_duration<std::chrono::milliseconds>(3003, mpeg), 33ms);  // 33.367
  EXPECT_EQ(qe::to_duration<std::chrono::milliseconds>(3003, mpeg, Rounding::up), 34ms);
  // 11111.1 ns, rounded to nearest.
  EXPECT_EQ(qe::to_duration<std::chrono::nanoseconds>(1, mpeg), 11111ns);
  EXPECT_EQ(qe::to_duration<std::chrono::seconds>(45, {1, 90}), 1s);    // 0.5 away from zero
  EXPECT_EQ(qe::to_duration<std::chrono::seconds>(-45, {1, 90}), -1s);  // -0.5 away from zero
  EXPECT_EQ(qe::to_ticks(40ms, mpeg), 3600);
  EXPECT_EQ(qe::to_ticks(std::chrono::hours(1), {1001, 30000}), 107892);  // 107892.1
  EXPECT_EQ(qe::to_ticks(std::chrono::hours(1), {1001, 30000}, Rounding::up), 107893);
  EXPECT_EQ(qe::to_duration<Frames>(3003, mpeg), Frames(1));
}

TEST(ChronoCxx, FailuresGiveTheMinimum) {
  // Time bases without positive terms.
  EXPECT_EQ(qe::to_duration<std::chrono::milliseconds>(1, {0, 1}), std::chrono::milliseconds(0));
  // to_duration divides by the base's denominator and to_ticks by its numerator. A zero is
  // therefore a failure in one direction and a plain result of 0 in the other.
  EXPECT_EQ(qe::to_duration<std::chrono::milliseconds>(1, {1, 0}), std::chrono::milliseconds::min());
  EXPECT_EQ(qe::to_duration<std::chrono::milliseconds>(1, {-1, 1000}), std::chrono::milliseconds::min());
  EXPECT_EQ(qe::to_ticks(1ms, {0, 1}), kMin);
  EXPECT_EQ(qe::to_ticks(1ms, {1, -1000}), kMin);
  EXPECT_EQ(qe::to_ticks(1ms, {1, 0}), 0);  // ticks of infinite length
  // Counts that do not fit the rep or 64 bits.
  EXPECT_EQ(qe::to_duration<ShortMillis>(3000000, {1, 1}), ShortMillis::min());
  // kMax seconds would need 10^9 times as many nanoseconds, so even a 64-bit rep overflows.
  EXPECT_EQ(qe::to_duration<std::chrono::nanoseconds>(kMax, {1, 1}), std::chrono::nanoseconds::min());
  EXPECT_EQ(qe::to_ticks(std::chrono::seconds(kMax), {1, 1000}), kMin);
  // A mode that is not one.
  EXPECT_EQ(qe::to_duration<std::chrono::seconds>(1, {1, 1}, static_cast<Rounding>(4)), std::chrono::seconds::min());
  EXPECT_EQ(qe::to_ticks(1s, {1, 1}, static_cast<Rounding>(4)), kMin);
}

TEST(ChronoCxx, FloatingPointDurations) {
  using Seconds = std::chrono::duration<double>;
  using FloatMillis = std::chrono::duration<float, std::milli>;
  // A floating-point result keeps the fraction instead of rounding to a whole count.
  EXPECT_DOUBLE_EQ(qe::to_duration<Seconds>(3003, {1, 90000}).count(), 3003.0 / 90000.0);
  EXPECT_DOUBLE_EQ(qe::to_duration<Seconds>(-1, {1001, 30000}).count(), -1001.0 / 30000.0);
  EXPECT_FLOAT_EQ(qe::to_duration<FloatMillis>(45, {1, 90}).count(), 500.0f);
  // For a floating-point rep, min() is the lowest finite value, not the smallest positive one, so
  // failure is a huge negative duration.
  EXPECT_EQ(qe::to_duration<Seconds>(1, {1, 0}), Seconds::min());
  EXPECT_EQ(qe::to_duration<Seconds>(1, {-1, 1000}), Seconds::min());
  EXPECT_EQ(qe::to_duration<Seconds>(1, {1, -1000}), Seconds::min());
  EXPECT_EQ(qe::to_duration<Seconds>(1, {0, 1}), Seconds(0));

  struct Case {
    double seconds;
    Rounding mode;
    // kMin where the conversion must fail.
    std::int64_t ticks;
  };
  // 0.0125 s and -0.0125 s are exactly 2.5 and -2.5 ticks of 1/200 s.
  const Case cases[] = {
      {0.0125, Rounding::toward_zero, 2},     {-0.0125, Rounding::toward_zero, -2},
      {0.0125, Rounding::away_from_zero, 3},  {-0.0125, Rounding::away_from_zero, -3},
      {0.0125, Rounding::down, 2},            {-0.0125, Rounding::down, -3},
      {0.0125, Rounding::up, 3},              {-0.0125, Rounding::up, -2},
      {0.0125, Rounding::nearest, 3},         {-0.0125, Rounding::nearest, -3},
      {std::nan(""), Rounding::nearest, kMin}, {1e300, Rounding::nearest, kMin},
      {-std::ldexp(1.0, 63) / 200, Rounding::nearest, kMin},  // -2^63 itself
      {std::ldexp(1.0, 62) / 200, Rounding::nearest, std::int64_t{1} << 62},
      {std::ldexp(1.0, 63) / 200, Rounding::nearest, kMin},  // 2^63, one beyond INT64_MAX
      {0.0125, static_cast<Rounding>(4), kMin},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qe::to_ticks(Seconds(c.seconds), {1, 200}, c.mode), c.ticks)
        << c.seconds << " mode " << static_cast<int>(c.mode);
  // Without a mode, and then with a negative term, which is refused for floating-point input too.
  EXPECT_EQ(qe::to_ticks(Seconds(1.5), {1, 1000}), 1500);
  EXPECT_EQ(qe::to_ticks(Seconds(1.5), {1, -1000}), kMin);
}

// Periods whose terms need more than 32 bits, and reps that are neither signed
// integers nor floating point, are refused at compile time.
template <class D>
concept convertible = requires(D d, Fraction base) {
  // Only the validity of the calls is tested, so the refusal has to come from the templates'
  // constraints. A static_assert inside a function body would not make this concept false.
  qe::to_duration<D>(0, base);
  qe::to_ticks(d, base);
};
static_assert(convertible<std::chrono::nanoseconds> && convertible<std::chrono::years> &&
              convertible<std::chrono::duration<double, std::nano>> && convertible<WidestPeriod>);
// The denominator 10^12 exceeds 32 bits. The next period, 2^32, is one more than the largest term
// that WidestPeriod shows to be accepted.
static_assert(!convertible<std::chrono::duration<std::int64_t, std::pico>>);
static_assert(!convertible<std::chrono::duration<std::int64_t, std::ratio<4294967296>>>);
static_assert(!convertible<std::chrono::duration<std::uint32_t>>);
// The mode is an integer rounding; a floating-point result takes none.
template <class D>
concept convertible_with_mode = requires(Fraction base) { qe::to_duration<D>(0, base, Rounding::up); };
// This concerns to_duration only: to_ticks yields an integer, so it takes a mode even for a
// floating-point duration.
static_assert(convertible_with_mode<std::chrono::seconds> && !convertible_with_mode<std::chrono::duration<double>>);

}  // namespace
