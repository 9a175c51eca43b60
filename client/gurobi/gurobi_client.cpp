#include "client/gurobi/gurobi_client.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

#include <boost/filesystem.hpp>

#include "client/common/errors.hpp"
#include "client/common/polling.hpp"

namespace tessel::client {

namespace gurobi {

namespace {

constexpr double kTolerance = 1e-10;

// The library's last message for `env`; a missing text reads as empty.
std::string Message(GRBenv *env) {
  const char *text = Api().GRBgeterrormsg(env);
  return text ? text : "";
}

// Runs one library call on the model and checks its code with the model's
// environment, fetched just before the call.
template <class F>
void Checked(GRBmodel *model, F &&call) {
  GRBenv *env = Api().GRBgetenv(model);
  CheckGurobiError(env, call());
}

int GetInt(GRBmodel *model, const char *name) {
  int v = 0;
  Checked(model, [&] { return Api().GRBgetintattr(model, name, &v); });
  return v;
}

double GetDouble(GRBmodel *model, const char *name) {
  double v = 0.0;
  Checked(model, [&] { return Api().GRBgetdblattr(model, name, &v); });
  return v;
}

void Write(GRBmodel *model, const std::string &path) {
  Checked(model, [&] { return Api().GRBwrite(model, path.c_str()); });
}

bool IsSet(const std::optional<std::string> &path) { return path.has_value() && !path->empty(); }

// The seed the library gets: the client's when it lies in 0..2000000000,
// else a random one in that range.
int EffectiveSeed(int32_t seed) {
  constexpr uint32_t kMaxSeed = 2000000000;
  if (static_cast<uint32_t>(seed) <= kMaxSeed) return seed;
  std::random_device device("default");
  std::mt19937 engine(device());
  return std::uniform_int_distribution<int>(0, static_cast<int>(kMaxSeed))(engine);
}

// Runs the library call `call` on the model on a worker thread. Ctrl-C asks
// the library to stop the run (GRBterminate) and abandons the wait; the
// worker's own reference keeps the model alive until the library returns.
void RunOnWorker(const ModelHandle &model, Slot<int(GRBmodel *)> Functions::*call) {
  utility::Polling(
      [model, call]() -> int {
        const Functions &f = Api();
        GRBenv *env = f.GRBgetenv(model.get());
        CheckGurobiError(env, (f.*call)(model.get()));
        return 0;
      },
      [m = model.get()]() noexcept {
        try {
          if (Api().GRBterminate) Api().GRBterminate(m);
        } catch (...) {
          // A library that cannot be told runs on; the wait ends all the same.
        }
      });
}

struct Bound {
  char sense;
  double rhs;
};

// The library's rows are <=, >= and =, and the library lets a solution break
// a row by up to its feasibility tolerance ("FeasibilityTol"), so every
// bound follows the rule the model file writers share
// (core/constraint/row.hpp):
// - a polynomial with the lattice of a step gets lattice values: a row keeps
//   exactly the points the constraint accepts (p <= 0.7 on quarters is sent
//   as p <= 0.5, p < 0.75 too, p > 10000000.01 for 0.01 x + 0.02 y + 10^7
//   as 0.01 x + 0.02 y >= 0.02), its coefficients too where like terms that
//   cancelled left them off the step (by 1e-7 at 10^9: more than a
//   tolerance of 1e-9 allows);
// - whole values get the last multiple of their coefficients' greatest
//   common divisor that the row holds (1e9 x <= 999999999 is sent as
//   1e9 x <= 0, whose neighbour a relative tolerance cannot bring in; p < r
//   on the divisor 1 is p <= ceil(r - t) - 1, t the tolerance by which the
//   constraint itself tells p < r), non-strict ones moved outward by the
//   comparison tolerance of the coefficients (1e-10 for real ones, none for
//   integers);
// - any other strict row is moved by a margin. While the model's tolerance
//   is the library's default, the model gets the tolerance kStrictTolerance
//   (or the library's least, when that is larger) and the margin is
//   kStrictMarginFactor times it: a left side 1e-7 inside the bound still
//   meets the row, while one on or past the bound would have to break the
//   row by five times the tolerance. A tolerance the user chose (in a
//   parameter file) is kept, and the margin is ten times it. (The library
//   tells only its value and its default: a file that sets the default is
//   not told apart from no setting.)
// Whatever the library returns, the solver tells the assignment's
// feasibility from the constraints themselves.
constexpr double kStrictTolerance = 1e-9;
constexpr double kStrictMarginFactor = 5.0;
constexpr double kChosenMarginFactor = 10.0;

// The library sums a row's terms at an assignment and its bound in doubles,
// in an order of its own, and holds the row where that sum lies within its
// feasibility tolerance t of the bound; each row is checked so (below the
// nearest values the constraint keeps and rejects: the kept ones held, the
// rejected ones not, under every such sum). A row without a step is checked
// by CheckRow (core/constraint/row_check.hpp), which moves a bound that
// fails between the values it must separate. A row on a lattice of a step
// keeps lattice values and rejects those a spacing g past them, which the
// library's sums find within the terms' distance from their lattice values,
// the bound's and the sums' rounding (LatticeSums): where that and t reach
// the kept value's edge (a large left side of tenths under t = 1e-9) or the
// rejected one (a step of 1e-4 under a chosen t of 1e-2), the bound moves
// to the middle of the gap (an equality becomes the range half a spacing
// either side of its value). Rows of whole values are summed exactly and lie
// a whole g >= 1 from their rejected values. Where a row keeps no such
// bound under the library's default tolerance, every row is settled again
// under the tolerance kStrictTolerance (or the library's least, when that is
// larger); where none does under the tolerance in force, the row is refused
// (NoLibraryBound), naming the constraint.

// The terms of a row on a lattice of a step as the library sums them: their
// count, magnitudes and lowest bits, and their distance from the lattice
// values they stand for (each a multiple of the step; a long double
// quotient off by a unit of its 64 bits at most, counted too).
service_row::Written LatticeSums(const LibraryConstraint &c) {
  const ValueStep &g = c.side.lattice.step;
  const long double step = static_cast<long double>(g.units) / static_cast<long double>(g.denominator);
  service_row::Written w;
  const auto add = [&](double a) {
    if (a == 0.0) return;
    const long double x = a;
    ++w.count;
    w.magnitude += std::abs(x);
    w.deviation += std::abs(x - std::round(x / step) * step) + 0x1p-61L * std::abs(x);
    w.lowest = std::min(w.lowest, service_row::LowestBit(a));
  };
  for (const double a : c.terms.lval) add(a);
  for (const double a : c.terms.qval) add(a);
  return w;
}

// One bound of a row on a lattice of a step, as the library reads it: its
// double, and the lattice position it stands for in half units (the
// lattice's units, 1 / the step's denominator, halved).
struct LatticeBound {
  double value = 0.0;
  int64_t halves = 0;
};

class LatticeReading {
 public:
  LatticeReading(const LibraryConstraint &c, double tolerance)
      : v_(c.side.lattice), sums_(LatticeSums(c)), t_(tolerance) {}

