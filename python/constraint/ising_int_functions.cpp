// The constraint functions of the IsingInt kind.
#include "python/constraint/constraint_functions.hpp"

namespace ostrel {

template void DeclareConstraintFunctions<tessel::Ising, int>(py::module_ &);

}  // namespace ostrel
