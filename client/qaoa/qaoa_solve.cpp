// The solve forms of the QAOA clients, written once over the client type.
//
//   Ising matrix       the run itself; energies: matrix + constant.
//   QUBO matrix        converted with x = (1 - s)/2 (integers widened first),
//                      run as the Ising matrix with the conversion constant
//                      added, spins turned into bits.
//   polynomial alone   Ising: the run; binary: converted, run, bits.
//   polynomial and     binary: one-hot terms become groups (when
//   constraint terms   n_hot_encoding is on; the first group wins shared
//                      variables), every other term adds multiplier x penalty;
//                      the total converted to spins, run, energies the
//                      total's, bits. Ising: every term adds its penalty; the
//                      energies are the objective's alone.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/common/constraint_term.hpp"
#include "client/common/finite.hpp"
#include "client/common/integer_forms.hpp"
#include "client/qaoa/qaoa_bridge.hpp"
#include "client/qaoa/qaoa_client.hpp"
#include "core/constraint/one_hot.hpp"
#include "core/poly_convert.hpp"

namespace tessel::client::qaoa {

namespace {

// The two running-time keys of a client's timing and the field they fill.
template <class Client>
struct RunningTime;
template <>
struct RunningTime<QiskitClient> {
  static constexpr const char *kTune = "tune_machine_running_time";
  static constexpr const char *kMeasure = "measure_machine_running_time";
  static constexpr double QiskitTiming::*kField = &QiskitTiming::machine_running_time;
};
template <>
struct RunningTime<QulacsClient> {
  static constexpr const char *kTune = "tune_qulacs_running_time";
  static constexpr const char *kMeasure = "measure_qulacs_running_time";
  static constexpr double QulacsTiming::*kField = &QulacsTiming::qulacs_running_time;
};

template <class Client>
Timing<Client> MakeTiming(const std::map<std::string, double> &times) {
  auto at = [&times](const char *key) {
    auto it = times.find(key);
    return it == times.end() ? 0.0 : it->second;
  };
  using R = RunningTime<Client>;
  Timing<Client> t;
  const double running = at(R::kTune) + at(R::kMeasure);
  t.total_time = at("tune_total_time") + at("measure_total_time");
  t.*R::kField = running;
  t.classical_optimization_time = at("tune_classical_opt_time");
  t.execution_time = t.classical_optimization_time + running;
  return t;
}

template <class Client>
ClientResult<Client> Assemble(QaoaRunResult run) {
  ClientResult<Client> result;
  result.solutions.reserve(run.samples.size());
  for (auto &s : run.samples) {
    ClientSolution<double> c;
    c.values = std::move(s.values);
    c.energy = s.energy;
    c.frequency = s.frequency;
    result.solutions.push_back(std::move(c));
  }
  result.timing = MakeTiming<Client>(run.timing);
  return result;
}

// The one-hot groups of a list of terms and the terms that stay penalties.
template <class Term>
struct OneHotSplit {
  Groups groups;
  std::vector<const Term *> penalty_terms;
};

template <class K, class D, class W>
OneHotSplit<ConstraintTerm<K, D, W>> ExtractOneHotGroups(const ConstraintList<K, D, W> &terms) {
  OneHotSplit<ConstraintTerm<K, D, W>> split;
  std::unordered_set<uint32_t> claimed;
  split.penalty_terms.reserve(terms.size());
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const auto &term = terms[i];
    auto group = OneHotGroup(term.first);
    bool free = group.has_value();
    if (group)
      for (uint32_t v : *group) free = free && !claimed.count(v);
    if (free) {
      claimed.insert(group->begin(), group->end());
      split.groups.push_back(std::move(*group));
    } else {
      split.penalty_terms.push_back(&term);
    }
  }
  return split;
}

// The sum of multiplier x penalty of the terms (a penalty formed on a copy
// where none is cached).
template <class K, class D, class W>
auto PenaltySum(const std::vector<const ConstraintTerm<K, D, W> *> &terms) {
  Poly<K, CommonCoef<D, W>> sum;
  for (const auto *term : terms) {
    const Constraint<K, D> &c = term->first;
    if (c.penalty_cache) {
      sum += (*c.penalty_cache) * term->second;
    } else {
      Constraint<K, D> formed(c);
      formed.UpdatePenalty();
      sum += (*formed.penalty_cache) * term->second;
    }
  }
  return sum;
}

// The objective plus the penalty sum of the terms; exact for integer
// coefficients throughout and kept in 64 bits (ExactPenaltySum): the runner
// takes Python numbers and its target is real, so nothing is narrowed.
template <class K, class C, class D, class W>
auto WithPenalties(const Poly<K, C> &objective, const std::vector<const ConstraintTerm<K, D, W> *> &terms) {
  if constexpr (std::is_same_v<C, int> && std::is_same_v<D, int> && std::is_same_v<W, int>) {
    return ExactPenaltySum(&objective, terms, "the objective with the constraints' multipliers times penalties");
  } else {
    auto total = PenaltySum(terms);
    total += objective;
    return total;
  }
}

}  // namespace

