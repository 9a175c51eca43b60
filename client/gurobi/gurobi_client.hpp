// The Gurobi client: binary quadratic models solved (or their parameters
// tuned) by the Gurobi Optimizer through its C library, loaded at run time
// (client/gurobi/gurobi_library.hpp).
//
// Every model of the process lives in one library environment, created on
// first use and kept until the process ends. A solve builds a fresh library
// model (every variable binary; the objective from a polynomial, or from a
// QUBO matrix and a constant; for the solve pipeline's binary models also
// every constraint term as a linear or quadratic constraint of the library),
// applies the client's parameters to the model's own environment, writes the
// model file when asked, optimises on a worker thread that Ctrl-C stops
// through GRBterminate, writes the solution file when asked and reads back one
// solution, the run time and the status.
//
// Ising inputs are solved in binary form under s = 2q - 1 and the returned
// bits turned back into spins (0 becomes -1); the binary form carries the
// substitution's constant, so the energy needs no correction.
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/common/constraint_term.hpp"
#include "client/common/integer_forms.hpp"
#include "client/common/property.hpp"
#include "client/common/received.hpp"
#include "client/common/result.hpp"
#include "client/gurobi/gurobi_library.hpp"
#include "core/coef.hpp"
#include "core/constraint/row.hpp"
#include "core/constraint/row_check.hpp"
#include "core/matrix.hpp"
#include "core/model/quadratic_model.hpp"
#include "core/poly.hpp"
#include "core/poly_convert.hpp"

namespace tessel::client {

class GurobiClient;

template <>
struct Timing<GurobiClient, std::nullptr_t> : TimingBase<Timing<GurobiClient, std::nullptr_t>> {
  double runtime = 0.0;  // seconds

  // The run time in milliseconds.
  double operator()() const { return runtime * 1000.0; }
};

template <>
struct ClientResult<GurobiClient, std::nullptr_t> : ClientResultBase<GurobiClient> {
  struct Status {
    bool optimal = false;     // status 2
    bool time_limit = false;  // status 9
    int32_t value = 0;
    std::string status_code;
  };

