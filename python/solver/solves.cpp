// The `solve` overloads of `Solver` (registered once the model classes exist).
#include "python/solver/solver_binding.hpp"

namespace ostrel::solver_binding {

void DefPolySolves(SolverClass &, DocstringRegistry &) {}
void DefModelSolves(SolverClass &) {}
void DefMatrixSolves(SolverClass &) {}
void DefConstraintSolves(SolverClass &) {}

}  // namespace ostrel::solver_binding
