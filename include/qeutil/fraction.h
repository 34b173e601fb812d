/** @file
 * Rational numbers.
 *
 * A QeFraction is an exact ratio of two signed 32-bit integers; time bases are
 * fractions. Every function here returns its fraction with the sign in `num`
 * and a `den` that is not negative; a `den` of 0 stands for a quotient with a
 * zero denominator (1/0, -1/0, or 0/0 for no number at all).
 *
 * The arithmetic is exact: results are in lowest terms and, when the exact
 * result does not fit in 32-bit terms, the nearest fraction whose terms are at
 * most 2147483647 in magnitude takes its place.
 *
 * @par Thread safety
 * Every function here is pure, apart from the two stores of qe_reduce into its
 * caller's integers: no state, any number of threads at once. */
#ifndef QEUTIL_FRACTION_H
#define QEUTIL_FRACTION_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QeFraction is the rational number `num` / `den`, passed and returned by value. */
typedef struct QeFraction {
  int32_t num; /**< numerator, carries the sign */
  int32_t den; /**< denominator */
} QeFraction;

/** qe_reduce stores in `*out_num` / `*out_den` the fraction nearest to
 * `num` / `den` whose terms are both at most `limit` in magnitude, in lowest
 * terms, and returns 1 when it equals `num` / `den` exactly, 0 when it is an
 * approximation.
 *
 * The sign of the result is that of `num` / `den` and goes into `*out_num`;
 * `*out_den` is never negative. Of two equally near fractions the one with the
 * smaller denominator is kept, or for equal denominators the one nearer to
 * zero (1/2 with limit 1 gives 0/1). A zero
 * `den` gives 1/0 or -1/0 (0/0 when `num` is 0 too), exactly.
 *
 * Every input is accepted: -2^63 counts as the magnitude 2^63, a negative
 * `limit` acts as 0 (anything but n/0 then becomes 0/1) and a `limit` above
 * 2147483647 acts as 2147483647, the largest term the outputs can hold.
 * `out_num` and `out_den` must point to writable integers. */
QE_API int qe_reduce(int32_t *out_num, int32_t *out_den, int64_t num, int64_t den, int64_t limit);

/** qe_mul_q returns `left` * `right`. */
QE_API QeFraction qe_mul_q(QeFraction left, QeFraction right);

/** qe_div_q returns `left` / `right`; dividing by a zero numerator gives a zero
 * denominator (1/2 divided by 0/4 is 1/0). */
QE_API QeFraction qe_div_q(QeFraction left, QeFraction right);

/** qe_add_q returns `left` + `right`. */
QE_API QeFraction qe_add_q(QeFraction left, QeFraction right);

/** qe_sub_q returns `left` - `right`. The difference is exact for every input,
 * a numerator of -2147483648 in `right` included. */
QE_API QeFraction qe_sub_q(QeFraction left, QeFraction right);

/** qe_d2q returns the fraction nearest to `value` whose terms are at most
 * `limit` (0.1 with limit 100 gives 1/10; 0.75 gives 3/4 exactly).
 *
 * The value is first scaled to a 62-bit integer over a power of two, which is
 * exact for magnitudes of 2^-9 and more. Smaller magnitudes are first brought
 * to the nearest multiple of 2^-61, halves away from zero. When such a value
 * lies that close to the midpoint of two fractions within the limit, the
 * farther one may come back (the double just above 1 / (2 * 2147483647) gives
 * 0/1 with that limit). Either way -`value` gives the negation of what `value`
 * gives, and every target gives the same fraction.
 *
 * NaN gives 0/0; +infinity and -infinity give 1/0 and -1/0. A finite `value`
 * of magnitude 2^62 or more, beyond every limit, gives +-`limit`/1 (0/1 for a
 * limit of 0). A negative `limit` acts as 0. */
QE_API QeFraction qe_d2q(double value, int32_t limit);

/** qe_nearer_q returns 1 when `first` is nearer to `target` than `second`, -1
 * when `second` is nearer, and 0 when both are equally near or are the same
 * number (1/2 and 2/4). The comparison is exact.
 *
 * Denominators are meant to be positive (and the target's not negative). A
 * negative denominator counts by the value of its fraction (1/-3 is -1/3). A
 * target with `den` 0 is +infinity or -infinity, to which the larger or the
 * smaller of two fractions is nearer (0/0 finds them equally near). A compared
 * fraction with `den` 0 is no candidate, whatever the target: it is farther
 * than any fraction with another `den`, and as near as another with `den` 0
 * (1/0 and 0/0 both lose to 5/1, for the target 1/0 too). */
QE_API int qe_nearer_q(QeFraction target, QeFraction first, QeFraction second);

/** qe_find_nearest_q_idx returns the index of the entry of `candidates` nearest
 * to `target`, compared as qe_nearer_q does. The list ends at the first entry
 * whose `den` is 0, which is not a candidate; an empty list gives 0. Among
 * equally near entries the first one wins. A list without such an end is read
 * past its last entry: that is undefined. */
QE_API int qe_find_nearest_q_idx(QeFraction target, const QeFraction *candidates);

QE_END_DECLS

#endif /* QEUTIL_FRACTION_H */
