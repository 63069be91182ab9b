/*
 * Fits a load's muzzle velocity, a scale on its ballistic coefficient and drag factors at chosen
 * Mach numbers to what was observed, by weighted least squares. true_load drives it: Model turns a
 * parameter vector into a load, flies it through predict and divides the misses by their standard
 * deviations, and Functor hands these and their derivatives to Eigen's Levenberg-Marquardt. The
 * parameters stand in one order throughout, velocity, then scale, then knots, with those not asked
 * for left out. Once the fit ends, the derivatives are taken again at the solution for the
 * standard errors and warnings.
 */
#include "rangecard/truing.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unsupported/Eigen/LevenbergMarquardt>

#include "kovalt/drag_curve.hpp"
#include "kovalt/error.hpp"
#include "kovalt/units.hpp"
#include "numbers/portable_math.hpp"
#include "rangecard/columns.hpp"

namespace kv::rangecard {

namespace {

// Central-difference steps: wide enough that the match search's tolerance (1e-5 ft) is noise
// far below the change they make, narrow enough that the model is straight over them.
constexpr double VELOCITY_STEP_FPS = 0.5;
// Used for the coefficient's scale and the drag factors alike: both are pure ratios that start at
// 1.
constexpr double SCALE_STEP = 5e-4;
// Pairs of parameters more correlated than this cannot be told apart by the observations.
constexpr double SEPARABLE_CORRELATION = 0.995;
// A residual that stands for a load the engine cannot fly: far worse than any it can.
constexpr double UNFLYABLE = 1e6;

// to_chars without a precision gives the fewest digits that read back as the same double, so a
// knot of 0.9 is named 0.9.
std::string shortest(double x) {
  std::array<char, 32> text;
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), x);
  (void)ec;  // 32 characters hold every double
  return std::string(text.data(), end);
}

double factor_at(std::span<const double> knots, std::span<const double> factors, double m) {
  if (m <= knots.front()) return factors.front();
  if (m >= knots.back()) return factors.back();
  // The two returns above leave m strictly inside the knots, so k is at least 1 and below the
  // size, and both neighbours exist.
  const std::size_t k =
      static_cast<std::size_t>(std::upper_bound(knots.begin(), knots.end(), m) - knots.begin());
  const double t = (m - knots[k - 1]) / (knots[k] - knots[k - 1]);
  return factors[k - 1] + t * (factors[k] - factors[k - 1]);
}

// Holds references and a span to the caller's inputs, table, observations and request, so it must
// not outlive them.
class Model {
 public:
  Model(const TrajectoryInputs& in, const DragTable& table,
        std::span<const Observation> observations, const FitRequest& request)
      : in_(in), table_(table), observations_(observations), request_(request) {
    // Settled once, in the order of the observations, because residuals divides by sd_ at the same
    // index.
    for (const Observation& o : observations)
      sd_.push_back(o.sd ? *o.sd : default_sd(o, in.unit));
  }

  int parameters() const {
    return (request_.velocity ? 1 : 0) + (request_.bc_scale ? 1 : 0) +
           static_cast<int>(request_.knots.size());
  }

  // The scale and the factors start at 1, which leaves the load as given.
  Eigen::VectorXd start() const {
    Eigen::VectorXd x(parameters());
    int k = 0;
    if (request_.velocity) x[k++] = in_.muzzle_velocity_fps;
    if (request_.bc_scale) x[k++] = 1;
    for (std::size_t j = 0; j < request_.knots.size(); ++j)
      x[k++] = 1;
    return x;
  }

  // When velocity is fitted it is parameter 0, so the index alone tells which step applies.
  double step(int k) const { return request_.velocity && k == 0 ? VELOCITY_STEP_FPS : SCALE_STEP; }

  struct Load {
    TrajectoryInputs in;
    std::vector<double> factors;
  };
  // Reads x in the order start writes it; a parameter added to one must be added to the other, and
  // to parameters, step and names_of. The scale multiplies the given coefficient, while the
  // velocity replaces the given one.
  Load load_of(const Eigen::VectorXd& x) const {
    Load load{in_, {}};
    int k = 0;
    if (request_.velocity) load.in.muzzle_velocity_fps = x[k++];
    if (request_.bc_scale) load.in.ballistic_coefficient_lb_in2 *= x[k++];
    for (std::size_t j = 0; j < request_.knots.size(); ++j)
      load.factors.push_back(x[k++]);
    return load;
  }

  // With no knots the table is used as it stands, without resampling.
  DragTable curve_of(const Load& load) const {
    if (load.factors.empty()) return table_;
    return factored_curve(table_, request_.knots, load.factors);
  }

