/** @file
 * Exact rescaling for C++: rounding modes, time-base conversion and
 * std::chrono durations.
 *
 * Every conversion here goes through qe_rescale_rnd, which computes
 * value * multiplier / divisor exactly, whatever the size of the product, and
 * rounds once. The C function reports failure (a divisor that is not positive,
 * a negative multiplier, a mode that is not one, or a rounded quotient beyond
 * 64 bits) by returning INT64_MIN; qe::rescale turns that into an empty
 * std::optional. A true result of exactly -2^63 is the same INT64_MIN and comes
 * back empty too: the C layer cannot tell the two apart.
 *
 * @par Durations
 * qe::to_duration and qe::to_ticks convert between a count of ticks of a time
 * base (a qe::Fraction of seconds) and any std::chrono::duration whose rep is a
 * signed integer or a floating-point type. For an integer rep the conversion is
 * exact and rounded once, to nearest with halves away from zero unless a
 * qe::Rounding says otherwise. The period's numerator and denominator must each
 * fit in 32 unsigned bits, so that the multiplier and divisor formed with the
 * time base's 32-bit terms fit in 64 bits; every std::chrono alias qualifies,
 * and a finer period such as std::pico is refused at compile time (convert
 * through std::chrono::nanoseconds instead).
 *
 * @par Thread safety
 * Every function here is pure. */
#ifndef QEUTIL_MATHEMATICS_HPP
#define QEUTIL_MATHEMATICS_HPP

#include <chrono>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <ratio>
#include <type_traits>
#include <utility>

#include "qeutil/fraction.hpp"
#include "qeutil/mathematics.h"

