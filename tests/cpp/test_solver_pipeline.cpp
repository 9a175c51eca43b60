// The solve pipeline on scripted clients: what each kind of client is handed,
// the size limit, the answer's value counts, recomputed energies, solver
// energies and feasibility, and the three post-processing options at both
// levels. A scripted client answers every assignment of the problem it was
// given, so the expected solutions can be worked out by hand.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client_test_util.hpp"
#include "core/constraint/formulation.hpp"
#include "core/model/quadratic_model.hpp"
#include "solver/solver.hpp"

namespace {

using tessel::Binary;
using tessel::Index;
using tessel::Ising;
using tessel::Poly;
using tessel::client::ClientSolution;
using client_test::Failure;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What a scripted client was handed on its last call.
struct Call {
  std::string form;  // "poly", "matrix", "poly+terms", "matrix+terms"
  std::size_t variables = 0;
  std::size_t terms = 0;
  double constant = 0;
  std::function<double(const std::vector<int> &)> energy;  // of the objective handed over
};

// Answers every assignment of the problem's variables (low value first), with
// the problem's energy or NaN; `answer` may rewrite the list.
template <bool kTakesConstraints>
struct ScriptedClient : tessel::client::IClient<ScriptedClient<kTakesConstraints>> {
  using Result = tessel::client::ClientResult<ScriptedClient>;
  static constexpr tessel::client::Receives kReceives = tessel::client::Receives::kAsGiven;
  bool report_energies = false;
  std::function<void(std::vector<ClientSolution<double>> &)> answer;
  mutable Call last;
  mutable int calls = 0;

  template <class K, class T>
  Result Solve(const Poly<K, T> &p) const {
    return Answer<K>("poly", VarCount(p), 0, 0, [p](const std::vector<int> &v) { return double(p.Decode(v)); });
  }
  template <class K, class T>
  Result Solve(const tessel::QuboMatrixBase<K, T> &m, tessel::WideCoef<T> c) const {
    return Answer<K>("matrix", m.size(), 0, double(c),
                     [m, c](const std::vector<int> &v) { return double(m.Evaluate(v)) + double(c); });
  }
  template <class T, class Terms>
  Result Solve(const Poly<Binary, T> &p, const Terms &terms) const {
    std::size_t k = 0;
    for (const auto &t : terms) (void)t, ++k;
    return Answer<Binary>("poly+terms", std::max(VarCount(p), tessel::TermsVariableCount(terms)), k, 0,
                          [p](const std::vector<int> &v) { return double(p.Decode(v)); });
  }
  template <class T, class Terms>
  Result Solve(const tessel::QuboMatrix<T> &m, tessel::WideCoef<T> c, const Terms &terms) const {
    std::size_t k = 0;
    for (const auto &t : terms) (void)t, ++k;
    return Answer<Binary>("matrix+terms", m.size(), k, double(c),
                          [m, c](const std::vector<int> &v) { return double(m.Evaluate(v)) + double(c); });
  }

 private:
  template <class K, class T>
  static std::size_t VarCount(const Poly<K, T> &p) {
    return p.is_number() ? 0 : p.max_index() + 1;
  }
  template <class K>
  Result Answer(std::string form, std::size_t n, std::size_t terms, double constant,
                std::function<double(const std::vector<int> &)> energy) const {
    ++calls;
    last = {form, n, terms, constant, energy};
    Result r;
    for (uint64_t a = 0; a < (uint64_t{1} << n); ++a) {
      ClientSolution<double> s;
      for (std::size_t i = 0; i < n; ++i) s.values.push_back((a >> i) & 1u ? 1 : (K::kIsBinary ? 0 : -1));
      s.energy = report_energies ? energy(s.values) : kNaN;
      r.solutions.push_back(s);
    }
    if (answer) answer(r.solutions);
    r.seconds = 0.0125;
    return r;
  }
};

using Folding = ScriptedClient<false>;
using Passing = ScriptedClient<true>;

}  // namespace

template <bool P>
struct tessel::client::ClientResult<ScriptedClient<P>, std::nullptr_t> : ClientResultBase<ScriptedClient<P>> {
  double seconds = 0;
};

