// The `solve` overloads on polynomials and on quadratic models. A polynomial
// becomes a model of its kind with no constraints and the default
// quadratisation; a model is solved as it is (its caches may fill).
#include <pybind11/pybind11.h>

#include "python/solver/solver_binding.hpp"
#include "solver/solve.hpp"

namespace ostrel::solver_binding {

namespace {

template <class Model>
py::object Solve(SolverVariant &v, Model &model) {
  return py::cast(tessel::SolveOn(v, model));
}

template <class K, class C>
void DefPolySolve(SolverClass &cls, const char *doc) {
  using Model = tessel::QuadraticModel<K, C, C, C>;
  cls.def(
      "solve",
      [](SolverVariant &v, const tessel::Poly<K, C> &poly) {
        Model model(poly, typename Model::TermList(), 0);
        return Solve(v, model);
      },
      py::arg("poly"), doc);
}

template <class K, class C>
void DefModelSolve(SolverClass &cls) {
  using Model = tessel::QuadraticModel<K, C, C, C>;
  cls.def("solve", [](SolverVariant &v, Model &model) { return Solve(v, model); }, py::arg("model"));
}

}  // namespace

void DefPolySolves(SolverClass &cls, DocstringRegistry &docs) {
  DefPolySolve<tessel::Binary, double>(cls, docs.Lookup("solve"));
  DefPolySolve<tessel::Binary, int>(cls, "");
  DefPolySolve<tessel::Ising, double>(cls, "");
  DefPolySolve<tessel::Ising, int>(cls, "");
}

void DefModelSolves(SolverClass &cls) {
  DefModelSolve<tessel::Binary, double>(cls);
  DefModelSolve<tessel::Binary, int>(cls);
  DefModelSolve<tessel::Ising, double>(cls);
  DefModelSolve<tessel::Ising, int>(cls);
}

}  // namespace ostrel::solver_binding
