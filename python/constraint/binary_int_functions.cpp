// The constraint functions of the BinaryInt kind.
#include "python/constraint/constraint_functions.hpp"

namespace ostrel {

template void DeclareConstraintFunctions<tessel::Binary, int>(py::module_ &);

}  // namespace ostrel
