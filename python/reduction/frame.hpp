// The frame the reductions over a Python callable share.
//
// Each reduction takes (stop, func), (start, stop, func), (start, stop, step,
// func) or (iterable, func). Its elements are the values of the range, or the
// iterable's items read as unsigned 32-bit integers. When func's __name__
// begins with a kind prefix ("BinaryInt", "Binary", "IsingInt", "Ising"; the
// binary-only reductions test the first two), func is never called and the
// elements name variables of that kind. Otherwise func is called once per
// element with the element as a Python int, the class of its first result
// chooses the kind, the later results are folded first and the first one
// last. An empty range gives the reduction's identity without calling func.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/poly.hpp"
#include "core/poly_mixed.hpp"
#include "core/poly_reduce.hpp"
#include "python/poly/convert.hpp"

namespace ostrel::reduction {

namespace py = pybind11;

// The iterable argument: any object iter() accepts, except a str (whose
// items are never indices).
struct IterableOperand {
  py::object obj;
};

}  // namespace ostrel::reduction

namespace pybind11::detail {

template <>
struct type_caster<ostrel::reduction::IterableOperand> {
  PYBIND11_TYPE_CASTER(ostrel::reduction::IterableOperand, const_name("Iterable"));

  bool load(handle src, bool /*convert*/) {
    if (!src || PyUnicode_Check(src.ptr())) return false;
    PyObject *it = PyObject_GetIter(src.ptr());
    if (it == nullptr) {
      PyErr_Clear();
      return false;
    }
    Py_DECREF(it);
    value.obj = reinterpret_borrow<object>(src);
    return true;
  }
  static handle cast(const ostrel::reduction::IterableOperand &v, return_value_policy, handle) {
    return v.obj.inc_ref();
  }
};

}  // namespace pybind11::detail

namespace ostrel::reduction {

// The values a reduction walks: a range (signed values) or collected items.
class Elements {
 public:
  // The values of Python's range(start, stop, step); a step of 0 is refused.
  static Elements Range(int start, int stop, int step);
  // Every item of the iterable as an unsigned 32-bit integer, in order.
  static Elements Items(py::handle iterable);

  std::size_t size() const { return n_; }
  int64_t Value(std::size_t k) const {
    return items_.empty() ? start_ + static_cast<int64_t>(k) * step_ : static_cast<int64_t>(items_[k]);
  }
  // The element as a variable index: its low 32 bits (-1 names 4294967295).
  tessel::Index IndexAt(std::size_t k) const { return static_cast<tessel::Index>(static_cast<uint64_t>(Value(k))); }