  // The bound of a row's side (`at`: where Row puts it; `halves` at a
  // point or half a spacing past one).
  LatticeBound Of(double value, Row::At at, int64_t halves) const {
    if (at == Row::At::kLeast) halves = 2 * v_.UnitsAt(v_.least);
    if (at == Row::At::kGreatest) halves = 2 * v_.UnitsAt(v_.greatest);
    return {value, halves};
  }

  // Whether the library holds the lattice values on the kept side of the
  // bound b (below it for an upper bound) and none past it, under every
  // sum (`kept` false: there are none to keep).
  bool Holds(const LatticeBound &b, bool upper, bool kept = true) const {
    const int64_t m = Offset(b);
    const long double unit = 2 * static_cast<long double>(v_.step.denominator);  // half units per value unit
    const int64_t period = 2 * v_.spacing_units;
    // The distances to the nearest lattice points on either side.
    const long double inside = (upper ? m : (m == 0 ? 0 : period - m)) / unit;
    const long double past = (upper ? period - m : (m == 0 ? period : m)) / unit;
    const long double exact = static_cast<long double>(b.halves) / unit;
    const long double error = sums_.deviation + std::abs(static_cast<long double>(b.value) - exact) +
                              sums_.SumError(RowFormat::kDouble, b.value) + 0x1p-60L * std::abs(exact);
    return (!kept || error - inside <= t_) && past - error > t_;
  }

