// Symbol generators and gen_symbols. The kind is chosen by the beginning of a
// class name ("BinaryInt", "Binary", "IsingInt", "Ising", tested in this
// order), given as text or read from the `__name__` of the object passed.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/array/symbols.hpp"
#include "python/array/array_declare.hpp"
#include "python/array/array_types.hpp"
#include "python/array/convert.hpp"
#include "python/integer_arg.hpp"

namespace ostrel {

namespace {

// Exposes symbol generators to Python as classes, as a factory function named by the suffix, and
// through gen_symbols, which returns an array directly. Both functions reduce the requested type
// to a name with TypeName, and WithKind turns that name into template arguments for building the
// object. DeclareSymbolGenerators hands the class definitions to the Registration first and the
// functions after them.
std::string TypeName(py::handle poly_type) {
  if (py::isinstance<py::str>(poly_type)) return poly_type.cast<std::string>();
  return LoadOrThrow<std::string>(poly_type.attr("__name__"));
}

// Calls f.template operator()<K, C>() for the kind the name selects; false
// when no prefix matches.
template <class F>
bool WithKind(const std::string &name, F &&f) {
  // Searching backwards from position 0 can match only at the start of the name, so this is a
  // prefix test.
  auto starts = [&](const char *prefix) { return name.rfind(prefix, 0) == 0; };
  // The longer prefix has to come first: "BinaryIntPoly" also begins with "Binary" and would
  // otherwise get double coefficients. The comma discards the result of f and returns true.
  if (starts("BinaryInt")) return f.template operator()<tessel::Binary, int>(), true;
  if (starts("Binary")) return f.template operator()<tessel::Binary, double>(), true;
  if (starts("IsingInt")) return f.template operator()<tessel::Ising, int>(), true;
  if (starts("Ising")) return f.template operator()<tessel::Ising, double>(), true;
  return false;
}

py::object MakeGenerator(py::handle poly_type, int start) {
  // A negative start would name indices near 2^32; refuse it.
  if (start < 0) throw std::invalid_argument("start index must not be negative");
  py::object out;
  // WithKind reports only whether a prefix matched, so the lambda delivers the generator by
  // assigning out through its reference capture.
  if (!WithKind(TypeName(poly_type), [&]<class K, class C>() {
        out = py::cast(tessel::SymbolGenerator2<K, C>(static_cast<std::uint32_t>(start)));
      }))
    throw std::runtime_error("invalid polynomial type");
  return out;
}

py::object GenSymbols(py::handle poly_type, std::uint32_t start, const py::tuple &shape) {
  const tessel::ArrayShape extents = ArgsToShape(shape);
  const std::string name = TypeName(poly_type);
  py::object out;
  if (!WithKind(name, [&]<class K, class C>() { out = py::cast(tessel::SymbolGenerator2<K, C>(start).Array(extents)); }))
    throw std::invalid_argument("Invalid PolyType name: " + name);
  return out;
}

template <class K, class C>
void DeclareGenerator(Registration &registration, py::module_ &m, const std::string &suffix) {
  using G = tessel::SymbolGenerator2<K, C>;
  registration.Define(py::class_<G>(m, KindNames<K, C>::Name(suffix).c_str()), [](py::class_<G> &cls) {
    cls.def(py::init<>())
        .def(py::init<std::uint32_t>())
        .def(
            "array", [](G &g, const py::tuple &shape) { return g.Array(ArgsToShape(shape)); }, py::arg("shape"))
        .def("array", [](G &g, const py::args &shape) { return g.Array(ArgsToShape(shape)); })
        .def("scalar", &G::Scalar);
  });
}

// The functions `suffix` (SymbolGenerator) and gen_symbols.
void DefineGeneratorFunctions(py::module_ &m, const std::string &suffix) {
  // A call without a start index begins at 0.
  m.def(suffix.c_str(), [](const py::object &poly_type) { return MakeGenerator(poly_type, 0); });
  m.def(suffix.c_str(), [](const py::object &poly_type, int start) { return MakeGenerator(poly_type, start); });

  // pybind11 tries overloads in order of definition, so (type, 1, (2, 3)) lands here, while (type,
  // 2, 3) fails the tuple argument and goes to the variadic form below. Once this overload has
  // matched, its exceptions reach the caller and the other form is not tried.
  m.def(
      "gen_symbols",
      [](const py::object &poly_type, int start, const py::tuple &shape) {
        if (shape.empty()) throw std::invalid_argument("no shape is given");
        // Zero is refused in this form, although the factory accepts it and the variadic form
        // starts from it. The check also makes the cast to unsigned exact.
        if (start <= 0) throw std::invalid_argument("start index must be positive");
        return GenSymbols(poly_type, static_cast<std::uint32_t>(start), shape);
      },
      py::arg("PolyType"), py::arg("start"), py::arg("shape"));
  // Everything after the type is the shape: (type, 2, 3) passes (2, 3) on as the extents.
  m.def("gen_symbols", [](const py::object &poly_type, const py::args &shape) {
    if (shape.empty()) throw std::invalid_argument("no argument");
    return GenSymbols(poly_type, 0, shape);
  });
}

}  // namespace

void DeclareSymbolGenerators(Registration &registration, py::module_ &m, const std::string &suffix) {
  ForEachKind([&]<class K, class C>() { DeclareGenerator<K, C>(registration, m, suffix); });
  // The suffix is captured by value, so the callback does not depend on the caller's string
  // staying alive.
  registration.Define(m, [suffix](py::module_ &m) { DefineGeneratorFunctions(m, suffix); });
}

}  // namespace ostrel
