// Registration of the eight Fujitsu Digital Annealer v1/v2 variants, in
// their fixed order; each variant's classes are instantiated in
// declare_fujitsu_v1a.cpp to declare_fujitsu_v2b.cpp.
#include "python/client/fujitsu_bindings.hpp"
#include "python/declare.hpp"

namespace ostrel {

namespace fujitsu {
extern template void DeclareFujitsuVariant<fj::DAPTSolverClient>(py::module_ &, const std::string &, const std::string &);
extern template void DeclareFujitsuVariant<fj::DA2PTSolverClient>(py::module_ &, const std::string &, const std::string &);
extern template void DeclareFujitsuVariant<fj::DASolverExpertClient>(py::module_ &, const std::string &,
                                                                     const std::string &);
extern template void DeclareFujitsuVariant<fj::DA2SolverExpertClient>(py::module_ &, const std::string &,
                                                                      const std::string &);
extern template void DeclareFujitsuVariant<fj::DAMixedModeSolverClient>(py::module_ &, const std::string &,
                                                                        const std::string &);
extern template void DeclareFujitsuVariant<fj::DA2MixedModeSolverClient>(py::module_ &, const std::string &,
                                                                         const std::string &);
extern template void DeclareFujitsuVariant<fj::DASolverClient>(py::module_ &, const std::string &, const std::string &);
extern template void DeclareFujitsuVariant<fj::DA2SolverClient>(py::module_ &, const std::string &, const std::string &);
}  // namespace fujitsu

void DeclareFujitsuClient(py::module_ &client, const std::string &prefix, const std::string &suffix) {
  using namespace fujitsu;
  const auto n = [&](const char *variant) { return prefix + variant + suffix; };
  DeclareFujitsuVariant<fj::DAPTSolverClient>(client, n("DAPTSolver"), "FujitsuDAPTSolver");
  DeclareFujitsuVariant<fj::DA2PTSolverClient>(client, n("DA2PTSolver"), "FujitsuDA2PTSolver");
  DeclareFujitsuVariant<fj::DASolverExpertClient>(client, n("DASolverExpert"), "FujitsuDASolver expert mode");
  DeclareFujitsuVariant<fj::DA2SolverExpertClient>(client, n("DA2SolverExpert"), "FujitsuDA2Solver expert mode");
  DeclareFujitsuVariant<fj::DAMixedModeSolverClient>(client, n("DAMixedModeSolver"), "FujitsuDAMixedModeSolver");
  DeclareFujitsuVariant<fj::DA2MixedModeSolverClient>(client, n("DA2MixedModeSolver"), "FujitsuDA2MixedModeSolver");
  DeclareFujitsuVariant<fj::DASolverClient>(client, n("DASolver"), "FujitsuDASolver");
  DeclareFujitsuVariant<fj::DA2SolverClient>(client, n("DA2Solver"), "FujitsuDA2Solver");
}

}  // namespace ostrel
