// Python integers given to the module: the one rule by which every binding
// takes them where no overload should turn them into something else.
//
// An integer is a Python int (bool included), a NumPy integer or bool scalar
// or any other object with __index__ (IntegerObject, which every whole-number
// parameter of the module takes through python/number_casters.hpp). Where an object of an integer kind
// takes an integer (a coefficient, a factor, a divisor, a bound, a constant,
// a multiplier) and where a variable's value is given (a list, a dict or a
// callable of values), an integer is taken exactly when it fits 32 bits and
// refused with OverflowError naming it otherwise: it never falls through to
// an overload that takes a float, which would turn an integer result real
// and round the number, and it is never wrapped. Anything that is no
// integer (a float, a string, an object with only __int__ or __float__) is
// not taken by these arguments, so it reaches the float overloads or gives
// the binding library's TypeError; nothing is truncated on the way.
//
//   IntArg                   an int argument (declared "int")
//   IntArgExcept<Excluded>   the same, refusing instances of the class
//                            Excluded (a constant polynomial of another
//                            class offers __index__)
//   WideInteger              an integer of any size, as its Python int
//                            (for comparisons, where a wide one is unequal)
//   ComparedNumber(h)        the number == and != read h as (any number,
//                            complex ones included), never refused
//   ComparedComplex          a complex operand of == and !=
//   ValueList, ValueDict     variable values as a sequence or as a dict of
//                            index to value ("List[int]", "Dict[int, int]")
//   IntegerList<false>       a sequence of 32-bit integers that declines a
//                            wider one (for values a real overload takes)
//   IntegerObject(h)         the rule itself (python/number_casters.hpp):
//                            the Python int an integer stands for, or none
//   IntegerValue(h)          an integer's 32-bit value, or none
//   ExactValue(h)            one value, such as a callable's result
//   LoadOrThrow<T>(h)        an item a body converts (a shape extent, an
//                            axis, a variable index): refused as an
//                            argument is, a real where a whole number is
//                            taken with TypeError (ThrowCastError)
//
// This header does not include pybind11/stl.h, which would change how the
// files that include it bind a registered std::variant class (Solver).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/coef.hpp"
#include "python/number_casters.hpp"

