// The constraint classes of the Binary kind.
#include "python/constraint/constraint_classes.hpp"

namespace ostrel {

template void DeclareConstraintClasses<tessel::Binary, double>(Registration &, py::module_ &, const std::string &);

}  // namespace ostrel