template <bool P>
struct tessel::ClientTraits<ScriptedClient<P>> {
  static constexpr uint64_t kMaxBits = 6;
  static constexpr bool kTakesConstraints = P;
  static int64_t ExecutionTimeMs(const tessel::client::ClientResult<ScriptedClient<P>> &r) {
    return static_cast<int64_t>(r.seconds * 1000);
  }
};

// A client whose problem is not over the logical variables: each logical
// variable is held by two physical ones (a chain). Its own stage answers every
// assignment with both chain members equal, maps the answer back and stores
// both results.
struct ChainClient : tessel::client::IClient<ChainClient> {
  static constexpr tessel::client::Receives kReceives = tessel::client::Receives::kAsGiven;
};

template <>
struct tessel::client::ClientResult<ChainClient, std::nullptr_t> : ClientResultBase<ChainClient> {};

template <>
struct tessel::ClientTraits<ChainClient> {
  static constexpr uint64_t kMaxBits = 0;
  static constexpr bool kTakesConstraints = false;
  static std::optional<int64_t> ExecutionTimeMs(const tessel::client::ClientResult<ChainClient> &) { return {}; }
};

template <>
struct tessel::ClientStage<ChainClient> {
  template <class Model>
  static auto SolveImpl(tessel::Solver<ChainClient> &solver, Model &model) {
    const std::size_t n = model.NumLogicalVars();
    tessel::client::ClientResult<ChainClient> answer;
    for (uint64_t a = 0; a < (uint64_t{1} << n); ++a) {
      ClientSolution<double> s;
      for (std::size_t i = 0; i < 2 * n; ++i) s.values.push_back(static_cast<int>((a >> (i / 2)) & 1u));
      s.energy = std::numeric_limits<double>::quiet_NaN();
      answer.solutions.push_back(s);
    }
    const auto &stored = solver.StoreClientResult(std::move(answer));
    const auto physical = model.LogicalModelPoly();
    std::vector<tessel::client::LogicalSolution<double>> logical;
    for (const auto &s : stored.solutions) {
      tessel::client::LogicalSolution<double> l;
      for (std::size_t i = 0; i < n; ++i) l.values.push_back(s.values[2 * i]);
      l.energy = physical.Decode(l.values);
      l.frequency = s.frequency;
      logical.push_back(std::move(l));
    }
    return solver.ToSolverResult(solver.StoreLogicalResult(std::move(logical)), model);
  }
};

