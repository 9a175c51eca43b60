// The constraint functions of the Binary kind.
#include "python/constraint/constraint_functions.hpp"

namespace ostrel {

template void DeclareConstraintFunctions<tessel::Binary, double>(py::module_ &);

}  // namespace ostrel
