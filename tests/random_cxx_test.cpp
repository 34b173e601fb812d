/*
 * Checks that the C++ lagged Fibonacci generator gives the same numbers as the C functions under
 * equal seeds. The first two tests step a wrapper object and a C record side by side, because one
 * extra draw on either side would shift the later values. The rest cover copying, reseeding,
 * skipping and system seeds that must not stay constant.
 */
#include "qeutil/random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

static_assert(std::uniform_random_bit_generator<qe::LaggedFibonacci>);
static_assert(qe::LaggedFibonacci::min() == 0 && qe::LaggedFibonacci::max() == 0xFFFFFFFFu);

// The C generator behind the smallest interface <random> accepts, as the
// reference for what the distributions must draw.
struct CGenerator {
  using result_type = std::uint32_t;
  explicit CGenerator(std::uint32_t seed) { qe_lfg_init(&record, seed); }
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return 0xFFFFFFFFu; }
  result_type operator()() { return qe_lfg_next(&record); }
  QeLaggedFibonacci record{};
};

TEST(LaggedFibonacciCxx, DrawsTheCSequenceMixedWithNormalPairs) {
  for (std::uint32_t seed : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
    qe::LaggedFibonacci generator(seed);
    CGenerator reference(seed);
    for (int i = 0; i < 1000; ++i) {
      // Steps 3, 10, 17 and so on take a normal pair, so pairs and single draws must advance one
      // shared sequence.
      if (i % 7 == 3) {
        double expected[2];
        qe_bmg_get(&reference.record, expected);
        const std::array<double, 2> pair = qe::normal_pair(generator);
        ASSERT_EQ(pair[0], expected[0]);
        ASSERT_EQ(pair[1], expected[1]);
      } else {
        ASSERT_EQ(generator(), reference()) << "seed " << seed << " draw " << i;
      }
    }
    // Equal counters show that the pairs took as many draws on both sides, rejected attempts
    // included.
    EXPECT_EQ(generator.record()->counter, reference.record.counter);
  }
}

TEST(LaggedFibonacciCxx, DistributionsDrawWhatTheyWouldFromTheCGenerator) {
  qe::LaggedFibonacci generator(2027);
  CGenerator reference(2027);
  // Each generator gets its own distribution objects, since a normal distribution may keep a
  // second value for its next call.
  std::uniform_int_distribution<int> die(1, 6), die_for_reference(1, 6);
  std::uniform_real_distribution<double> unit, unit_for_reference;
  std::normal_distribution<double> normal, normal_for_reference;
  for (int i = 0; i < 500; ++i) {
    const int roll = die(generator);
    ASSERT_EQ(roll, die_for_reference(reference));
    ASSERT_TRUE(roll >= 1 && roll <= 6);
    ASSERT_EQ(unit(generator), unit_for_reference(reference));
    ASSERT_EQ(normal(generator), normal_for_reference(reference));
  }
}

TEST(LaggedFibonacciCxx, CopiesSeedingAndDiscarding) {
  qe::LaggedFibonacci generator(5);
  for (int i = 0; i < 100; ++i) generator();
  qe::LaggedFibonacci copy = generator;
  std::vector<std::uint32_t> from_original, from_copy;
  // The original draws its 200 values first, so a copy that shared its state would start 200 draws
  // too late.
  for (int i = 0; i < 200; ++i) from_original.push_back(generator());
  for (int i = 0; i < 200; ++i) from_copy.push_back(copy());
  EXPECT_EQ(from_original, from_copy);

  // Reseeding restarts the sequence, whatever came before.
  generator.seed(5);
  qe::LaggedFibonacci fresh(5);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(generator(), fresh());

  qe::LaggedFibonacci skipped(9), drawn(9);
  skipped.discard(150);
  for (int i = 0; i < 150; ++i) drawn();
  EXPECT_EQ(skipped(), drawn());
  skipped.discard(0);
  EXPECT_EQ(skipped(), drawn());
}

TEST(RandomSeedCxx, ComesFromTheSystem) {
  // Four equal 32-bit seeds in a row would be a broken source.
  const std::uint32_t first = qe::random_seed();
  bool differs = false;
  // One repeat can happen by chance, so a single different value among the three is enough.
  for (int i = 0; i < 3; ++i) differs |= qe::random_seed() != first;
  EXPECT_TRUE(differs);
}

}  // namespace