namespace {

using BP = Poly<Binary, double>;
using BModel = tessel::QuadraticModel<Binary, double, double, double>;
using BIModel = tessel::QuadraticModel<Binary, int, int, int>;
using IModel = tessel::QuadraticModel<Ising, double, double, double>;

template <class K, class C>
Poly<K, C> Term(std::initializer_list<Index> idx, C c) {
  return Poly<K, C>(K(idx.begin(), idx.end()), c);
}

// x0 + 2 x1 x2 - x3 with the one-hot constraint x1 + x2 + x3 == 1 (multiplier 5).
BModel ConstrainedModel() {
  BP objective = Term<Binary, double>({0}, 1.0) + Term<Binary, double>({1, 2}, 2.0) - Term<Binary, double>({3}, 1.0);
  BP group = Term<Binary, double>({1}, 1.0) + Term<Binary, double>({2}, 1.0) + Term<Binary, double>({3}, 1.0);
  BModel::TermList terms;
  terms.push_back({tessel::constraint::EqualTo(group, 1.0, "one"), 5.0});
  return BModel(objective, std::move(terms), 0);
}

int Bit(const std::unordered_map<Index, int> &v, Index i) { return v.at(i); }

TEST(SolverPipeline, FoldingClientGetsThePenalisedPolynomial) {
  tessel::Solver<Folding> solver;
  BModel model = ConstrainedModel();
  const auto result = solver.Solve(model);
  EXPECT_EQ(solver.client.last.form, "poly");
  EXPECT_EQ(solver.client.last.variables, 4u);

  // Every assignment came back with NaN energies: the logical result holds them
  // all, each with the penalised energy, sorted, none filtered.
  const auto &logical = solver.logical_result->solutions;
  ASSERT_EQ(logical.size(), 16u);
  BP physical = model.LogicalModelPoly();
  for (std::size_t i = 0; i < logical.size(); ++i) {
    EXPECT_DOUBLE_EQ(logical[i].energy, physical.Decode(logical[i].values));
    if (i) EXPECT_LE(logical[i - 1].energy, logical[i].energy);
  }

  // The result: only the 6 feasible assignments (one of x1..x3 set, x0 free),
  // with the objective's energy and no penalty, ascending.
  ASSERT_EQ(result.solutions.size(), 6u);
  for (std::size_t i = 0; i < result.solutions.size(); ++i) {
    const auto &s = result.solutions[i];
    EXPECT_TRUE(s.is_feasible);
    EXPECT_EQ(Bit(s.values, 1) + Bit(s.values, 2) + Bit(s.values, 3), 1);
    EXPECT_DOUBLE_EQ(s.energy, Bit(s.values, 0) + 2.0 * Bit(s.values, 1) * Bit(s.values, 2) - Bit(s.values, 3));
    if (i) EXPECT_LE(result.solutions[i - 1].energy, s.energy);
  }
  EXPECT_DOUBLE_EQ(result.solutions[0].energy, -1.0);
  EXPECT_EQ(solver.ExecutionTimeMs(), 12);
}

TEST(SolverPipeline, PassingClientGetsTheLogicalPolynomialAndTheTerms) {
  tessel::Solver<Passing> solver;
  solver.client.report_energies = true;
  BModel model = ConstrainedModel();
  const auto result = solver.Solve(model);
  EXPECT_EQ(solver.client.last.form, "poly+terms");
  EXPECT_EQ(solver.client.last.terms, 1u);
  EXPECT_EQ(solver.client.last.variables, 4u);
  // The client's energies are the objective's own (no penalties): kept as given.
  for (const auto &s : solver.logical_result->solutions)
    EXPECT_DOUBLE_EQ(s.energy, model.LogicalPoly().Decode(s.values));
  EXPECT_EQ(result.solutions.size(), 6u);
}

TEST(SolverPipeline, MatrixModels) {
  tessel::QuboMatrix<double> m(3);
  m(0, 0) = -1.0;
  m(0, 2) = 4.0;
  m(1, 1) = 2.0;
  for (const bool passing : {false, true}) {
    BModel model(m, 0.5, BModel::TermList(), 0);
    auto run = [&](auto &solver) {
      const auto result = solver.Solve(model);
      EXPECT_EQ(solver.client.last.form, passing ? "matrix+terms" : "matrix");
      EXPECT_EQ(solver.client.last.variables, 3u);
      EXPECT_DOUBLE_EQ(solver.client.last.constant, 0.5);
      ASSERT_EQ(result.solutions.size(), 8u);
      EXPECT_DOUBLE_EQ(result.solutions[0].energy, -0.5);  // x0 alone
      EXPECT_EQ(Bit(result.solutions[0].values, 0), 1);
      for (const auto &s : solver.logical_result->solutions)
        EXPECT_DOUBLE_EQ(s.energy, m.Evaluate(s.values) + 0.5);
    };
    if (passing) {
      tessel::Solver<Passing> s;
      run(s);
    } else {
      tessel::Solver<Folding> s;
      run(s);
    }
  }
}

TEST(SolverPipeline, IsingModelsAreFoldedEvenForClientsThatTakeConstraints) {
  using IP = Poly<Ising, double>;
  IP objective = Term<Ising, double>({0, 1}, 1.0) + Term<Ising, double>({2}, 0.5);
  IModel::TermList terms;
  // s0 + s2 == 0, with the penalty (s0 + s2)^2.
  terms.push_back({tessel::Constraint<Ising, double>::WithCondition(
                       Term<Ising, double>({0}, 1.0) + Term<Ising, double>({2}, 1.0),
                       [](const IP &p, tessel::Quadratizer &) { return p * p; },
                       tessel::Condition<double>(tessel::Condition<double>::EQ, 0.0), ""),
                   2.0});
  IModel model(objective, std::move(terms), 0);
  tessel::Solver<Passing> solver;
  const auto result = solver.Solve(model);
  EXPECT_EQ(solver.client.last.form, "poly");
  ASSERT_FALSE(result.solutions.empty());
  for (const auto &s : result.solutions) {
    EXPECT_EQ(s.values.at(0) + s.values.at(2), 0);  // only feasible ones kept
    EXPECT_DOUBLE_EQ(s.energy, s.values.at(0) * s.values.at(1) + 0.5 * s.values.at(2));
  }
  EXPECT_DOUBLE_EQ(result.solutions[0].energy, -1.5);
}

TEST(SolverPipeline, SizeLimit) {
  tessel::Solver<Folding> solver;
  BModel small(Term<Binary, double>({0}, 1.0), BModel::TermList(), 0);
  solver.Solve(small);
  const auto stored = solver.client_result;
  BP six, seven;
  for (Index i = 0; i < 6; ++i) six += Term<Binary, double>({i}, 1.0);
  seven = six + Term<Binary, double>({6}, 1.0);
  BModel at_limit(six, BModel::TermList(), 0), over(seven, BModel::TermList(), 0);
  EXPECT_NO_THROW(solver.Solve(at_limit));
  const auto before = solver.client_result;
  const int calls = solver.client.calls;
  try {
    solver.Solve(over);
    FAIL() << "no size error";
  } catch (const std::out_of_range &e) {
    EXPECT_STREQ(e.what(), "The problem size is 7 and exceeds the maximum number of bits of 6");
  }
  EXPECT_EQ(solver.client.calls, calls);
  EXPECT_EQ(solver.client_result, before);

  // A cubic term counts its ancillary variable.
  BModel cubic(Term<Binary, double>({0, 1, 2}, 1.0) + Term<Binary, double>({3}, 1.0) +
                   Term<Binary, double>({4}, 1.0) + Term<Binary, double>({5}, 1.0),
               BModel::TermList(), 0);
  EXPECT_EQ(cubic.NumLogicalVars(), 7u);
  EXPECT_THROW(solver.Solve(cubic), std::out_of_range);
}

TEST(SolverPipeline, AnswerValueCounts) {
  // A constraint whose penalty is empty: its variable (x3, logical 2) does not
  // appear in the folded problem, so the client answers values for 2
  // variables; the missing one takes the low value.
  BModel::TermList terms;
  terms.push_back({tessel::Constraint<Binary, double>::Unconditioned(
                       Term<Binary, double>({3}, 1.0), [](const BP &, tessel::Quadratizer &) { return BP(); }, ""),
                   1.0});
  BModel model(Term<Binary, double>({0}, 1.0) + Term<Binary, double>({1}, -1.0), std::move(terms), 0);
  ASSERT_EQ(model.NumLogicalVars(), 3u);
  tessel::Solver<Folding> solver;
  const auto result = solver.Solve(model);
  EXPECT_EQ(solver.client.last.variables, 2u);
  ASSERT_EQ(result.solutions.size(), 4u);
  for (const auto &s : result.solutions) {
    EXPECT_EQ(s.values.size(), 3u);
    EXPECT_EQ(s.values.at(3), 0);
    EXPECT_TRUE(s.is_feasible);
  }
  for (const auto &s : solver.logical_result->solutions) EXPECT_EQ(s.values.size(), 3u);

  // Answers that do not fit the problem are refused, naming the solution:
  // the new answer is stored, the logical result stays the previous run's.
  using Edit = std::function<void(std::vector<ClientSolution<double>> &)>;
  const std::pair<Edit, const char *> faults[] = {
      {[](auto &sols) { sols[1].values.pop_back(); },
       "The client returned a solution of 1 values for a problem of 2 variables (solution 1)"},
      {[](auto &sols) { sols[2].values.push_back(1); },
       "The client returned a solution of 3 values for a problem of 2 variables (solution 2)"},
      {[](auto &sols) { sols[3].values[1] = 5; },
       "The client returned the value 5 for variable 1, which is neither 0 nor 1 (solution 3)"},
      {[](auto &sols) { sols[0].values[0] = -1; },
       "The client returned the value -1 for variable 0, which is neither 0 nor 1 (solution 0)"},
  };
  const auto logical_before = solver.logical_result;
  for (const auto &[edit, message] : faults) {
    solver.client.answer = edit;
    try {
      solver.Solve(model);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), message);
    }
    EXPECT_EQ(solver.logical_result, logical_before);
  }
  EXPECT_EQ(solver.client_result->solutions[0].values[0], -1);

  // Spins are -1 or 1.
  IModel spins(Term<Ising, double>({0, 1}, 1.0), IModel::TermList(), 0);
  solver.client.answer = [](auto &sols) { sols[1].values[0] = 0; };
  EXPECT_THROW(solver.Solve(spins), std::runtime_error);
  solver.client.answer = nullptr;
  EXPECT_EQ(solver.Solve(spins).solutions.size(), 4u);
}

