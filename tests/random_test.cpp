#include "qeutil/random.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

// The generator written from its definition: the whole sequence x(-56),
// x(-55), ... kept in order, x(n) = x(n - 24) + x(n - 55), the 56 seeding
// words from a chain of MD5 digests (OpenSSL's).
class LaggedFibonacciModel {
 public:
  explicit LaggedFibonacciModel(std::uint32_t seed) {
    std::uint8_t block[16] = {};
    for (unsigned i = 8; i < 64; i += 4) {
      for (int k = 0; k < 4; k++) block[k] = static_cast<std::uint8_t>(seed >> (8 * k));
      block[4] = static_cast<std::uint8_t>(i);
      unsigned int length = 0;
      EVP_Digest(block, sizeof block, block, &length, EVP_md5(), nullptr);
      for (int w = 0; w < 4; w++) {
        std::uint32_t word = 0;
        for (int k = 3; k >= 0; k--) word = word << 8 | block[4 * w + k];
        x_.push_back(word);
      }
    }
  }

  const std::vector<std::uint32_t>& seeding_words() const { return x_; }

  std::uint32_t next() {
    const std::size_t n = x_.size();
    x_.push_back(static_cast<std::uint32_t>(x_[n - 24] + x_[n - 55]));
    return x_.back();
  }

 private:
  std::vector<std::uint32_t> x_;
};

// x rounded to double: a volatile store keeps the compiler from fusing the
// product that x holds with the addition after it.
double rounded(double x) {
  volatile double v = x;
  return v;
}

// The polar method over any source of 32-bit draws, every product rounded
// before it is added.
template <typename Draw>
std::array<double, 2> polar_pair(Draw draw) {
  for (;;) {
    const double x1 = rounded(draw() * (2.0 / 4294967295.0)) - 1.0;
    const double x2 = rounded(draw() * (2.0 / 4294967295.0)) - 1.0;
    const double w = rounded(x1 * x1) + rounded(x2 * x2);
    if (w < 1.0) {
      const double f = std::sqrt(-2.0 * std::log(w) / w);
      return {x1 * f, x2 * f};
    }
  }
}

std::array<double, 2> normal_pair(QeLaggedFibonacci* ctx) {
  std::array<double, 2> out;
  qe_bmg_get(ctx, out.data());
  return out;
}

QeLaggedFibonacci filled_with(unsigned seed) {
  QeLaggedFibonacci ctx;
  std::mt19937 rng(seed);
  for (auto& word : ctx.ring) word = rng();
  ctx.counter = rng();
  return ctx;
}

TEST(Random, SeedingAndDrawsFollowTheModel) {
  for (std::uint32_t seed : {0u, 1u, 0x12345678u, 0x80000000u, 0xFFFFFFFFu}) {
    LaggedFibonacciModel model(seed);
    QeLaggedFibonacci ctx = filled_with(seed);
    qe_lfg_init(&ctx, seed);
    EXPECT_EQ(ctx.counter, 0u);
    ASSERT_TRUE(std::equal(ctx.ring + 8, ctx.ring + 64, model.seeding_words().begin())) << seed;

    for (int i = 0; i < 5000; i++) ASSERT_EQ(qe_lfg_next(&ctx), model.next()) << seed << ", draw " << i;
    // Mixed freely, both advance the one sequence.
    std::mt19937 choice(seed);
    std::uint32_t draws = 5000;
    for (int i = 0; i < 5000; i++) {
      if (choice() % 2) {
        ASSERT_EQ(qe_lfg_next(&ctx), model.next()) << seed << ", step " << i;
        draws++;
      } else {
        std::uint32_t taken = 0;
        const auto want = polar_pair([&] { taken++; return model.next(); });
        const auto got = normal_pair(&ctx);
        ASSERT_EQ(got[0], want[0]) << seed << ", step " << i;
        ASSERT_EQ(got[1], want[1]) << seed << ", step " << i;
        draws += taken;
      }
    }
    EXPECT_EQ(ctx.counter, draws);
  }
}

TEST(Random, DrawsWriteTheSlotOfTheirIndex) {
  QeLaggedFibonacci ctx;
  qe_lfg_init(&ctx, 7);
  const std::uint32_t first = ctx.ring[40] + ctx.ring[9];
  EXPECT_EQ(qe_lfg_next(&ctx), first);
  EXPECT_EQ(ctx.ring[0], first);
  std::uint32_t value = 0;
  for (int n = 1; n < 64; n++) value = qe_lfg_next(&ctx);
  EXPECT_EQ(ctx.ring[63], value);  // draw 63
  EXPECT_EQ(qe_lfg_next(&ctx), ctx.ring[0]);  // draw 64 wraps to slot 0
  EXPECT_EQ(ctx.counter, 65u);
}

