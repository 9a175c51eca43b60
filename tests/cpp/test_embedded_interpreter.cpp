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