  Timing<GurobiClient, std::nullptr_t> timing;
  Status status;
};

namespace gurobi {

// Frees a library model; never throws (a failure to free cannot be reported
// from a destructor, and is ignored).
struct ModelDeleter {
  void operator()(GRBmodel *model) const noexcept;
};

using ModelHandle = std::shared_ptr<GRBmodel>;

// The process-wide environment, created by CreateGurobiEnv on first use; a
// failed creation keeps nothing and the next use tries again.
GRBenv *SharedEnvironment();
// Loads the library (with the process-wide library path as the only extra
// candidate when it is set) and creates an environment.
GRBenv *CreateGurobiEnv();

// Returns for code 0; otherwise throws GurobiError "<code>: <the library's
// message for env>" (env may be null).
void CheckGurobiError(GRBenv *env, int code);

// The process-wide library path behind every client's `gurobi_path`.
std::string &GurobiPath();

// The extension of a path's file name ("" for none; a name that starts with
// its only dot is its own extension), looked for under one compression
// suffix (".zip", ".gz", ".bz2", ".7z").
std::string EffectiveExtension(const std::string &path);

// The name of a library status code; "UNKNOWN" outside 1..15.
const char *StatusName(int code);

// A count handed to the library as an int, refused (std::out_of_range) when
// it does not fit.
int LibraryCount(std::size_t n, const char *what);

// Linear terms (index, coefficient) and quadratic terms (row, column,
// coefficient) in the parallel arrays the library takes.
struct TermArrays {
  std::vector<int> lind;
  std::vector<double> lval;
  std::vector<int> qrow, qcol;
  std::vector<double> qval;
};

// A constraint as the library sees it: a polynomial (its terms converted to
// double) compared by a kind (0 equal, 1 <=, 2 >=, 3 <, 4 >; others equal)
// with a right-hand value, or kept in a range (RowCondition: the values
// with the polynomial's constant still on the left), whether its
// coefficients are integers, and what its rows' bounds rest on (StatedSideOf,
// core/constraint/row.hpp: the polynomial's lattice, on whose values the
// bounds are put, and for a left side without a step its least and greatest
// values).
struct LibraryConstraint {
  TermArrays terms;
  bool quadratic = false;
  RowCondition condition;
  bool integer = false;
  RowSide side;
  // The polynomial of a comparison or a range of real coefficients, against
  // whose values its rows' bounds are checked (CheckRow).
  std::shared_ptr<const Poly<Binary, double>> values;
};

// Builds the constraint from what a constraint's rows state (StatementOf):
// its polynomial, with the coefficients its rows state (StatedSideOf: their
// lattice values where like terms that cancelled left them off the
// polynomial's step, as the model files write them), and its condition. A
// term of three or more variables throws std::out_of_range "Poly must be
// quadratic".
template <class C>
LibraryConstraint ToLibraryConstraint(const RowStatement<Binary, C> &stated) {
  const Poly<Binary, C> &p = *stated.poly;
  LibraryConstraint c;
  c.condition = stated.condition;
  c.integer = std::is_integral_v<C>;
  c.side = StatedSideOf(stated);
  if constexpr (std::is_same_v<C, double>) {
    if (!stated.penalty && !c.side.lattice.stepped() && !c.side.whole)
      c.values = std::make_shared<const Poly<Binary, double>>(p);
  }
  for (const auto &[mono, coef] : p) {
    if (mono.size() > 2) throw std::out_of_range("Poly must be quadratic");
    if (mono.size() == 0) continue;
    const double v = c.side.Coefficient(static_cast<double>(coef));
    if (v == 0.0) continue;  // a lattice value of no step: no term
    if (mono.size() == 1) {
      c.terms.lind.push_back(static_cast<int>(mono[0]));
      c.terms.lval.push_back(v);
    } else {
      c.quadratic = true;
      c.terms.qrow.push_back(static_cast<int>(mono[0]));
      c.terms.qcol.push_back(static_cast<int>(mono[1]));
      c.terms.qval.push_back(v);
    }
  }
  return c;
}

// 1 + the largest variable index of a polynomial; 1 without variables.
template <class C>
std::size_t CountWithVariables(const Poly<Binary, C> &p) {
  return p.is_number() ? 1 : static_cast<std::size_t>(p.max_index()) + 1;
}

// The objective of a library model, its coefficients converted to double.
struct LibraryObjective {
  std::size_t variables = 0;
  bool from_matrix = false;
  // Polynomial form, in the polynomial's term order: linear terms and the
  // constant term (index -1) as they come, then the pairs in one call.
  std::vector<std::pair<int, double>> singles;
  // Both forms: the quadratic pairs.
  TermArrays pairs;
  // Matrix form: every diagonal cell, and the constant (always set).
  std::vector<double> diagonal;
  double constant = 0.0;
};

template <class C>
LibraryObjective ObjectiveOf(const Poly<Binary, C> &p) {
  LibraryObjective o;
  o.variables = CountWithVariables(p);
  o.pairs.qrow.reserve(p.size());
  o.pairs.qcol.reserve(p.size());
  o.pairs.qval.reserve(p.size());
  for (const auto &[mono, coef] : p) {
    const double v = static_cast<double>(coef);
    switch (mono.size()) {
      case 0:
        o.singles.emplace_back(-1, v);
        break;
      case 1:
        o.singles.emplace_back(static_cast<int>(mono[0]), v);
        break;
      case 2:
        o.pairs.qrow.push_back(static_cast<int>(mono[0]));
        o.pairs.qcol.push_back(static_cast<int>(mono[1]));
        o.pairs.qval.push_back(v);
        break;
      default:
        throw std::out_of_range("Poly must be quadratic");
    }
  }
  return o;
}

template <class C>
LibraryObjective ObjectiveOf(const QuboMatrix<C> &m, WideCoef<C> constant) {
  LibraryObjective o;
  const std::size_t n = m.size();
  o.variables = n;
  o.from_matrix = true;
  const std::size_t pairs = n < 2 ? 0 : n * (n - 1) / 2;
  LibraryCount(pairs, "quadratic term");
  o.pairs.qrow.reserve(pairs);
  o.pairs.qcol.reserve(pairs);
  o.pairs.qval.reserve(pairs);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      o.pairs.qrow.push_back(static_cast<int>(i));
      o.pairs.qcol.push_back(static_cast<int>(j));
      o.pairs.qval.push_back(static_cast<double>(m.at_unchecked(i, j)));
    }
  }
  o.diagonal.reserve(n);
  for (std::size_t j = 0; j < n; ++j) o.diagonal.push_back(static_cast<double>(m.at_unchecked(j, j)));
  o.constant = static_cast<double>(constant);
  return o;
}