TEST(SolverPipeline, SolutionsWithoutValues) {
  tessel::Solver<Folding> solver;
  solver.client.answer = [](std::vector<ClientSolution<double>> &sols) {
    for (auto &s : sols) s.values.clear();
  };
  // With constraints nothing can be checked: every such solution is
  // infeasible, so filtering drops them all; NaN energies never merge.
  BModel model = ConstrainedModel();
  EXPECT_TRUE(solver.Solve(model).solutions.empty());
  EXPECT_EQ(solver.logical_result->solutions.size(), 16u);
  solver.filter_solution = false;
  const auto real = solver.Solve(model);
  ASSERT_EQ(real.solutions.size(), 16u);
  for (const auto &s : real.solutions) {
    EXPECT_TRUE(s.values.empty());
    EXPECT_TRUE(std::isnan(s.energy));
    EXPECT_FALSE(s.is_feasible);
  }
  // Without constraints they are feasible. Integer energies: the largest int,
  // and equal ones merge.
  BIModel imodel(Term<Binary, int>({0}, 1) + Term<Binary, int>({1}, 2), BIModel::TermList(), 0);
  const auto integer = solver.Solve(imodel);
  ASSERT_EQ(integer.solutions.size(), 1u);
  EXPECT_EQ(integer.solutions[0].energy, INT_MAX);
  EXPECT_EQ(integer.solutions[0].frequency, 4u);
  EXPECT_TRUE(integer.solutions[0].is_feasible);
}

