#include "internal/int128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

#include "exact_int128.h"

namespace {

using qe::internal::Int128;
using qe::internal::Uint128;
using qe::internal::WordPair;
using qe_test::Limbs128;
namespace two_words = qe::internal::two_words;

using Model = Limbs128<false>;
using SignedModel = Limbs128<true>;

constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

Model model_of(WordPair w) { return (Model(w.high) << 64) | Model(w.low); }
SignedModel model_of(Int128 v) {
  // Rebuilt through the public operations only: the sign, the magnitude for
  // values that have one below 2^64, and comparisons for the rest.
  const SignedModel m(v.magnitude());
  return v.negative() ? -m : m;
}

// Operands that reach every carry and every correction of a digit estimate:
// the edges of 32- and 64-bit words as often as uniform and short numbers.
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : rng_(seed) {}
  std::uint64_t next() {
    switch (rng_() % 4) {
      case 0: {
        const std::uint64_t edges[] = {0, 1, 2, 0xFFFFFFFF, 0x100000000, 0x100000001, 1ull << 63,
                                       (1ull << 63) - 1, kAll, kAll - 1, 0xFFFFFFFF00000000, 0x80000000};
        return edges[rng_() % std::size(edges)];
      }
      case 1: return rng_() >> (rng_() % 64);
      case 2: return ~(rng_() >> (rng_() % 64));  // upper bits set, as in normalized divisors
      default: return rng_();
    }
  }

 private:
  std::mt19937_64 rng_;
};

TEST(TwoWords, ProductsMatchTheModel) {
  Operands random(1);
  for (int i = 0; i < 200000; i++) {
    const std::uint64_t a = random.next(), b = random.next();
    ASSERT_TRUE(model_of(two_words::multiply(a, b)) == Model(a) * Model(b)) << a << " * " << b;
    const auto sa = static_cast<std::int64_t>(a), sb = static_cast<std::int64_t>(b);
    ASSERT_TRUE(Model(model_of(two_words::multiply_signed(sa, sb))) == Model(SignedModel(sa) * SignedModel(sb)))
        << sa << " * " << sb;
  }
}

TEST(TwoWords, SumsAndDifferencesCarry) {
  Operands random(2);
  for (int i = 0; i < 200000; i++) {
    const WordPair x{random.next(), random.next()}, y{random.next(), random.next()};
    ASSERT_TRUE(model_of(two_words::add(x, y)) == model_of(x) + model_of(y));
    ASSERT_TRUE(model_of(two_words::subtract(x, y)) == model_of(x) - model_of(y));
  }
}

TEST(TwoWords, QuotientsMatchTheModel) {
  Operands random(3);
  for (int i = 0; i < 300000; i++) {
    std::uint64_t d = random.next();
    if (d == 0) d = 1;
    // The upper word below the divisor, often just below it: the largest quotients.
    const std::uint64_t high = random.next() % 2 ? d - 1 - random.next() % d : random.next() % d;
    const std::uint64_t low = random.next();
    const Model expected = ((Model(high) << 64) | Model(low)) / Model(d);
    ASSERT_EQ(two_words::divide(high, low, d), static_cast<std::uint64_t>(expected))
        << high << ":" << low << " / " << d;
  }
}

TEST(TwoWords, QuotientCases) {
  const struct {
    std::uint64_t high, low, d, quotient;
  } cases[] = {
      {0, 0, 1, 0},
      {0, kAll, 1, kAll},
      {0, kAll, kAll, 1},
      {kAll - 1, kAll, kAll, kAll},                 // the largest quotient, divisor already normalized
      {0xFFFFFFFE, kAll, 0xFFFFFFFF, kAll},          // the largest quotient of a 32-bit divisor
      {1, 0, 2, 1ull << 63},
      {0x7FFFFFFFFFFFFFFF, 0, 1ull << 63, kAll - 1},
      {0x100000000, 0, 0x100000001, 0xFFFFFFFF00000000},
  };
  for (const auto& t : cases)
    EXPECT_EQ(two_words::divide(t.high, t.low, t.d), t.quotient) << t.high << ":" << t.low << " / " << t.d;
}

// The type that the library uses, native or in two words, against the model.
TEST(Int128Types, MatchTheModel) {
  Operands random(4);
  for (int i = 0; i < 100000; i++) {
    const std::uint64_t a = random.next(), b = random.next(), c = random.next();
    const Uint128 p = Uint128::product(a, b) + c;
    const Model expected = Model(a) * Model(b) + Model(c);
    if (expected < Model(a) * Model(b)) continue;  // the sum would pass 2^128
    ASSERT_TRUE(model_of(WordPair{p.high(), p.low()}) == expected);
    const Uint128 q = Uint128::product(c, a);
    ASSERT_EQ(p < q, expected < Model(c) * Model(a));
    ASSERT_EQ(p == q, expected == Model(c) * Model(a));
    if (p.high() < c) {
      ASSERT_EQ(p.quotient(c), static_cast<std::uint64_t>(expected / Model(c)));
    }

    const auto sa = static_cast<std::int64_t>(a), sb = static_cast<std::int64_t>(b),
               sc = static_cast<std::int64_t>(c);
    const Int128 x = Int128::product(sa, sb), y = Int128::product(sc, sa);
    const SignedModel mx = SignedModel(sa) * SignedModel(sb), my = SignedModel(sc) * SignedModel(sa);
    ASSERT_EQ(x < y, mx < my) << sa << " * " << sb << " against " << sc << " * " << sa;
    ASSERT_EQ(x == y, mx == my);
    ASSERT_EQ(x.negative(), mx.is_negative());
    // Products stay within 2^126 in magnitude, so adding a 64-bit number cannot overflow.
    ASSERT_EQ(x + Int128(sc) < y, mx + SignedModel(sc) < my);
    ASSERT_EQ(x - Int128(sc) > y, mx - SignedModel(sc) > my);
    if (sa != kMin || sb != kMin) {  // -2^64 has no 64-bit magnitude
      ASSERT_TRUE(model_of(Int128(sa) + Int128(sb)) == SignedModel(sa) + SignedModel(sb)) << sa << " + " << sb;
      ASSERT_TRUE(model_of(Int128(sa) - Int128(sb)) == SignedModel(sa) - SignedModel(sb)) << sa << " - " << sb;
    }
  }
}

TEST(Int128Types, MagnitudesAndSigns) {
  EXPECT_EQ(Int128(kMin).magnitude(), 1ull << 63);
  EXPECT_TRUE((Int128(kMin) + Int128(kMin)).negative());
  EXPECT_EQ((Int128(kMin) - Int128(1)).magnitude(), (1ull << 63) + 1);
  EXPECT_EQ(Int128(-1).magnitude(), 1u);
  EXPECT_EQ(Int128(0).magnitude(), 0u);
  EXPECT_FALSE(Int128(0).negative());
  EXPECT_LT(Int128::product(kMin, std::numeric_limits<std::int64_t>::max()), Int128(kMin));
  EXPECT_GT(Int128::product(kMin, kMin), Int128::product(std::numeric_limits<std::int64_t>::max(), 2));
  EXPECT_LT(Int128(-1), Int128(0));
  EXPECT_GT(Uint128::product(kAll, kAll), Uint128(kAll));
  EXPECT_EQ(Uint128::product(kAll, kAll).high(), kAll - 1);
  EXPECT_EQ(Uint128::product(kAll, kAll).low(), 1u);
}

}  // namespace
