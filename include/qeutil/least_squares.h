/** @file
 * An incremental linear least-squares fitter.
 *
 * The caller feeds observations one at a time, each a value to predict, v[0],
 * with up to QE_LLS_MAX_VARIABLES independent variables v[1..n]; older
 * observations can be down-weighted by a forgetting factor. A solve produces,
 * in one pass, the coefficients of every predictor order from a chosen lowest
 * order up to n - 1, with each order's residual energy. The predictor of order
 * j uses the first j + 1 variables: it predicts the sum over i = 0..j of
 * coefficient i times v[i + 1].
 *
 * The whole state is one caller-owned QeLeastSquares record; nothing is
 * allocated, nothing is checked and nothing fails. A record is used by one
 * thread at a time. Every sum is formed in a fixed order and every product is
 * rounded to double before it is added, so the bits of the results do not
 * depend on the run or on whether the processor has fused multiply-adds. */
#ifndef QEUTIL_LEAST_SQUARES_H
#define QEUTIL_LEAST_SQUARES_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QE_LLS_MAX_VARIABLES is the largest number of independent variables. */
#define QE_LLS_MAX_VARIABLES 32

/** QeLeastSquares is the fitter's state, allocated and owned by the caller. */
typedef struct QeLeastSquares {
  /** On and above the diagonal (column >= row): the decayed sums of products
   * v[row] * v[column] over all observations. Strictly below it: the Cholesky
   * factor of the moments of the independent variables, written by
   * qe_solve_lls one row below its natural place (its entry k, i lives in
   * moments[1 + k][i]), where updates never write. */
  double moments[QE_LLS_MAX_VARIABLES + 1][QE_LLS_MAX_VARIABLES + 1];
  /** Row j: the j + 1 coefficients of the order-j predictor. */
  double solutions[QE_LLS_MAX_VARIABLES][QE_LLS_MAX_VARIABLES];
  /** Entry j: the decayed sum of squared errors that the order-j coefficients
   * leave over the observations, computed from the moments. */
  double residual_energy[QE_LLS_MAX_VARIABLES];
  /** n, the number of independent variables, 0 to QE_LLS_MAX_VARIABLES. */
  int32_t variable_count;
} QeLeastSquares;

/** qe_init_lls zeroes the record at `ctx` and sets its number of independent
 * variables to `variable_count`, which must be 0 to QE_LLS_MAX_VARIABLES: any
 * other count makes every later call on the record undefined. */
QE_API void qe_init_lls(QeLeastSquares *ctx, int variable_count);

/** qe_update_lls adds one observation, the n + 1 doubles at `values` (the value
 * to predict first, then the n variables), to the moments of `ctx`. Every
 * moment is first multiplied by `forget_factor`: 1 gives plain sums, a factor
 * below 1 weighs the observation made t updates earlier with
 * forget_factor^t. Updates may follow a solve; the next solve then works from
 * all observations so far. `values` must hold the n + 1 doubles. */
QE_API void qe_update_lls(QeLeastSquares *ctx, const double *values, double forget_factor);

/** qe_solve_lls solves the normal equations of `ctx` by a Cholesky
 * factorisation and stores the coefficients and residual energy of every
 * order from n - 1 down to `lowest_order` (0 or more; nothing when it is n or
 * more). A pivot below `pivot_floor` (negative pivots included) is replaced by
 * 1, so a singular or near-singular system still gives finite results with a
 * positive floor; with a floor of 0 a zero pivot gives infinities or NaNs.
 * Orders below `lowest_order` keep what they held, except that row 0 of
 * `solutions` then holds the forward-substitution values. */
QE_API void qe_solve_lls(QeLeastSquares *ctx, double pivot_floor, int lowest_order);

/** qe_evaluate_lls returns the prediction of the order-`order` predictor of
 * `ctx` for the `order` + 1 independent variables at `inputs`, summed in
 * increasing index order. An `order` of -1 or less gives 0.0 without reading
 * `inputs`; `order` must not exceed 31. An order that the last solve did not
 * produce is evaluated with whatever its row holds (zeros after
 * qe_init_lls). */
QE_API double qe_evaluate_lls(const QeLeastSquares *ctx, const double *inputs, int order);

QE_END_DECLS

#endif /* QEUTIL_LEAST_SQUARES_H */