// Energies near the range of doubles: 1e308 x0 x1 - 1e308 x0 - 1e308 x1 is
// -1e308 at every state but (0, 0), which a sum in term order loses to -inf
// at (1, 1). An energy the client did not give (NaN) or could not sum (an
// infinity) is the problem's, exact, at both levels; a state whose energy is
// beyond the range of doubles refuses the solve, the results kept as they
// were.
TEST(SolverPipeline, EnergiesNearTheRangeOfDoubles) {
  const BP near = Term<Binary, double>({0, 1}, 1e308) - Term<Binary, double>({0}, 1e308) -
                  Term<Binary, double>({1}, 1e308);
  tessel::QuboMatrix<double> cells(2);
  cells(0, 0) = -1e308;
  cells(0, 1) = 1e308;
  cells(1, 1) = -1e308;
  for (const bool matrix : {false, true}) {
    for (const double reported : {kNaN, std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()}) {
      tessel::Solver<Folding> solver;
      solver.client.answer = [reported](std::vector<ClientSolution<double>> &sols) {
        for (auto &s : sols) s.energy = reported;
      };
      BModel model = matrix ? BModel(cells, 0.0, BModel::TermList(), 0) : BModel(near, BModel::TermList(), 0);
      const auto result = solver.Solve(model);
      ASSERT_EQ(result.solutions.size(), 4u);
      for (const auto &s : result.solutions)
        EXPECT_EQ(s.energy, Bit(s.values, 0) + Bit(s.values, 1) ? -1e308 : 0.0) << matrix << " " << reported;
      for (const auto &s : solver.logical_result->solutions)
        EXPECT_EQ(s.energy, s.values[0] + s.values[1] ? -1e308 : 0.0) << matrix << " " << reported;
    }
  }
  // 3e308 at (1, 1): no energy a result can hold.
  tessel::Solver<Folding> solver;
  BModel model(Term<Binary, double>({0}, 1.5e308) + Term<Binary, double>({0, 1}, 1.5e308) -
                   Term<Binary, double>({1}, 1e300),
               BModel::TermList(), 0);
  EXPECT_EQ(Failure<std::invalid_argument>([&] { solver.Solve(model); }), tessel::client::kNotFiniteCoefficient);
  EXPECT_EQ(solver.client.calls, 1);
  EXPECT_EQ(solver.logical_result, nullptr);
}

