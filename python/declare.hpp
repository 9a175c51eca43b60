// Registration functions of the module's parts, called by the module entry in
// a fixed order. Each creates its classes in the module (or submodule) it is
// given and hands the definitions of their members and of its functions to
// the registration's second pass (python/registration.hpp); failures are
// reported by throwing.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "python/registration.hpp"

namespace ostrel {

namespace py = pybind11;

// The Ctrl-C exception class, its translation and the core's interrupt hook.
void DeclareInterrupt(py::module_ &m);
void DeclarePoly(Registration &registration, py::module_ &m, const std::string &name);
void DeclareConstraint(Registration &registration, py::module_ &m, py::module_ &constraint, const std::string &name);
void DeclareQuadraticModel(Registration &registration, py::module_ &m, const std::string &name);
void DeclareSolver(Registration &registration, py::module_ &m, const std::string &name);
void DeclareMatrix(Registration &registration, py::module_ &m, const std::string &name);
void DeclareArray(Registration &registration, py::module_ &m, py::module_ &constraint, const std::string &name);

void DeclareQuorvelClient(Registration &registration, py::module_ &client, const std::string &name);
void DeclareFujitsuClient(Registration &registration, py::module_ &client, const std::string &prefix,
                          const std::string &suffix);
void DeclareFujitsuDA3SolverClient(Registration &registration, py::module_ &client, const std::string &prefix,
                                   const std::string &suffix);
void DeclareFujitsuDA4SolverClient(Registration &registration, py::module_ &client, const std::string &prefix,
                                   const std::string &suffix);
void DeclareToshibaClient(Registration &registration, py::module_ &client, const std::string &name);
void DeclareToshibaSQBM2Client(Registration &registration, py::module_ &client, const std::string &name);
void DeclareHitachiClient(Registration &registration, py::module_ &client, const std::string &name);
void DeclareQiskitClient(Registration &registration, py::module_ &client, const std::string &name);
void DeclareQulacsClient(Registration &registration, py::module_ &client, const std::string &name);
void DeclareDWaveSamplerClient(Registration &registration, py::module_ &ocean, const std::string &name);
void DeclareLeapHybridSamplerClient(Registration &registration, py::module_ &ocean, const std::string &name);
void DeclareABSClient(Registration &registration, py::module_ &client, const std::string &name);
void DeclareGurobiClient(Registration &registration, py::module_ &client, const std::string &name);
void DeclareNECClient(Registration &registration, py::module_ &client, const std::string &name);
void DeclareLoader(Registration &registration, py::module_ &m);

}  // namespace ostrel
