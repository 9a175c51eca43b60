// The constraint classes of the IsingInt kind.
#include "python/constraint/constraint_classes.hpp"

namespace ostrel {

template void DeclareConstraintClasses<tessel::Ising, int>(Registration &, py::module_ &, const std::string &);

}  // namespace ostrel
