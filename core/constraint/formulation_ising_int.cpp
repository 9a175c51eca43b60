// The constraint builders of the Ising kind with int coefficients, compiled once
// for the library.
#include "core/constraint/formulation.hpp"

namespace tessel::constraint {

OSTREL_CONSTRAINT_BUILDERS(, Ising, int)

}  // namespace tessel::constraint
