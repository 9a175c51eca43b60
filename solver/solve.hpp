// One solve of a quadratic model on whichever client a solver variant holds.
//
// Each client's pipelines are compiled once, in that client's own translation
// unit (solver/clients/<service>.cpp, which instantiates `Pipeline<Client>`
// from solver/pipeline.hpp); callers see plain functions, so adding a client
// adds a translation unit instead of growing the existing ones.
#pragma once

#include <variant>

#include "core/model/quadratic_model.hpp"
#include "solver/result.hpp"
#include "solver/variant.hpp"

namespace tessel {

// The model types that are solved: the four kinds, and a real objective with
// integer constraints (what a single integer constraint is solved as).
using BinaryModel = QuadraticModel<Binary, double, double, double>;
using BinaryIntModel = QuadraticModel<Binary, int, int, int>;
using IsingModel = QuadraticModel<Ising, double, double, double>;
using IsingIntModel = QuadraticModel<Ising, int, int, int>;
using IntConstraintModel = QuadraticModel<Binary, double, int, double>;

// The whole solve of each model type on one client (Solver<Client>::Solve).
// Declared here, defined in solver/pipeline.hpp and instantiated per client.
template <class Client>
struct Pipeline {
  static client::SolverResult<double> Run(Solver<Client> &, BinaryModel &);
  static client::SolverResult<int> Run(Solver<Client> &, BinaryIntModel &);
  static client::SolverResult<double> Run(Solver<Client> &, IsingModel &);
  static client::SolverResult<int> Run(Solver<Client> &, IsingIntModel &);
  static client::SolverResult<double> Run(Solver<Client> &, IntConstraintModel &);
};

// Runs the held solver's pipeline on the model. A variant that holds no
// solver fails with std::bad_variant_access.
template <class Model>
client::SolverResult<ModelCoef<Model>> SolveOn(SolverVariant &variant, Model &model) {
  return std::visit(
      [&model]<class Client>(SolverHandle<Client> &handle) { return Pipeline<Client>::Run(*handle, model); },
      variant);
}

}  // namespace tessel
