// Incremental least squares: decayed moment sums, a Cholesky factor stored
// below their diagonal, and back substitution for every predictor order.
#include "qeutil/least_squares.h"

#include <cmath>
#include <cstddef>
#include <cstring>

static_assert(offsetof(QeLeastSquares, moments) == 0);
static_assert(offsetof(QeLeastSquares, solutions) == 33 * 33 * sizeof(double));
static_assert(offsetof(QeLeastSquares, residual_energy) == (33 * 33 + 32 * 32) * sizeof(double));
static_assert(offsetof(QeLeastSquares, variable_count) == (33 * 33 + 32 * 32 + 32) * sizeof(double));

namespace {

// Names for the parts of the record that the solve works on, for indices
// 0 <= i, k < n: A, the moments of the independent variables (upper half
// only); b, the moments between the predicted value and each variable; L, the
// factor, one row below its natural place so that it lies wholly below the
// diagonal of `moments`; y, the forward-substitution result in solutions row 0.
class Solver {
 public:
  explicit Solver(QeLeastSquares& ctx) : ctx_(ctx), n_(ctx.variable_count) {}

  void factorise(double pivot_floor) {
    for (int i = 0; i < n_; i++) {
      for (int k = i; k < n_; k++) {
        double s = A(i, k);
        for (int m = i - 1; m >= 0; m--) s -= L(i, m) * L(k, m);
        if (k == i) {
          L(i, i) = s < pivot_floor ? 1.0 : std::sqrt(s);
        } else {
          L(k, i) = s / L(i, i);
        }
      }
    }
  }

  void substitute_forward() {
    for (int i = 0; i < n_; i++) {
      double s = b(i);
      for (int m = i - 1; m >= 0; m--) s -= L(i, m) * y(m);
      y(i) = s / L(i, i);
    }
  }

  // Orders go downwards so that row 0, which holds y, is overwritten last;
  // its element 0 is read before it is replaced.
  void solve_orders(int lowest_order) {
    for (int j = n_ - 1; j >= lowest_order; j--) {
      substitute_back(j);
      ctx_.residual_energy[j] = residual(j);
    }
  }

 private:
  double A(int i, int k) const { return ctx_.moments[1 + i][1 + k]; }
  double b(int i) const { return ctx_.moments[0][1 + i]; }
  double& L(int k, int i) { return ctx_.moments[1 + k][i]; }
  double& y(int i) { return ctx_.solutions[0][i]; }
  double& x(int j, int i) { return ctx_.solutions[j][i]; }

  void substitute_back(int j) {
    for (int i = j; i >= 0; i--) {
      double s = y(i);
      for (int m = i + 1; m <= j; m++) s -= L(m, i) * x(j, m);
      x(j, i) = s / L(i, i);
    }
  }

  // The decayed sum of (v[0] - prediction)^2, expanded through the moments:
  // the energy of v[0], less twice the predictions' correlation with it, plus
  // the predictions' own energy.
  double residual(int j) {
    double r = ctx_.moments[0][0];
    for (int i = 0; i <= j; i++) {
      double t = x(j, i) * A(i, i) - 2 * b(i);
      for (int m = 0; m < i; m++) t += 2 * x(j, m) * A(m, i);
      r += x(j, i) * t;
    }
    return r;
  }

  QeLeastSquares& ctx_;
  const int n_;
};

}  // namespace

extern "C" {

void qe_init_lls(QeLeastSquares* ctx, int variable_count) {
  std::memset(ctx, 0, sizeof *ctx);
  ctx->variable_count = variable_count;
}

void qe_update_lls(QeLeastSquares* ctx, const double* values, double forget_factor) {
  const int n = ctx->variable_count;
  for (int i = 0; i <= n; i++) {
    for (int j = i; j <= n; j++) {
      double& moment = ctx->moments[i][j];
      moment *= forget_factor;
      moment += values[i] * values[j];
    }
  }
}

void qe_solve_lls(QeLeastSquares* ctx, double pivot_floor, int lowest_order) {
  Solver solver(*ctx);
  solver.factorise(pivot_floor);
  solver.substitute_forward();
  solver.solve_orders(lowest_order);
}

double qe_evaluate_lls(const QeLeastSquares* ctx, const double* inputs, int order) {
  double sum = 0.0;
  for (int i = 0; i <= order; i++) sum += ctx->solutions[order][i] * inputs[i];
  return sum;
}

}  // extern "C"
