// The constraint builders of the Binary kind with int coefficients, compiled once
// for the library.
#include "core/constraint/formulation.hpp"

namespace tessel::constraint {

OSTREL_CONSTRAINT_BUILDERS(, Binary, int)

}  // namespace tessel::constraint