  // The model's values, or none where the engine cannot fly the load.
  std::optional<std::vector<double>> values(const Eigen::VectorXd& x) const {
    const Load load = load_of(x);
    // Written as a negated comparison so that NaN is refused along with zero and negative factors;
    // the check below does the same.
    for (const double f : load.factors) {
      if (!(f > 0)) return std::nullopt;
    }
    if (!(load.in.muzzle_velocity_fps > 0) || !(load.in.ballistic_coefficient_lb_in2 > 0))
      return std::nullopt;
    // The minimizer may try a load the engine refuses. Its Error becomes an empty result, so that
    // one bad trial does not end the fit; other exceptions pass through.
    try {
      return predict(load.in, curve_of(load), observations_);
    } catch (const Error&) {
      return std::nullopt;
    }
  }

  // Weighted residuals, padded with zeros to `rows`.
  void residuals(const Eigen::VectorXd& x, Eigen::VectorXd& out, int rows) const {
    // A load that cannot be flown gets UNFLYABLE for each observation, which makes the sum of
    // squares so large that the minimizer turns the trial down and takes a shorter step.
    out = Eigen::VectorXd::Zero(rows);
    const auto v = values(x);
    for (std::size_t i = 0; i < observations_.size(); ++i)
      out[static_cast<Eigen::Index>(i)] =
          v ? ((*v)[i] - observations_[i].value) / sd_[i] : UNFLYABLE;
  }

  std::span<const Observation> observations() const { return observations_; }
  double sd(std::size_t i) const { return sd_[i]; }

 private:
  const TrajectoryInputs& in_;
  const DragTable& table_;
  std::span<const Observation> observations_;
  const FitRequest& request_;
  std::vector<double> sd_;
};

// In here values() is the base class's count of residuals, padding included, and not
// Model::values.
struct Functor : Eigen::DenseFunctor<double> {
  Functor(const Model& model, int rows)
      : Eigen::DenseFunctor<double>(model.parameters(), rows), model(model) {}

  int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& fvec) const {
    model.residuals(x, fvec, values());
    ++evaluations;
    return 0;
  }

  // Central differences, at the cost of two flights per parameter. The padding rows come out as
  // zeros and have no pull on the fit.
  int df(const Eigen::VectorXd& x, Eigen::MatrixXd& fjac) const {
    fjac.resize(values(), inputs());
    Eigen::VectorXd up;
    Eigen::VectorXd down;
    for (int k = 0; k < inputs(); ++k) {
      const double h = model.step(k);
      Eigen::VectorXd xk = x;
      xk[k] = x[k] + h;
      (*this)(xk, up);
      xk[k] = x[k] - h;
      (*this)(xk, down);
      fjac.col(k) = (up - down) / (2 * h);
    }
    return 0;
  }

  const Model& model;
  // Counts the runs made by df too, as they go through operator(); mutable because that operator
  // is const.
  mutable int evaluations = 0;
};

std::vector<std::string> names_of(const FitRequest& request) {
  std::vector<std::string> names;
  if (request.velocity) names.push_back("velocity_fps");
  if (request.bc_scale) names.push_back("bc_scale");
  for (const double knot : request.knots)
    names.push_back("drag_factor_M" + shortest(knot));
  return names;
}

// Takes the first n residuals only, so that the padding zeros do not lower the mean.
double rms(const Eigen::VectorXd& r, std::size_t n) {
  if (n == 0) return 0;
  return std::sqrt(r.head(static_cast<Eigen::Index>(n)).squaredNorm() / static_cast<double>(n));
}

