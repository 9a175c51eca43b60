// Python values to polynomial arrays, for the four kinds.
#include "python/array/convert.hpp"

#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "core/poly_mixed.hpp"
#include "python/integer_arg.hpp"
#include "python/kinds.hpp"

namespace ostrel {

namespace {

constexpr const char *kCannotCast = "Cannot cast an element of list to Poly: ";

template <class K, class C, class T>
tessel::PolyArray<K, C> NumpyToPolyArray(py::handle value) {
  const auto arr = py::reinterpret_borrow<py::array>(value);
  const auto nd = static_cast<std::size_t>(arr.ndim());
  tessel::ArrayShape shape(nd, 0);
  for (std::size_t a = 0; a < nd; ++a) shape[a] = static_cast<std::size_t>(arr.shape(static_cast<py::ssize_t>(a)));
  const std::size_t n = tessel::ElementCount(shape);
  typename tessel::PolyArray<K, C>::Storage out;
  tessel::utility::RequireMemoryFor(tessel::utility::SaturatingMul(n, sizeof(tessel::Poly<K, C>)),
                                    [n] { return "an array of " + std::to_string(n) + " elements"; });
  out.reserve(n);
  tessel::utility::InterruptPoll poll;
  if (n > 0) {
    // Read every element at its logical index through the byte strides
    // (C, Fortran, sliced and reversed layouts alike); memcpy copes with
    // unaligned buffers.
    const char *base = static_cast<const char *>(arr.data());
    xt::svector<std::size_t, 4> idx(nd, 0);
    py::ssize_t pos = 0;
    for (bool more = true; more;) {
      poll.Step();
      T v;
      std::memcpy(&v, base + pos, sizeof(T));
      out.push_back(tessel::ConstantPoly<K, C>(v));
      more = false;
      for (std::size_t a = nd; a-- > 0;) {
        const py::ssize_t stride = arr.strides(static_cast<py::ssize_t>(a));
        pos += stride;
        if (++idx[a] < shape[a]) {
          more = true;
          break;
        }
        pos -= stride * static_cast<py::ssize_t>(shape[a]);
        idx[a] = 0;
      }
    }
  }
  return tessel::PolyArray<K, C>(std::move(shape), std::move(out));
}

// An integer by the module's rule (python/integer_arg.hpp) as a number for
// ConstantPoly, or none when h is no integer: the exact value for integer
// coefficients, 32 bits (OverflowError naming it beyond); the nearest double
// for real coefficients, whatever its size (OverflowError beyond the double
// range).
template <class C>
std::optional<C> IntegerNumber(py::handle h) {
  if constexpr (std::is_same_v<C, double>) {
    const std::optional<py::object> integer = IntegerObject(h);
    if (!integer) return std::nullopt;
    const double v = PyLong_AsDouble(integer->ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
  } else {
    return IntegerValue(h);
  }
}

// Whether h is a polynomial, array or view of the module, of any kind. A
// constant one offers __index__ and __float__, yet it is a number only to
// the classes of its own kind; elsewhere it is a polynomial of another kind.
bool IsModuleObject(py::handle h) {
  bool found = IsPolyArrayInstance(h.ptr());
  ForEachKind([&]<class K, class C>() { found = found || py::isinstance<tessel::Poly<K, C>>(h); });
  return found;
}

// The element of a 0-d NumPy array (a NumPy scalar, or the object an
// object array holds); none for anything else.
std::optional<py::object> ZeroDimItem(py::handle h) {
  if (!IsZeroDimArray(h.ptr())) return std::nullopt;
  return py::object(h[py::tuple()]);
}

// How the leaves of a value become elements of coefficient type Coef: the
// number an integer leaf stands for (none when it is no integer), and the
// element a polynomial of the module stands for (none when it is none the
// array takes).
//
// An element of an array of the kind: an integer by IntegerNumber's rule, a
// polynomial of the kind itself.
template <class K, class C>
struct ElementLeaves {
  using Coef = C;
  static std::optional<C> Integer(py::handle h) { return IntegerNumber<C>(h); }
  // A complex number is no element.
  static std::optional<C> Complex(py::handle) { return std::nullopt; }
  static std::optional<tessel::Poly<K, C>> Polynomial(py::handle h) {
    if (!py::isinstance<tessel::Poly<K, C>>(h)) return std::nullopt;
    return h.cast<tessel::Poly<K, C>>();
  }
};
// A value compared with an array of coefficient type C, as real elements:
// an integer of any size by IntegerAsReal (never refused for its size), a
// complex number by ComplexAsCompared (python/integer_arg.hpp); the
// polynomials an element of that array takes (its kind's own) as their real
// copies, which are exact.
template <class K, class C>
struct ComparedLeaves {
  using Coef = double;
  static std::optional<double> Integer(py::handle h) {
    const std::optional<py::object> integer = IntegerObject(h);
    if (!integer) return std::nullopt;
    return IntegerAsReal(*integer);
  }
  static std::optional<double> Complex(py::handle h) { return ComplexAsCompared(h); }
  static std::optional<tessel::Poly<K, double>> Polynomial(py::handle h) {
    if (!py::isinstance<tessel::Poly<K, C>>(h)) return std::nullopt;
    return tessel::AsCoef<double>(h.cast<const tessel::Poly<K, C> &>());
  }
};

// One leaf of a nested value as an element: a polynomial the leaves take
// (copied); a real number (a float, NumPy's float64 included, or a NumPy
// real scalar) as its double, which the integer kinds truncate toward zero;
// an integer by the module's rule (a Python int, a NumPy integer or bool
// scalar, any other object with __index__), as the leaves read it; a complex
// number where the leaves read one (the compared values). A Python bool is
// no leaf, and neither is a polynomial of another kind, be it constant.
template <class K, class Leaves>
tessel::Poly<K, typename Leaves::Coef> ReadValueLeaf(py::handle item) {
  using C = typename Leaves::Coef;
  PyObject *o = item.ptr();
  auto refuse = [&]() -> tessel::Poly<K, C> {
    throw py::value_error(std::string(kCannotCast) + py::str(item).cast<std::string>());
  };
  if (PyFloat_Check(o)) return tessel::ConstantPoly<K, C>(PyFloat_AS_DOUBLE(o));
  if (PyLong_Check(o)) return PyBool_Check(o) ? refuse() : tessel::ConstantPoly<K, C>(*Leaves::Integer(item));
  // NumPy scalars first: they are never polynomials, and lists of them are common.
  const NumpyTypes *numpy = LoadedNumpyTypes();
  const bool numpy_scalar = numpy != nullptr && PyObject_TypeCheck(o, numpy->generic);
  if (!numpy_scalar) {
    if (std::optional<tessel::Poly<K, C>> p = Leaves::Polynomial(item)) return std::move(*p);
    if (IsModuleObject(item)) return refuse();
  }
  if (const std::optional<C> v = Leaves::Integer(item)) return tessel::ConstantPoly<K, C>(*v);
  if (numpy_scalar && PyObject_TypeCheck(o, numpy->floating)) {
    const double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return tessel::ConstantPoly<K, C>(v);
  }
  if (const std::optional<C> z = Leaves::Complex(item)) return tessel::ConstantPoly<K, C>(*z);
  return refuse();
}

// A leaf, a 0-d NumPy array standing for its element (an array that an
// object array holds is no leaf).
template <class K, class Leaves>
tessel::Poly<K, typename Leaves::Coef> ReadLeaf(py::handle item) {
  const std::optional<py::object> element = ZeroDimItem(item);
  if (!element) return ReadValueLeaf<K, Leaves>(item);
  if (py::isinstance<py::array>(*element))
    throw py::value_error(std::string(kCannotCast) + py::str(item).cast<std::string>());
  return ReadValueLeaf<K, Leaves>(*element);
}

// The numpy element types read directly, in the order they are tested.
template <class K, class C>
bool TryNumpy(py::handle value, tessel::PolyArray<K, C> &out) {
  if (!py::isinstance<py::array>(value)) return false;
  bool done = false;
  auto attempt = [&]<class T>() {
    if (!done && py::isinstance<py::array_t<T, 0>>(value)) {
      out = NumpyToPolyArray<K, C, T>(value);
      done = true;
    }
  };
  attempt.template operator()<double>();
  attempt.template operator()<std::int64_t>();
  attempt.template operator()<float>();
  attempt.template operator()<std::uint64_t>();
  attempt.template operator()<bool>();
  attempt.template operator()<std::int8_t>();
  attempt.template operator()<std::int16_t>();
  attempt.template operator()<std::int32_t>();
  attempt.template operator()<std::uint8_t>();
  attempt.template operator()<std::uint16_t>();
  attempt.template operator()<std::uint32_t>();
  return done;
}

// A value as an array whose leaves become elements by the rule Leaves.
template <class K, class Leaves>
tessel::PolyArray<K, typename Leaves::Coef> ConvertValue(py::handle value) {
  using Array = tessel::PolyArray<K, typename Leaves::Coef>;
  if (py::isinstance<Array>(value)) return value.cast<const Array &>();
  Array out;
  if (TryNumpy<K>(value, out)) return out;
  // A 0-d array of another element type (float16, longdouble, object ...),
  // which does not iterate: the 0-d array of its element read as a leaf.
  if (ZeroDimItem(value)) {
    typename Array::Storage one;
    one.push_back(ReadLeaf<K, Leaves>(value));
    return Array(tessel::ArrayShape{}, std::move(one));
  }
  auto nested = WalkNested<typename Array::Value>(value, kCannotCast, ReadLeaf<K, Leaves>);
  return Array(std::move(nested.shape), std::move(nested.leaves));
}

}  // namespace

template <class K, class C>
tessel::PolyArray<K, C> ToPolyArray(py::handle value) {
  return ConvertValue<K, ElementLeaves<K, C>>(value);
}

template <class K, class C>
tessel::PolyArray<K, double> ToComparedPolyArray(py::handle value) {
  return ConvertValue<K, ComparedLeaves<K, C>>(value);
}

bool IsIterable(py::handle item) {
  PyObject *it = PyObject_GetIter(item.ptr());
  if (it == nullptr) {
    PyErr_Clear();
    return false;
  }
  Py_DECREF(it);
  return true;
}

tessel::ArrayShape NestedShape(const std::vector<std::size_t> &counts, std::size_t leaves) {
  std::size_t product = 1;
  for (std::size_t e : counts) {
    if (e != 0 && product > tessel::kMaxArrayElements / e) return {leaves};
    product *= e;
  }
  if (product != leaves) return {leaves};
  return tessel::ArrayShape(counts.begin(), counts.end());
}

tessel::ArrayShape ArgsToShape(const py::tuple &items) {
  tessel::ArrayShape shape;
  shape.reserve(items.size());
  for (py::handle item : items) shape.push_back(LoadOrThrow<std::size_t>(item));
  return shape;
}

std::vector<int> ArgsToIntVector(const py::tuple &items) {
  std::vector<int> out;
  out.reserve(items.size());
  for (py::handle item : items) out.push_back(LoadOrThrow<int>(item));
  return out;
}

template tessel::PolyArray<tessel::Binary, double> ToPolyArray<tessel::Binary, double>(py::handle);
template tessel::PolyArray<tessel::Binary, int> ToPolyArray<tessel::Binary, int>(py::handle);
template tessel::PolyArray<tessel::Ising, double> ToPolyArray<tessel::Ising, double>(py::handle);
template tessel::PolyArray<tessel::Ising, int> ToPolyArray<tessel::Ising, int>(py::handle);
template tessel::PolyArray<tessel::Binary, double> ToComparedPolyArray<tessel::Binary, double>(py::handle);
template tessel::PolyArray<tessel::Binary, double> ToComparedPolyArray<tessel::Binary, int>(py::handle);
template tessel::PolyArray<tessel::Ising, double> ToComparedPolyArray<tessel::Ising, double>(py::handle);
template tessel::PolyArray<tessel::Ising, double> ToComparedPolyArray<tessel::Ising, int>(py::handle);

}  // namespace ostrel
