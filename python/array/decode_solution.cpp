// The overloads of decode_solution that take no polynomial array.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "python/array/array_declare.hpp"
#include "python/array/array_types.hpp"
#include "python/array/convert.hpp"
#include "python/integer_arg.hpp"

namespace ostrel {

namespace {

// A dict solution as a vector: position i holds the value of variable i, and
// `fallback` where the solution has none; `length` positions when given,
// otherwise up to the largest index.
std::vector<int> SolutionVector(const tessel::SolutionMap &solution, int fallback,
                                std::optional<std::size_t> length) {
  std::vector<int> values;
  if (length) {
    values.assign(*length, fallback);
    for (const auto &[index, value] : solution)
      if (index < *length) values[index] = value;
    return values;
  }
  values.reserve(solution.size());
  for (const auto &[index, value] : solution) {
    const std::size_t need = std::size_t(index) + 1;
    if (values.size() < need) values.resize(need, fallback);
    values[index] = value;
  }
  return values;
}

constexpr std::size_t kMaxListNesting = 512;

// Rebuilds a nested list with every leaf that has the method `name` replaced
// by what the method returns. Each list is read from a snapshot of its items,
// so a method that changes a list cannot make the walk read a released item;
// a list that contains itself is refused instead of walked without end.
template <class Call>
py::list WalkList(py::handle list, const char *name, const Call &call, std::vector<PyObject *> &open) {
  if (open.size() >= kMaxListNesting) throw py::value_error("the list is nested too deeply");
  for (PyObject *o : open)
    if (o == list.ptr()) throw py::value_error("the list contains itself");
  open.push_back(list.ptr());
  auto items = py::reinterpret_steal<py::tuple>(PySequence_Tuple(list.ptr()));
  if (!items) throw py::error_already_set();
  py::list out;
  for (py::handle item : items) {
    if (PyList_Check(item.ptr()))
      out.append(WalkList(item, name, call, open));
    else if (py::hasattr(item, name))
      out.append(call(item.attr(name)));
    else
      out.append(item);
  }
  open.pop_back();
  return out;
}

}  // namespace

void DeclareDecodeSolution(py::module_ &m) {
  m.def(
      "decode_solution",
      [](const ValueDict &solution, IntArg fallback) {
        std::vector<int> values = SolutionVector(solution.values, fallback.value, std::nullopt);
        const std::size_t n = values.size();
        return VectorToNumpy(std::move(values), tessel::ArrayShape{n});
      },
      py::arg("solution"), py::arg("default") = 1);
  m.def(
      "decode_solution",
      [](const ValueDict &solution, const py::tuple &shape, IntArg fallback) {
        const std::vector<int> entries = ArgsToIntVector(shape);
        tessel::ArrayShape extents;
        for (int e : entries) {
          if (e < 0) throw std::invalid_argument("negative dimensions are not allowed");
          extents.push_back(static_cast<std::size_t>(e));
        }
        // Variables at or beyond the element count have no position.
        std::vector<int> values = SolutionVector(solution.values, fallback.value, tessel::ElementCount(extents));
        return VectorToNumpy(std::move(values), extents);
      },
      py::arg("solution"), py::arg("shape"), py::arg("default") = 1);
  m.def(
      "decode_solution",
      [](const py::list &array, const py::object &solution, IntArg fallback) {
        std::vector<PyObject *> open;
        const py::int_ value(fallback.value);
        return WalkList(array, "replace_all", [&](const py::object &f) { return f(solution, value); }, open);
      },
      py::arg("array"), py::arg("solution"), py::arg("default") = 1);
  m.def(
      "decode_solution",
      [](const py::list &array, const py::object &solution, std::nullptr_t) {
        std::vector<PyObject *> open;
        return WalkList(array, "replace", [&](const py::object &f) { return f(solution); }, open);
      },
      py::arg("array"), py::arg("solution"), py::arg("default"));
}

}  // namespace ostrel
