// The solve pipeline of every client for IsingIntModel.
#include "solver/solve.hpp"

namespace tessel {

template client::SolverResult<int> SolveOn(SolverVariant &, IsingIntModel &);

}  // namespace tessel
