// The solve pipeline of every client for BinaryModel.
#include "solver/solve.hpp"

namespace tessel {

template client::SolverResult<double> SolveOn(SolverVariant &, BinaryModel &);

}  // namespace tessel
