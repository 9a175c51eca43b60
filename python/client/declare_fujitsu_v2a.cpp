// The Python classes of two Fujitsu Digital Annealer v2 variants.
#include "python/client/fujitsu_variant.hpp"

namespace ostrel::fujitsu {

template void DeclareFujitsuVariant<fj::DA2PTSolverClient>(Registration &, py::module_ &, const std::string &,
                                                           const std::string &);
template void DeclareFujitsuVariant<fj::DA2SolverExpertClient>(Registration &, py::module_ &, const std::string &,
                                                               const std::string &);

}  // namespace ostrel::fujitsu
