// The solve pipeline of every client for IsingModel.
#include "solver/solve.hpp"

namespace tessel {

template client::SolverResult<double> SolveOn(SolverVariant &, IsingModel &);

}  // namespace tessel
