// Loading the module's shared library into a host without an interpreter
// starts one, and the host's directories are not put on sys.path.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <Python.h>

#include <string>

TEST(EmbeddedInterpreter, StartsWhenTheHostHasNone) {
  ASSERT_FALSE(Py_IsInitialized());
  void *handle = dlopen(OSTREL_MODULE_PATH, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  ASSERT_TRUE(Py_IsInitialized());

  PyGILState_STATE state = PyGILState_Ensure();
  PyObject *main = PyImport_AddModule("__main__");
  PyObject *globals = PyModule_GetDict(main);
  PyObject *result = PyRun_String(
      "import os, sys\n"
      "bad = [p for p in sys.path if p in ('', '.') or os.path.abspath(p) == os.getcwd()]\n",
      Py_file_input, globals, globals);
  ASSERT_NE(result, nullptr);
  Py_DECREF(result);
  PyObject *bad = PyDict_GetItemString(globals, "bad");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(PyList_Size(bad), 0);
  PyGILState_Release(state);
}

// A C++ host solves on the Leap hybrid client: the Ocean bridge takes the
// interpreter lock itself (the host holds none) and reaches the stand-in
// Ocean packages through the embedded interpreter.
#include <string>
#include <utility>

#include "solver/clients/dwave.hpp"
#include "solver/solve.hpp"

TEST(EmbeddedInterpreter, HostRunsALeapSolve) {
  if (!Py_IsInitialized()) ASSERT_NE(dlopen(OSTREL_MODULE_PATH, RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
  {
    PyGILState_STATE state = PyGILState_Ensure();
    const std::string path = std::string(OSTREL_SOURCE_DIR) + "/tests/standins/ocean";
    PyObject *sys_path = PySys_GetObject("path");
    PyObject *entry = PyUnicode_FromString(path.c_str());
    PyList_Insert(sys_path, 0, entry);
    Py_DECREF(entry);
    PyGILState_Release(state);
  }
  ASSERT_EQ(PyGILState_Check(), 0);

  using tessel::Binary;
  using tessel::Poly;
  // 2 x0 x1 - x0 - x2 + 1: lowest -1 at x = (1, 0, 1).
  Poly<Binary, double> f(Binary{0, 1}, 2.0);
  f.AddTerm(Binary{0}, -1.0);
  f.AddTerm(Binary{2}, -1.0);
  f.AddTerm(Binary{}, 1.0);
  {
    tessel::client::LeapHybridSamplerClient client("host-token");
    const auto direct = client.Solve(f);
    ASSERT_FALSE(direct.solutions.empty());
    EXPECT_EQ(direct.solutions[0].energy, -1.0);
    EXPECT_EQ(direct.solutions[0].values, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(direct.timing.run_time, 2999);

    tessel::Solver<tessel::client::LeapHybridSamplerClient> solver(client);
    tessel::BinaryModel model(f, tessel::BinaryModel::TermList(), 0);
    const auto result = tessel::Pipeline<tessel::client::LeapHybridSamplerClient>::Run(solver, model);
    ASSERT_FALSE(result.solutions.empty());
    EXPECT_EQ(result.solutions[0].energy, -1.0);
    EXPECT_EQ(result.solutions[0].values.at(2), 1);
    EXPECT_EQ(solver.ExecutionTimeMs(), 2);
  }  // the clients drop their Python objects here, taking the lock themselves
  EXPECT_EQ(PyGILState_Check(), 0);
}
