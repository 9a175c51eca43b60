// Registrations of parts that are not built yet. Each keeps its place in the
// module entry's order and is replaced by the part's own file when it lands.
#include "python/declare.hpp"

namespace ostrel {

void DeclareFujitsuDA3SolverClient(py::module_ &, const std::string &, const std::string &) {}
void DeclareFujitsuDA4SolverClient(py::module_ &, const std::string &, const std::string &) {}
void DeclareToshibaClient(py::module_ &, const std::string &) {}
void DeclareToshibaSQBM2Client(py::module_ &, const std::string &) {}
void DeclareABSClient(py::module_ &, const std::string &) {}
void DeclareNECClient(py::module_ &, const std::string &) {}

}  // namespace ostrel
