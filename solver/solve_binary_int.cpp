// The solve pipeline of every client for BinaryIntModel.
#include "solver/solve.hpp"

namespace tessel {

template client::SolverResult<int> SolveOn(SolverVariant &, BinaryIntModel &);

}  // namespace tessel
