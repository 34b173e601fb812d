#include "qeutil/fraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <vector>

#include "exact_int128.h"

// Fractions compare and print by their terms (1/2 and 2/4 differ).
inline bool operator==(QeFraction x, QeFraction y) { return x.num == y.num && x.den == y.den; }
inline std::ostream& operator<<(std::ostream& out, QeFraction q) {
  return out << q.num << "/" << q.den;
}

namespace {

using qe_test::i128;
using qe_test::u128;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int32_t kTermMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kTermMin = std::numeric_limits<int32_t>::min();

struct ReduceCase {
  int64_t num, den, limit;
  QeFraction expected;
  int exact;
};

TEST(Reduce, Cases) {
  const ReduceCase cases[] = {
      // Already within the limit: lowest terms, sign in the numerator.
      {6, 4, 100, {3, 2}, 1},
      {-10, 4, 100, {-5, 2}, 1},
      {10, -4, 100, {-5, 2}, 1},
      {-10, -4, 100, {5, 2}, 1},
      {0, 5, 100, {0, 1}, 1},
      {0, -5, 100, {0, 1}, 1},
      {5, 0, 100, {1, 0}, 1},
      {-5, 0, 100, {-1, 0}, 1},
      {0, 0, 100, {0, 0}, 1},
      {200, 300, 100, {2, 3}, 1},  // within the limit once reduced
      // Approximations.
      {355, 113, 100, {22, 7}, 0},
      {355, 113, 1000, {355, 113}, 1},
      {333, 1000, 100, {1, 3}, 0},
      {1000, 3, 100, {100, 1}, 0},
      {-1000, 3, 100, {-100, 1}, 0},
      {1, 2, 1, {0, 1}, 0},  // tie: the convergent 0/1 stays
      {3, 2, 1, {1, 1}, 0},
      {30000, 1001, 1000, {989, 33}, 0},
      {-30000, 1001, 1000, {-989, 33}, 0},
      {7, 3, 0, {0, 1}, 0},
      {1, 1000, 100, {0, 1}, 0},
      {3, 400, 100, {1, 100}, 0},
      {kMax, 1, 1000, {1000, 1}, 0},
      {1, kMax, 1000, {0, 1}, 0},
      {kMax, kMax - 1, kTermMax, {1, 1}, 0},
      {kMax - 1, kMax, kTermMax, {1, 1}, 0},
      {3141592653589793238, 1000000000000000000, kTermMax, {1068966896, 340262731}, 0},
      // Terms of 2^63 in magnitude.
      {kMin, 1, 100, {-100, 1}, 0},
      {kMin, kMin, 100, {1, 1}, 1},
      {kMin, -2, 100, {100, 1}, 0},
      {kMin, int64_t{1} << 61, 100, {-4, 1}, 1},
      {int64_t{1} << 61, kMin, 100, {-1, 4}, 1},
      {1, kMin, 100, {0, 1}, 0},
      {kMin, 0, 100, {-1, 0}, 1},
      // Limits out of range act as 0 and as the largest 32-bit term.
      {7, 3, -1, {0, 1}, 0},
      {7, 3, kMin, {0, 1}, 0},
      {-7, 0, -5, {-1, 0}, 1},
      {kMax, 1, kMax, {kTermMax, 1}, 0},
      {1, kMax, kMax, {0, 1}, 0},
      {int64_t{kTermMax} + 1, 1, int64_t{1} << 40, {kTermMax, 1}, 0},
      {kTermMax, kTermMax - 1, kMax, {kTermMax, kTermMax - 1}, 1},
  };
  for (const ReduceCase& t : cases) {
    int32_t num = 12345, den = 6789;
    EXPECT_EQ(qe_reduce(&num, &den, t.num, t.den, t.limit), t.exact)
        << t.num << "/" << t.den << " limit " << t.limit;
    EXPECT_EQ((QeFraction{num, den}), t.expected) << t.num << "/" << t.den << " limit " << t.limit;
  }
}

// |p/q - n/d| * q * d, exact: how far p/q lies from n/d, on a scale shared by
// every candidate q for the same n/d once divided by q.
u128 scaled_distance(uint64_t p, uint64_t q, uint64_t n, uint64_t d) {
  const u128 x = u128{p} * d, y = u128{n} * q;
  return x > y ? x - y : y - x;
}

// The fractions p/q in lowest terms with p, q <= limit (q >= 1) nearest to n/d,
// found by trying every denominator.
std::vector<QeFraction> nearest_by_search(uint64_t n, uint64_t d, uint64_t limit) {
  std::vector<QeFraction> best;
  u128 best_distance = 0;
  uint64_t best_q = 1;
  for (uint64_t q = 1; q <= limit; q++) {
    const uint64_t below = static_cast<uint64_t>(u128{n} * q / d);
    for (uint64_t p : {below, below + 1}) {
      p = std::min(p, limit);
      if (std::gcd(p, q) != 1) continue;
      // distance/q against best_distance/best_q
      const u128 distance = scaled_distance(p, q, n, d);
      const u128 left = distance * best_q, right = best_distance * q;
      const QeFraction f{static_cast<int32_t>(p), static_cast<int32_t>(q)};
      if (best.empty() || left < right) {
        best.assign(1, f);
        best_distance = distance;
        best_q = q;
      } else if (left == right && std::find(best.begin(), best.end(), f) == best.end()) {
        best.push_back(f);
      }
    }
  }
  return best;
}

// Values spread over every magnitude, many of them midpoints of two fractions
// within the limit, where a tie has to be broken.
class ReduceInputs {
 public:
  explicit ReduceInputs(uint64_t seed) : rng_(seed) {}
  void next(uint64_t limit, uint64_t& n, uint64_t& d) {
    if (rng_() % 2 == 0) {
      const uint64_t a = pick(limit + 1), b = pick(limit) + 1, c = pick(limit + 1), e = pick(limit) + 1;
      n = a * e + c * b;
      d = 2 * b * e;
    } else {
      n = up_to_bits(63);
      d = std::max<uint64_t>(1, up_to_bits(63));
    }
  }

