// rescale and fraction: exact time-base conversion and the nearest fraction
// to a decimal number, printed on standard output.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli.h"
#include "internal/int128.h"
#include "qeutil/fraction.h"
#include "qeutil/mathematics.h"

namespace qetool {
namespace {

using qe::internal::Uint128;

// "N/D" or "N" with positive 32-bit terms.
std::optional<QeFraction> parse_time_base(std::string_view text) {
  // Without a slash, substr(0, npos) is the whole text and the denominator becomes 1, so "25"
  // gives 25/1 and "1/90000" gives 1/90000.
  std::size_t slash = text.find('/');
  std::optional<std::int64_t> num = parse_int64(text.substr(0, slash));
  std::optional<std::int64_t> den = slash == std::string_view::npos ? 1 : parse_int64(text.substr(slash + 1));
  // Keeping both terms within INT32_MAX makes the casts below exact and lets run_rescale multiply
  // two terms in 64 bits.
  if (!num || !den || *num <= 0 || *den <= 0 || *num > INT32_MAX || *den > INT32_MAX) return std::nullopt;
  return QeFraction{static_cast<std::int32_t>(*num), static_cast<std::int32_t>(*den)};
}

struct RoundingName {
  const char* name;
  const char* alias;
  QeRounding mode;
};

// Matching is exact and case-sensitive. The default that run_rescale passes, "nearest", has to
// stay in this table, or the command would fail without --round.
constexpr RoundingName kRoundings[] = {
    {"nearest", "near", QE_ROUND_NEAREST},
    {"toward-zero", "zero", QE_ROUND_TOWARD_ZERO},
    {"away-from-zero", "away", QE_ROUND_AWAY_FROM_ZERO},
    {"down", "floor", QE_ROUND_DOWN},
    {"up", "ceiling", QE_ROUND_UP},
};

std::optional<QeRounding> parse_rounding(std::string_view text) {
  for (const RoundingName& r : kRoundings) {
    if (text == r.name || text == r.alias) return r.mode;
  }
  return std::nullopt;
}

// Whether value * b / c, rounded as `mode` asks, is a signed 64-bit number:
// the library's result is defined only then. b and c are positive. The
// magnitude is divided exactly in 128 bits; a quotient of 2^64 or more shows
// in the upper word of the product, which then reaches c.
bool rescaled_fits(std::int64_t value, std::int64_t b, std::int64_t c, QeRounding mode) {
  const bool negative = value < 0;
  // The negation is done on the unsigned value, where it wraps instead of overflowing, so even
  // INT64_MIN would give its magnitude 2^63.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const auto divisor = static_cast<std::uint64_t>(c);
  const Uint128 product = Uint128::product(magnitude, static_cast<std::uint64_t>(b));
  // This test has to come before the division: with the upper word below the divisor, the quotient
  // is sure to fit in 64 bits.
  if (product.high() >= divisor) return false;
  const std::uint64_t quotient = product.quotient(divisor);
  const std::uint64_t remainder = product.low() - quotient * divisor;  // below c, so exact modulo 2^64
  bool away = false;
  // The magnitude is rounded, so "away" means one more than the quotient. For -5 * 1 / 2 the
  // quotient is 2 and the remainder 1: nearest and down go away to -3, while up and toward-zero
  // stay at -2. An exact division leaves away false in every mode. Doubling the remainder cannot
  // overflow, as run_rescale keeps c below 2^62.
  if (remainder != 0) {
    away = mode == QE_ROUND_AWAY_FROM_ZERO || (mode == QE_ROUND_UP && !negative) ||
           (mode == QE_ROUND_DOWN && negative) || (mode == QE_ROUND_NEAREST && 2 * remainder >= divisor);
  }
  // The negative side reaches one further, to 2^63. A quotient equal to the limit fits only when
  // rounding does not add one to it.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  return quotient < limit || (quotient == limit && !away);
}

constexpr Option kRescaleOptions[] = {
    {'r', "round", "MODE",
     "nearest (default; halves away from zero), toward-zero, away-from-zero, down or up"},
};

}  // namespace

int run_rescale(Context& context) {
  std::optional<ParsedArguments> parsed =
      context.parse(kRescaleOptions, "qeutil rescale VALUE FROM TO [--round MODE]",
                    "Convert the time stamp VALUE, counted in ticks of the time base FROM, to ticks\n"
                    "of the time base TO, exactly, and round the result as MODE says. Time bases\n"
                    "are written as fractions of a second such as 1/90000, or as whole numbers.");
  if (!parsed) return context.status();
  const ParsedArguments& args = *parsed;
  if (args.operands.size() != 3) return context.usage_error("expected VALUE FROM TO");
  std::optional<std::int64_t> value = parse_int64(args.operands[0]);
  if (!value || *value == INT64_MIN) {
    return context.usage_error("VALUE must be an integer from -(2^63 - 1) to 2^63 - 1: '" +
                               std::string(args.operands[0]) + "'");
  }
  std::optional<QeFraction> from = parse_time_base(args.operands[1]);
  std::optional<QeFraction> to = parse_time_base(args.operands[2]);
  if (!from || !to) {
    // When both time bases are bad, the message names FROM, the first of them.
    return context.usage_error("a time base is N/D or N with positive terms below 2^31: '" +
                               std::string(args.operands[from ? 2 : 1]) + "'");
  }
  // Index 0 is the position of --round in kRescaleOptions.
  std::optional<QeRounding> mode = parse_rounding(args.last(0, "nearest"));
  if (!mode) return context.usage_error("unknown rounding mode '" + std::string(args.last(0)) + "'");
  // The result is VALUE * (FROM / TO), with the two fractions multiplied out to b / c. For 90000
  // from 1/90000 to 1/1000, b is 1000 and c is 90000, which gives 1000. Widening the first factor
  // makes each a 64-bit product, and terms below 2^31 keep it below 2^62.
  std::int64_t b = std::int64_t{from->num} * to->den;
  std::int64_t c = std::int64_t{to->num} * from->den;
  // This must precede the call to qe_rescale_rnd, whose result is defined only when it fits.
  if (!rescaled_fits(*value, b, c, *mode)) {
    context.error("the result does not fit in a signed 64-bit integer");
    return kExitFailure;
  }
  std::printf("%lld\n", static_cast<long long>(qe_rescale_rnd(*value, b, c, *mode)));
  return context.finish_stdout();
}

namespace {

// Zero has empty digits, whatever its exponent. parse_decimal also strips trailing zeros, so
// digits is the shortest form of the number.
struct Decimal {
  bool negative = false;
  std::string digits;  // without leading zeros
  int exponent = 0;    // value = digits * 10^exponent
};

// [+-]digits[.digits][(e|E)[+-]digits], with at least one digit.
std::optional<Decimal> parse_decimal(std::string_view text) {
  // As an example, "-0.0250e3" collects the digits "250" with exponent -4, the e3 raises that to
  // -1, and dropping the last zero leaves "25" with exponent 0: -25.
  Decimal d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  bool any_digit = false, point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      // Leading zeros are not stored, but those after the point still lower the exponent, so 0.05
      // becomes "5" with exponent -2.
      if (!(d.digits.empty() && c == '0')) d.digits += c;
      if (point) --d.exponent;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::optional<std::int64_t> e = parse_int64(text.substr(i + 1));
    if (!e || *e < -100000 || *e > 100000) return std::nullopt;
    d.exponent += static_cast<int>(*e);
  } else if (i != text.size()) {
    return std::nullopt;
  }
  // Without this, a long but simple number such as 1 followed by twenty zeros would fail the digit
  // limit in exact_terms before its size was looked at.
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  return d;
}

// The decimal as num / 10^k with both within 10^18, when it can be written so.
bool exact_terms(const Decimal& d, std::int64_t& num, std::int64_t& den) {
  // Eighteen digits stay below 2^63, so strtoll cannot overflow.
  if (d.digits.size() > 18) return false;
  num = d.digits.empty() ? 0 : std::strtoll(d.digits.c_str(), nullptr, 10);
  den = 1;
  if (num == 0) return true;
  // The exponent has one sign, so only one of the two loops runs: 1.25 arrives as 125 with
  // exponent -2 and leaves as 125/100. Each loop tests against 10^17 before multiplying, so no
  // term passes 10^18. On a false return num and den may be half built and must not be used.
  for (int e = d.exponent; e > 0; --e) {
    if (num > 100000000000000000) return false;
    num *= 10;
  }
  for (int e = d.exponent; e < 0; ++e) {
    if (den > 100000000000000000) return false;
    den *= 10;
  }
  if (d.negative) num = -num;
  return true;
}

constexpr Option kFractionOptions[] = {
    {'l', "limit", "N", "the largest numerator and denominator, 1 to 2147483647 (the default)"},
};

}  // namespace

