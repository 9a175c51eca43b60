#include "python/array_registry.hpp"

#include <vector>

namespace ostrel {
namespace {

// Filled once at import (under the interpreter lock), read afterwards.
std::vector<PyTypeObject *> &Types() {
  static std::vector<PyTypeObject *> types;
  return types;
}

}  // namespace

void RegisterArrayType(PyObject *type) {
  if (PyType_Check(type)) Types().push_back(reinterpret_cast<PyTypeObject *>(type));
}

bool IsPolyArrayInstance(PyObject *obj) {
  for (PyTypeObject *t : Types())
    if (PyObject_TypeCheck(obj, t)) return true;
  return false;
}

}  // namespace ostrel