  // The bound half a spacing past the nearest kept point, toward the
  // rejected side.
  LatticeBound Middle(const LatticeBound &b, bool upper) const {
    const int64_t m = Offset(b), period = 2 * v_.spacing_units;
    const int64_t point = upper ? b.halves - m : b.halves + (m == 0 ? 0 : period - m);
    const int64_t halves = upper ? point + v_.spacing_units : point - v_.spacing_units;
    return {static_cast<double>(static_cast<long double>(halves) / (2 * static_cast<long double>(v_.step.denominator))),
            halves};
  }

  // The bound's place past the point below it, in half units (0 on a point).
  int64_t Offset(const LatticeBound &b) const {
    const int64_t period = 2 * v_.spacing_units;
    const int64_t m = (b.halves - 2 * v_.base) % period;
    return m < 0 ? m + period : m;
  }

 private:
  const ValueLattice &v_;
  service_row::Written sums_;
  double t_;
};

// The row of a constraint on a lattice of a step settled for the library
// (see above); false where no bound holds it.
bool SettleLatticeRow(const LibraryConstraint &c, Row &row, double tolerance) {
  using K = Condition<double>;
  const LatticeReading reading(c, tolerance);
  const auto side = [&](double &value, Row::At &at, int64_t &halves, bool upper) {
    LatticeBound b = reading.Of(value, at, halves);
    if (reading.Holds(b, upper)) return true;
    b = reading.Middle(b, upper);
    if (!reading.Holds(b, upper)) return false;
    value = b.value, at = Row::At::kPoint, halves = b.halves;
    return true;
  };
  const auto lower = [&] { return side(row.lower, row.lower_at, row.lower_halves, false); };
  const auto upper = [&] { return side(row.upper, row.upper_at, row.upper_halves, true); };
  if (row.kind == K::LE) return upper();
  if (row.kind == K::GE) return lower();
  if (row.kind == Row::kRange) return lower() && upper();
  // An equality: its value on both sides, or, between two points, none.
  const LatticeBound b = reading.Of(row.bound, row.upper_at, row.upper_halves);
  if (reading.Offset(b) != 0) return reading.Holds(b, true, false) && reading.Holds(b, false, false);
  if (reading.Holds(b, true) && reading.Holds(b, false)) return true;
  row.kind = Row::kRange;
  const bool held = lower() && upper();
  row.bound = row.lower;
  return held;
}

// The library rows of one constraint: one row, or two for a range (p >= lo
// and p <= hi) and for a quadratic equality (the library takes no quadratic
// equality), `tolerance.strict` being the margin of strict rows without a
// step. A row without a step or on a lattice of one is checked as the
// library reads it, under the feasibility tolerance in force (see above); a
// row no bound states is refused, named as the `index`-th constraint.
std::vector<Bound> Bounds(const LibraryConstraint &c, const RowTolerance &tolerance, std::size_t index) {
  const double t = c.integer ? 0.0 : kTolerance;
  Row row = RowOf(c.side, c.condition, t, tolerance.strict, t);
  const auto name = [index] { return "Constraint " + std::to_string(index); };
  if (c.values)
    CheckRow(*c.values, c.side, c.condition, row, RowReading{false, false, tolerance.feasibility, false}, name);
  else if (c.side.lattice.stepped() && !SettleLatticeRow(c, row, tolerance.feasibility))
    throw std::invalid_argument(NoLibraryBound(name(), tolerance.feasibility));
  switch (row.kind) {
    case Condition<double>::LE: return {{'<', row.upper}};
    case Condition<double>::GE: return {{'>', row.lower}};
    case Row::kRange: return {{'>', row.lower}, {'<', row.upper}};
    default:
      // (An integer equality's lower row keeps the 1e-10 below the value it
      // has always had.)
      if (c.quadratic) return {{'>', c.integer ? row.bound - kTolerance : row.lower}, {'<', row.upper}};
      return {{'=', row.bound}};
  }
}

bool NeedsMargin(const LibraryConstraint &c) { return c.side.NeedsMargin(c.condition); }
bool RowsChecked(const LibraryConstraint &c) { return c.values != nullptr || c.side.lattice.stepped(); }

// The feasibility tolerance the library holds the model's rows to.
double FeasibilityTolerance(GRBmodel *model) {
  const Functions &f = Api();
  GRBenv *env = f.GRBgetenv(model);
  double value = 0.0, least = 0.0, largest = 0.0, fallback = 0.0;
  CheckGurobiError(env, f.GRBgetdblparaminfo(env, "FeasibilityTol", &value, &least, &largest, &fallback));
  return value;
}

// Settles the model's feasibility tolerance for strict rows whose left side
// has no step and gives their margin.
double StrictMargin(GRBmodel *model) {
  const Functions &f = Api();
  GRBenv *env = f.GRBgetenv(model);
  double value = 0.0, least = 0.0, largest = 0.0, fallback = 0.0;
  CheckGurobiError(env, f.GRBgetdblparaminfo(env, "FeasibilityTol", &value, &least, &largest, &fallback));
  if (value != fallback) return std::max(kTolerance, kChosenMarginFactor * value);
  const double tolerance = std::max(kStrictTolerance, least);
  CheckGurobiError(env, f.GRBsetdblparam(env, "FeasibilityTol", tolerance));
  return kStrictMarginFactor * tolerance;
}

// Sets the model's feasibility tolerance to kStrictTolerance (or the
// library's least, when that is larger) where the library's default is in
// force and larger, for rows whose values lie too close for it; false where
// the tolerance was chosen or is that small already. (Strict rows without a
// step have settled it already, so their margin stays.)
bool TightenTolerance(GRBmodel *model, RowTolerance &tolerance) {
  const Functions &f = Api();
  GRBenv *env = f.GRBgetenv(model);
  double value = 0.0, least = 0.0, largest = 0.0, fallback = 0.0;
  CheckGurobiError(env, f.GRBgetdblparaminfo(env, "FeasibilityTol", &value, &least, &largest, &fallback));
  const double tighter = std::max(kStrictTolerance, least);
  if (value != fallback || !(tighter < value)) return false;
  CheckGurobiError(env, f.GRBsetdblparam(env, "FeasibilityTol", tighter));
  tolerance.feasibility = tighter;
  return true;
}

template <class T>
T *DataOrNull(std::vector<T> &v) {
  return v.empty() ? nullptr : v.data();
}

void AddQpTerms(GRBmodel *model, TermArrays pairs) {
  if (pairs.qval.empty()) return;
  const int count = LibraryCount(pairs.qval.size(), "quadratic term");
  Checked(model, [&] {
    return Api().GRBaddqpterms(model, count, pairs.qrow.data(), pairs.qcol.data(), pairs.qval.data());
  });
}

void AddQuadraticConstraint(GRBmodel *model, const LibraryConstraint &constraint, const std::vector<Bound> &bounds) {
  TermArrays t = constraint.terms;
  const int linear = LibraryCount(t.lind.size(), "constraint coefficient");
  const int quadratic = LibraryCount(t.qval.size(), "constraint coefficient");
  for (const Bound &b : bounds) {
    Checked(model, [&] {
      return Api().GRBaddqconstr(model, linear, DataOrNull(t.lind), DataOrNull(t.lval), quadratic, DataOrNull(t.qrow),
                                 DataOrNull(t.qcol), DataOrNull(t.qval), b.sense, b.rhs, nullptr);
    });
  }
}

// A unique new file in the temporary directory, created for this process
// alone (mode 0600), so that nobody can place or read it first.
std::string NewTuneFile() {
  const boost::filesystem::path dir = boost::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = (dir / boost::filesystem::unique_path("%%%%-%%%%-%%%%-%%%%.prm")).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) throw std::runtime_error("Failed to write file: " + path);
  }
  throw std::runtime_error("Failed to write file: " + dir.string());
}

}  // namespace

