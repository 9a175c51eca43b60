// Registration of this part (not built yet: registers nothing).
#include "python/declare.hpp"

namespace ostrel {

void DeclareArray(py::module_ &, py::module_ &, const std::string &) {}

}  // namespace ostrel
