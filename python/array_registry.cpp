/*
 * Keeps one process-wide list of array classes and their readers, which lookups scan in
 * registration order.
 */
#include "python/array_registry.hpp"

#include <utility>
#include <vector>

namespace ostrel {
namespace {

struct Entry {
  PyTypeObject *type;
  ArrayReader reader;
};

// Filled once at import (under the interpreter lock), read afterwards.
std::vector<Entry> &Types() {
  static std::vector<Entry> types;
  return types;
}

}  // namespace

void RegisterArrayType(PyObject *type, ArrayReader reader) {
  // No reference to the class is taken, and an object that is not a type is ignored silently.
  if (PyType_Check(type)) Types().push_back({reinterpret_cast<PyTypeObject *>(type), reader});
}

bool IsPolyArrayInstance(PyObject *obj) { return ArrayReaderOf(obj) != nullptr; }

// Subclass instances match too. The pointer refers into the vector, so a later registration may
// invalidate it.
const ArrayReader *ArrayReaderOf(PyObject *obj) {
  for (const Entry &e : Types())
    if (PyObject_TypeCheck(obj, e.type)) return &e.reader;
  return nullptr;
}

}  // namespace ostrel