int run_fraction(Context& context) {
  std::optional<ParsedArguments> parsed =
      context.parse(kFractionOptions, "qeutil fraction VALUE [--limit N]",
                    "Print the fraction nearest to the decimal number VALUE whose numerator and\n"
                    "denominator do not exceed N in magnitude, as NUM/DEN in lowest terms.");
  if (!parsed) return context.status();
  const ParsedArguments& args = *parsed;
  if (args.operands.size() != 1) return context.usage_error("expected one VALUE");
  std::optional<Decimal> decimal = parse_decimal(args.operands[0]);
  if (!decimal) return context.usage_error("not a decimal number: '" + std::string(args.operands[0]) + "'");
  std::optional<std::int64_t> limit = parse_int64(args.last(0, "2147483647"));
  if (!limit || *limit < 1 || *limit > INT32_MAX) {
    return context.usage_error("--limit must be 1 to 2147483647: '" + std::string(args.last(0)) + "'");
  }
  std::int32_t num = 0, den = 0;
  std::int64_t exact_num = 0, exact_den = 0;
  if (exact_terms(*decimal, exact_num, exact_den)) {
    // The decimal itself, reduced: the nearest fraction to the number written.
    qe_reduce(&num, &den, exact_num, exact_den, *limit);
  } else {
    // Too many digits to hold exactly: the nearest fraction to the nearest double.
    double value = std::strtod(std::string(args.operands[0]).c_str(), nullptr);
    // Such a magnitude is beyond every limit --limit accepts, so the nearest fraction is the limit
    // itself over 1, with the sign of the text. An exponent too large for a double, as in 1e400,
    // arrives here as infinity.
    if (std::fabs(value) >= 0x1p62 || std::isinf(value)) {
      num = static_cast<std::int32_t>(decimal->negative ? -*limit : *limit);
      den = 1;
    } else {
      QeFraction q = qe_d2q(value, static_cast<std::int32_t>(*limit));
      num = q.num;
      den = q.den;
    }
  }
  std::printf("%d/%d\n", num, den);
  return context.finish_stdout();
}

}  // namespace qetool