namespace qe {

/** Rounding is the rounding mode of an exact rescaling, mirroring QE_ROUND_*.
 * Its underlying type is that of QeRounding, so any value a C caller uses fits;
 * one that is not a mode makes the conversions fail. */
enum class Rounding : QeRounding {
  toward_zero = QE_ROUND_TOWARD_ZERO,       /**< toward zero */
  away_from_zero = QE_ROUND_AWAY_FROM_ZERO, /**< away from zero */
  down = QE_ROUND_DOWN,                     /**< toward minus infinity */
  up = QE_ROUND_UP,                         /**< toward plus infinity */
  nearest = QE_ROUND_NEAREST,               /**< to nearest, halves away from zero */
};

/** rescale(value, multiplier, divisor, rounding) returns
 * `value` * `multiplier` / `divisor` computed exactly and rounded as asked, or
 * nothing when qe_rescale_rnd fails: `divisor` not positive, `multiplier`
 * negative, `rounding` not a mode, or a result beyond 64 bits (and a true result
 * of -2^63, which the C function cannot tell from failure). */
[[nodiscard]] inline std::optional<std::int64_t> rescale(std::int64_t value, std::int64_t multiplier,
                                                         std::int64_t divisor,
                                                         Rounding rounding = Rounding::nearest) noexcept {
  const std::int64_t result = qe_rescale_rnd(value, multiplier, divisor, static_cast<QeRounding>(rounding));
  if (result == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return result;
}

/** rescale(value, from, to, rounding) converts `value` ticks of the time base
 * `from` to ticks of `to`: the multiplier is from.num() * to.den() and the
 * divisor to.num() * from.den(), exact 64-bit products, so bases with positive
 * terms always work. With the default mode it equals qe_rescale_q. Empty as the
 * other rescale is. */
[[nodiscard]] inline std::optional<std::int64_t> rescale(std::int64_t value, Fraction from, Fraction to,
                                                         Rounding rounding = Rounding::nearest) noexcept {
  return rescale(value, std::int64_t{from.num()} * to.den(), std::int64_t{to.num()} * from.den(), rounding);
}

/** compare_ts(ts_a, base_a, ts_b, base_b) orders the time `ts_a` in `base_a`
 * against `ts_b` in `base_b`, exactly (qe_compare_ts); the bases need positive
 * terms. */
[[nodiscard]] inline std::strong_ordering compare_ts(std::int64_t ts_a, Fraction base_a, std::int64_t ts_b,
                                                     Fraction base_b) noexcept {
  return qe_compare_ts(ts_a, base_a, ts_b, base_b) <=> 0;
}

/** @cond internal */
namespace detail {

template <class T>
inline constexpr bool is_duration = false;
template <class Rep, class Period>
inline constexpr bool is_duration<std::chrono::duration<Rep, Period>> = true;

// A period whose terms fit in 32 unsigned bits: times a 32-bit term of a time
// base, each stays below 2^63.
template <class Period>
inline constexpr bool is_rescalable_period =
    Period::num <= std::numeric_limits<std::uint32_t>::max() && Period::den <= std::numeric_limits<std::uint32_t>::max();

template <class D>
concept rescalable_duration = is_duration<D> && is_rescalable_period<typename D::period> &&
                              (std::signed_integral<typename D::rep> || std::floating_point<typename D::rep>);

template <class D>
concept integral_duration = rescalable_duration<D> && std::signed_integral<typename D::rep>;

// value * multiplier / divisor in floating point, as std::chrono::duration_cast
// does for such reps, at least in double.
template <class Real>
constexpr Real scaled(Real value, std::int64_t multiplier, std::int64_t divisor) noexcept {
  return value * static_cast<Real>(multiplier) / static_cast<Real>(divisor);
}

// The integer that `x` rounds to, or INT64_MIN when there is none in 64 bits.
template <class Real>
std::int64_t rounded_ticks(Real x, Rounding rounding) noexcept {
  switch (rounding) {
    case Rounding::toward_zero: x = std::trunc(x); break;
    case Rounding::away_from_zero: x = x < 0 ? std::floor(x) : std::ceil(x); break;
    case Rounding::down: x = std::floor(x); break;
    case Rounding::up: x = std::ceil(x); break;
    case Rounding::nearest: x = std::round(x); break;
    default: return std::numeric_limits<std::int64_t>::min();
  }
  // 2^63 is exact in every floating-point type; NaN fails both tests.
  constexpr Real limit = static_cast<Real>(std::uint64_t{1} << 63);
  if (!(x >= -limit && x < limit)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

}  // namespace detail
/** @endcond */

/** to_duration<D>(ticks, time_base, rounding) returns `ticks` of `time_base`
 * (seconds per tick) as the duration D, exactly and rounded as asked; D has a
 * signed integer rep. It returns D::min() when the conversion fails: a time base
 * with a negative numerator or a denominator that is not positive, a mode that
 * is not one, or a result that does not fit in 64 bits or in D's rep (D::min()
 * is also a true result for some inputs). A numerator of 0 gives 0.
 * For example to_duration<std::chrono::milliseconds>(3003, {1, 90000}) is 33 ms
 * (33.367 rounded to nearest). */
template <class D>
  requires detail::integral_duration<D>
[[nodiscard]] D to_duration(std::int64_t ticks, Fraction time_base, Rounding rounding) noexcept {
  using Period = typename D::period;
  using Rep = typename D::rep;
  // seconds = ticks * num / den = count * Period::num / Period::den
  const std::optional<std::int64_t> count =
      rescale(ticks, std::int64_t{time_base.num()} * static_cast<std::int64_t>(Period::den),
              std::int64_t{time_base.den()} * static_cast<std::int64_t>(Period::num), rounding);
  if (!count || !std::in_range<Rep>(*count)) return D::min();
  return D(static_cast<Rep>(*count));
}

/** to_duration<D>(ticks, time_base) returns `ticks` of `time_base` as the
 * duration D. For a signed integer rep it is to_duration with
 * qe::Rounding::nearest (halves away from zero). For a floating-point rep it is
 * the floating-point product and quotient, in at least double precision, as
 * std::chrono::duration_cast computes it, and D::min() for the time bases that
 * make the other form fail. */
template <class D>
  requires detail::rescalable_duration<D>
[[nodiscard]] D to_duration(std::int64_t ticks, Fraction time_base) noexcept {
  using Period = typename D::period;
  using Rep = typename D::rep;
  if constexpr (std::floating_point<Rep>) {
    const std::int64_t multiplier = std::int64_t{time_base.num()} * static_cast<std::int64_t>(Period::den);
    const std::int64_t divisor = std::int64_t{time_base.den()} * static_cast<std::int64_t>(Period::num);
    if (multiplier < 0 || divisor <= 0) return D::min();
    using Real = std::common_type_t<Rep, double>;
    return D(static_cast<Rep>(detail::scaled(static_cast<Real>(ticks), multiplier, divisor)));
  } else {
    return to_duration<D>(ticks, time_base, Rounding::nearest);
  }
}

/** to_ticks(duration, time_base, rounding) returns `duration` as a count of
 * ticks of `time_base`, rounded as asked: exactly for a signed integer rep, and
 * from the floating-point quotient for a floating-point rep. It returns
 * INT64_MIN, as qe_rescale_q does, when the conversion fails: a time base
 * with a numerator that is not positive or a negative denominator, a mode that
 * is not one, a count beyond 64 bits, or a floating-point count that is not a
 * number (INT64_MIN is also a true result). A denominator of 0 gives 0.
 * For example to_ticks(std::chrono::milliseconds(40), {1, 90000}) is 3600. */
template <class Rep, class Period>
  requires detail::rescalable_duration<std::chrono::duration<Rep, Period>>
[[nodiscard]] std::int64_t to_ticks(std::chrono::duration<Rep, Period> duration, Fraction time_base,
                                    Rounding rounding = Rounding::nearest) noexcept {
  constexpr std::int64_t failed = std::numeric_limits<std::int64_t>::min();
  // ticks = count * Period::num / Period::den / (num / den)
  const std::int64_t multiplier = static_cast<std::int64_t>(Period::num) * time_base.den();
  const std::int64_t divisor = static_cast<std::int64_t>(Period::den) * time_base.num();
  const Rep count = duration.count();
  if constexpr (std::floating_point<Rep>) {
    if (multiplier < 0 || divisor <= 0) return failed;
    using Real = std::common_type_t<Rep, double>;
    return detail::rounded_ticks(detail::scaled(static_cast<Real>(count), multiplier, divisor), rounding);
  } else {
    if (!std::in_range<std::int64_t>(count)) return failed;
    return rescale(static_cast<std::int64_t>(count), multiplier, divisor, rounding).value_or(failed);
  }
}

}  // namespace qe

#endif  // QEUTIL_MATHEMATICS_HPP
