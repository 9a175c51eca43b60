// Registration of the eight Fujitsu Digital Annealer v1/v2 variants, in
// their fixed order; each variant's classes are instantiated in
// declare_fujitsu_v1a.cpp to declare_fujitsu_v2b.cpp.
#include "python/client/fujitsu_bindings.hpp"
#include "python/declare.hpp"

namespace ostrel {

namespace fujitsu {
// These declarations stop this translation unit from instantiating the templates itself. Each one
// needs a matching explicit instantiation in another source file, or the link fails. They sit
// inside `fujitsu` because an explicit instantiation that names its template without qualification
// must be in that template's own namespace.
extern template void DeclareFujitsuVariant<fj::DAPTSolverClient>(Registration &, py::module_ &, const std::string &,
                                                                 const std::string &);
extern template void DeclareFujitsuVariant<fj::DA2PTSolverClient>(Registration &, py::module_ &, const std::string &,
                                                                  const std::string &);
extern template void DeclareFujitsuVariant<fj::DASolverExpertClient>(Registration &, py::module_ &, const std::string &,
                                                                     const std::string &);
extern template void DeclareFujitsuVariant<fj::DA2SolverExpertClient>(Registration &, py::module_ &,
                                                                      const std::string &, const std::string &);
extern template void DeclareFujitsuVariant<fj::DAMixedModeSolverClient>(Registration &, py::module_ &,
                                                                        const std::string &, const std::string &);
extern template void DeclareFujitsuVariant<fj::DA2MixedModeSolverClient>(Registration &, py::module_ &,
                                                                         const std::string &, const std::string &);
extern template void DeclareFujitsuVariant<fj::DASolverClient>(Registration &, py::module_ &, const std::string &,
                                                               const std::string &);
extern template void DeclareFujitsuVariant<fj::DA2SolverClient>(Registration &, py::module_ &, const std::string &,
                                                                const std::string &);
}  // namespace fujitsu

// A new variant needs three things: an `extern template` line above, an explicit instantiation in
// a source file of its own, and a call here at its place in the order.
void DeclareFujitsuClient(Registration &registration, py::module_ &client, const std::string &prefix,
                          const std::string &suffix) {
  using namespace fujitsu;
  // Puts the variant between the caller's two parts: prefix "Fujitsu" and suffix "Client" turn
  // "DAPTSolver" into "FujitsuDAPTSolverClient". It captures by reference, which is fine because
  // it is used only during this call.
  const auto n = [&](const char *variant) { return prefix + variant + suffix; };
  // The last argument is fixed text that does not follow `prefix` or `suffix`, so renaming the
  // classes through those leaves it unchanged. The string from `n` is a temporary that ends with
  // the statement.
  DeclareFujitsuVariant<fj::DAPTSolverClient>(registration, client, n("DAPTSolver"), "FujitsuDAPTSolver");
  DeclareFujitsuVariant<fj::DA2PTSolverClient>(registration, client, n("DA2PTSolver"), "FujitsuDA2PTSolver");
  // The class name and the text differ in form here: "DASolverExpert" goes into the name, while
  // the text says "expert mode" after the plain solver's name.
  DeclareFujitsuVariant<fj::DASolverExpertClient>(registration, client, n("DASolverExpert"),
                                                  "FujitsuDASolver expert mode");
  DeclareFujitsuVariant<fj::DA2SolverExpertClient>(registration, client, n("DA2SolverExpert"),
                                                   "FujitsuDA2Solver expert mode");
  DeclareFujitsuVariant<fj::DAMixedModeSolverClient>(registration, client, n("DAMixedModeSolver"),
                                                     "FujitsuDAMixedModeSolver");
  DeclareFujitsuVariant<fj::DA2MixedModeSolverClient>(registration, client, n("DA2MixedModeSolver"),
                                                      "FujitsuDA2MixedModeSolver");
  // The plain solvers use the same base text as the expert variants, without the "expert mode"
  // ending, so only that ending tells the two texts apart.
  DeclareFujitsuVariant<fj::DASolverClient>(registration, client, n("DASolver"), "FujitsuDASolver");
  DeclareFujitsuVariant<fj::DA2SolverClient>(registration, client, n("DA2Solver"), "FujitsuDA2Solver");
}

}  // namespace ostrel