// What a model is built from: the objective and, for the constrained forms,
// the constraints.
struct Prepared {
  explicit Prepared(LibraryObjective o) : objective(std::move(o)) {}
  LibraryObjective objective;
  std::vector<LibraryConstraint> constraints;
  bool with_constraints = false;
};

// Refuses a model whose sums the library cannot form in doubles
// (SentNumbers): its objective with the constant, and each constraint's
// left side on its own.
inline void CheckSent(const Prepared &prepared) {
  SentNumbers objective;
  for (const auto &single : prepared.objective.singles) objective.Add(single.second);
  for (const double v : prepared.objective.pairs.qval) objective.Add(v);
  for (const double v : prepared.objective.diagonal) objective.Add(v);
  objective.Add(prepared.objective.constant);
  objective.Check();
  for (const LibraryConstraint &c : prepared.constraints) {
    SentNumbers row;
    for (const double v : c.terms.lval) row.Add(v);
    for (const double v : c.terms.qval) row.Add(v);
    row.Check();
  }
}

// The constraint term as the library takes it, as the model files state it
// (StatementOf, core/constraint/row.hpp): its cached constraint polynomial
// compared by its condition, or kept in its range, when it has both, else
// its penalty equal to 0. The penalty is made (and cached) first when it is
// missing. `variables` grows to cover the penalty's variables as well, its
// ancillary ones included: they become free variables of the library's
// model, so that a solution has a value for every logical variable the
// constraint uses.
template <class Term>
LibraryConstraint ConstraintOf(const Term &term, std::size_t &variables) {
  using Access = ConstraintTermAccess<Term>;
  variables = std::max(variables, CountWithVariables(Access::Penalty(term)));
  const auto stated = StatementOf(Access::Record(term));
  variables = std::max(variables, CountWithVariables(*stated.poly));
  return ToLibraryConstraint(stated);
}

// The margin of strict rows without a step, and the feasibility tolerance
// the library holds the rows to.
struct RowTolerance {
  double strict = 0.0;
  double feasibility = 0.0;
};

}  // namespace gurobi

class GurobiClient : public IClient<GurobiClient> {
 public:
  using Result = ClientResult<GurobiClient, std::nullptr_t>;
  using ModelHandle = gurobi::ModelHandle;

  // The largest number of variables (and the solver's size limit).
  static constexpr int32_t kNumBits = 2147483647;
  // What a problem reaches the client in (client/common/received.hpp): every variable of the library's model is binary.
  static constexpr Receives kReceives = Receives::kBits;

  // The optimiser settings. Each starts unset; an unset one is not passed to
  // the library, whose own value (or the parameter file's) then applies.
  class Parameters {
   public:
    Parameters();
    Parameters(const Parameters &other) : Parameters() { *this = other; }
    Parameters &operator=(const Parameters &other);