// The spin of the lower value of each kind: a variable the runner does not
// carry takes it (bit 0 is spin +1).
constexpr int kAbsentSpin = -1;
constexpr int kAbsentBitSpin = 1;

namespace {

// Refuses an Ising model whose energies the runner cannot sum in doubles
// (SentNumbers): its terms and its constant, which the energies add, before
// the runner is made or called.
template <class Model, class Extra>
void CheckSent(const Model &model, const Extra &extra) {
  if constexpr (std::is_arithmetic_v<Extra>)
    CheckFiniteSent(model, extra);
  else
    CheckFiniteSent(model);
}

// One run of an Ising model (a matrix with its constant, or a polynomial with
// its groups) on the client's runner.
template <class Client, class Model, class Extra>
ClientResult<Client> RunOn(Client &self, const Model &model, const Extra &extra, Cover cover) {
  CheckSent(model, extra);
  self.InitializeRunner();
  const std::string optimizer = self.parameters.optimizer();
  return Assemble<Client>(RunQaoa(self.runner, optimizer, model, extra, cover));
}

// A binary problem run as its Ising form, the spins turned back into bits.
template <class Client, class Model, class Extra>
ClientResult<Client> RunAsBits(Client &self, const Model &ising, const Extra &extra, std::size_t variables) {
  ClientResult<Client> result = RunOn(self, ising, extra, Cover{variables, kAbsentBitSpin});
  SpinsToBits(result.solutions);
  return result;
}

}  // namespace

// ---- matrices -------------------------------------------------------------------

template <class Client>
auto QaoaSolves<Client>::Solve(const IsingMatrix<double> &matrix, double constant) -> Result {
  return RunOn(static_cast<Client &>(*this), matrix, constant, Cover{matrix.size(), kAbsentSpin});
}

template <class Client>
auto QaoaSolves<Client>::Solve(const IsingMatrix<int> &matrix, int64_t constant) -> Result {
  return RunOn(static_cast<Client &>(*this), matrix, constant, Cover{matrix.size(), kAbsentSpin});
}

template <class Client>
auto QaoaSolves<Client>::Solve(const QuboMatrix<double> &matrix, double constant) -> Result {
  auto [ising, shift] = matrix.ToIsingMatrix(false);
  return RunAsBits(static_cast<Client &>(*this), ising, constant + shift, matrix.size());
}

template <class Client>
auto QaoaSolves<Client>::Solve(const QuboMatrix<int> &matrix, int64_t constant) -> Result {
  return Solve(QuboMatrix<double>(matrix), static_cast<double>(constant));
}

// ---- polynomials alone ------------------------------------------------------------

template <class Client>
auto QaoaSolves<Client>::Solve(const Poly<Ising, double> &objective) -> Result {
  return RunOn(static_cast<Client &>(*this), objective, Groups{}, Cover{VariableCount(objective), kAbsentSpin});
}

template <class Client>
auto QaoaSolves<Client>::Solve(const Poly<Ising, int> &objective) -> Result {
  return RunOn(static_cast<Client &>(*this), objective, Groups{}, Cover{VariableCount(objective), kAbsentSpin});
}

template <class Client>
auto QaoaSolves<Client>::Solve(const Poly<Binary, double> &objective) -> Result {
  return RunAsBits(static_cast<Client &>(*this), ToIsing(objective, false), Groups{}, VariableCount(objective));
}

template <class Client>
auto QaoaSolves<Client>::Solve(const Poly<Binary, int> &objective) -> Result {
  return Solve(ConvertCoef<double>(objective));
}

// ---- polynomials with constraint terms ------------------------------------------------