// Without logical variables the one assignment is the empty one: the client
// answers it without values, and its energy is the objective's constant.
TEST(SolverPipeline, ModelsWithoutVariables) {
  tessel::Solver<Folding> solver;
  BModel constant(BP(3.0), BModel::TermList(), 0);
  BModel empty_matrix(tessel::QuboMatrix<double>(0), 1.5, BModel::TermList(), 0);
  BIModel int_constant(Poly<Binary, int>(-4), BIModel::TermList(), 0);
  auto check = [&](auto &model, double expected) {
    const auto result = solver.Solve(model);
    ASSERT_EQ(result.solutions.size(), 1u);
    EXPECT_TRUE(result.solutions[0].values.empty());
    EXPECT_EQ(result.solutions[0].energy, expected);
    EXPECT_TRUE(result.solutions[0].is_feasible);
    ASSERT_EQ(solver.logical_result->solutions.size(), 1u);
    EXPECT_EQ(solver.logical_result->solutions[0].energy, expected);
  };
  check(constant, 3.0);
  check(empty_matrix, 1.5);
  check(int_constant, -4);
}

// A single integer constraint is solved with a real objective: real energies,
// feasibility judged by the integer constraint, the multiplier 1.
TEST(SolverPipeline, IntegerConstraintWithRealObjective) {
  using IntConstraintModel = tessel::QuadraticModel<Binary, double, int, double>;
  const Poly<Binary, int> pair = Term<Binary, int>({0}, 1) + Term<Binary, int>({1}, 1);
  IntConstraintModel model(tessel::constraint::EqualTo(pair, 1, "one"), 0);
  ASSERT_EQ(model.Constraints().size(), 1u);
  EXPECT_EQ(model.Constraints()[0].second, 1.0);
  tessel::Solver<Folding> solver;
  solver.filter_solution = false;
  const tessel::client::SolverResult<double> result = solver.Solve(model);
  ASSERT_EQ(result.solutions.size(), 4u);
  for (const auto &s : result.solutions) {
    EXPECT_EQ(s.energy, 0.0);
    EXPECT_EQ(s.is_feasible, Bit(s.values, 0) + Bit(s.values, 1) == 1);
  }
  // The penalty reached the client: the feasible assignments are the best.
  const auto &logical = solver.logical_result->solutions;
  EXPECT_EQ(logical[0].energy, logical[1].energy);
  EXPECT_LT(logical[1].energy, logical[2].energy);
}

// A client with a stage of its own: the pipeline runs that stage whole and
// post-processes what it returns.
TEST(SolverPipeline, ClientWithItsOwnStage) {
  tessel::Solver<ChainClient> solver;
  BModel model = ConstrainedModel();
  const auto result = solver.Solve(model);
  ASSERT_EQ(solver.client_result->solutions.size(), 16u);
  EXPECT_EQ(solver.client_result->solutions[0].values.size(), 8u);
  const auto &logical = solver.logical_result->solutions;
  ASSERT_EQ(logical.size(), 16u);
  for (std::size_t i = 1; i < logical.size(); ++i) EXPECT_LE(logical[i - 1].energy, logical[i].energy);
  ASSERT_EQ(result.solutions.size(), 6u);
  for (const auto &s : result.solutions) {
    EXPECT_TRUE(s.is_feasible);
    EXPECT_EQ(Bit(s.values, 1) + Bit(s.values, 2) + Bit(s.values, 3), 1);
  }
  EXPECT_DOUBLE_EQ(result.solutions[0].energy, -1.0);
  EXPECT_FALSE(solver.ExecutionTimeMs().has_value());
}