void ModelDeleter::operator()(GRBmodel *model) const noexcept {
  if (model == nullptr) return;
  try {
    Api().GRBfreemodel(model);
  } catch (...) {
    // Nothing can be reported from here; the model is left to the library.
  }
}

void CheckGurobiError(GRBenv *env, int code) {
  if (code == 0) return;
  throw GurobiError(std::to_string(code) + ": " + Message(env), code);
}

// The probe and the environment the client keeps. Each environment checks
// the licence, which may ask a licence server.
GRBenv *OpenCheckedEnvironment() {
  const Functions &f = Api();
  const bool usable = gurobi_library_usable();
  GRBenv *env = nullptr;
  const int code = f.GRBloadenv(&env, nullptr);
  if (usable && code == 0 && env != nullptr) return env;
  // Nothing is kept: the message is read from whatever environment the
  // library handed back, which is then freed.
  std::string text = "Gurobi not correctly loaded";
  if (code != 0 && (usable || env != nullptr)) text = std::to_string(code) + ": " + Message(env);
  if (env != nullptr) f.GRBfreeenv(env);
  if (usable && code != 0) throw GurobiError(text, code);
  throw GurobiLoadError(text, -1);
}

GRBenv *CreateGurobiEnv() {
  std::vector<std::string> paths;
  if (!GurobiPath().empty()) paths.push_back(GurobiPath());
  const LoadStatus status = LoadGurobiDynamicLibrary(paths);
  if (status.is_error()) throw GurobiLoadError(status.UnwrapError(), -1);
  // A licence server that does not answer keeps the library waiting, so the
  // environment is made on a Polling worker. The worker hands it over
  // through `handoff`; after Ctrl-C it is freed by whichever side comes last.
  struct Handoff {
    std::mutex mutex;
    GRBenv *env = nullptr;
    bool abandoned = false;
  };
  const auto handoff = std::make_shared<Handoff>();
  utility::Polling(
      [handoff] {
        GRBenv *env = OpenCheckedEnvironment();
        const std::lock_guard<std::mutex> lock(handoff->mutex);
        if (handoff->abandoned)
          Api().GRBfreeenv(env);
        else
          handoff->env = env;
      },
      [handoff]() noexcept {
        const std::lock_guard<std::mutex> lock(handoff->mutex);
        handoff->abandoned = true;
        if (handoff->env != nullptr) Api().GRBfreeenv(std::exchange(handoff->env, nullptr));
      });
  return handoff->env;
}

