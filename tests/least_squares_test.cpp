#include "qeutil/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using Row = std::vector<long double>;

// A record on the heap: it is about 17 KB.
std::unique_ptr<QeLeastSquares> fresh(int variables) {
  auto ctx = std::make_unique<QeLeastSquares>();
  std::memset(ctx.get(), 0xA5, sizeof *ctx);  // whatever was there before
  qe_init_lls(ctx.get(), variables);
  return ctx;
}

// Observations v[0..n]: v[0] the value to predict.
struct Observations {
  std::vector<std::vector<double>> rows;
  int variables;
};

// Correlated variables and a noisy linear combination of them.
Observations random_system(int variables, int count, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::vector<double> weights(static_cast<std::size_t>(variables));
  for (double& w : weights) w = 4 * uniform(rng);
  Observations obs{{}, variables};
  for (int t = 0; t < count; t++) {
    std::vector<double> v(static_cast<std::size_t>(variables) + 1);
    double previous = 0;
    for (int k = 1; k <= variables; k++) {
      const double u = uniform(rng);
      v[static_cast<std::size_t>(k)] = u + 0.5 * previous;
      previous = u;
    }
    double y = 0.1 * uniform(rng);
    for (int k = 0; k < variables; k++) y += weights[static_cast<std::size_t>(k)] * v[static_cast<std::size_t>(k) + 1];
    v[0] = y;
    obs.rows.push_back(v);
  }
  return obs;
}

void feed(QeLeastSquares* ctx, const Observations& obs, double forget_factor = 1.0, std::size_t from = 0,
          std::size_t to = static_cast<std::size_t>(-1)) {
  for (std::size_t t = from; t < obs.rows.size() && t < to; t++) qe_update_lls(ctx, obs.rows[t].data(), forget_factor);
}

// The weighted least-squares fit of v[0] by v[1..order + 1], minimising
// sum weight_t (v[0] - prediction)^2, by Householder reflections of the
// weighted data in long double: it never forms the normal equations.
struct Fit {
  Row coefficients;
  long double residual_energy;
};

Fit fit_by_qr(const Observations& obs, int order, const std::vector<long double>& weights) {
  const std::size_t p = static_cast<std::size_t>(order) + 1, rows = obs.rows.size();
  std::vector<Row> x(rows, Row(p));
  Row y(rows);
  for (std::size_t t = 0; t < rows; t++) {
    const long double s = std::sqrt(weights[t]);
    for (std::size_t k = 0; k < p; k++) x[t][k] = s * obs.rows[t][k + 1];
    y[t] = s * obs.rows[t][0];
  }
  for (std::size_t k = 0; k < p; k++) {
    long double norm = 0;
    for (std::size_t t = k; t < rows; t++) norm += x[t][k] * x[t][k];
    norm = std::sqrt(norm);
    const long double alpha = x[k][k] > 0 ? -norm : norm;
    Row v(rows, 0);
    for (std::size_t t = k; t < rows; t++) v[t] = x[t][k];
    v[k] -= alpha;
    long double vv = 0;
    for (std::size_t t = k; t < rows; t++) vv += v[t] * v[t];
    if (vv == 0) continue;
    const auto reflect = [&](auto column) {
      long double d = 0;
      for (std::size_t t = k; t < rows; t++) d += v[t] * column(t);
      for (std::size_t t = k; t < rows; t++) column(t) -= 2 * d / vv * v[t];
    };
    for (std::size_t j = k; j < p; j++) reflect([&](std::size_t t) -> long double& { return x[t][j]; });
    reflect([&](std::size_t t) -> long double& { return y[t]; });
  }
  Fit fit{Row(p), 0};
  for (std::size_t i = p; i-- > 0;) {
    long double s = y[i];
    for (std::size_t m = i + 1; m < p; m++) s -= x[i][m] * fit.coefficients[m];
    fit.coefficients[i] = s / x[i][i];
  }
  // The residual energy straight from the data, unweighted copies of the rows.
  for (std::size_t t = 0; t < rows; t++) {
    long double e = obs.rows[t][0];
    for (std::size_t k = 0; k < p; k++) e -= fit.coefficients[k] * obs.rows[t][k + 1];
    fit.residual_energy += weights[t] * e * e;
  }
  return fit;
}