   private:
    std::optional<double> time_limit_, tune_time_limit_;
    std::optional<std::string> prmfile_;
    std::optional<int32_t> threads_;
    std::optional<double> node_file_start_;
    std::optional<std::string> node_file_dir_, logfile_;
    std::optional<int32_t> mip_focus_;
    std::optional<double> heuristics_;
    std::optional<int32_t> seed_;
    std::optional<std::string> tune_file_;

    friend class GurobiClient;

   public:
    Property<std::optional<double>, double> time_limit;
    Property<std::optional<double>, double> tune_time_limit;
    Property<std::optional<std::string>, std::string> prmfile;
    Property<std::optional<int32_t>, int32_t> threads;
    Property<std::optional<double>, double> node_file_start;
    Property<std::optional<std::string>, std::string> node_file_dir;
    Property<std::optional<std::string>, std::string> logfile;
    Property<std::optional<int32_t>, int32_t> mip_focus;
    Property<std::optional<double>, double> heuristics;
    Property<std::optional<int32_t>, int32_t> seed;
    Property<std::optional<std::string>, std::string> tune_file;
  };

 private:
  std::optional<std::string> write_model_;
  std::optional<std::string> write_solution_;

 public:
  GurobiClient();
  GurobiClient(const GurobiClient &other) : GurobiClient() { *this = other; }
  GurobiClient &operator=(const GurobiClient &other);

  Property<std::string> gurobi_path;
  Property<std::optional<std::string>, std::string> write_model;
  Property<std::optional<std::string>, std::string> write_solution;
  Parameters parameters;

  // The loaded library's version, "major.minor.technical"; loads the library
  // and creates the environment on first use.
  std::string Version() const;

  // ---- solving ----------------------------------------------------------------
  //
  // The library takes every coefficient and the constant as a double, so
  // nothing is narrowed: an integer problem formed in 64 bits (a binary form,
  // a folded model) goes as it is.

  template <class T>
  Result SolveImpl(const Poly<Binary, T> &poly) const {
    ModelHandle model = CreateModel(poly);
    return ObjectiveEnergies(Run(std::move(model), VariableCount(poly)), poly);
  }
  template <class T>
  Result SolveImpl(const Poly<Ising, T> &poly) const {
    return BitsToSpins(SolveImpl(BinaryForm(poly)));
  }
  template <class T>
  Result SolveImpl(const QuboMatrix<T> &matrix, WideCoef<T> constant) const {
    return ObjectiveEnergies(Run(CreateModel(matrix, constant), matrix.size()), matrix, constant);
  }
  template <class T>
  Result SolveImpl(const IsingMatrix<T> &matrix, WideCoef<T> constant) const {
    const auto [qubo, binary_constant] = BinaryForm(matrix, constant);
    return BitsToSpins(SolveImpl(qubo, binary_constant));
  }
  // The forms of the solve pipeline for binary models: the logical objective
  // and the model's constraint terms, which become constraints of the
  // library's model (their multipliers play no part).
  template <class T, class Terms>
  Result SolveImpl(const Poly<Binary, T> &poly, const Terms &terms) const {
    ModelHandle model = BuildModel(poly, terms);
    return ObjectiveEnergies(Run(std::move(model), std::max(VariableCount(poly), TermsVariableCount(terms))), poly);
  }
  template <class T, class Terms>
  Result SolveImpl(const QuboMatrix<T> &matrix, WideCoef<T> constant, const Terms &terms) const {
    ModelHandle model = BuildModel(matrix, constant, terms);
    return ObjectiveEnergies(Run(std::move(model), std::max(matrix.size(), TermsVariableCount(terms))), matrix,
                             constant);
  }