 private:
  uint64_t pick(uint64_t bound) { return rng_() % bound; }
  uint64_t up_to_bits(int max_bits) {
    const int bits = static_cast<int>(rng_() % static_cast<uint64_t>(max_bits + 1));
    return bits == 0 ? 0 : rng_() >> (64 - bits);
  }
  std::mt19937_64 rng_;
};

TEST(Reduce, FindsTheNearestFractionWithinSmallLimits) {
  ReduceInputs inputs(11);
  int ties = 0;
  for (uint64_t limit = 1; limit <= 60; limit++) {
    for (int i = 0; i < 400; i++) {
      uint64_t n, d;
      inputs.next(limit, n, d);
      const std::vector<QeFraction> nearest = nearest_by_search(n, d, limit);
      int32_t num, den;
      const int exact = qe_reduce(&num, &den, static_cast<int64_t>(n), static_cast<int64_t>(d),
                                  static_cast<int64_t>(limit));
      const QeFraction got{num, den};
      ASSERT_NE(std::find(nearest.begin(), nearest.end(), got), nearest.end())
          << n << "/" << d << " limit " << limit << " gave " << got << ", nearest "
          << nearest.front();
      ASSERT_EQ(exact, scaled_distance(static_cast<uint64_t>(num), static_cast<uint64_t>(den), n, d) == 0)
          << n << "/" << d << " limit " << limit;
      if (nearest.size() > 1) {
        ties++;
        // Of two equally near fractions the smaller denominator wins, and for
        // equal denominators the smaller numerator.
        ASSERT_EQ(nearest.size(), 2u) << n << "/" << d << " limit " << limit;
        const QeFraction other = nearest[got == nearest[0] ? 1 : 0];
        ASSERT_TRUE(got.den < other.den || (got.den == other.den && got.num < other.num))
            << n << "/" << d << " limit " << limit << " gave " << got << " over " << other;
      }
      // The sign only moves to the numerator.
      int32_t neg_num, neg_den;
      ASSERT_EQ(qe_reduce(&neg_num, &neg_den, -static_cast<int64_t>(n), static_cast<int64_t>(d),
                          static_cast<int64_t>(limit)),
                exact);
      ASSERT_EQ((QeFraction{neg_num, neg_den}), (QeFraction{-num, den}));
      ASSERT_EQ(qe_reduce(&neg_num, &neg_den, static_cast<int64_t>(n), -static_cast<int64_t>(d),
                          static_cast<int64_t>(limit)),
                exact);
      ASSERT_EQ((QeFraction{neg_num, neg_den}), (QeFraction{-num, den}));
    }
  }
  EXPECT_GT(ties, 100);  // the midpoints did produce ties
}

// The fraction nearest to n/d with terms at most `limit` (n >= 0, d > 0, limit
// >= 1), found by descending the Stern-Brocot tree: the two fractions within
// the limit that enclose n/d most tightly, the nearer of them, a tie going to
// the smaller denominator. Each descent takes as many equal steps at once as
// the value and the limit allow, so that large terms stay quick.
struct Nearest {
  QeFraction fraction;
  bool exact;
};
Nearest nearest_by_descent(uint64_t n, uint64_t d, uint64_t limit) {
  i128 lp = 0, lq = 1, up = 1, uq = 0;  // lp/lq <= n/d < up/uq
  const i128 N = n, D = d, L = limit;
  auto above_lower = [&] { return N * lq - lp * D; };  // (n/d - lower) * d * lq
  auto below_upper = [&] { return up * D - N * uq; };  // (upper - n/d) * d * uq
  while (above_lower() != 0) {
    const i128 mp = lp + up, mq = lq + uq;
    if (mp > L || mq > L) break;
    const i128 side = N * mq - mp * D;
    if (side == 0) return {{static_cast<int32_t>(mp), static_cast<int32_t>(mq)}, true};
    const i128 a = above_lower(), b = below_upper();
    if (side < 0) {
      // upper becomes (k*lower + upper) for the largest k keeping it above n/d.
      i128 k = (L - uq) / lq;
      if (lp > 0) k = std::min(k, (L - up) / lp);
      if (a > 0) k = std::min(k, (b - 1) / a);
      up += k * lp;
      uq += k * lq;
    } else {
      // lower becomes (lower + k*upper) for the largest k keeping it below n/d.
      i128 k = (a - 1) / b;
      if (up > 0) k = std::min(k, (L - lp) / up);
      if (uq > 0) k = std::min(k, (L - lq) / uq);
      lp += k * up;
      lq += k * uq;
    }
  }
  const QeFraction lower{static_cast<int32_t>(lp), static_cast<int32_t>(lq)};
  if (above_lower() == 0 || uq == 0) return {lower, above_lower() == 0};
  const QeFraction upper{static_cast<int32_t>(up), static_cast<int32_t>(uq)};
  const i128 to_lower = above_lower() * uq, to_upper = below_upper() * lq;  // both over d*lq*uq
  if (to_lower != to_upper) return {to_lower < to_upper ? lower : upper, false};
  return {lq <= uq ? lower : upper, false};
}

TEST(Reduce, FindsTheNearestFractionWithinLargeLimits) {
  std::mt19937_64 rng(17);
  auto up_to_bits = [&rng](int max_bits) -> uint64_t {
    const int bits = static_cast<int>(rng() % static_cast<uint64_t>(max_bits + 1));
    return bits == 0 ? 0 : rng() >> (64 - bits);
  };
  for (int i = 0; i < 200000; i++) {
    const uint64_t limit = std::max<uint64_t>(1, up_to_bits(31));
    uint64_t n = up_to_bits(63), d = std::max<uint64_t>(1, up_to_bits(63));
    if (i % 4 == 0) {
      // Near a fraction within the limit, where the last step decides.
      const uint64_t p = rng() % (limit + 1), q = 1 + rng() % limit;
      const uint64_t scale = uint64_t{1} << (rng() % 31);
      n = p * scale + (rng() % 3) - (p * scale > 0 ? 1 : 0);
      d = q * scale;
    }
    const Nearest expected = nearest_by_descent(n, d, limit);
    int32_t num, den;
    const int exact = qe_reduce(&num, &den, static_cast<int64_t>(n), static_cast<int64_t>(d),
                                static_cast<int64_t>(limit));
    ASSERT_EQ((QeFraction{num, den}), expected.fraction) << n << "/" << d << " limit " << limit;
    ASSERT_EQ(exact, expected.exact ? 1 : 0) << n << "/" << d << " limit " << limit;
  }
}

TEST(Reduce, KeepsExactFractionsAndTheirValueUnderTheLargestLimit) {
  std::mt19937_64 rng(12);
  for (int i = 0; i < 100000; i++) {
    const auto p = static_cast<int32_t>(rng() >> 33), q = static_cast<int32_t>(1 + (rng() >> 34));
    const int64_t k = 1 + static_cast<int64_t>(rng() % 4000000000u);
    const int32_t g = static_cast<int32_t>(std::gcd(p, q));
    int32_t num, den;
    ASSERT_EQ(qe_reduce(&num, &den, p * k, q * k, kTermMax), 1);
    ASSERT_EQ((QeFraction{num, den}), (QeFraction{p / g, q / g}));
  }
}

struct ArithmeticCase {
  QeFraction (*op)(QeFraction, QeFraction);
  const char* name;
  QeFraction left, right, expected;
};

TEST(FractionArithmetic, Cases) {
  const ArithmeticCase cases[] = {
      {qe_mul_q, "mul", {1, 2}, {3, 4}, {3, 8}},
      {qe_div_q, "div", {1, 2}, {3, 4}, {2, 3}},
      {qe_add_q, "add", {1, 2}, {1, 3}, {5, 6}},
      {qe_sub_q, "sub", {1, 2}, {1, 3}, {1, 6}},
      {qe_sub_q, "sub", {1, 3}, {1, 2}, {-1, 6}},
      {qe_mul_q, "mul", {2, 3}, {3, 2}, {1, 1}},
      {qe_add_q, "add", {1, 6}, {1, 3}, {1, 2}},
      {qe_add_q, "add", {1, 2}, {-1, 2}, {0, 1}},
      {qe_div_q, "div", {1, 2}, {-3, 4}, {-2, 3}},
      {qe_div_q, "div", {1, 2}, {3, -4}, {-2, 3}},
      {qe_mul_q, "mul", {1, -2}, {1, -2}, {1, 4}},
      {qe_div_q, "div", {1, 2}, {0, 4}, {1, 0}},
      {qe_div_q, "div", {-1, 2}, {0, 4}, {-1, 0}},
      {qe_div_q, "div", {0, 2}, {0, 4}, {0, 0}},
      {qe_mul_q, "mul", {3, 0}, {2, 5}, {1, 0}},
      {qe_add_q, "add", {1, 0}, {1, 0}, {0, 0}},
      // Beyond 32-bit terms: the nearest fraction that fits.
      {qe_add_q, "add", {kTermMax, 1}, {1, 1}, {kTermMax, 1}},
      {qe_mul_q, "mul", {kTermMax, 1}, {kTermMax, 1}, {kTermMax, 1}},
      {qe_mul_q, "mul", {1, kTermMax}, {1, kTermMax}, {0, 1}},
      {qe_mul_q, "mul", {kTermMin, 1}, {kTermMin, 1}, {kTermMax, 1}},
      {qe_div_q, "div", {kTermMin, 1}, {-1, 1}, {kTermMax, 1}},
      {qe_add_q, "add", {1, 30000}, {1, 30001}, {60001, 900030000}},
      {qe_add_q, "add", {1, 65536}, {1, 65537}, {4, 131073}},  // 131073/4295032832
      // -2^31 in all four terms: a numerator sum of 2^63.
      {qe_add_q, "add", {kTermMin, kTermMin}, {kTermMin, kTermMin}, {2, 1}},
      {qe_sub_q, "sub", {kTermMin, kTermMin}, {kTermMin, kTermMin}, {0, 1}},
      // -2^31 as the subtrahend's numerator has no 32-bit negation.
      {qe_sub_q, "sub", {0, 1}, {kTermMin, 1}, {kTermMax, 1}},
      {qe_sub_q, "sub", {kTermMin, 1}, {kTermMin, 1}, {0, 1}},
      {qe_sub_q, "sub", {1, 2}, {kTermMin, kTermMin}, {-1, 2}},
      {qe_sub_q, "sub", {-1, 1}, {kTermMin, 2}, {1073741823, 1}},
  };
  for (const ArithmeticCase& t : cases)
    EXPECT_EQ(t.op(t.left, t.right), t.expected) << t.left << " " << t.name << " " << t.right;
}

QeFraction reduced_reference(i128 num, i128 den) {
  // Every exact result of two 32-bit fractions fits in 64-bit terms except
  // sums with numerators of 2^63, which are even and so are halved first.
  if (num == i128{kMax} + 1 || num == -(i128{kMax} + 1)) {
    num /= 2;
    den /= 2;
  }
  int32_t n, d;
  qe_reduce(&n, &d, static_cast<int64_t>(num), static_cast<int64_t>(den), kTermMax);
  return {n, d};
}

// When the exact result has 32-bit terms once reduced, it is the result.
void expect_exact_when_it_fits(i128 num, i128 den, QeFraction got) {
  if (den == 0) return;
  u128 a = static_cast<u128>(num < 0 ? -num : num), b = static_cast<u128>(den < 0 ? -den : den);
  u128 x = a, y = b;
  while (y != 0) {
    const u128 r = x % y;
    x = y;
    y = r;
  }
  a /= x;
  b /= x;
  if (a > kTermMax || b > kTermMax) return;
  const auto n = static_cast<int32_t>(a);
  ASSERT_EQ(got, (QeFraction{(num < 0) != (den < 0) ? -n : n, static_cast<int32_t>(b)}))
      << static_cast<int64_t>(num) << "/" << static_cast<int64_t>(den);
}

TEST(FractionArithmetic, ReducesTheExactResult) {
  std::mt19937_64 rng(13);
  auto term = [&rng]() -> int32_t {
    switch (rng() % 4) {
      case 0: return static_cast<int32_t>(static_cast<int64_t>(rng() % 21) - 10);
      case 1: return static_cast<int32_t>(static_cast<int64_t>(rng() % 200001) - 100000);
      case 2: return static_cast<int32_t>(rng());
      default: {
        const int32_t edges[] = {kTermMin, kTermMin + 1, kTermMax, kTermMax - 1, 1, -1, 0};
        return edges[rng() % 7];
      }
    }
  };
  for (int i = 0; i < 200000; i++) {
    const QeFraction l{term(), term()}, r{term(), term()};
    const i128 ln = l.num, ld = l.den, rn = r.num, rd = r.den;
    ASSERT_EQ(qe_mul_q(l, r), reduced_reference(ln * rn, ld * rd)) << l << " * " << r;
    ASSERT_EQ(qe_div_q(l, r), reduced_reference(ln * rd, ld * rn)) << l << " / " << r;
    ASSERT_EQ(qe_add_q(l, r), reduced_reference(ln * rd + rn * ld, ld * rd)) << l << " + " << r;
    ASSERT_EQ(qe_sub_q(l, r), reduced_reference(ln * rd - rn * ld, ld * rd)) << l << " - " << r;
    expect_exact_when_it_fits(ln * rn, ld * rd, qe_mul_q(l, r));
    expect_exact_when_it_fits(ln * rd + rn * ld, ld * rd, qe_add_q(l, r));
  }
}

TEST(D2q, Cases) {
  const struct {
    double value;
    int32_t limit;
    QeFraction expected;
  } cases[] = {
      {0.0, 100, {0, 1}},
      {-0.0, 100, {0, 1}},
      {-0.5, 10, {-1, 2}},
      {0.75, 100, {3, 4}},
      {1.0 / 3.0, 1000, {1, 3}},
      {0.1, 100, {1, 10}},
      {29.97, 100000, {2997, 100}},
      {30000.0 / 1001.0, 100000, {30000, 1001}},
      {3.14159265358979323846, 1000, {355, 113}},
      {1.5, 1, {1, 1}},
      {0.5, 1, {0, 1}},
      {2.0, 1000, {2, 1}},
      {8.0, 1000, {8, 1}},
      {1e9, kTermMax, {1000000000, 1}},
      {kTermMax, kTermMax, {kTermMax, 1}},
      {-static_cast<double>(kTermMax), kTermMax, {-kTermMax, 1}},
      {1e-300, kTermMax, {0, 1}},
      {1e-9, kTermMax, {1, 1000000000}},
      {std::ldexp(1.0, 61), kTermMax, {kTermMax, 1}},
      {std::ldexp(1.0, 61) * 1.5, 1000, {1000, 1}},
      {std::nextafter(std::ldexp(1.0, 62), 0.0), 1000, {1000, 1}},
      // Below 2^-9 the value is first brought to a multiple of 2^-61: just
      // above the midpoint of 0/1 and 1/2147483647 it falls onto 2^-32, below it.
      {std::nextafter(std::nextafter(0.5 / kTermMax, 1.0), 1.0), kTermMax, {0, 1}},
      {std::ldexp(1.0, -31), kTermMax, {1, kTermMax}},
      // The mirror of a positive value's fraction, even where a numerator
      // rounded one unit toward zero would lead to a farther one.
      {0x1.01c057234d72fp+0, 1943934226, {459945370, 456820203}},
      {-0x1.01c057234d72fp+0, 1943934226, {-459945370, 456820203}},
      // Beyond every limit and not finite.
      {std::ldexp(1.0, 62), 1000, {1000, 1}},
      {-std::ldexp(1.0, 62), 1000, {-1000, 1}},
      {1e300, kTermMax, {kTermMax, 1}},
      {-std::numeric_limits<double>::max(), 7, {-7, 1}},
      {1e300, 0, {0, 1}},
      {std::numeric_limits<double>::infinity(), 100, {1, 0}},
      {-std::numeric_limits<double>::infinity(), 100, {-1, 0}},
      {std::numeric_limits<double>::infinity(), 0, {1, 0}},
      {std::numeric_limits<double>::quiet_NaN(), 100, {0, 0}},
      {-std::numeric_limits<double>::quiet_NaN(), 100, {0, 0}},
      // A negative limit acts as 0.
      {0.5, -1, {0, 1}},
      {5.0, kTermMin, {0, 1}},
  };
  for (const auto& t : cases)
    EXPECT_EQ(qe_d2q(t.value, t.limit), t.expected) << t.value << " limit " << t.limit;
}

TEST(D2q, RecoversFractionsFromTheirNearestDouble) {
  std::mt19937_64 rng(14);
  for (int i = 0; i < 100000; i++) {
    const int32_t q = static_cast<int32_t>(1 + rng() % 1000);
    const int32_t p = static_cast<int32_t>(static_cast<int64_t>(rng() % 2000001) - 1000000);
    const int32_t g = static_cast<int32_t>(std::gcd(p, q));
    const double value = static_cast<double>(p) / q;
    // Fractions with terms up to 10^6 lie at least 10^-12 apart, far more than
    // the double's error.
    ASSERT_EQ(qe_d2q(value, 1000000), (QeFraction{p / g, q / g})) << p << "/" << q;
  }
}

TEST(D2q, GivesTheNearestFractionToTheExactValueFromTwoToTheMinusNine) {
  // From 2^-9 up to 2^62 a double is a multiple of 2^-61 and is taken
  // exactly, so the result is the fraction nearest to its exact binary value,
  // and a negative value gets the mirror of it.
  std::mt19937_64 rng(18);
  for (int i = 0; i < 100000; i++) {
    const auto mantissa = static_cast<int64_t>((rng() >> 11) | (uint64_t{1} << 52));  // 53 bits
    const int exponent = static_cast<int>(rng() % 71) - 61;  // value in [2^-9, 2^62)
    const double value = std::ldexp(static_cast<double>(mantissa), exponent);
    uint64_t n = static_cast<uint64_t>(mantissa), d = 1;
    if (exponent < 0) d <<= -exponent;
    else n <<= exponent;
    const uint64_t limit = std::min<uint64_t>(kTermMax, 1 + (rng() >> (33 + rng() % 31)));
    const Nearest expected = nearest_by_descent(n, d, limit);
    const QeFraction want = expected.fraction;
    ASSERT_EQ(qe_d2q(value, static_cast<int32_t>(limit)), want) << value << " limit " << limit;
    ASSERT_EQ(qe_d2q(-value, static_cast<int32_t>(limit)), (QeFraction{-want.num, want.den}))
        << -value << " limit " << limit;
  }
}

TEST(D2q, RoundsSmallValuesToTheNearestMultipleOfTwoToTheMinusSixtyOne) {
  // Below 2^-9 the numerator over 2^61 is the value's nearest, halves away
  // from zero, so that a value and its negation still mirror each other.
  std::mt19937_64 rng(19);
  for (int i = 0; i < 100000; i++) {
    const uint64_t mantissa = (rng() >> 11) | (uint64_t{1} << 52);
    const int drop = 1 + static_cast<int>(rng() % 56);  // bits below 2^-61: the value lies below 2^-9
    // Every fourth value lies exactly halfway between two multiples.
    const uint64_t m = rng() % 4 == 0 ? ((mantissa >> drop) << drop) | (uint64_t{1} << (drop - 1)) : mantissa;
    const double value = std::ldexp(static_cast<double>(m), -61 - drop);
    const uint64_t n = drop < 64 ? (m + (uint64_t{1} << (drop - 1))) >> drop : 0;
    const uint64_t limit = std::min<uint64_t>(kTermMax, 1 + (rng() >> (33 + rng() % 31)));
    const QeFraction want = nearest_by_descent(n, uint64_t{1} << 61, limit).fraction;
    ASSERT_EQ(qe_d2q(value, static_cast<int32_t>(limit)), want) << value << " limit " << limit;
    ASSERT_EQ(qe_d2q(-value, static_cast<int32_t>(limit)), (QeFraction{-want.num, want.den}))
        << -value << " limit " << limit;
  }
}

// 1, -1 or 0 as first is nearer to target than second, farther, or equally
// near, from the exact distances. Targets and fractions have positive
// denominators.
int nearer_by_distance(QeFraction t, QeFraction f, QeFraction s) {
  // |t - f| = |t.num * f.den - f.num * t.den| / (t.den * f.den); t.den cancels.
  i128 df = i128{t.num} * f.den - i128{f.num} * t.den;
  i128 ds = i128{t.num} * s.den - i128{s.num} * t.den;
  df = (df < 0 ? -df : df) * s.den;
  ds = (ds < 0 ? -ds : ds) * f.den;
  return (df < ds) - (df > ds);
}

TEST(NearerQ, Cases) {
  const struct {
    QeFraction target, first, second;
    int expected;
  } cases[] = {
      {{1, 3}, {1, 3}, {2, 3}, 1},
      {{2, 3}, {1, 3}, {2, 3}, -1},
      {{1, 2}, {1, 3}, {2, 3}, 0},  // the midpoint
      {{1, 7}, {1, 2}, {2, 4}, 0},  // the same number
      {{0, 1}, {-1, 2}, {1, 3}, -1},
      {{-1, 2}, {-1, 3}, {-2, 3}, 0},
      {{-3, 4}, {-1, 3}, {-2, 3}, -1},
      {{25, 1}, {24, 1}, {30000, 1001}, 1},
      {{kTermMax, 1}, {kTermMin, 1}, {kTermMax, kTermMax}, -1},
      {{kTermMin, 1}, {kTermMin, 1}, {kTermMax, 1}, 1},
      {{1, kTermMax}, {1, kTermMax - 1}, {0, 1}, 1},
      {{0, kTermMax}, {1, kTermMax}, {-1, kTermMax}, 0},
      // A zero target denominator is an infinity.
      {{1, 0}, {1, 2}, {2, 3}, -1},
      {{-1, 0}, {1, 2}, {2, 3}, 1},
      {{0, 0}, {1, 2}, {2, 3}, 0},
      // Negative denominators count by the fraction's value.
      {{1, -3}, {-1, 3}, {1, 3}, 1},
      {{1, 3}, {-1, -3}, {-1, 3}, 1},
      {{1, 3}, {1, -3}, {1, 1}, 0},
      {{1, 3}, {1, -3}, {1, 2}, -1},
      {{kTermMin, kTermMin}, {1, 1}, {2, 1}, 1},
      // Fractions with a zero denominator are no candidates: farther than any
      // other, whatever the target, and as near as each other.
      {{1, 2}, {1, 0}, {5, 1}, -1},
      {{1, 2}, {-1, 0}, {5, 1}, -1},
      {{1, 2}, {5, 1}, {1, 0}, 1},
      {{1, 2}, {0, 0}, {1, 3}, -1},
      {{1, 2}, {1, 3}, {0, 0}, 1},
      {{1, 0}, {1, 0}, {5, 1}, -1},
      {{-1, 0}, {5, 1}, {-1, 0}, 1},
      {{0, 0}, {0, 0}, {kTermMax, 1}, -1},
      {{1, 2}, {1, -3}, {0, 0}, 1},
      {{1, 2}, {1, 0}, {1, 0}, 0},
      {{1, 2}, {0, 0}, {-1, 0}, 0},
      {{1, 0}, {1, 0}, {0, 0}, 0},
  };
  for (const auto& t : cases)
    EXPECT_EQ(qe_nearer_q(t.target, t.first, t.second), t.expected)
        << t.target << ": " << t.first << " vs " << t.second;
}

class FractionInputs {
 public:
  explicit FractionInputs(uint64_t seed) : rng_(seed) {}
  QeFraction next() {
    if (rng_() % 2) return {small_num(), static_cast<int32_t>(1 + rng_() % 12)};
    return {static_cast<int32_t>(rng_()), static_cast<int32_t>(1 + (rng_() >> 34))};
  }
  QeFraction with_den(int32_t den) { return {small_num(), den}; }
  uint64_t raw() { return rng_(); }