std::vector<long double> decayed_weights(std::size_t count, long double forget_factor) {
  std::vector<long double> w(count);
  long double f = 1;
  for (std::size_t t = count; t-- > 0;) {
    w[t] = f;
    f *= forget_factor;
  }
  return w;
}

// Coefficients and residual energies of every order against the fits.
void expect_fits(const QeLeastSquares& ctx, const Observations& obs, const std::vector<long double>& weights,
                 int lowest_order, double tolerance) {
  for (int j = lowest_order; j < obs.variables; j++) {
    const Fit fit = fit_by_qr(obs, j, weights);
    for (int i = 0; i <= j; i++) {
      const long double want = fit.coefficients[static_cast<std::size_t>(i)];
      EXPECT_NEAR(ctx.solutions[j][i], static_cast<double>(want), tolerance * std::max(1.0L, std::fabs(want)))
          << "order " << j << ", coefficient " << i;
    }
    EXPECT_NEAR(ctx.residual_energy[j], static_cast<double>(fit.residual_energy), tolerance * ctx.moments[0][0])
        << "order " << j;
  }
}

// x rounded to double: a volatile store keeps the compiler from fusing the
// product that x holds with the addition after it.
double rounded(double x) {
  volatile double v = x;
  return v;
}

// The fitter step by step in natural indices, with a factor, forward values,
// coefficients and energies of its own: every sum in its fixed order, every
// product rounded before it is added. Callers that fit on both sides of a
// stream (an encoder and its decoder) need the same bits, not just close ones.
class RoundedModel {
 public:
  explicit RoundedModel(int variables) : n_(variables) {}

  void update(const std::vector<double>& v, double forget_factor) {
    for (int i = 0; i <= n_; i++) {
      for (int j = i; j <= n_; j++) {
        const double decayed = rounded(moment_[i][j] * forget_factor);
        moment_[i][j] = decayed + rounded(v[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(j)]);
      }
    }
  }

  void solve(double pivot_floor) {
    const auto a = [this](int i, int k) { return moment_[1 + i][1 + k]; };
    for (int i = 0; i < n_; i++) {
      for (int k = i; k < n_; k++) {
        double s = a(i, k);
        for (int m = i - 1; m >= 0; m--) s = s - rounded(factor_[i][m] * factor_[k][m]);
        if (k == i) {
          factor_[i][i] = s < pivot_floor ? 1.0 : std::sqrt(s);
        } else {
          factor_[k][i] = s / factor_[i][i];
        }
      }
    }
    for (int i = 0; i < n_; i++) {
      double s = moment_[0][1 + i];
      for (int m = i - 1; m >= 0; m--) s = s - rounded(factor_[i][m] * forward_[m]);
      forward_[i] = s / factor_[i][i];
    }
    for (int j = 0; j < n_; j++) {
      for (int i = j; i >= 0; i--) {
        double s = forward_[i];
        for (int m = i + 1; m <= j; m++) s = s - rounded(factor_[m][i] * coefficient_[j][m]);
        coefficient_[j][i] = s / factor_[i][i];
      }
      double r = moment_[0][0];
      for (int i = 0; i <= j; i++) {
        double t = rounded(coefficient_[j][i] * a(i, i)) - 2 * moment_[0][1 + i];
        for (int m = 0; m < i; m++) t = t + rounded(2 * coefficient_[j][m] * a(m, i));
        r = r + rounded(coefficient_[j][i] * t);
      }
      energy_[j] = r;
    }
  }

