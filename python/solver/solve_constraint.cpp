// The `solve` overloads on constraints alone (binary kinds): the argument
// becomes a model with an empty objective and the default quadratisation.
// A single integer constraint is solved with a real objective and real
// multiplier; an integer term or list keeps integer coefficients throughout.
#include <pybind11/pybind11.h>

#include "python/solver/solver_binding.hpp"
#include "solver/solve.hpp"

namespace ostrel::solver_binding {

namespace {

template <class Model, class Arg>
Model MakeModel(const Arg &constraint) {
  if constexpr (tessel::ConstraintItem<Arg>)
    return Model(constraint, 0);
  else
    return Model(typename Model::TermList(constraint), 0);
}

template <class Model, class Arg>
void DefConstraintSolve(SolverClass &cls) {
  cls.def(
      "solve",
      [](SolverVariant &v, const Arg &constraint) {
        Model model = MakeModel<Model>(constraint);
        return py::cast(tessel::SolveOn(v, model));
      },
      py::arg("constraint"));
}

}  // namespace

void DefConstraintSolves(SolverClass &cls) {
  using tessel::Binary;
  using Real = tessel::BinaryModel;
  using Int = tessel::BinaryIntModel;
  DefConstraintSolve<Real, tessel::Constraint<Binary, double>>(cls);
  DefConstraintSolve<Real, tessel::ConstraintTerm<Binary, double, double>>(cls);
  DefConstraintSolve<Real, tessel::ConstraintList<Binary, double, double>>(cls);
  DefConstraintSolve<tessel::IntConstraintModel, tessel::Constraint<Binary, int>>(cls);
  DefConstraintSolve<Int, tessel::ConstraintTerm<Binary, int, int>>(cls);
  DefConstraintSolve<Int, tessel::ConstraintList<Binary, int, int>>(cls);
}

}  // namespace ostrel::solver_binding
