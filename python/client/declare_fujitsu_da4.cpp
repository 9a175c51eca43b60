// Registration of the Fujitsu Digital Annealer v4 client and its classes.
#include "python/client/fujitsu_da_variant.hpp"
#include "python/declare.hpp"

namespace ostrel {

void DeclareFujitsuDA4SolverClient(Registration &registration, py::module_ &client, const std::string &prefix,
                                   const std::string &suffix) {
  fujitsu::DeclareDAClient<fujitsu::fj::DA4SolverClient>(registration, client, prefix + "DA4Solver" + suffix, "DA4");
}

}  // namespace ostrel