  // The record holds the model's moments, its factor one row down, and
  // coefficients and energies for the orders solved; below lowest_order (when
  // it is above 0) row 0 holds the forward values.
  ::testing::AssertionResult matches(const QeLeastSquares& ctx, int lowest_order) const {
    const auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    const auto differ = [](const char* what, int row, int column) {
      return ::testing::AssertionFailure() << what << " " << row << ", " << column;
    };
    for (int i = 0; i <= n_; i++) {
      for (int j = i; j <= n_; j++) {
        if (!same(ctx.moments[i][j], moment_[i][j])) return differ("moment", i, j);
      }
    }
    for (int k = 0; k < n_; k++) {
      for (int i = 0; i <= k; i++) {
        if (!same(ctx.moments[1 + k][i], factor_[k][i])) return differ("factor", k, i);
      }
    }
    for (int j = lowest_order; j < n_; j++) {
      for (int i = 0; i <= j; i++) {
        if (!same(ctx.solutions[j][i], coefficient_[j][i])) return differ("coefficient", j, i);
      }
      if (!same(ctx.residual_energy[j], energy_[j])) return differ("residual energy", j, 0);
    }
    if (lowest_order > 0) {
      for (int i = 0; i < n_; i++) {
        if (!same(ctx.solutions[0][i], forward_[i])) return differ("forward value", 0, i);
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  const int n_;
  double moment_[33][33] = {};
  double factor_[32][32] = {};
  double forward_[32] = {};
  double coefficient_[32][32] = {};
  double energy_[32] = {};
};

TEST(LeastSquares, BitsFollowTheRoundedModel) {
  struct Case {
    int variables, observations;
    double forget_factor, pivot_floor;
    int lowest_order;
    bool equal_columns;
  };
  const Case cases[] = {
      {8, 300, 1.0, 1e-12, 0, false},   {8, 300, 0.99, 1e-12, 3, false}, {32, 200, 0.999, 1e-12, 0, false},
      {5, 100, 1.0, 1e-9, 0, true},     {3, 2, 1.0, 0.5, 1, false},
  };
  for (const Case& c : cases) {
    Observations obs = random_system(c.variables, c.observations, static_cast<unsigned>(c.variables + c.observations));
    if (c.equal_columns) {
      for (auto& row : obs.rows) row[3] = row[2];
    }
    auto ctx = fresh(c.variables);
    auto model = std::make_unique<RoundedModel>(c.variables);
    for (const auto& row : obs.rows) {
      qe_update_lls(ctx.get(), row.data(), c.forget_factor);
      model->update(row, c.forget_factor);
    }
    qe_solve_lls(ctx.get(), c.pivot_floor, c.lowest_order);
    model->solve(c.pivot_floor);
    EXPECT_TRUE(model->matches(*ctx, c.lowest_order)) << c.variables << " variables, forget " << c.forget_factor;
  }
}

TEST(LeastSquares, OneVariableAndThePivotFloor) {
  struct Case {
    double v0, v1, pivot_floor;
    double factor, forward, coefficient, residual;  // L[0][0], y[0]
  };
  const Case cases[] = {
      {6, 2, 0, 2, 6, 3, 0},
      {6, 2, 10, 1, 12, 12, 324},  // 4 is below the floor: the pivot becomes 1
      {6, 0, 1e-9, 1, 0, 0, 36},   // a zero variable with a positive floor stays finite
  };
  for (const Case& c : cases) {
    auto ctx = fresh(1);
    const double v[] = {c.v0, c.v1};
    qe_update_lls(ctx.get(), v, 1.0);
    EXPECT_EQ(ctx->moments[0][0], c.v0 * c.v0);
    EXPECT_EQ(ctx->moments[0][1], c.v0 * c.v1);
    EXPECT_EQ(ctx->moments[1][1], c.v1 * c.v1);
    qe_solve_lls(ctx.get(), c.pivot_floor, 0);
    EXPECT_EQ(ctx->moments[1][0], c.factor) << "floor " << c.pivot_floor;
    EXPECT_EQ(ctx->solutions[0][0], c.coefficient) << "floor " << c.pivot_floor;
    EXPECT_EQ(ctx->residual_energy[0], c.residual) << "floor " << c.pivot_floor;
    EXPECT_EQ(qe_evaluate_lls(ctx.get(), &c.v1, 0), c.coefficient * c.v1);
  }
  // With a floor of 0 a zero pivot stays 0 and the division by it is not finite.
  auto ctx = fresh(1);
  const double v[] = {6, 0};
  qe_update_lls(ctx.get(), v, 1.0);
  qe_solve_lls(ctx.get(), 0, 0);
  EXPECT_EQ(ctx->moments[1][0], 0.0);
  EXPECT_FALSE(std::isfinite(ctx->solutions[0][0]));
}

TEST(LeastSquares, FreshRecordPredictsZero) {
  auto ctx = fresh(32);
  EXPECT_EQ(ctx->variable_count, 32);
  std::vector<double> inputs(32, 1.5);
  for (int order = 0; order < 32; order++) EXPECT_EQ(qe_evaluate_lls(ctx.get(), inputs.data(), order), 0.0);
  EXPECT_EQ(qe_evaluate_lls(ctx.get(), nullptr, -1), 0.0);  // reads no input
}

TEST(LeastSquares, NoVariablesAccumulateOnlyTheValueEnergy) {
  auto ctx = fresh(0);
  for (double v : {3.0, -4.0}) qe_update_lls(ctx.get(), &v, 0.5);
  auto expected = std::make_unique<QeLeastSquares>();
  std::memset(expected.get(), 0, sizeof *expected);
  expected->moments[0][0] = 9 * 0.5 + 16;
  EXPECT_EQ(std::memcmp(ctx.get(), expected.get(), sizeof *ctx), 0);
  qe_solve_lls(ctx.get(), 0, 0);
  EXPECT_EQ(std::memcmp(ctx.get(), expected.get(), sizeof *ctx), 0);
}

TEST(LeastSquares, EveryOrderOfAnOverdeterminedSystem) {
  const Observations obs = random_system(8, 300, 1);
  const std::vector<long double> plain(obs.rows.size(), 1);
  auto ctx = fresh(8);
  feed(ctx.get(), obs);
  qe_solve_lls(ctx.get(), 1e-12, 0);
  expect_fits(*ctx, obs, plain, 0, 1e-10);

  // Predictions on new inputs match the fits' predictions.
  const Observations fresh_inputs = random_system(8, 5, 2);
  for (int j = 0; j < 8; j++) {
    const Fit fit = fit_by_qr(obs, j, plain);
    for (const auto& row : fresh_inputs.rows) {
      long double want = 0;
      for (int i = 0; i <= j; i++) want += fit.coefficients[static_cast<std::size_t>(i)] * row[static_cast<std::size_t>(i) + 1];
      EXPECT_NEAR(qe_evaluate_lls(ctx.get(), row.data() + 1, j), static_cast<double>(want), 1e-10) << "order " << j;
    }
  }
}

TEST(LeastSquares, ForgetFactorWeighsOlderObservationsLess) {
  const double forget = 0.9;
  const Observations obs = random_system(4, 120, 3);
  const auto weights = decayed_weights(obs.rows.size(), forget);
  auto ctx = fresh(4);
  feed(ctx.get(), obs, forget);
  for (int i = 0; i <= 4; i++) {
    for (int j = i; j <= 4; j++) {
      long double direct = 0;
      for (std::size_t t = 0; t < obs.rows.size(); t++)
        direct += weights[t] * obs.rows[t][static_cast<std::size_t>(i)] * obs.rows[t][static_cast<std::size_t>(j)];
      EXPECT_NEAR(ctx->moments[i][j], static_cast<double>(direct), 1e-13 * ctx->moments[0][0]) << i << ", " << j;
    }
  }
  qe_solve_lls(ctx.get(), 1e-12, 0);
  expect_fits(*ctx, obs, weights, 0, 1e-10);
}

// The factor lies below the diagonal, where updates never write: updates
// after a solve and a second solve give bit for bit what one solve after all
// updates gives.
TEST(LeastSquares, UpdatesContinueAfterASolve) {
  const Observations obs = random_system(6, 80, 4);
  auto interrupted = fresh(6), whole = fresh(6);
  feed(interrupted.get(), obs, 0.99, 0, 30);
  qe_solve_lls(interrupted.get(), 1e-12, 0);
  feed(interrupted.get(), obs, 0.99, 30);
  qe_solve_lls(interrupted.get(), 1e-12, 0);
  feed(whole.get(), obs, 0.99);
  qe_solve_lls(whole.get(), 1e-12, 0);
  EXPECT_EQ(std::memcmp(interrupted.get(), whole.get(), sizeof *whole), 0);
}

// Orders below the lowest keep their rows and energies; row 0 then holds the
// forward substitution y, whose squares sum to the energy that the full
// predictor explains.
TEST(LeastSquares, LowestOrderLeavesTheOrdersBelowIt) {
  const Observations obs = random_system(5, 60, 5);
  const std::vector<long double> plain(obs.rows.size(), 1);
  auto ctx = fresh(5);
  feed(ctx.get(), obs, 1.0, 0, 20);
  qe_solve_lls(ctx.get(), 1e-12, 0);
  const auto early = std::make_unique<QeLeastSquares>(*ctx);
  feed(ctx.get(), obs, 1.0, 20);

  qe_solve_lls(ctx.get(), 1e-12, 3);
  expect_fits(*ctx, obs, plain, 3, 1e-10);
  for (int j = 1; j < 3; j++) {
    EXPECT_EQ(std::memcmp(ctx->solutions[j], early->solutions[j], sizeof ctx->solutions[j]), 0) << j;
    EXPECT_EQ(ctx->residual_energy[j], early->residual_energy[j]) << j;
  }

  const auto partial = std::make_unique<QeLeastSquares>(*ctx);
  qe_solve_lls(ctx.get(), 1e-12, 5);
  EXPECT_EQ(std::memcmp(ctx->solutions[1], partial->solutions[1], 31 * sizeof ctx->solutions[0]), 0);
  EXPECT_EQ(std::memcmp(ctx->residual_energy, partial->residual_energy, sizeof ctx->residual_energy), 0);
  long double explained = 0;
  for (int i = 0; i < 5; i++) explained += static_cast<long double>(ctx->solutions[0][i]) * ctx->solutions[0][i];
  EXPECT_NEAR(static_cast<double>(ctx->moments[0][0] - explained),
              static_cast<double>(fit_by_qr(obs, 4, plain).residual_energy), 1e-10 * ctx->moments[0][0]);
}

// Two equal columns make a pivot (nearly) zero; with a positive floor it
// becomes 1 and the fits stay finite and as good as without the copy.
TEST(LeastSquares, EqualColumnsStayFinite) {
  Observations obs = random_system(4, 100, 6);
  for (auto& row : obs.rows) row[3] = row[2];
  Observations without_copy{{}, 3};
  for (const auto& row : obs.rows) without_copy.rows.push_back({row[0], row[1], row[2], row[4]});
  auto ctx = fresh(4);
  feed(ctx.get(), obs);
  qe_solve_lls(ctx.get(), 1e-9, 0);
  for (int j = 0; j < 4; j++) {
    for (int i = 0; i <= j; i++) EXPECT_TRUE(std::isfinite(ctx->solutions[j][i])) << j << ", " << i;
    EXPECT_TRUE(std::isfinite(ctx->residual_energy[j])) << j;
  }
  const std::vector<long double> plain(obs.rows.size(), 1);
  EXPECT_NEAR(ctx->residual_energy[3], static_cast<double>(fit_by_qr(without_copy, 2, plain).residual_energy),
              1e-6 * ctx->moments[0][0]);
}

}  // namespace