  // The result with every infinite energy (the library's sum of the
  // objective in doubles overflowed) replaced by the objective's energy at
  // its values, which is a double or refuses the solve (ProblemEnergy).
  template <class T>
  static Result ObjectiveEnergies(Result result, const Poly<Binary, T> &objective) {
    ReplaceInfiniteEnergies(result.solutions,
                             [&](const std::vector<int> &values) { return ProblemEnergy(objective, values); });
    return result;
  }
  template <class T>
  static Result ObjectiveEnergies(Result result, const QuboMatrix<T> &objective, WideCoef<T> constant) {
    ReplaceInfiniteEnergies(result.solutions, [&](const std::vector<int> &values) {
      return ProblemEnergy(objective, values, constant);
    });
    return result;
  }

  // The solve pipeline's name for the forms above.
  template <class... Args>
  Result Solve(const Args &...args) const {
    return SolveImpl(args...);
  }

  // ---- tuning -----------------------------------------------------------------
  // Each runs the library's tuning on the model and writes the best
  // parameter set found to `tune_file` (or to a new file in the temporary
  // directory); the path written, or nothing when the tuning found none. A
  // matrix's constant never reaches the tuned model.

  template <class T>
  std::optional<std::string> Tune(const Poly<Binary, T> &poly) const {
    return TuneRun(CreateModel(poly));
  }
  template <class T>
  std::optional<std::string> Tune(const Poly<Ising, T> &poly) const {
    return TuneRun(CreateModel(BinaryForm(poly)));
  }
  template <class T>
  std::optional<std::string> Tune(const QuboMatrix<T> &matrix, std::type_identity_t<T>) const {
    return TuneRun(CreateModel(matrix, T(0)));
  }
  template <class T>
  std::optional<std::string> Tune(const IsingMatrix<T> &matrix, std::type_identity_t<T>) const {
    return TuneRun(CreateModel(BinaryForm(matrix, T(0)).first, T(0)));
  }
  template <class T, class Terms>
  std::optional<std::string> Tune(const Poly<Binary, T> &poly, const Terms &terms) const {
    return TuneRun(BuildModel(poly, terms));
  }
  template <class T, class Terms>
  std::optional<std::string> Tune(const QuboMatrix<T> &matrix, std::type_identity_t<T>, const Terms &terms) const {
    return TuneRun(BuildModel(matrix, T(0), terms));
  }
  // A quadratic model in its logical form: a binary model with its
  // constraint terms as constraints of the library's model; an Ising model
  // with every term folded in as multiplier times penalty.
  template <class K, class C, class CC, class M>
  std::optional<std::string> Tune(QuadraticModel<K, C, CC, M> &model) const;

  // ---- building blocks ----------------------------------------------------------

  // A new library model in the shared environment with the client's
  // parameters, the variables and the objective.
  template <class T>
  ModelHandle CreateModel(const Poly<Binary, T> &poly) const {
    return Build([&poly] { return gurobi::Prepared{gurobi::ObjectiveOf(poly)}; });
  }
  template <class T>
  ModelHandle CreateModel(const QuboMatrix<T> &matrix, WideCoef<T> constant) const {
    return Build([&] { return gurobi::Prepared{gurobi::ObjectiveOf(matrix, constant)}; });
  }
  // As CreateModel, with the constraint terms as constraints; the variables
  // cover every variable a constraint uses.
  template <class T, class Terms>
  ModelHandle BuildModel(const Poly<Binary, T> &poly, const Terms &terms) const {
    return Build([&] { return WithConstraints(gurobi::ObjectiveOf(poly), terms); });
  }
  template <class T, class Terms>
  ModelHandle BuildModel(const QuboMatrix<T> &matrix, WideCoef<T> constant, const Terms &terms) const {
    return Build([&] { return WithConstraints(gurobi::ObjectiveOf(matrix, constant), terms); });
  }

