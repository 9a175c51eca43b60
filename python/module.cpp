// The module entry: creates `ostrel` and its submodules and registers every
// part in a fixed order, in two passes: the parts' classes first, then their
// members and the functions (python/registration.hpp). pybind11's entry
// refuses an interpreter other than the one the module was built for and
// turns failures into ImportError.
#include <cstring>
#include <stdexcept>

#include <pybind11/pybind11.h>

#include "core/coef.hpp"
#include "core/fault_injection.hpp"
#include "core/memory.hpp"
#include "core/parallel.hpp"
#include "python/client/client_common.hpp"
#include "python/declare.hpp"

namespace py = pybind11;

PYBIND11_MODULE(ostrel, m) {
  using namespace ostrel;

  // Integer coefficient division by zero is Python's ZeroDivisionError.
  py::register_local_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const tessel::DivisionByZero &e) {
      PyErr_SetString(PyExc_ZeroDivisionError, e.what());
    } catch (const std::bad_alloc &e) {
      // What was being built is gone: the reserve can be taken again.
      tessel::utility::RearmMemoryReserve();
      PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const std::runtime_error &e) {
      // pybind11 reports a Python object it could not allocate (an int, a
      // tuple, a list, a dict of a conversion to Python objects) as
      // "Could not allocate ... object!", a RuntimeError, over the
      // MemoryError the interpreter set: that MemoryError is what Python
      // sees.
      if (std::strncmp(e.what(), "Could not allocate ", 19) != 0) throw;
      if (!PyErr_Occurred() || !PyErr_ExceptionMatches(PyExc_MemoryError)) PyErr_SetString(PyExc_MemoryError, e.what());
    }
  });

  // An allocation failure must become MemoryError, never an abort: this
  // thread's thread-local storage is taken now, while memory is there, and
  // the memory reserve lets an exhaustion be reported at a safe point.
  tessel::PrepareThread();
  tessel::utility::InstallMemoryReserve();
  DeclareInterrupt(m);

  m.attr("__version__") = "0.12.1";
  py::module_ constraint = m.def_submodule("constraint");
  py::module_ client = m.def_submodule("client");

  // Each part creates its classes now and hands over its definitions; they
  // run at DefineAll, when their signatures can name every class.
  Registration registration;
  registration.Define(client, [](py::module_ &client) { DeclareClientTestHooks(client); });

  DeclarePoly(registration, m, "Poly");
  DeclareConstraint(registration, m, constraint, "Constraint");
  DeclareQuadraticModel(registration, m, "QuadraticModel");
  DeclareSolver(registration, m, "Solver");
  DeclareMatrix(registration, m, "Matrix");
  DeclareArray(registration, m, constraint, "Array");

  DeclareQuorvelClient(registration, client, "QuorvelClient");
  DeclareFujitsuClient(registration, client, "Fujitsu", "Client");
  DeclareFujitsuDA3SolverClient(registration, client, "Fujitsu", "Client");
  DeclareFujitsuDA4SolverClient(registration, client, "Fujitsu", "Client");
  DeclareToshibaClient(registration, client, "ToshibaClient");
  DeclareToshibaSQBM2Client(registration, client, "ToshibaSQBM2Client");
  DeclareHitachiClient(registration, client, "HitachiClient");
  DeclareQiskitClient(registration, client, "QiskitClient");
  DeclareQulacsClient(registration, client, "QulacsClient");

  py::module_ ocean = client.def_submodule("ocean");
  DeclareDWaveSamplerClient(registration, ocean, "DWaveSamplerClient");
  DeclareLeapHybridSamplerClient(registration, ocean, "LeapHybridSamplerClient");
  DeclareABSClient(registration, client, "ABSClient");
  DeclareGurobiClient(registration, client, "GurobiClient");
  DeclareNECClient(registration, client, "NECClient");
  DeclareLoader(registration, m);
  registration.DefineAll();

#if defined(OSTREL_FAULT_INJECTION)
  // Only in a build for tests: makes the n-th interrupt or memory check from
  // now fail (0 disarms) and tells how many checks were counted since.
  py::module_ testing = m.def_submodule("_testing", "Faults made on purpose (a build for tests only).");
  testing.def("fail_interrupt_check", [](long long n) { tessel::utility::fault::interrupt_checks.Arm(n); },
              py::arg("n"), "The n-th interrupt check from now acts as Ctrl-C (0: none); the count restarts.");
  testing.def("interrupt_checks", [] { return tessel::utility::fault::interrupt_checks.Seen(); },
              "Interrupt checks counted since fail_interrupt_check.");
  testing.def("fail_memory_check", [](long long n) { tessel::utility::fault::memory_checks.Arm(n); },
              py::arg("n"), "The n-th memory check from now acts as exhausted memory (0: none); the count restarts.");
  testing.def("memory_checks", [] { return tessel::utility::fault::memory_checks.Seen(); },
              "Memory checks counted since fail_memory_check.");
#endif

  // Compatibility aliases: the very class objects of the D-Wave sampler
  // client. They are made once that client is registered.
  static const char *const kAliases[][2] = {
      {"DWaveClient", "DWaveSamplerClient"},
      {"DWaveClientQuantumSolverParameters", "DWaveSamplerClientQuantumSolverParametersOcean"},
      {"DWaveClientResult", "DWaveSamplerClientResult"},
      {"DWaveClientResultTiming", "DWaveSamplerClientResultTiming"},
  };
  if (py::hasattr(ocean, "DWaveSamplerClient")) {
    for (const auto &alias : kAliases) client.attr(alias[0]) = ocean.attr(alias[1]);
  }
}