GRBenv *SharedEnvironment() {
  static GRBenv *const env = CreateGurobiEnv();
  return env;
}

const char *StatusName(int code) {
  static const char *const kNames[] = {
      "LOADED",         "OPTIMAL",     "INFEASIBLE", "INF_OR_UNBD", "UNBOUNDED",
      "CUTOFF",         "ITERATION_LIMIT", "NODE_LIMIT", "TIME_LIMIT", "SOLUTION_LIMIT",
      "INTERRUPTED",    "NUMERIC",     "SUBOPTIMAL", "INPROGRESS",  "USER_OBJ_LIMIT",
  };
  if (code < 1 || code > 15) return "UNKNOWN";
  return kNames[code - 1];
}

int LibraryCount(std::size_t n, const char *what) {
  if (n > static_cast<std::size_t>(INT_MAX))
    throw std::out_of_range(std::string("The ") + what + " count " + std::to_string(n) +
                            " exceeds 2147483647, the most the Gurobi library takes");
  return static_cast<int>(n);
}

}  // namespace gurobi

using namespace gurobi;

std::string GurobiClient::Version() const {
  SharedEnvironment();
  int major = 0, minor = 0, technical = 0;
  Api().GRBversion(&major, &minor, &technical);
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(technical);
}

void GurobiClient::SetParameters(GRBmodel *model) const {
  const Functions &f = Api();
  GRBenv *env = f.GRBgetenv(model);
  const Parameters &p = parameters;
  CheckGurobiError(env, f.GRBsetintparam(env, "LogToConsole", 0));
  if (p.prmfile_) CheckGurobiError(env, f.GRBread(model, p.prmfile_->c_str()));
  if (p.time_limit_) CheckGurobiError(env, f.GRBsetdblparam(env, "TimeLimit", *p.time_limit_));
  if (p.tune_time_limit_) CheckGurobiError(env, f.GRBsetdblparam(env, "TuneTimeLimit", *p.tune_time_limit_));
  if (p.threads_) CheckGurobiError(env, f.GRBsetintparam(env, "Threads", *p.threads_));
  if (p.node_file_start_) CheckGurobiError(env, f.GRBsetdblparam(env, "NodefileStart", *p.node_file_start_));
  if (p.node_file_dir_) CheckGurobiError(env, f.GRBsetstrparam(env, "NodefileDir", p.node_file_dir_->c_str()));
  if (p.logfile_) CheckGurobiError(env, f.GRBsetstrparam(env, "LogFile", p.logfile_->c_str()));
  if (p.mip_focus_) CheckGurobiError(env, f.GRBsetintparam(env, "MIPFocus", *p.mip_focus_));
  if (p.heuristics_) CheckGurobiError(env, f.GRBsetdblparam(env, "Heuristics", *p.heuristics_));
  if (p.seed_) CheckGurobiError(env, f.GRBsetintparam(env, "Seed", EffectiveSeed(*p.seed_)));
}