// What the weighted Jacobian at the solution says: the standard errors and the warnings.
void covariance(const Eigen::MatrixXd& jacobian, std::size_t observations, double scale,
                const std::vector<std::string>& names, TruingResult& result) {
  const Eigen::Index p = jacobian.cols();
  // The normal matrix would be singular here. Each early return leaves the standard errors unset.
  if (static_cast<Eigen::Index>(observations) < p) {
    result.warnings.push_back(std::to_string(observations) + " observation" +
                              (observations == 1 ? "" : "s") + " cannot determine " +
                              std::to_string(p) +
                              " parameters: add observations at other ranges, " + "or fit fewer");
    return;
  }
  // Columns are brought to unit length so that a velocity in feet per second and a factor near 1
  // can be compared; otherwise the singular values would reflect units as much as the
  // observations.
  Eigen::VectorXd norms = jacobian.colwise().norm();
  for (Eigen::Index k = 0; k < p; ++k) {
    // Must come before the division by the norms below.
    if (norms[k] == 0) {
      result.warnings.push_back(names[static_cast<std::size_t>(k)] +
                                " has no effect on these observations (a drag band the bullet "
                                "never flies in?)");
      return;
    }
  }
  const Eigen::MatrixXd normalized = jacobian * norms.cwiseInverse().asDiagonal();
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(normalized);
  const Eigen::VectorXd sigma = svd.singularValues();
  // Below this the finite differences themselves may be all that separates them.
  if (sigma[p - 1] < 1e-3 * sigma[0]) {
    result.warnings.push_back(
        "the observations cannot tell the parameters apart: a combination of them leaves every "
        "observation as it is; add observations at other ranges, or fit fewer");
    return;
  }
  const Eigen::MatrixXd inverse = (normalized.transpose() * normalized).inverse();
  for (Eigen::Index k = 0; k < p; ++k) {
    // Dividing by the norm undoes the column scaling. A single parameter whose column has norm 4
    // has an inverse of 1, so with a scale of 1 its error is 0.25.
    result.values[static_cast<std::size_t>(k)].standard_error =
        std::sqrt(inverse(k, k) * scale) / norms[k];
  }
  for (Eigen::Index a = 0; a < p; ++a) {
    for (Eigen::Index b = a + 1; b < p; ++b) {
      // The column norms and the residual scale cancel out of this ratio, so it is the same in
      // whatever units the parameters are.
      const double correlation = inverse(a, b) / std::sqrt(inverse(a, a) * inverse(b, b));
      if (std::abs(correlation) > SEPARABLE_CORRELATION) {
        std::array<char, 16> text;
        std::snprintf(text.data(), text.size(), "%.4f", correlation);
        result.warnings.push_back(
            names[static_cast<std::size_t>(a)] + " and " + names[static_cast<std::size_t>(b)] +
            " can hardly be told apart by these observations (correlation " + text.data() +
            "): add observations at other ranges or of "
            "another kind, or fit one of them");
      }
    }
  }
}

}  // namespace

// Stands in for a missing sd, in the unit of the observed value. A height is given 0.1 minute of
// angle at its range but no less than 0.1 inch: about 0.105 inch at 100 yards, while at 50 yards
// the 0.052 is raised to 0.1.
double default_sd(const Observation& observation, RangeUnit unit) {
  switch (observation.kind) {
    case ObservedKind::come_up:
      return 0.1;
    case ObservedKind::height: {
      const double range_in = observation.range * feet_per_unit(unit) * 12;
      return std::max(0.1, range_in * pmath::tan(0.1 / MOA_PER_RADIAN));
    }
    case ObservedKind::velocity:
      return 5;
    case ObservedKind::time:
      return 0.002;
  }
  return 1;
}

// Flies the load once, out to the farthest observation, and reads every observation off that one
// trajectory, in the order given.
std::vector<double> predict(const TrajectoryInputs& in, const DragTable& table,
                            std::span<const Observation> observations) {
  double farthest = 0;
  for (const Observation& o : observations)
    farthest = std::max(farthest, o.range);
  TrajectoryInputs run = in;
  // One row per unit of range lets the range serve as the row index below. The farthest range is
  // rounded up so that a fractional one has a row on either side: 347.5 flies to 348.
  run.print_interval_yd_or_m = 1;
  run.max_range_yd_or_m = std::max(1.0, std::ceil(farthest));
  std::vector<TrajectoryRow> rows;
  rows.reserve(static_cast<std::size_t>(run.max_range_yd_or_m) + 2);
  RowCallback keep([&rows](const TrajectoryRow& row) { rows.push_back(row); });
  compute_trajectory(run, table, keep);

  const auto value = [&](const TrajectoryRow& row, ObservedKind kind) {
    switch (kind) {
      case ObservedKind::come_up:
        // A bullet below the line of sight has a negative height but needs a positive come-up,
        // hence the sign. A row without an angle counts as 0.
        return -shooter_columns(row, run, std::nullopt).height_moa.value_or(0);
      case ObservedKind::height:
        return row.height_in;
      case ObservedKind::velocity:
        return row.velocity_fps;
      case ObservedKind::time:
        return row.time_s;
    }
    return 0.0;
  };
  std::vector<double> out;
  for (const Observation& o : observations) {
    // Row k is the first state at or past k units: at k itself on a level shot.
    const std::size_t low = static_cast<std::size_t>(std::floor(o.range));
    // Both indexes are held to the last row, so a trajectory that ends early gives its last value
    // for ranges beyond it.
    const std::size_t high = std::min(low + 1, rows.size() - 1);
    const TrajectoryRow& a = rows[std::min(low, rows.size() - 1)];
    const double at_low = value(a, o.kind);
    // The fraction of the way to the next row: a range of 347.5 takes the value halfway between
    // rows 347 and 348.
    const double t = o.range - static_cast<double>(low);
    if (t == 0 || high == low) {
      out.push_back(at_low);
    } else {
      out.push_back(at_low + t * (value(rows[high], o.kind) - at_low));
    }
  }
  return out;
}

