// The constraint functions of the Ising kind.
#include "python/constraint/constraint_functions.hpp"

namespace ostrel {

template void DeclareConstraintFunctions<tessel::Ising, double>(py::module_ &);

}  // namespace ostrel