GurobiClient::ModelHandle GurobiClient::NewModel() const {
  GRBenv *env = SharedEnvironment();
  GRBmodel *raw = nullptr;
  const int code = Api().GRBnewmodel(env, &raw, "Ostrel", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Owned before the check, so that a model handed back with an error is
  // freed too (a handle that cannot be allocated frees it at once).
  ModelHandle model;
  if (raw != nullptr) model = ModelHandle(raw, ModelDeleter{});
  CheckGurobiError(env, code);
  SetParameters(raw);
  return model;
}

void GurobiClient::Populate(GRBmodel *model, const Prepared &prepared) {
  const int n = LibraryCount(prepared.objective.variables, "variable");
  std::vector<char> types(static_cast<std::size_t>(n), 'B');
  Checked(model, [&] {
    return Api().GRBaddvars(model, n, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, DataOrNull(types),
                            nullptr);
  });
  SetObjective(model, prepared.objective);
  if (prepared.with_constraints) AddConstraints(model, prepared.constraints);
}

void GurobiClient::SetObjective(GRBmodel *model, const LibraryObjective &objective) {
  const Functions &f = Api();
  const auto set_obj = [&](int i, double v) {
    Checked(model, [&] { return f.GRBsetdblattrelement(model, "Obj", i, v); });
  };
  const auto set_constant = [&](double v) { Checked(model, [&] { return f.GRBsetdblattr(model, "ObjCon", v); }); };
  if (objective.from_matrix) {
    AddQpTerms(model, objective.pairs);
    for (std::size_t j = 0; j < objective.diagonal.size(); ++j) set_obj(static_cast<int>(j), objective.diagonal[j]);
    set_constant(objective.constant);
  } else {
    for (const auto &[index, value] : objective.singles) {
      if (index < 0)
        set_constant(value);
      else
        set_obj(index, value);
    }
    AddQpTerms(model, objective.pairs);
  }
}

void GurobiClient::AddConstraints(GRBmodel *model, const std::vector<LibraryConstraint> &constraints) {
  RowTolerance tolerance;
  tolerance.strict =
      std::any_of(constraints.begin(), constraints.end(), NeedsMargin) ? StrictMargin(model) : kTolerance;
  if (std::any_of(constraints.begin(), constraints.end(), RowsChecked)) tolerance.feasibility = FeasibilityTolerance(model);
  // Every row is settled before any reaches the library, so that they can
  // be settled again under a tighter tolerance.
  std::vector<std::vector<Bound>> bounds(constraints.size());
  const auto settle = [&] {
    for (std::size_t k = 0; k < constraints.size(); ++k) bounds[k] = Bounds(constraints[k], tolerance, k);
  };
  try {
    settle();
  } catch (const std::invalid_argument &) {
    if (!TightenTolerance(model, tolerance)) throw;
    settle();
  }
  std::vector<int> starts, indices;
  std::vector<double> values, rhs;
  std::vector<char> senses;
  for (std::size_t k = 0; k < constraints.size(); ++k) {
    const LibraryConstraint &c = constraints[k];
    if (c.quadratic) {
      AddQuadraticConstraint(model, c, bounds[k]);
      continue;
    }
    for (const Bound &b : bounds[k]) {
      starts.push_back(LibraryCount(indices.size(), "constraint coefficient"));
      indices.insert(indices.end(), c.terms.lind.begin(), c.terms.lind.end());
      values.insert(values.end(), c.terms.lval.begin(), c.terms.lval.end());
      senses.push_back(b.sense);
      rhs.push_back(b.rhs);
    }
  }
  const int count = LibraryCount(starts.size(), "constraint");
  const int nonzeros = LibraryCount(indices.size(), "constraint coefficient");
  Checked(model, [&] {
    return Api().GRBaddconstrs(model, count, nonzeros, DataOrNull(starts), DataOrNull(indices), DataOrNull(values),
                               DataOrNull(senses), DataOrNull(rhs), nullptr);
  });
}

GurobiClient::Result GurobiClient::Run(ModelHandle model, std::size_t variables) const {
  GRBmodel *m = model.get();
  if (IsSet(write_model_)) Write(m, *write_model_);
  RunOnWorker(model, &Functions::GRBoptimize);
  if (IsSet(write_solution_)) Write(m, *write_solution_);
  Result result = ReadResult(m);
  for (auto &s : result.solutions)
    if (s.values.size() > variables) s.values.resize(variables);
  return result;
}

GurobiClient::Result GurobiClient::ReadResult(GRBmodel *model) {
  Result result;
  if (GetInt(model, "SolCount") >= 1) {
    const int num_vars = std::max(GetInt(model, "NumVars"), 0);
    const double objective = GetDouble(model, "ObjVal");
    std::vector<double> x(static_cast<std::size_t>(num_vars), 0.0);
    Checked(model, [&] { return Api().GRBgetdblattrarray(model, "X", 0, num_vars, DataOrNull(x)); });
    ClientSolution<double> s;
    s.values.reserve(x.size());
    for (const double v : x) {
      if (std::abs(v) < 1e-4)
        s.values.push_back(0);
      else if (std::abs(v - 1.0) < 1e-4)
        s.values.push_back(1);
      else
        throw std::runtime_error("gurobi returned non-binary number");
    }
    s.energy = objective;
    s.frequency = 1;
    result.solutions.push_back(std::move(s));
  }
  result.timing.runtime = GetDouble(model, "Runtime");
  const int code = GetInt(model, "Status");
  result.status.optimal = code == 2;
  result.status.time_limit = code == 9;
  result.status.value = code;
  result.status.status_code = StatusName(code);
  return result;
}

std::optional<std::string> GurobiClient::TuneRun(ModelHandle model) const {
  RunOnWorker(model, &Functions::GRBtunemodel);
  return WriteTuneResult(model.get());
}

std::optional<std::string> GurobiClient::WriteTuneResult(GRBmodel *model) const {
  if (GetInt(model, "TuneResultCount") < 1) return std::nullopt;
  Checked(model, [&] { return Api().GRBgettuneresult(model, 0); });
  if (parameters.tune_file_) {
    Write(model, *parameters.tune_file_);
    return *parameters.tune_file_;
  }
  const std::string path = NewTuneFile();
  try {
    Write(model, path);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  return path;
}

template GurobiClient::Result GurobiClient::SolveImpl(const Poly<Binary, double> &) const;
template GurobiClient::Result GurobiClient::SolveImpl(const Poly<Binary, int> &) const;
template GurobiClient::Result GurobiClient::SolveImpl(const Poly<Ising, double> &) const;
template GurobiClient::Result GurobiClient::SolveImpl(const Poly<Ising, int> &) const;
template GurobiClient::Result GurobiClient::SolveImpl(const Poly<Binary, int64_t> &) const;
template GurobiClient::Result GurobiClient::SolveImpl(const Poly<Ising, int64_t> &) const;
template GurobiClient::Result GurobiClient::SolveImpl(const QuboMatrix<double> &, double) const;
template GurobiClient::Result GurobiClient::SolveImpl(const QuboMatrix<int> &, int64_t) const;
template GurobiClient::Result GurobiClient::SolveImpl(const IsingMatrix<double> &, double) const;
template GurobiClient::Result GurobiClient::SolveImpl(const IsingMatrix<int> &, int64_t) const;

}  // namespace tessel::client