// Multiplies the base curve by the interpolated factors at the base's own Mach numbers, at the
// knots, and at points filled in between, since the product can bend where a straight line between
// two grid points would not.
DragTable factored_curve(const DragTable& base, std::span<const double> knots,
                         std::span<const double> factors) {
  std::vector<double> grid;
  for (const DragPair& pair : base.pairs())
    grid.push_back(pair.mach);
  const double first = base.pairs().front().mach;
  const double last = base.pairs().back().mach;
  for (const double knot : knots) {
    // A knot outside the base's range adds no point, so the new curve spans the same Mach numbers;
    // its factor still counts in factor_at.
    if (knot > first && knot < last) grid.push_back(knot);
  }
  std::sort(grid.begin(), grid.end());
  // A knot that equals a Mach number of the base would otherwise enter the curve twice.
  grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
  std::vector<DragPair> pairs;
  const auto add = [&](double m) {
    pairs.push_back({m, base.drag_coefficient(m) * factor_at(knots, factors, m)});
  };
  add(grid.front());
  for (std::size_t k = 1; k < grid.size(); ++k) {
    const double a = grid[k - 1];
    const double b = grid[k];
    // Enough equal parts that none is wider than the step: a gap of 2.5 steps gives n = 3, and so
    // two points between.
    const int n = std::max(1, static_cast<int>(std::ceil((b - a) / IMPLIED_CURVE_MACH_STEP)));
    for (int j = 1; j < n; ++j)
      add(a + (b - a) * j / n);
    add(b);
  }
  return DragTable::from_pairs(pairs);
}

// Evaluates the load as given, fits, then evaluates again at the solution, so that before and
// after are measured against the same observations and weights.
TruingResult true_load(const TrajectoryInputs& in, const DragTable& table,
                       std::span<const Observation> observations, const FitRequest& request) {
  const Model model(in, table, observations, request);
  const int p = model.parameters();
  const int n = static_cast<int>(observations.size());
  // MINPACK wants at least as many residuals as parameters: zeros make up the rest.
  const int rows = std::max(n, p);
  TruingResult result;
  result.sd_given = std::all_of(observations.begin(), observations.end(),
                                [](const Observation& o) { return o.sd.has_value(); });

  Eigen::VectorXd x = model.start();
  const auto before = model.values(x);
  if (!before) {
    // The load as given fails: say how.
    predict(in, table, observations);
    // Reached when predict raised nothing, as when values turned the load down on its own checks
    // without flying it.
    error_stop(ErrorCode::illegal_argument, Place::case_inputs, "the load cannot be computed");
  }
  result.before = *before;
  Eigen::VectorXd r;
  model.residuals(x, r, rows);
  result.rms_before = rms(r, observations.size());

  Functor functor(model, rows);
  Eigen::LevenbergMarquardt<Functor> lm(functor);
  // Stops when the parameters' relative change or the relative drop in the sum of squares becomes
  // this small, or at the cap on evaluations.
  lm.setXtol(1e-10);
  lm.setFtol(1e-12);
  lm.setMaxfev(400);
  // With nothing to fit x is empty, and the load as given passes through to the result.
  if (p > 0) lm.minimize(x);
  result.iterations = static_cast<int>(lm.iterations());

  const Model::Load load = model.load_of(x);
  result.velocity_fps = load.in.muzzle_velocity_fps;
  result.bc = load.in.ballistic_coefficient_lb_in2;
  result.factors = load.factors;
  result.curve = model.curve_of(load);
  const auto after = model.values(x);
  result.after = after ? *after : result.before;
  model.residuals(x, r, rows);
  result.rms_after = rms(r, observations.size());

  const std::vector<std::string> names = names_of(request);
  const Eigen::VectorXd start = model.start();
  // Filled before covariance runs, because that writes each standard error into the entry of the
  // same index.
  for (int k = 0; k < p; ++k)
    result.values.push_back({names[static_cast<std::size_t>(k)], start[k], x[k], std::nullopt});
  if (p > 0) {
    Eigen::MatrixXd jacobian;
    functor.df(x, jacobian);
    const int dof = n - p;
    // Without every sd given, the residuals' own spread scales the errors.
    double scale = 1;
    // Five observations, two parameters and squares summing to 6 give a scale of 2, which widens
    // the errors by the square root of 2.
    if (!result.sd_given) scale = dof > 0 ? r.head(n).squaredNorm() / dof : 0;
    // Only the rows of real observations go in; the padding is cut off.
    covariance(jacobian.topRows(n), observations.size(), scale, names, result);
    // With as many parameters as observations no spread is left to judge by, and the scale of 0
    // would show as errors of zero, so they are cleared.
    if (!result.sd_given && dof == 0) {
      for (FittedValue& value : result.values)
        value.standard_error.reset();
    }
  }
  // Read last so that the flights of the closing df are counted as well.
  result.evaluations = functor.evaluations;
  return result;
}

}  // namespace kv::rangecard
