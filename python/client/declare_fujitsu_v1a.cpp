// The Python classes of two Fujitsu Digital Annealer v1 variants.
#include "python/client/fujitsu_variant.hpp"

namespace ostrel::fujitsu {

template void DeclareFujitsuVariant<fj::DAPTSolverClient>(Registration &, py::module_ &, const std::string &,
                                                          const std::string &);
template void DeclareFujitsuVariant<fj::DASolverExpertClient>(Registration &, py::module_ &, const std::string &,
                                                              const std::string &);

}  // namespace ostrel::fujitsu