 private:
  int64_t start_ = 0, step_ = 1;
  std::size_t n_ = 0;
  std::vector<uint32_t> items_;
};

enum class KindId { kBinary, kBinaryInt, kIsing, kIsingInt };

// The kind a function's __name__ selects, if any.
std::optional<KindId> KindFromName(const py::function &func, bool all_kinds);
// The kind of a first result: the first of BinaryPoly, IsingPoly,
// BinaryIntPoly, IsingIntPoly (binary ones only unless all_kinds) it is an
// instance of; anything else is "Invalid argument".
KindId KindFromResult(py::handle result, bool all_kinds);
// func(value) and func(a, b), the values as Python ints.
py::object Call(const py::function &func, int64_t value);
py::object Call(const py::function &func, int64_t a, int64_t b);
// The number of parameters inspect.signature reports for func.
std::size_t ParameterCount(const py::function &func);

// Calls f.template operator()<K, C>() for the kind; the binary-only
// reductions instantiate only the binary kinds.
template <bool kAllKinds, class F>
py::object WithKind(KindId id, F &&f) {
  if (id == KindId::kBinary) return f.template operator()<tessel::Binary, double>();
  if (id == KindId::kBinaryInt) return f.template operator()<tessel::Binary, int>();
  if constexpr (kAllKinds) {
    if (id == KindId::kIsing) return f.template operator()<tessel::Ising, double>();
    if (id == KindId::kIsingInt) return f.template operator()<tessel::Ising, int>();
  }
  throw std::logic_error("polynomial kind not accepted by this reduction");
}

// A result of func as a polynomial of class P: moved out of an object that
// nothing else refers to, copied otherwise. None and other classes are
// refused.
template <class P>
P TakePoly(py::object result) {
  if (result.is_none()) throw py::type_error("the function returned None instead of a polynomial");
  if (!py::isinstance<P>(result)) ThrowCastError(result, py::type_id<P>());
  P &value = result.cast<P &>();
  if (result.ref_count() == 1) return std::move(value);
  return value;
}

template <class P>
py::object Hand(P &&p) {
  return py::cast(std::move(p));
}

// A result of func for a real fold: a polynomial of the real class, or of
// the integer class of the same variable kind converted exactly.
template <class P>
P TakeReal(py::object result) {
  using IntP = tessel::Poly<typename P::Kind, int>;
  if (py::isinstance<IntP>(result)) return tessel::AsCoef<double>(result.cast<const IntP &>());
  return TakePoly<P>(std::move(result));
}

// A fold by one of the reducers of core/poly_reduce.hpp.
template <class Reducer>
py::object Fold(const Elements &e, const py::function &func) {
  constexpr bool kAll = Reducer::kAllKinds;
  if (auto kind = KindFromName(func, kAll)) {
    return WithKind<kAll>(*kind, [&]<class K, class C>() {
      return Hand(tessel::ReduceVariables<Reducer, K, C>(e.size(), [&e](std::size_t k) { return e.IndexAt(k); }));
    });
  }
  if (e.size() == 0) return Hand(Reducer::template Identity<tessel::Binary, double>());
  py::object first = Call(func, e.Value(0));
  if (e.size() == 1) return first;
  // Results of the real and the integer class of one kind mix into a real
  // fold: from the first real result on, the running value is converted.
  return WithKind<kAll>(KindFromResult(first, kAll), [&]<class K, class C>() {
    using P = tessel::Poly<K, C>;
    using R = tessel::Poly<K, double>;
    typename Reducer::template Acc<K, C> acc = Reducer::template Begin<K, C>();
    for (std::size_t k = 1; k < e.size(); ++k) {
      py::object result = Call(func, e.Value(k));
      if constexpr (std::is_same_v<C, int>) {
        if (py::isinstance<R>(result)) {
          auto real = tessel::AsCoef<double>(acc);
          Reducer::Join(real, TakePoly<R>(std::move(result)));
          for (++k; k < e.size(); ++k) Reducer::Join(real, TakeReal<R>(Call(func, e.Value(k))));
          return Hand(Reducer::JoinFirst(std::move(real), tessel::AsCoef<double>(first.cast<const P &>())));
        }
        Reducer::Join(acc, TakePoly<P>(std::move(result)));
      } else {
        Reducer::Join(acc, TakeReal<P>(std::move(result)));
      }
    }
    return Hand(Reducer::JoinFirst(std::move(acc), first.cast<const P &>()));
  });
}

// pair_sum: the sum over all pairs of positions a < b of func(v_a) func(v_b)
// (func of one parameter) or func(v_a, v_b) (two parameters).
py::object PairSum(const Elements &e, const py::function &func);

// Registers the four overloads of one reduction; `run` takes the elements and
// func. An iterable with fewer than `min_items` items is "Invalid argument".
template <class Run>
void DefReduction(py::module_ &m, const char *name, Run run, std::size_t min_items) {
  m.def(name, [run](int stop, const py::function &func) { return run(Elements::Range(0, stop, 1), func); },
        py::arg("stop"), py::arg("func"));
  m.def(name, [run](int start, int stop, const py::function &func) { return run(Elements::Range(start, stop, 1), func); },
        py::arg("start"), py::arg("stop"), py::arg("func"));
  m.def(
      name,
      [run](int start, int stop, int step, const py::function &func) {
        return run(Elements::Range(start, stop, step), func);
      },
      py::arg("start"), py::arg("stop"), py::arg("step"), py::arg("func"));
  m.def(
      name,
      [run, min_items](const IterableOperand &iterable, const py::function &func) {
        Elements e = Elements::Items(iterable.obj);
        if (e.size() < min_items) throw std::invalid_argument("Invalid argument");
        return run(e, func);
      },
      py::arg("iterable"), py::arg("func"));
}

template <class Reducer>
void DefFold(py::module_ &m, const char *name) {
  DefReduction(m, name, &Fold<Reducer>, 1);
}

extern template void DefFold<tessel::SumReducer>(py::module_ &, const char *);
extern template void DefFold<tessel::ProductReducer>(py::module_ &, const char *);
extern template void DefFold<tessel::UnionReducer>(py::module_ &, const char *);
extern template void DefFold<tessel::IntersectionReducer>(py::module_ &, const char *);
extern template void DefFold<tessel::SymmetricDifferenceReducer>(py::module_ &, const char *);

}  // namespace ostrel::reduction
