// Registration functions of the module's parts, called by the module entry in
// a fixed order. Each fills the module (or submodule) it is given and reports
// failure by throwing.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

namespace ostrel {

namespace py = pybind11;

// The Ctrl-C exception class, its translation and the core's interrupt hook.
void DeclareInterrupt(py::module_ &m);
void DeclarePoly(py::module_ &m, const std::string &name);
void DeclareConstraint(py::module_ &m, py::module_ &constraint, const std::string &name);
void DeclareQuadraticModel(py::module_ &m, const std::string &name);
void DeclareSolver(py::module_ &m, const std::string &name);
void DeclareMatrix(py::module_ &m, const std::string &name);
void DeclareArray(py::module_ &m, py::module_ &constraint, const std::string &name);

void DeclareQuorvelClient(py::module_ &client, const std::string &name);
void DeclareFujitsuClient(py::module_ &client, const std::string &prefix, const std::string &suffix);
void DeclareFujitsuDA3SolverClient(py::module_ &client, const std::string &prefix, const std::string &suffix);
void DeclareFujitsuDA4SolverClient(py::module_ &client, const std::string &prefix, const std::string &suffix);
void DeclareToshibaClient(py::module_ &client, const std::string &name);
void DeclareToshibaSQBM2Client(py::module_ &client, const std::string &name);
void DeclareHitachiClient(py::module_ &client, const std::string &name);
void DeclareQiskitClient(py::module_ &client, const std::string &name);
void DeclareQulacsClient(py::module_ &client, const std::string &name);
void DeclareDWaveSamplerClient(py::module_ &ocean, const std::string &name);
void DeclareLeapHybridSamplerClient(py::module_ &ocean, const std::string &name);
void DeclareABSClient(py::module_ &client, const std::string &name);
void DeclareGurobiClient(py::module_ &client, const std::string &name);
void DeclareNECClient(py::module_ &client, const std::string &name);
void DeclareLoader(py::module_ &m);

}  // namespace ostrel
