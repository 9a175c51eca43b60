// Python values as polynomial terms.
//
// A term is written as a bare number (a constant), a one-item sequence (a
// constant), a pair (index or index sequence, coefficient) or a longer
// sequence (indices..., coefficient); a dict maps keys (an index or a tuple of
// indices) to coefficients. Indices are unsigned 32-bit integers; the key's
// repeated indices fold by the variable kind's rule.
//
// Two families read these forms:
// - the term family (constructors and comparisons) gives the coefficient type
//   of the class it serves and refuses a str or bytes index list in a pair;
// - the operand family (arithmetic operators) keeps whether a coefficient was
//   a Python int (an int coefficient) or anything else (a real one), so that
//   an operator can choose the result's coefficient type.
// Nothing here recurses into a value: a sequence's items are read as indices
// and one coefficient. (The operators decline an operand whose coefficient
// item is itself a container, a self-containing list among them.)
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <pybind11/pybind11.h>

#include "core/poly.hpp"
#include "core/poly_mixed.hpp"
#include "python/integer_arg.hpp"

namespace ostrel::poly {

namespace py = pybind11;

inline tessel::Index ReadIndex(py::handle h) { return LoadOrThrow<uint32_t>(h); }

// A coefficient of type C. A Python int is exact: as a real it is converted
// like float() (OverflowError beyond a double's range); an integer
// coefficient is an integer (python/integer_arg.hpp) of 32 bits
// (OverflowError otherwise), never a float or a value truncated to one.
// Any other refusal is "Unable to cast Python object to Poly term": reals
// come through the float protocol.
template <class C>
C ReadCoef(py::handle h) {
  if constexpr (std::is_same_v<C, double>) {
    if (PyLong_Check(h.ptr())) {
      const double v = PyLong_AsDouble(h.ptr());
      if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
      return v;
    }
    py::detail::make_caster<C> conv;
    if (!conv.load(h, true)) throw std::runtime_error("Unable to cast Python object to Poly term");
    return py::detail::cast_op<C>(std::move(conv));
  } else {
    if (const std::optional<int> v = IntegerValue(h)) return *v;
    throw std::runtime_error("Unable to cast Python object to Poly term");
  }
}

template <class K>
using TermVariant = std::variant<tessel::PolyTerm<K, int>, tessel::PolyTerm<K, double>>;
template <class K>
using PolyVariant = std::variant<tessel::Poly<K, int>, tessel::Poly<K, double>>;

// Term makers: a key and a coefficient object to a term.
template <class K, class C>
struct TermOf {
  static constexpr bool kStrictPair = true;
  tessel::PolyTerm<K, C> operator()(K &&key, py::handle coef) const { return {std::move(key), ReadCoef<C>(coef)}; }
};
// A term that == and != compare with: its coefficient any number, read as
// ComparedNumber reads it (a real term, never refused for the number's size
// or type); anything else that is no number is refused as a coefficient is.
template <class K>
struct ComparedTermOf {
  static constexpr bool kStrictPair = true;
  tessel::PolyTerm<K, double> operator()(K &&key, py::handle coef) const {
    const std::optional<double> v = ComparedNumber(coef);
    if (!v) throw std::runtime_error("Unable to cast Python object to Poly term");
    return {std::move(key), *v};
  }
};
// An operand's term for a class of coefficient type C. For the real classes
// a Python int stays an integer coefficient when it fits 32 bits and is a
// real one beyond. For the integer classes every integer (a Python or NumPy
// integer) is an integer coefficient, and one beyond 32 bits an
// OverflowError; anything else is a real coefficient.
template <class K, class C>
struct OperandTerm {
  static constexpr bool kStrictPair = false;
  TermVariant<K> operator()(K &&key, py::handle coef) const {
    if constexpr (std::is_same_v<C, double>) {
      if (PyLong_Check(coef.ptr())) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(coef.ptr(), &overflow);
        if (overflow != 0 || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
          return tessel::PolyTerm<K, double>(std::move(key), ReadCoef<double>(coef));
        return tessel::PolyTerm<K, int>(std::move(key), static_cast<int>(v));
      }
    } else {
      if (const std::optional<int> v = IntegerValue(coef)) return tessel::PolyTerm<K, int>(std::move(key), *v);
    }
    return tessel::PolyTerm<K, double>(std::move(key), ReadCoef<double>(coef));
  }
};

inline py::object SequenceItem(py::handle seq, Py_ssize_t i) {
  PyObject *item = PySequence_GetItem(seq.ptr(), i);
  if (item == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(item);
}

inline Py_ssize_t SequenceSize(py::handle seq) {
  const Py_ssize_t n = PySequence_Size(seq.ptr());
  if (n < 0) throw py::error_already_set();
  return n;
}

// The key of the items first .. last - 1 of a sequence, read as indices.
template <class K>
K ReadKey(py::handle seq, Py_ssize_t first, Py_ssize_t last) {
  tessel::IndexList indices;
  for (Py_ssize_t i = first; i < last; ++i) indices.push_back(ReadIndex(SequenceItem(seq, i)));
  return K(indices.begin(), indices.end());
}

// Whether a term's item is a sequence of items (a 0-d NumPy array, which
// has the protocol but no items, is one number).
inline bool IsItemSequence(py::handle h) { return PySequence_Check(h.ptr()) && !IsZeroDimArray(h.ptr()); }

// One Python object as one term (see the forms above). An empty sequence is
// refused with an empty ValueError.
template <class K, class Make>
auto ReadTerm(py::handle obj, const Make &make) {
  if (!IsItemSequence(obj)) return make(K(), obj);
  const Py_ssize_t n = SequenceSize(obj);
  if (n == 0) throw std::invalid_argument("");
  if (n == 1) return make(K(), SequenceItem(obj, 0));
  if (n == 2) {
    py::object head = SequenceItem(obj, 0);
    K key;
    if (IsItemSequence(head)) {
      if (Make::kStrictPair && (PyUnicode_Check(head.ptr()) || PyBytes_Check(head.ptr())))
        ThrowCastError(head, "std::vector<unsigned int>");
      key = ReadKey<K>(head, 0, SequenceSize(head));
    } else {
      key = K::Single(ReadIndex(head));
    }
    return make(std::move(key), SequenceItem(obj, 1));
  }
  K key = ReadKey<K>(obj, 0, n - 1);
  return make(std::move(key), SequenceItem(obj, n - 1));
}

// One dict item as one term: a tuple key lists the indices, an int key is one
// index; any other key is refused with an empty ValueError.
template <class K, class Make>
auto ReadDictItem(py::handle key, py::handle value, const Make &make) {
  if (PyTuple_Check(key.ptr())) return make(ReadKey<K>(key, 0, PyTuple_GET_SIZE(key.ptr())), value);
  if (PyLong_Check(key.ptr())) return make(K::Single(ReadIndex(key)), value);
  throw std::invalid_argument("");
}

// Adds every item of a dict, in the dict's order, to p (term family, or
// the terms that make gives).
template <class K, class C, class Make = TermOf<K, C>>
void AddDict(tessel::Poly<K, C> &p, const py::dict &d, const Make &make = {}) {
  for (auto [key, value] : d) {
    auto term = ReadDictItem<K>(key, value, make);
    p.AddTerm(std::move(term.first), term.second);
  }
}

// A dict as a polynomial of coefficient type C (term family, or the terms
// that make gives).
template <class K, class C, class Make = TermOf<K, C>>
tessel::Poly<K, C> DictToPoly(const py::dict &d, const Make &make = {}) {
  tessel::Poly<K, C> p;
  AddDict(p, d, make);
  return p;
}

// The constructor's arguments: each dict gives its items, every other argument
// one term; all are summed into a new polynomial.
template <class K, class C>
tessel::Poly<K, C> PolyFromArgs(const py::args &args) {
  tessel::Poly<K, C> p;
  for (py::handle arg : args) {
    if (PyDict_Check(arg.ptr())) {
      AddDict(p, py::reinterpret_borrow<py::dict>(arg));
    } else {
      auto term = ReadTerm<K>(arg, TermOf<K, C>());
      p.AddTerm(std::move(term.first), term.second);
    }
  }
  return p;
}

// A dict operand as a polynomial that stays integer while every value is a
// Python int and turns real (its terms converted once) at the first other
// value.
template <class K, class C>
PolyVariant<K> CastDictToPoly(const py::dict &d) {
  PolyVariant<K> acc{tessel::Poly<K, int>()};
  for (auto [key, value] : d) {
    TermVariant<K> term = ReadDictItem<K>(key, value, OperandTerm<K, C>());
    if (auto *ip = std::get_if<tessel::Poly<K, int>>(&acc)) {
      if (auto *it = std::get_if<tessel::PolyTerm<K, int>>(&term)) {
        ip->AddTerm(std::move(it->first), it->second);
        continue;
      }
      acc = tessel::AsCoef<double>(*ip);
    }
    auto &rp = std::get<tessel::Poly<K, double>>(acc);
    std::visit([&rp](auto &t) { rp.AddTerm(std::move(t.first), static_cast<double>(t.second)); }, term);
  }
  return acc;
}

// An operand as one term, keeping its coefficient type.
template <class K, class C>
TermVariant<K> CastToPolyTerm(py::handle obj) {
  return ReadTerm<K>(obj, OperandTerm<K, C>());
}

}  // namespace ostrel::poly
