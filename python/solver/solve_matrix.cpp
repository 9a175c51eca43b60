// The `solve` overloads on QUBO and Ising matrices with a constant: each
// becomes a model of its kind with no constraints and the default
// quadratisation. The integer matrix of each kind comes first.
#include <pybind11/pybind11.h>

#include "python/integer_arg.hpp"
#include "python/solver/solver_binding.hpp"
#include "solver/solve.hpp"

namespace ostrel::solver_binding {

namespace {

template <class K, class C>
void DefMatrixSolve(SolverClass &cls) {
  using Model = tessel::QuadraticModel<K, C, C, C>;
  cls.def(
      "solve",
      [](SolverVariant &v, const typename Model::MatrixType &matrix, CoefArgOf<C> constant) {
        Model model(matrix, C(ArgValue(constant)), typename Model::TermList(), 0);
        return py::cast(tessel::SolveOn(v, model));
      },
      py::arg("matrix"), py::arg("constant") = C(0));
}

}  // namespace

void DefMatrixSolves(SolverClass &cls) {
  DefMatrixSolve<tessel::Binary, int>(cls);
  DefMatrixSolve<tessel::Binary, double>(cls);
  DefMatrixSolve<tessel::Ising, int>(cls);
  DefMatrixSolve<tessel::Ising, double>(cls);
}

}  // namespace ostrel::solver_binding
