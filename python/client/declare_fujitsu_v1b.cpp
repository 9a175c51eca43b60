// The Python classes of two Fujitsu Digital Annealer v1 variants.
#include "python/client/fujitsu_variant.hpp"

namespace ostrel::fujitsu {

template void DeclareFujitsuVariant<fj::DAMixedModeSolverClient>(Registration &, py::module_ &, const std::string &,
                                                                 const std::string &);
template void DeclareFujitsuVariant<fj::DASolverClient>(Registration &, py::module_ &, const std::string &,
                                                        const std::string &);

}  // namespace ostrel::fujitsu
