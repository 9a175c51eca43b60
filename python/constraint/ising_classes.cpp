// The constraint classes of the Ising kind.
#include "python/constraint/constraint_classes.hpp"

namespace ostrel {

template void DeclareConstraintClasses<tessel::Ising, double>(Registration &, py::module_ &, const std::string &);

}  // namespace ostrel
