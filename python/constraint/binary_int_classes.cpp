// The constraint classes of the BinaryInt kind.
#include "python/constraint/constraint_classes.hpp"

namespace ostrel {

template void DeclareConstraintClasses<tessel::Binary, int>(Registration &, py::module_ &, const std::string &);

}  // namespace ostrel