namespace ostrel {

namespace py = pybind11;

// The value of an integer h (IntegerObject) as a 32-bit int: none when h is
// no integer, and OverflowError ("the integer 2147483648 is outside the
// 32-bit range [-2147483648, 2147483647]") when it does not fit.
inline std::optional<int> IntegerValue(py::handle h) {
  const std::optional<py::object> integer = IntegerObject(h);
  if (!integer) return std::nullopt;
  PyObject *v = integer->ptr();
  int overflow = 0;
  const long long x = PyLong_AsLongLongAndOverflow(v, &overflow);
  if (x == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || !tessel::CoefTraits<int>::Fits(static_cast<int64_t>(x))) {
    const std::string text = py::str(v).cast<std::string>();
    throw tessel::IntegerOverflow(overflow == 0 ? __int128(x) : tessel::SaturatedInt128(text), 32,
                                  tessel::IntegerOverflowText(text, 32));
  }
  return static_cast<int>(x);
}

// The refusal of a value h that does not convert to the C++ type named
// cpp_type where a body converts it: a real or complex number where a whole
// number is taken is a TypeError with Python's own text ("'float' object
// cannot be interpreted as an integer"), as it is where an argument is
// refused, so no real is truncated and none is refused differently; anything
// else is the binding library's cast error (RuntimeError) naming the value's
// type and cpp_type.
[[noreturn]] inline void ThrowCastError(py::handle h, const std::string &cpp_type, bool whole_number = false) {
  if (whole_number && IsRealOrComplex(h.ptr()))
    throw py::type_error("'" + std::string(Py_TYPE(h.ptr())->tp_name) + "' object cannot be interpreted as an integer");
  throw py::cast_error("Unable to cast Python instance of type " + py::str(py::type::handle_of(h)).cast<std::string>() +
                       " to C++ type '" + cpp_type + "'");
}

// h converted to T as an argument is (implicit conversion allowed), where a
// body converts an item (a shape extent, an axis, a variable index, a cell
// index, a type name ...); what does not convert raises ThrowCastError's
// refusal.
template <class T>
T LoadOrThrow(py::handle h) {
  py::detail::make_caster<T> caster;
  if (!caster.load(h, true)) ThrowCastError(h, py::type_id<T>(), std::is_integral_v<T>);
  return py::detail::cast_op<T>(std::move(caster));
}

// A variable's value: an integer of 32 bits (OverflowError otherwise); any
// other object is refused as an int item is (ThrowCastError).
inline int ExactValue(py::handle h) {
  if (const std::optional<int> v = IntegerValue(h)) return *v;
  ThrowCastError(h, "int", true);
}

struct IntArg {
  int value = 0;
  operator int() const { return value; }
};
template <class Excluded>
struct IntArgExcept : IntArg {};

// An integer of any size (a Python int) as a real number: its nearest
// double, the infinity of its sign beyond the double range. No 32-bit
// integer lies within the real kinds' tolerance of the number of an integer
// outside 32 bits (rounding keeps it outside), so comparing integer
// coefficients with this number is comparing them with the integer.
inline double IntegerAsReal(py::handle integer) {
  const double v = PyLong_AsDouble(integer.ptr());
  if (v == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
    PyErr_Clear();
    const int negative = PyObject_RichCompareBool(integer.ptr(), py::int_(0).ptr(), Py_LT);
    if (negative < 0) throw py::error_already_set();
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  return v;
}

// The number == and != read a complex number as (Python's complex, a NumPy
// complex scalar of any precision, a 0-d complex array): its real part when
// its imaginary part is zero by the real kinds' zero test (magnitude at most
// 1e-10), else NaN, which equals no polynomial. So a comparison takes it as
// the number it is, as Python's and NumPy's do (1 + 0j equals 1, 1j equals
// nothing), never raising and never dropping a non-zero imaginary part. None
// for anything that is no complex number.
inline std::optional<double> ComplexAsCompared(py::handle h) {
  PyObject *o = h.ptr();
  if (!PyComplex_Check(o) && NumpyNumberKind(o) != 'c') return std::nullopt;
  const Py_complex z = PyComplex_AsCComplex(o);
  if (z.real == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  if (!tessel::CoefTraits<double>::IsZero(z.imag)) return std::numeric_limits<double>::quiet_NaN();
  return z.real;
}

// The number == and != read h as, or none when h is no number: a Python
// int of any size (bools included) as IntegerAsReal's double, a complex
// number by ComplexAsCompared, anything float() converts (a real or integer
// of NumPy, of any precision, a 0-d array, a fraction) as that float, any
// other integer (an object with __index__ alone) as IntegerAsReal's double.
// Nothing is refused for its size or its type of number.
inline std::optional<double> ComparedNumber(py::handle h) {
  PyObject *o = h.ptr();
  if (PyLong_Check(o)) return IntegerAsReal(h);
  if (PyFloat_Check(o)) return PyFloat_AS_DOUBLE(o);
  if (const std::optional<double> z = ComplexAsCompared(h)) return z;
  // float() before __index__, which truncates where an object offers both
  // (a constant polynomial of another class).
  py::detail::make_caster<double> real;
  if (real.load(h, true)) return py::detail::cast_op<double>(real);
  if (const std::optional<py::object> integer = IntegerObject(h)) return IntegerAsReal(*integer);
  return std::nullopt;
}

// A complex number operand of == and != (ComplexAsCompared's reading).
struct ComparedComplex {
  double value = 0;
};

// An integer argument of any size (IntegerObject's rule: a Python int, bool
// included, a NumPy integer or bool scalar, any object with __index__), as
// the Python int it stands for; anything else is not taken.
struct WideInteger {
  py::object value;
  // Its value when it fits 32 bits, else none.
  std::optional<int> Fits32() const {
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (x == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || !tessel::CoefTraits<int>::Fits(static_cast<int64_t>(x))) return std::nullopt;
    return static_cast<int>(x);
  }
};

// The number an argument holds: an IntArg's int, any other value itself.
template <class X>
  requires(!std::is_base_of_v<IntArg, X>)
const X &ArgValue(const X &x) {
  return x;
}
inline int ArgValue(const IntArg &x) { return x.value; }

// The argument type of an integer for an object with coefficient type C:
// IntArg for the integer kinds; a plain int for the real kinds, whose float
// overloads take every Python int as a real number.
template <class C>
using IntArgOf = std::conditional_t<tessel::CoefTraits<C>::kIsInteger, IntArg, int>;
// The argument type of a number of the coefficient type: IntArg for the
// integer kinds, C itself (a float) for the real kinds.
template <class C>
using CoefArgOf = std::conditional_t<tessel::CoefTraits<C>::kIsInteger, IntArg, C>;

// kRefuseWide: an integer beyond 32 bits raises OverflowError (the values of
// every kind's variables are 32-bit integers); otherwise it only makes the
// list not taken (so that a later overload takes the values as reals).
template <bool kRefuseWide>
struct IntegerList {
  std::vector<int> values;
};
using ValueList = IntegerList<true>;
struct ValueDict {
  std::unordered_map<uint32_t, int> values;
};

}  // namespace ostrel

namespace pybind11::detail {

template <>
struct type_caster<ostrel::IntArg> {
  PYBIND11_TYPE_CASTER(ostrel::IntArg, const_name("int"));
  bool load(handle src, bool) {
    const std::optional<int> v = ostrel::IntegerValue(src);
    if (!v) return false;
    value.value = *v;
    return true;
  }
  static handle cast(const ostrel::IntArg &v, return_value_policy, handle) { return PyLong_FromLong(v.value); }
};

template <>
struct type_caster<ostrel::ComparedComplex> {
  PYBIND11_TYPE_CASTER(ostrel::ComparedComplex, const_name("complex"));
  bool load(handle src, bool) {
    const std::optional<double> v = ostrel::ComplexAsCompared(src);
    if (!v) return false;
    value.value = *v;
    return true;
  }
  static handle cast(const ostrel::ComparedComplex &z, return_value_policy, handle) {
    return PyComplex_FromDoubles(z.value, 0.0);
  }
};

template <>
struct type_caster<ostrel::WideInteger> {
  PYBIND11_TYPE_CASTER(ostrel::WideInteger, const_name("int"));
  bool load(handle src, bool) {
    std::optional<object> integer = ostrel::IntegerObject(src);
    if (!integer) return false;
    value.value = std::move(*integer);
    return true;
  }
  static handle cast(const ostrel::WideInteger &n, return_value_policy, handle) { return n.value.inc_ref(); }
};

template <class Excluded>
struct type_caster<ostrel::IntArgExcept<Excluded>> {
  PYBIND11_TYPE_CASTER(ostrel::IntArgExcept<Excluded>, const_name("int"));
  bool load(handle src, bool convert) {
    if (!src || isinstance<Excluded>(src)) return false;
    make_caster<ostrel::IntArg> number;
    if (!number.load(src, convert)) return false;
    value.value = cast_op<ostrel::IntArg>(number).value;
    return true;
  }
  static handle cast(const ostrel::IntArgExcept<Excluded> &v, return_value_policy, handle) {
    return PyLong_FromLong(v.value);
  }
};

// Any sequence but a str or bytes, every item an integer (a sequence with
// another item is not taken).
template <bool kRefuseWide>
struct type_caster<ostrel::IntegerList<kRefuseWide>> {
  PYBIND11_TYPE_CASTER(ostrel::IntegerList<kRefuseWide>, const_name("List[int]"));
  bool load(handle src, bool) {
    if (!src || !PySequence_Check(src.ptr()) || PyUnicode_Check(src.ptr()) || PyBytes_Check(src.ptr())) return false;
    const auto seq = reinterpret_borrow<sequence>(src);
    value.values.clear();
    value.values.reserve(seq.size());
    for (const auto &item : seq) {
      std::optional<int> v;
      if constexpr (kRefuseWide) {
        v = ostrel::IntegerValue(item);
      } else {
        try {
          v = ostrel::IntegerValue(item);
        } catch (const tessel::IntegerOverflow &) {
        }
      }
      if (!v) return false;
      value.values.push_back(*v);
    }
    return true;
  }
  static handle cast(const ostrel::IntegerList<kRefuseWide> &v, return_value_policy, handle) {
    list out;
    for (int x : v.values) out.append(x);
    return out.release();
  }
};

// A dict whose keys are variable indices (unsigned 32-bit, as the binding
// library takes them) and whose values are integers.
template <>
struct type_caster<ostrel::ValueDict> {
  PYBIND11_TYPE_CASTER(ostrel::ValueDict, const_name("Dict[int, int]"));
  bool load(handle src, bool convert) {
    if (!src || !PyDict_Check(src.ptr())) return false;
    value.values.clear();
    value.values.reserve(static_cast<std::size_t>(PyDict_Size(src.ptr())));
    for (auto [key, item] : reinterpret_borrow<dict>(src)) {
      make_caster<uint32_t> index;
      if (!index.load(key, convert)) return false;
      const std::optional<int> v = ostrel::IntegerValue(item);
      if (!v) return false;
      value.values.emplace(cast_op<uint32_t>(index), *v);
    }
    return true;
  }
  static handle cast(const ostrel::ValueDict &v, return_value_policy, handle) {
    dict out;
    for (const auto &[index, x] : v.values) out[int_(index)] = x;
    return out.release();
  }
};

}  // namespace pybind11::detail
