// The constraint builders of the Ising kind with double coefficients, compiled once
// for the library.
#include "core/constraint/formulation.hpp"

namespace tessel::constraint {

OSTREL_CONSTRAINT_BUILDERS(, Ising, double)

}  // namespace tessel::constraint