// Slots 0 to 7 and the counter before seeding leave no trace; after the first
// eight draws the records are equal.
TEST(Random, RecordsSeededAlikeDrawAlike) {
  QeLaggedFibonacci a = filled_with(1), b = filled_with(2);
  qe_lfg_init(&a, 99);
  qe_lfg_init(&b, 99);
  for (int i = 0; i < 8; i++) ASSERT_EQ(qe_lfg_next(&a), qe_lfg_next(&b));
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  for (int i = 0; i < 100; i++) ASSERT_EQ(normal_pair(&a), normal_pair(&b));
}

// 2^32 is a multiple of 64, so the counter wraps with no seam in the slots.
TEST(Random, CounterWrapsWithoutASeam) {
  QeLaggedFibonacci plain;
  qe_lfg_init(&plain, 5);
  for (int i = 0; i < 100; i++) qe_lfg_next(&plain);
  QeLaggedFibonacci wrapping = plain;
  wrapping.counter += 0xFFFFFFC0u;  // the same slots, 64 draws before the wrap
  for (int i = 0; i < 200; i++) ASSERT_EQ(qe_lfg_next(&wrapping), qe_lfg_next(&plain)) << i;
  EXPECT_EQ(wrapping.counter, plain.counter - 64u);
}

// A draw of 2^32 - 1 maps to 1 and a draw of 0 to -1. Paired with a draw of
// 2^31, which maps to about 2.3e-10, w rounds to exactly 1: the attempt is
// discarded all the same.
TEST(Random, AttemptsWithAnEndOfTheRangeAreRejected) {
  EXPECT_EQ(4294967295.0 * (2.0 / 4294967295.0) - 1.0, 1.0);
  EXPECT_EQ(0.0 * (2.0 / 4294967295.0) - 1.0, -1.0);
  for (std::uint32_t end : {0xFFFFFFFFu, 0u}) {
    QeLaggedFibonacci ctx;
    qe_lfg_init(&ctx, 3);
    ctx.ring[40] = end - ctx.ring[9];          // draw 0 reads slots 40 and 9
    ctx.ring[41] = 0x80000000u - ctx.ring[10];  // draw 1 reads slots 41 and 10
    QeLaggedFibonacci copy = ctx;
    ASSERT_EQ(qe_lfg_next(&copy), end);
    ASSERT_EQ(qe_lfg_next(&copy), 0x80000000u);
    const auto want = polar_pair([&] { return qe_lfg_next(&copy); });
    EXPECT_EQ(normal_pair(&ctx), want);
    EXPECT_EQ(ctx.counter, copy.counter);
    EXPECT_GE(ctx.counter, 4u);
  }
}

// Each call takes two draws an attempt; an attempt is kept with probability
// pi / 4, the area of the unit disc within the square.
TEST(Random, PairsTakeAnEvenNumberOfDraws) {
  QeLaggedFibonacci ctx;
  qe_lfg_init(&ctx, 11);
  const int calls = 200000;
  for (int i = 0; i < calls; i++) {
    const std::uint32_t before = ctx.counter;
    normal_pair(&ctx);
    const std::uint32_t taken = ctx.counter - before;
    ASSERT_TRUE(taken >= 2 && taken % 2 == 0) << taken;
  }
  const double attempts = ctx.counter / 2.0;
  EXPECT_NEAR(calls / attempts, std::numbers::pi / 4, 0.005);
}

// Mean, variance, the correlation within a pair and the Kolmogorov-Smirnov
// distance to the standard normal distribution over a million pairs.
TEST(Random, PairsAreStandardNormal) {
  QeLaggedFibonacci ctx;
  qe_lfg_init(&ctx, 2024);
  const int pairs = 1000000;
  std::vector<double> samples;
  samples.reserve(2 * pairs);
  double sum = 0, squares = 0, products = 0;
  for (int i = 0; i < pairs; i++) {
    const auto p = normal_pair(&ctx);
    samples.insert(samples.end(), p.begin(), p.end());
    sum += p[0] + p[1];
    squares += p[0] * p[0] + p[1] * p[1];
    products += p[0] * p[1];
  }
  const double n = static_cast<double>(samples.size());
  const double mean = sum / n;
  const double variance = squares / n - mean * mean;
  EXPECT_NEAR(mean, 0, 0.005);
  EXPECT_NEAR(variance, 1, 0.01);
  EXPECT_NEAR(products / pairs, 0, 0.005);

  std::sort(samples.begin(), samples.end());
  double distance = 0;
  for (std::size_t i = 0; i < samples.size(); i++) {
    const double cdf = 0.5 * std::erfc(-samples[i] / std::sqrt(2.0));
    distance = std::max({distance, cdf - static_cast<double>(i) / n, static_cast<double>(i + 1) / n - cdf});
  }
  // The asymptotic critical value at the 1 % level is 1.6276 / sqrt(n).
  EXPECT_LT(distance, 1.6276 / std::sqrt(n));
}

TEST(Random, SystemSeedsDiffer) {
  const std::uint32_t a = hk_random_get_seed(), b = hk_random_get_seed(), c = hk_random_get_seed();
  EXPECT_FALSE(a == b && b == c);
}

}  // namespace