TEST(SolverPipeline, OptionsAtBothLevels) {
  // The answer lists every assignment twice, in reverse order the second time.
  auto doubled = [](std::vector<ClientSolution<double>> &sols) {
    const auto copy = sols;
    sols.insert(sols.end(), copy.rbegin(), copy.rend());
  };
  struct Case {
    bool deduplicate, filter, sort;
    std::size_t logical, result;
  };
  for (const Case c : {Case{true, true, true, 16, 6}, Case{false, true, true, 32, 12}, Case{true, false, true, 16, 16},
                       Case{false, false, false, 32, 32}}) {
    tessel::Solver<Folding> solver;
    solver.client.answer = doubled;
    solver.deduplicate = c.deduplicate;
    solver.filter_solution = c.filter;
    solver.sort_solution = c.sort;
    BModel model = ConstrainedModel();
    const auto result = solver.Solve(model);
    const auto &logical = solver.logical_result->solutions;
    EXPECT_EQ(logical.size(), c.logical);
    EXPECT_EQ(result.solutions.size(), c.result);
    if (c.deduplicate)
      for (const auto &s : result.solutions) EXPECT_EQ(s.frequency, 2u);
    if (!c.sort) {
      // The client's order: assignment k at position k.
      for (std::size_t k = 0; k < 16; ++k)
        for (Index i = 0; i < 4; ++i) EXPECT_EQ(logical[k].values[i], static_cast<int>((k >> i) & 1u));
    } else {
      for (std::size_t i = 1; i < result.solutions.size(); ++i)
        EXPECT_LE(result.solutions[i - 1].energy, result.solutions[i].energy);
    }
    if (!c.filter) {
      std::size_t infeasible = 0;
      for (const auto &s : result.solutions) infeasible += !s.is_feasible;
      EXPECT_EQ(infeasible, c.result - (c.deduplicate ? 6u : 12u));
    }
  }
}

// Solutions that differ only in an ancillary variable stay apart at the
// logical level and merge at the solver level.
TEST(SolverPipeline, AncillaryVariablesDropOutOfSolverSolutions) {
  BModel model(Term<Binary, double>({0, 1, 2}, -1.0), BModel::TermList(), 0);
  ASSERT_EQ(model.NumInputVars(), 3u);
  ASSERT_EQ(model.NumLogicalVars(), 4u);
  tessel::Solver<Folding> solver;
  solver.client.report_energies = true;
  solver.filter_solution = false;
  const auto result = solver.Solve(model);
  EXPECT_EQ(solver.logical_result->solutions.size(), 16u);
  // Merging at the solver level needs equal energies too: the objective's.
  EXPECT_EQ(result.solutions.size(), 8u);
  for (const auto &s : result.solutions) {
    EXPECT_EQ(s.values.size(), 3u);
    EXPECT_EQ(s.frequency, 2u);
  }
  EXPECT_DOUBLE_EQ(result.solutions[0].energy, -1.0);
}

TEST(SolverPipeline, StoredResultsAreReplacedNotChanged) {
  tessel::Solver<Folding> solver;
  BModel model = ConstrainedModel();
  solver.Solve(model);
  const auto first_client = solver.client_result;
  const auto first_logical = solver.logical_result;
  const std::size_t size = first_logical->solutions.size();
  solver.client.answer = [](std::vector<ClientSolution<double>> &sols) { sols.resize(1); };
  solver.Solve(model);
  EXPECT_NE(solver.logical_result, first_logical);
  EXPECT_EQ(first_logical->solutions.size(), size);  // a holder of the old result still sees it whole
  EXPECT_EQ(first_client->solutions.size(), 16u);
  EXPECT_EQ(solver.logical_result->solutions.size(), 1u);
}

}  // namespace
