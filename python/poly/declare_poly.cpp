// Registration of the polynomial classes (not built yet: registers nothing).
#include "python/declare.hpp"

namespace ostrel {

void DeclarePoly(py::module_ &, const std::string &) {}

}  // namespace ostrel
