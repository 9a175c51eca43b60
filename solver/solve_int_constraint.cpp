// The solve pipeline of every client for IntConstraintModel.
#include "solver/solve.hpp"

namespace tessel {

template client::SolverResult<double> SolveOn(SolverVariant &, IntConstraintModel &);

}  // namespace tessel
