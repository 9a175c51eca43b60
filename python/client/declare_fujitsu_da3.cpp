// Registration of the Fujitsu Digital Annealer v3 client and its classes.
#include "python/client/fujitsu_da_variant.hpp"
#include "python/declare.hpp"

namespace ostrel {

void DeclareFujitsuDA3SolverClient(Registration &registration, py::module_ &client, const std::string &prefix,
                                   const std::string &suffix) {
  fujitsu::DeclareDAClient<fujitsu::fj::DA3SolverClient>(registration, client, prefix + "DA3Solver" + suffix, "DA3");
}

}  // namespace ostrel