namespace {

// The problem's variables: the objective's and those of every term.
template <class K, class C, class D, class W>
std::size_t ProblemVariables(const Poly<K, C> &objective, const ConstraintList<K, D, W> &terms) {
  return std::max(VariableCount(objective), TermsVariableCount(TermRange(terms)));
}

// The one-hot groups of the run (when n_hot_encoding is on) and the binary
// total it minimises: the objective plus the other terms' penalties.
template <class Client, class C, class D, class W>
auto BinaryTotal(Client &self, const Poly<Binary, C> &objective, const ConstraintList<Binary, D, W> &terms) {
  Groups groups;
  std::vector<const ConstraintTerm<Binary, D, W> *> penalised;
  if (self.parameters.n_hot_encoding()) {
    auto split = ExtractOneHotGroups(terms);
    groups = std::move(split.groups);
    penalised = std::move(split.penalty_terms);
  } else {
    penalised = AllTerms(terms);
  }
  return std::pair(std::move(groups), WithPenalties(objective, penalised));
}

template <class Client, class C, class D, class W>
ClientResult<Client> SolveBinaryTerms(Client &self, const Poly<Binary, C> &objective,
                                      const ConstraintList<Binary, D, W> &terms) {
  auto [groups, total] = BinaryTotal(self, objective, terms);
  const Poly<Ising, double> ising = ToIsing(total, false);
  return RunAsBits(self, ising, groups, ProblemVariables(objective, terms));
}

template <class Client, class C>
ClientResult<Client> SolveIsingTerms(Client &self, const Poly<Ising, C> &objective,
                                     const ConstraintList<Ising, C, C> &terms) {
  const auto total = WithPenalties(objective, AllTerms(terms));
  CheckFiniteSent(total);
  self.InitializeRunner();
  const std::string optimizer = self.parameters.optimizer();
  QaoaRunResult run =
      RunQaoa(self.runner, optimizer, total, Groups{}, Cover{ProblemVariables(objective, terms), kAbsentSpin});
  // The energies are the objective's alone.
  for (auto &s : run.samples) s.energy = static_cast<double>(ProblemEnergy(objective, s.values));
  return Assemble<Client>(std::move(run));
}

}  // namespace

template <class Client>
auto QaoaSolves<Client>::Solve(const Poly<Binary, double> &objective,
                               const ConstraintList<Binary, double, double> &terms) -> Result {
  return SolveBinaryTerms(static_cast<Client &>(*this), objective, terms);
}
template <class Client>
auto QaoaSolves<Client>::Solve(const Poly<Binary, double> &objective, const ConstraintList<Binary, int, double> &terms)
    -> Result {
  return SolveBinaryTerms(static_cast<Client &>(*this), objective, terms);
}
template <class Client>
auto QaoaSolves<Client>::Solve(const Poly<Binary, int> &objective, const ConstraintList<Binary, int, int> &terms)
    -> Result {
  return SolveBinaryTerms(static_cast<Client &>(*this), objective, terms);
}
template <class Client>
auto QaoaSolves<Client>::Solve(const Poly<Ising, double> &objective, const ConstraintList<Ising, double, double> &terms)
    -> Result {
  return SolveIsingTerms(static_cast<Client &>(*this), objective, terms);
}
template <class Client>
auto QaoaSolves<Client>::Solve(const Poly<Ising, int> &objective, const ConstraintList<Ising, int, int> &terms)
    -> Result {
  return SolveIsingTerms(static_cast<Client &>(*this), objective, terms);
}

template <class Client>
Poly<Binary, double> QaoaSolves<Client>::EnergyPoly(const Poly<Binary, double> &objective,
                                                    const ConstraintList<Binary, double, double> &terms) {
  return BinaryTotal(static_cast<Client &>(*this), objective, terms).second;
}
template <class Client>
Poly<Binary, double> QaoaSolves<Client>::EnergyPoly(const Poly<Binary, double> &objective,
                                                    const ConstraintList<Binary, int, double> &terms) {
  return BinaryTotal(static_cast<Client &>(*this), objective, terms).second;
}
template <class Client>
Poly<Binary, int64_t> QaoaSolves<Client>::EnergyPoly(const Poly<Binary, int> &objective,
                                                     const ConstraintList<Binary, int, int> &terms) {
  return BinaryTotal(static_cast<Client &>(*this), objective, terms).second;
}

template <class Client>
std::string QaoaSolves<Client>::GetVersion() {
  return RunnerPackageVersion();
}

template class QaoaSolves<QiskitClient>;
template class QaoaSolves<QulacsClient>;

}  // namespace tessel::client::qaoa
