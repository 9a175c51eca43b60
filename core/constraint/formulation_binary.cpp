// The constraint builders of the Binary kind with double coefficients, compiled once
// for the library.
#include "core/constraint/formulation.hpp"

namespace tessel::constraint {

OSTREL_CONSTRAINT_BUILDERS(, Binary, double)

}  // namespace tessel::constraint
