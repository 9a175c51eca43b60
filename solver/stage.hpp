// The client stage of the solve pipeline: builds the problem a client takes
// from a quadratic model and calls the client.
//
// The default stage serves every client through its ClientTraits entry:
//   matrix-input model, constraints passed:  LogicalMatrix() with its constant
//                                            and the constraint terms
//   matrix-input model, constraints folded:  WideLogicalModelMatrix()
//   polynomial model, constraints passed:    LogicalPoly() and the terms
//   polynomial model, constraints folded:    WideLogicalModelPoly()
// The folded forms of integer models reach the client in 64 bits (the
// matrix's cells excepted), each client narrowing what its request carries.
// Constraints are passed only for binary models of clients that take them.
// A client that needs another way (a request of its own) specialises
// ClientStage with the same Run signature; one whose answer must be mapped
// back to the logical variables (an embedding) gives its specialisation a
// SolveImpl(solver, model) instead, which the pipeline then runs whole.
//
// The stage answers with the client's result and the problem it handed over,
// which the pipeline uses to check the answer's value counts and to recompute
// energies the client did not report.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/common/constraint_term.hpp"
#include "client/common/finite.hpp"
#include "core/constraint/record.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"
#include "core/poly_matrix.hpp"
#include "solver/client_traits.hpp"

namespace tessel {

template <class Client>
class Solver;

// The variable kind and objective coefficient type of a quadratic model.
template <class Model>
using ModelPolyType = std::remove_cvref_t<decltype(std::declval<Model &>().LogicalPoly())>;
template <class Model>
using ModelKind = typename QuboTypeDetector<ModelPolyType<Model>>::VariableType;
template <class Model>
using ModelCoef = typename QuboTypeDetector<ModelPolyType<Model>>::CoefficientType;

// The problem a client was given: the model's own polynomial or matrix with
// its constant, borrowed (the model outlives the solve), or a form the stage
// built, owned. Forms the stage builds for integer models (the objective with
// the penalties folded in) and every constant are kept in 64 bits (WideType):
// a client narrows what its request carries as 32-bit integers, and no more.
template <class K, class C>
class PhysicalProblem {
 public:
  using PolyType = Poly<K, C>;
  using WideType = WideCoef<C>;
  using WidePolyType = Poly<K, WideType>;
  using MatrixType = MatrixOfT<K, C>;

  void Borrow(const PolyType &p) { borrowed_poly_ = &p; }
  void Own(WidePolyType p) { owned_poly_.emplace(std::move(p)); }
  void Borrow(const MatrixType &m, C constant) {
    borrowed_matrix_ = &m;
    constant_ = constant;
  }
  void Own(std::pair<MatrixType, WideType> m) {
    owned_matrix_.emplace(std::move(m.first));
    constant_ = m.second;
  }

  bool is_matrix() const { return borrowed_matrix_ != nullptr || owned_matrix_.has_value(); }
  // The borrowed polynomial.
  const PolyType &poly() const { return *borrowed_poly_; }
  // The owned polynomial.
  const WidePolyType &wide_poly() const { return *owned_poly_; }
  const MatrixType &matrix() const { return borrowed_matrix_ ? *borrowed_matrix_ : *owned_matrix_; }
  WideType constant() const { return constant_; }

  // The number of variables of the problem: a solution the client returns
  // with values has at least this many.
  std::size_t variables = 0;

  // The problem's energy at the given values (client::ProblemEnergy: in 64
  // bits for integer problems, without overflow on the way for real ones,
  // refused beyond the range of doubles), given as a real number.
  double Energy(const std::vector<int> &values) const {
    if (is_matrix()) return static_cast<double>(client::ProblemEnergy(matrix(), values, constant_));
    if (owned_poly_) return static_cast<double>(client::ProblemEnergy(*owned_poly_, values));
    return static_cast<double>(client::ProblemEnergy(*borrowed_poly_, values));
  }

 private:
  const PolyType *borrowed_poly_ = nullptr;
  std::optional<WidePolyType> owned_poly_;
  const MatrixType *borrowed_matrix_ = nullptr;
  std::optional<MatrixType> owned_matrix_;
  WideType constant_ = WideType(0);
};

template <class Client, class K, class C>
struct StageAnswer {
  client::ClientResult<Client> result;
  PhysicalProblem<K, C> problem;
};

// The default stage; a client's own stage may run it and adjust its answer.
template <class Client>
struct DefaultClientStage {
  template <class Model>
  static StageAnswer<Client, ModelKind<Model>, ModelCoef<Model>> Run(Solver<Client> &solver, Model &model) {
    using K = ModelKind<Model>;
    constexpr bool kPassTerms = ClientTraits<Client>::kTakesConstraints && K::kIsBinary;
    StageAnswer<Client, K, ModelCoef<Model>> answer;
    auto &problem = answer.problem;
    const auto terms = TermRange(model.Constraints());
    if (model.FromMatrix()) {
      if constexpr (kPassTerms) {
        const auto &matrix = model.LogicalMatrix();
        problem.Borrow(matrix, model.Constant());
      } else {
        problem.Own(model.WideLogicalModelMatrix());
      }
      problem.variables = problem.matrix().size();
      if constexpr (kPassTerms)
        answer.result = solver.client.Solve(problem.matrix(), problem.constant(), terms);
      else
        answer.result = solver.client.Solve(problem.matrix(), problem.constant());
    } else if constexpr (kPassTerms) {
      problem.Borrow(model.LogicalPoly());
      problem.variables = VariableCount(problem.poly());
      answer.result = solver.client.Solve(problem.poly(), terms);
    } else {
      problem.Own(model.WideLogicalModelPoly());
      problem.variables = VariableCount(problem.wide_poly());
      answer.result = solver.client.Solve(problem.wide_poly());
    }
    // The client also sees the variables of the terms it writes; a variable
    // that only a never-violated constraint holds is not sent.
    if constexpr (kPassTerms) problem.variables = std::max(problem.variables, TermsVariableCount(terms));
    return answer;
  }
};

template <class Client>
struct ClientStage : DefaultClientStage<Client> {};

}  // namespace tessel
