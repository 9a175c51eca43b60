// Registration of this part (not built yet: registers nothing).
#include "python/declare.hpp"

namespace ostrel {

void DeclareQuorvelClient(py::module_ &, const std::string &) {}

}  // namespace ostrel
