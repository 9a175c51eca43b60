// One solve of a quadratic model on whichever client a solver variant holds.
//
// Each model type's entry compiles the pipeline for every client type in its
// own translation unit (solver/solve_*.cpp); callers see plain functions.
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

// Runs the held solver's pipeline on the model. A variant that holds no
// solver fails with std::bad_variant_access.
template <class Model>
client::SolverResult<ModelCoef<Model>> SolveOn(SolverVariant &variant, Model &model) {
  return std::visit([&model](auto &handle) { return handle->Solve(model); }, variant);
}

extern template client::SolverResult<double> SolveOn(SolverVariant &, BinaryModel &);
extern template client::SolverResult<int> SolveOn(SolverVariant &, BinaryIntModel &);
extern template client::SolverResult<double> SolveOn(SolverVariant &, IsingModel &);
extern template client::SolverResult<int> SolveOn(SolverVariant &, IsingIntModel &);
extern template client::SolverResult<double> SolveOn(SolverVariant &, IntConstraintModel &);

}  // namespace tessel
