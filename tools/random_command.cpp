// random: a seed from the system's random device, and normally distributed
// numbers from the library's lagged Fibonacci generator.
#include <cstdio>
#include <optional>
#include <string>

#include "cli.h"
#include "io.h"
#include "qeutil/random.h"

namespace qetool {
namespace {

// Prints either a fresh seed or a run of normally distributed numbers. run_random() takes the
// first operand as the choice, checks the rest and calls print_seed() or print_gauss(). Both write
// to standard output through a Writer and let finish_output() supply the exit status.
enum OptionIndex : std::size_t { kSeed };

constexpr Option kOptions[] = {
    {'s', "seed", "S", "gauss: seed the generator with S, 0 to 4294967295 (default: from the system)"},
};

// The most numbers one call prints: more than anyone reads, few enough that a
// slip of the keyboard does not fill a disc.
constexpr std::int64_t kMaxCount = 1000000000;

int print_seed(Context& context) {
  Writer out(1);
  out.write(std::to_string(hk_random_get_seed()));
  out.put('\n');
  return finish_output(context, out);
}

// Each number with 17 significant digits, which read back as the same double.
int print_gauss(Context& context, std::int64_t count, std::uint32_t seed) {
  QeLaggedFibonacci generator;
  // The seed sets the whole starting state, so a longer run with the same seed begins with the
  // numbers of a shorter one.
  qe_lfg_init(&generator, seed);
  Writer out(1);
  double pair[2] = {0, 0};
  char line[32];
  for (std::int64_t i = 0; i < count; ++i) {
    // One call fills both entries, so it is made for even i only. A count of 3 draws at 0 and 2
    // and leaves the last number unused; a count of 0 draws nothing.
    if (i % 2 == 0) qe_bmg_get(&generator, pair);
    // The longest result, such as -2.2250738585072014e-308 with its newline, is 25 characters, so
    // the size returned never exceeds the buffer.
    int size = std::snprintf(line, sizeof line, "%.17g\n", pair[i % 2]);
    out.write(line, static_cast<std::size_t>(size));
  }
  return finish_output(context, out);
}

}  // namespace

int run_random(Context& context) {
  std::optional<ParsedArguments> parsed =
      context.parse(kOptions, "qeutil random seed\n       qeutil random gauss N [--seed S]",
                    "seed prints 32 bits from the system's random device as a decimal number.\n"
                    "gauss prints N numbers (N from 0 to 1000000000) of the standard normal\n"
                    "distribution, one a line with 17 significant digits (enough to read back\n"
                    "the same double), drawn in pairs by the polar method from a lagged\n"
                    "Fibonacci generator seeded with S: the same S always gives the same numbers.");
  if (!parsed) return context.status();
  const ParsedArguments& args = *parsed;
  if (args.operands.empty()) return context.usage_error("expected 'seed' or 'gauss N'");
  std::string_view what = args.operands[0];
  if (what == "seed") {
    if (args.operands.size() != 1) return context.usage_error("seed takes no operand");
    // Refused rather than ignored, since the option would have no effect on this output.
    if (args.has(kSeed)) return context.usage_error("--seed goes with gauss");
    return print_seed(context);
  }
  if (what != "gauss") return context.usage_error("expected 'seed' or 'gauss N', not '" + std::string(what) + "'");
  if (args.operands.size() != 2) return context.usage_error("gauss needs one N");
  std::optional<std::int64_t> count = parse_int64(args.operands[1]);
  if (!count || *count < 0 || *count > kMaxCount) {
    return context.usage_error("N must be a whole number from 0 to 1000000000: '" + std::string(args.operands[1]) +
                               "'");
  }
  std::uint32_t seed = 0;
  // Asks whether the option was given instead of testing for zero, because 0 is a valid seed.
  if (args.has(kSeed)) {
    std::optional<std::int64_t> given = parse_int64(args.last(kSeed));
    // Checked in 64 bits before the cast, which would otherwise turn 4294967296 into 0 without
    // notice.
    if (!given || *given < 0 || *given > UINT32_MAX) {
      return context.usage_error("--seed must be 0 to 4294967295: '" + std::string(args.last(kSeed)) + "'");
    }
    seed = static_cast<std::uint32_t>(*given);
  } else {
    seed = hk_random_get_seed();
  }
  return print_gauss(context, *count, seed);
}

}  // namespace qetool
