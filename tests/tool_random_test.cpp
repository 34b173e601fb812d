// random gauss: the numbers of the library's generator, drawn from a record
// seeded here with the same seed, printed so that each reads back as the
// same double; random seed: one decimal 32-bit number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "qeutil/random.h"
#include "tool_testing.h"

namespace qetool {
int run_random(Context& context);
}

namespace {

using qetool_testing::CommandResult;

CommandResult random_command(std::initializer_list<std::string> words) {
  return qetool_testing::run_command(qetool::run_random, "random", words);
}

std::vector<double> model_numbers(std::uint32_t seed, int count) {
  QeLaggedFibonacci generator;
  qe_lfg_init(&generator, seed);
  std::vector<double> out;
  while (static_cast<int>(out.size()) < count) {
    double pair[2];
    qe_bmg_get(&generator, pair);
    out.push_back(pair[0]);
    out.push_back(pair[1]);
  }
  out.resize(static_cast<std::size_t>(count));
  return out;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ToolRandom, GaussPrintsTheGeneratorsNumbersExactly) {
  // An odd count drops the second number of the last pair; none prints nothing.
  const struct {
    const char* seed;
    std::uint32_t value;
    int count;
  } kCases[] = {{"0", 0, 1}, {"1", 1, 7}, {"4294967295", 4294967295u, 10}, {"+90000", 90000, 1001}, {"5", 5, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seed);
    CommandResult result = random_command({"gauss", std::to_string(c.count), "--seed", c.seed});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<double> expected = model_numbers(c.value, c.count);
    std::istringstream lines(result.out);
    std::string line;
    std::size_t n = 0;
    for (; std::getline(lines, line); ++n) {
      ASSERT_LT(n, expected.size());
      char* end = nullptr;
      double printed = std::strtod(line.c_str(), &end);
      EXPECT_EQ(*end, '\0') << line;
      EXPECT_TRUE(same_bits(printed, expected[n])) << "line " << n << ": " << line << " for " << expected[n];
    }
    EXPECT_EQ(n, expected.size());
  }
}

TEST(ToolRandom, SeedIsOneDecimalNumber) {
  CommandResult result = random_command({"seed"});
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_FALSE(result.out.empty());
  ASSERT_EQ(result.out.back(), '\n');
  std::string digits = result.out.substr(0, result.out.size() - 1);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
  EXPECT_LE(std::strtoull(digits.c_str(), nullptr, 10), 4294967295ull);
}

}  // namespace
