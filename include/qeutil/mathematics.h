/** @file
 * Exact 64-bit arithmetic and rescaling between time bases.
 *
 * A time stamp is a signed 64-bit count of ticks; the length of a tick, its
 * time base, is a QeFraction of seconds. Converting between bases means
 * computing a * b / c where the product a * b may need up to 126 bits: the
 * functions here compute that quotient exactly and round it once, as asked.
 *
 * Failure is reported in the result alone: a call whose preconditions fail,
 * or whose exactly rounded result does not fit in a signed 64-bit integer,
 * returns INT64_MIN and does nothing else. (INT64_MIN is also the correct
 * result when the rounded quotient is exactly -2^63.)
 *
 * @par Thread safety
 * Every function here is pure: no state, any number of threads at once.
 * Nothing is undefined: every argument value is accepted. */
#ifndef QEUTIL_MATHEMATICS_H
#define QEUTIL_MATHEMATICS_H

#include <stdint.h>

#include "qeutil/api.h"
#include "qeutil/fraction.h"

QE_BEGIN_DECLS

/** QeRounding is the rounding mode of an exact rescaling, one of the QE_ROUND_*
 * values. 4 is not a mode, nor is anything outside 0 to 5. */
typedef int32_t QeRounding;

/** QE_ROUND_TOWARD_ZERO rounds an inexact quotient toward zero. */
#define QE_ROUND_TOWARD_ZERO 0
/** QE_ROUND_AWAY_FROM_ZERO rounds an inexact quotient away from zero. */
#define QE_ROUND_AWAY_FROM_ZERO 1
/** QE_ROUND_DOWN rounds an inexact quotient toward minus infinity. */
#define QE_ROUND_DOWN 2
/** QE_ROUND_UP rounds an inexact quotient toward plus infinity. */
#define QE_ROUND_UP 3
/** QE_ROUND_NEAREST rounds to the nearest integer, halves away from zero. */
#define QE_ROUND_NEAREST 5

/** qe_gcd returns the greatest common divisor of `a` and `b` by Euclid's
 * algorithm with truncating remainders. qe_gcd(x, 0) is x itself and
 * qe_gcd(0, 0) is 0; with negative arguments the sign is whatever the steps
 * leave (qe_gcd(-4, 6) is 2, qe_gcd(4, -6) is -2). */
QE_API int64_t qe_gcd(int64_t a, int64_t b);

/** qe_rescale_rnd returns `value` * `multiplier` / `divisor`, computed exactly
 * and rounded as `rounding` says. `value` may be any 64-bit number; `divisor`
 * must be positive, `multiplier` not negative and `rounding` a QE_ROUND_*
 * mode. It returns INT64_MIN when one of these does not hold, or when the
 * rounded quotient does not fit in 64 bits. */
QE_API int64_t qe_rescale_rnd(int64_t value, int64_t multiplier, int64_t divisor,
                              QeRounding rounding);

/** qe_rescale is qe_rescale_rnd with QE_ROUND_NEAREST. */
QE_API int64_t qe_rescale(int64_t value, int64_t multiplier, int64_t divisor);

/** qe_rescale_q converts `value` from ticks of `from_base` to ticks of
 * `to_base`, rounded to nearest (halves away from zero): qe_rescale_rnd with
 * the multiplier from_base.num * to_base.den and the divisor
 * to_base.num * from_base.den. Both bases need positive terms. */
QE_API int64_t qe_rescale_q(int64_t value, QeFraction from_base, QeFraction to_base);

/** qe_compare_ts returns -1, 0 or 1 as the time `ts_a` in `base_a` is earlier
 * than, exactly equal to, or later than `ts_b` in `base_b`. The comparison is
 * exact for every pair of time stamps. The bases need positive terms; for
 * others the result is the sign of
 * ts_a * base_a.num * base_b.den - ts_b * base_b.num * base_a.den. */
QE_API int qe_compare_ts(int64_t ts_a, QeFraction base_a, int64_t ts_b, QeFraction base_b);

QE_END_DECLS

#endif /* QEUTIL_MATHEMATICS_H */