 private:
  int32_t small_num() { return static_cast<int32_t>(static_cast<int64_t>(rng_() % 25) - 12); }
  std::mt19937_64 rng_;
};

TEST(NearerQ, MatchesExactDistances) {
  FractionInputs random(15);
  for (int i = 0; i < 300000; i++) {
    const QeFraction t = random.next(), f = random.next(), s = random.next();
    const int expected = nearer_by_distance(t, f, s);
    ASSERT_EQ(qe_nearer_q(t, f, s), expected) << t << ": " << f << " vs " << s;
    ASSERT_EQ(qe_nearer_q(t, s, f), -expected) << t << ": " << s << " vs " << f;
    // Same values with both terms negated.
    const QeFraction negated{-f.num, -f.den};
    if (f.num != kTermMin) {
      ASSERT_EQ(qe_nearer_q(t, negated, s), expected);
    }
  }
  // Many exact midpoints and equal distances with small terms.
  for (int i = 0; i < 100000; i++) {
    const int32_t den = static_cast<int32_t>(1 + random.raw() % 6);
    const QeFraction t = random.with_den(den), f = random.with_den(den), s = random.with_den(2 * den);
    ASSERT_EQ(qe_nearer_q(t, f, s), nearer_by_distance(t, f, s)) << t << ": " << f << " vs " << s;
  }
}

TEST(FindNearestQIdx, Cases) {
  const QeFraction thirds[] = {{1, 3}, {2, 3}, {0, 0}};
  const QeFraction thirds_reversed[] = {{2, 3}, {1, 3}, {0, 0}};
  const QeFraction empty[] = {{0, 0}};
  const QeFraction rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                              {50, 1},       {60000, 1001}, {60, 1}, {0, 0}, {29970, 1000}};
  const QeFraction duplicates[] = {{1, 2}, {2, 4}, {1, 2}, {3, 6}, {0, 0}};
  EXPECT_EQ(qe_find_nearest_q_idx({1, 2}, thirds), 0);
  EXPECT_EQ(qe_find_nearest_q_idx({1, 2}, thirds_reversed), 0);  // a tie keeps the earlier entry
  EXPECT_EQ(qe_find_nearest_q_idx({3, 4}, thirds), 1);
  EXPECT_EQ(qe_find_nearest_q_idx({1, 2}, empty), 0);
  EXPECT_EQ(qe_find_nearest_q_idx({2997, 100}, rates), 3);  // the entry after the end is not seen
  EXPECT_EQ(qe_find_nearest_q_idx({23976, 1000}, rates), 0);
  EXPECT_EQ(qe_find_nearest_q_idx({1000, 1}, rates), 7);
  EXPECT_EQ(qe_find_nearest_q_idx({-5, 1}, rates), 0);
  EXPECT_EQ(qe_find_nearest_q_idx({1, 0}, rates), 7);
  EXPECT_EQ(qe_find_nearest_q_idx({1, 2}, duplicates), 0);
  EXPECT_EQ(qe_find_nearest_q_idx({1, 3}, duplicates), 0);
}

TEST(FindNearestQIdx, PicksTheFirstOfTheNearest) {
  FractionInputs random(16);
  for (int i = 0; i < 20000; i++) {
    QeFraction list[9];
    const int count = static_cast<int>(random.raw() % 9);
    for (int k = 0; k < count; k++) list[k] = random.with_den(static_cast<int32_t>(1 + random.raw() % 4));
    list[count] = QeFraction{static_cast<int32_t>(random.raw()), 0};
    const QeFraction target = random.with_den(static_cast<int32_t>(1 + random.raw() % 8));
    int expected = 0;
    for (int k = 1; k < count; k++)
      if (nearer_by_distance(target, list[k], list[expected]) == 1) expected = k;
    ASSERT_EQ(qe_find_nearest_q_idx(target, list), expected);
  }
}

}  // namespace