  // The parameters, in their fixed order, on the model's environment.
  void SetParameters(GRBmodel *model) const;
  // The variables (all binary), the objective and, when the model has them,
  // the constraints.
  static void Populate(GRBmodel *model, const gurobi::Prepared &prepared);
  static void SetObjective(GRBmodel *model, const gurobi::LibraryObjective &objective);
  // Quadratic constraints first (one call each, two for an equality), then
  // every linear one in a single call (made also when there are none). When
  // strict bounds of fractional values are among them, the model's
  // feasibility tolerance is settled first, and every row is checked as the
  // library reads it before any is added, under a tighter tolerance where
  // the default lets a rejected value through (see the source).
  static void AddConstraints(GRBmodel *model, const std::vector<gurobi::LibraryConstraint> &constraints);

  // The model file, the optimisation on a worker, the solution file and the
  // result, whose values are those of the input's `variables` (the first
  // ones of the model). A model of an input without variables still has one
  // (as the library's model is made); its value is no part of the answer.
  Result Run(ModelHandle model, std::size_t variables) const;
  static Result ReadResult(GRBmodel *model);
  // The tuning on a worker, then WriteTuneResult.
  std::optional<std::string> TuneRun(ModelHandle model) const;
  std::optional<std::string> WriteTuneResult(GRBmodel *model) const;

 private:
  template <class Terms>
  static gurobi::Prepared WithConstraints(gurobi::LibraryObjective objective, const Terms &terms) {
    gurobi::Prepared p{std::move(objective)};
    p.with_constraints = true;
    // Any list with size() and indexed access: a model's own list, or a view
    // of it.
    const std::size_t count = terms.size();
    p.constraints.reserve(count);
    for (std::size_t i = 0; i < count; ++i) p.constraints.push_back(gurobi::ConstraintOf(terms[i], p.objective.variables));
    return p;
  }

  // A new model in the shared environment with the client's parameters.
  ModelHandle NewModel() const;

  // What `prepare` makes of the input, checked as the library will take it
  // (gurobi::CheckSent) before the library is called, then the model with
  // those contents.
  template <class Prepare>
  ModelHandle Build(Prepare &&prepare) const {
    const gurobi::Prepared prepared = prepare();
    gurobi::CheckSent(prepared);
    ModelHandle model = NewModel();
    Populate(model.get(), prepared);
    return model;
  }
};

template <class K, class C, class CC, class M>
std::optional<std::string> GurobiClient::Tune(QuadraticModel<K, C, CC, M> &model) const {
  const auto &terms = model.Constraints();
  if constexpr (K::kIsBinary) {
    if (model.FromMatrix()) return Tune(model.LogicalMatrix(), model.Constant(), terms);
    const Poly<Binary, C> logical = model.LogicalPoly();
    return Tune(logical, terms);
  } else {
    if (model.FromMatrix()) {
      // The tuned model takes no constant.
      return Tune(model.WideLogicalModelMatrix().first, C(0));
    }
    return Tune(model.WideLogicalModelPoly());
  }
}

// The direct forms compile once, in the client's own source.
extern template GurobiClient::Result GurobiClient::SolveImpl(const Poly<Binary, double> &) const;
extern template GurobiClient::Result GurobiClient::SolveImpl(const Poly<Binary, int> &) const;
extern template GurobiClient::Result GurobiClient::SolveImpl(const Poly<Ising, double> &) const;
extern template GurobiClient::Result GurobiClient::SolveImpl(const Poly<Ising, int> &) const;
extern template GurobiClient::Result GurobiClient::SolveImpl(const Poly<Binary, int64_t> &) const;
extern template GurobiClient::Result GurobiClient::SolveImpl(const Poly<Ising, int64_t> &) const;
extern template GurobiClient::Result GurobiClient::SolveImpl(const QuboMatrix<double> &, double) const;
extern template GurobiClient::Result GurobiClient::SolveImpl(const QuboMatrix<int> &, int64_t) const;
extern template GurobiClient::Result GurobiClient::SolveImpl(const IsingMatrix<double> &, double) const;
extern template GurobiClient::Result GurobiClient::SolveImpl(const IsingMatrix<int> &, int64_t) const;

}  // namespace tessel::client
