// The Python method table of one array class: `BinaryPolyArray` (depth 0) or
// one of its views (depth 1 to 3), for any kind. The depths differ only where
// the table below asks `kDeepest` or `kIsArray`; each depth is instantiated in
// a translation unit of its own.
#pragma once

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/poly_mixed.hpp"
#include "python/array_registry.hpp"
#include "python/array/array_declare.hpp"
#include "python/array/array_ops.hpp"
#include "python/array/array_types.hpp"
#include "python/array/constraint_forms.hpp"
#include "python/array/convert.hpp"
#include "python/array/index_key.hpp"
#include "python/fresh_copy.hpp"
#include "python/integer_arg.hpp"
#include "python/interrupt.hpp"

namespace ostrel {

// Iterator state over an object of at most one axis: its elements in place.
template <class K, class C, int D>
struct ElementIterator {
  tessel::PolyArrayView<K, C> view;
  std::size_t next = 0;
  bool fresh = true;  // the current position has not been returned yet
};

// Iterator state over an object of two or more axes: its sub-arrays along the
// first axis, as views one level deeper.
template <class K, class C, int D>
struct AxisIterator {
  tessel::PolyArrayView<K, C> view;
  py::object owner;  // the iterated object, kept alive by every view handed out
  std::size_t next = 0;
  bool fresh = true;
};

template <class K, class C, int D>
struct ArrayBinding {
  using Self = ArrayClass<K, C, D>;
  using View = tessel::PolyArrayView<K, C>;
  using Array = tessel::PolyArray<K, C>;
  using Value = tessel::Poly<K, C>;
  using Class = py::class_<Self>;
  static constexpr bool kIsArray = D == 0;
  static constexpr bool kDeepest = D == kMaxViewNestDepth;
  // The element size reported to Python, the same for every kind and class.
  static constexpr int kItemSize = 80;

  static View Of(const Self &s) { return ViewOf<K, C>(s); }

  // The polynomial of the same variable kind with the other coefficient type.
  static constexpr bool kIsInt = std::is_same_v<C, int>;
  using TwinC = std::conditional_t<kIsInt, double, int>;
  using TwinValue = tessel::Poly<K, TwinC>;

  // A polynomial of the other coefficient type as an element of this kind.
  // Integer coefficients become real exactly; a real coefficient is stored
  // in an integer array only when it is a whole number in the 32-bit range,
  // so storing never truncates (std::invalid_argument otherwise).
  static Value AsElement(const TwinValue &p) {
    if constexpr (kIsInt) {
      for (const auto &[m, c] : p) {
        if (!(std::trunc(c) == c && c >= INT_MIN && c <= INT_MAX))
          throw std::invalid_argument("the coefficient " + py::repr(py::float_(c)).cast<std::string>() +
                                      " is no 32-bit integer: an integer array stores integer coefficients only");
      }
    }
    return tessel::AsCoef<C>(p);
  }

  // The elements of a view of the other coefficient type, as AsElement
  // converts them, in a new array of the view's shape.
  static Array AsElements(const tessel::PolyArrayView<K, TwinC> &v) {
    typename Array::Storage values;
    values.reserve(v.size());
    v.ForEach([&](const TwinValue &e) { values.push_back(AsElement(e)); });
    return Array(v.shape(), std::move(values));
  }

  // The Python object that holds `s` (a method's receiver always has one).
  static py::object PythonObjectOf(const Self &s) { return py::cast(&s, py::return_value_policy::reference); }

  [[noreturn]] static void TooDeep() { throw std::runtime_error("Nested array view too deep"); }

  // A view one level deeper than this class, as a new Python object.
  static py::object Deeper(View v) {
    if constexpr (kDeepest) {
      TooDeep();
    } else {
      return py::cast(NestedView<K, C, D + 1>(std::move(v)));
    }
  }

  // An element read by a key that fixes every axis: always a new object
  // holding a copy (iteration and `data` hand out references instead).
  static py::object Element(const Value &e) { return FreshCopy(e); }

  // A sum's result: a polynomial when no axis remains, an array otherwise.
  static py::object SumResult(Array &&r) {
    if (r.ndim() == 0) return py::cast(std::move(r[0]));
    return py::cast(std::move(r));
  }

  static int ToInt32(C x) {
    if constexpr (std::is_same_v<C, double>) {
      if (std::isnan(x)) throw std::invalid_argument("cannot convert NaN to integer");
      const double t = std::trunc(x);
      if (t < INT_MIN || t > INT_MAX) throw std::overflow_error("the number does not fit in a 32-bit integer");
      return static_cast<int>(t);
    } else {
      return x;
    }
  }

  // ---- construction and properties ------------------------------------------------------

  static void Constructors(Class &cls) {
    if constexpr (kIsArray) {
      cls.def(py::init([](const Array &a) { return Array(a); }));
      cls.def(py::init([](const py::tuple &shape) { return Array(ArgsToShape(shape)); }), py::arg("shape"));
      cls.def(py::init([](const py::iterable &object) { return ToPolyArray<K, C>(object); }), py::arg("object"));
      // A NumPy array is a value whatever its dimension: a 0-d one, which
      // does not iterate, gives the 0-d array of its value, never a shape.
      cls.def(py::init([](const py::args &shape) {
        if (shape.size() == 1 && py::isinstance<py::array>(shape[0])) return ToPolyArray<K, C>(shape[0]);
        return Array(ArgsToShape(shape));
      }));
    }
  }

  static void Properties(Class &cls) {
    cls.def_property_readonly("data", [](const Self &s) -> py::object {
      const View v = Of(s);
      Value *front = v.StorageFront();
      if (front == nullptr) return py::none();
      return ElementReference(*front, v.storage(), PythonObjectOf(s));
    });
    cls.def_property_readonly("size", [](const Self &s) { return Of(s).size(); });
    cls.def_property_readonly("itemsize", [](const Self &) { return kItemSize; });
    cls.def_property_readonly("ndim", [](const Self &s) { return Of(s).ndim(); });
    cls.def_property_readonly("strides", [](const Self &s) {
      const View v = Of(s);
      py::tuple t(v.ndim());
      for (std::size_t a = 0; a < v.ndim(); ++a) t[a] = py::int_(static_cast<py::ssize_t>(v.strides()[a]));
      return t;
    });
    auto shape = [](const Self &s) {
      const View v = Of(s);
      py::tuple t(v.ndim());
      for (std::size_t a = 0; a < v.ndim(); ++a) t[a] = py::int_(v.shape()[a]);
      return t;
    };
    if constexpr (kIsArray)
      cls.def_property("shape", shape, [](Array &a, const std::vector<int> &entries) { a.SetShape(entries); });
    else
      cls.def_property_readonly("shape", shape);
    cls.def_property_readonly("isview", [](const Self &) { return !kIsArray; });
  }

  // ---- shape operations and reductions ------------------------------------------------------

  static void ShapeMethods(Class &cls) {
    if constexpr (!kDeepest) {
      using Next = NestedView<K, C, D + 1>;
      cls.def_property_readonly(
          "T", py::cpp_function([](const Self &s) { return Next(Of(s).Transposed()); }, py::keep_alive<0, 1>()));
      cls.def("transpose", [](const Self &s) { return Next(Of(s).Transposed()); }, py::keep_alive<0, 1>());
      cls.def(
          "transpose", [](const Self &s, const py::tuple &axes) { return Next(Of(s).Transposed(ArgsToIntVector(axes))); },
          py::arg("axes"), py::keep_alive<0, 1>());
      cls.def(
          "transpose", [](const Self &s, const py::args &axes) { return Next(Of(s).Transposed(ArgsToIntVector(axes))); },
          py::keep_alive<0, 1>());
      cls.def("view", [](const Self &s) { return Next(Of(s)); }, py::keep_alive<0, 1>());
    } else {
      cls.def_property_readonly("T", [](const Self &s) { return Of(s).Transposed().Copy(); });
      cls.def("transpose", [](const Self &s) { return Of(s).Transposed().Copy(); });
      cls.def(
          "transpose", [](const Self &s, const py::tuple &axes) { return Of(s).Transposed(ArgsToIntVector(axes)).Copy(); },
          py::arg("axes"));
      cls.def("transpose",
              [](const Self &s, const py::args &axes) { return Of(s).Transposed(ArgsToIntVector(axes)).Copy(); });
      cls.def("view", [](const Self &) -> py::object { TooDeep(); });
    }
    cls.def("copy", [](const Self &s) { return Of(s).Copy(); });
    cls.def(
        "diagonal",
        [](const Self &s, int offset, std::uint64_t axis1, std::uint64_t axis2) {
          return Of(s).Diagonal(offset, axis1, axis2);
        },
        py::arg("offset") = 0, py::arg("axis1") = 0, py::arg("axis2") = 1);
    cls.def("fill", [](const Self &s, const Value &value) { Of(s).Fill(value); }, py::arg("value"));
    cls.def(
        "fill", [](const Self &s, const TwinValue &value) { Of(s).Fill(AsElement(value)); }, py::arg("value"));
    cls.def(
        "fill", [](const Self &s, IntArgOf<C> value) { Of(s).Fill(tessel::ConstantPoly<K, C>(ArgValue(value))); },
        py::arg("value"));
    cls.def("fill", [](const Self &s, double value) { Of(s).Fill(tessel::ConstantPoly<K, C>(value)); }, py::arg("value"));
    cls.def("flatten", [](const Self &s) { return Of(s).Flatten(); });
    cls.def("ravel", [](const Self &s) { return Of(s).Flatten(); });
    cls.def("roll", [](const Self &s, int shift) { return Of(s).Roll(shift); }, py::arg("shift"));
    cls.def(
        "roll", [](const Self &s, int shift, int axis) { return Of(s).Roll(shift, axis); }, py::arg("shift"),
        py::arg("axis"));
    cls.def(
        "reshape", [](const Self &s, const std::vector<int> &shape) { return Of(s).Reshape(shape); },
        py::arg("shape"));
    // The extents as arguments; a list or tuple that the overload before
    // refused (an item that is no 32-bit integer) is read item by item, so a
    // real extent in it is a TypeError as a real argument is.
    cls.def("reshape", [](const Self &s, const py::args &shape) {
      if (shape.size() == 1 && (PyList_Check(shape[0].ptr()) || PyTuple_Check(shape[0].ptr())))
        return Of(s).Reshape(ArgsToIntVector(py::tuple(shape[0])));
      return Of(s).Reshape(ArgsToIntVector(shape));
    });
    cls.def("sum", [](const Self &s) -> py::object { return py::cast(Of(s).Sum()); });
    cls.def(
        "sum", [](const Self &s, int axis) -> py::object { return SumResult(Of(s).SumAxis(axis)); },
        py::arg("axis"));
    cls.def(
        "sum",
        [](const Self &s, const py::tuple &axis) -> py::object { return SumResult(Of(s).SumAxes(ArgsToIntVector(axis))); },
        py::arg("axis"));
  }

  // ---- export ---------------------------------------------------------------------------------

  // The elements from storage position `pos` on along `axis` and the axes
  // after it, as nested lists; `poll` counts the lists' items.
  static py::list ToList(const View &v, std::size_t axis, std::ptrdiff_t pos, ObjectPoll &poll) {
    const bool last = axis + 1 == v.ndim();
    return ListOf(
        v.shape()[axis],
        [&](std::size_t i) -> py::object {
          const std::ptrdiff_t p = pos + static_cast<std::ptrdiff_t>(i) * v.strides()[axis];
          if (last) return Element((*v.storage())[static_cast<std::size_t>(p)]);
          return ToList(v, axis + 1, p, poll);
        },
        poll);
  }

  static void Export(Class &cls) {
    cls.def("tolist", [](const Self &s) -> py::object {
      const View v = Of(s);
      // As NumPy's: no axes, the element itself; an axis of length 0, empty
      // lists at its depth (shape (2, 0) is [[], []]).
      if (v.ndim() == 0) return Element((*v.storage())[static_cast<std::size_t>(v.offset())]);
      ObjectPoll poll;
      return ToList(v, 0, v.offset(), poll);
    });
    cls.def("numpy", [](const Self &s) {
      const View v = Of(s);
      return VectorToNumpy(v.Numbers(), v.shape());
    });
    cls.def("__len__", [](const Self &s) {
      const View v = Of(s);
      return v.ndim() == 0 ? std::size_t(0) : v.shape()[0];
    });
  }

  // ---- indexing -----------------------------------------------------------------------------------

  static py::object GetIntegers(const Self &s, std::initializer_list<int> args) {
    const View v = Of(s);
    const std::vector<int> idx = NormalizeIntegerArgs(args, v.shape());
    if (idx.size() == v.ndim()) return Element(v.At(idx));
    if (kDeepest) TooDeep();
    std::vector<tessel::SliceItem> items;
    for (int i : idx) items.push_back(tessel::SliceItem::Index(i));
    return Deeper(v.Sliced(items));
  }

  static py::object GetKey(const Self &s, const ParsedIndexKey &key) {
    const View v = Of(s);
    if (key.indices.size() == v.ndim()) return Element(v.At(key.indices));
    if (kDeepest) TooDeep();
    return Deeper(v.Sliced(key.entries));
  }

  static ParsedIndexKey Parse(const py::tuple &key, const tessel::ArrayShape &shape) {
    return ParseTupleKey(key, shape);
  }
  static ParsedIndexKey Parse(py::handle key, const tessel::ArrayShape &shape) { return ParseSingleKey(key, shape); }
  static std::size_t KeyItems(const py::tuple &key) { return key.size(); }
  static std::size_t KeyItems(py::handle) { return 1; }

  // The result of an assignment to a selection of several elements: a view
  // of them one level deeper, or None on the deepest class.
  static py::object Selection(View sel) {
    if constexpr (kDeepest)
      return py::none();
    else
      return Deeper(std::move(sel));
  }

  // A polynomial (or a number made one) into one element or every selected one.
  template <class Key>
  static py::object SetScalar(const Self &s, const Key &key, const Value &value) {
    const View v = Of(s);
    const ParsedIndexKey parsed = Parse(key, v.shape());
    if (parsed.indices.size() == v.ndim()) {
      Value &e = v.At(parsed.indices);
      if (&e != &value) e = value;
      return Element(e);
    }
    View sel = v.Sliced(parsed.entries);
    sel.Fill(value);
    return Selection(std::move(sel));
  }

  // An array-like value, broadcast into the selection.
  template <class Key>
  static py::object SetArray(const Self &s, const Key &key, const View &value) {
    const View v = Of(s);
    CheckAssignKeyCount(KeyItems(key), v.shape());
    View sel = v.Sliced(Parse(key, v.shape()).entries);
    sel.Assign(value);
    return Selection(std::move(sel));
  }

  // Registers one value type under the key types tuple, slice and object.
  template <class ValueArg, class F>
  static void SetItem(Class &cls, F f) {
    cls.def(
        "__setitem__", [f](const Self &s, const py::tuple &key, ValueArg value) { return f(s, key, value); },
        py::keep_alive<0, 1>());
    cls.def(
        "__setitem__", [f](const Self &s, const py::slice &key, ValueArg value) { return f(s, key, value); },
        py::keep_alive<0, 1>());
    cls.def(
        "__setitem__", [f](const Self &s, const py::object &key, ValueArg value) { return f(s, key, value); },
        py::keep_alive<0, 1>());
  }

  template <int VD>
  static void SetItemFromClass(Class &cls) {
    SetItem<const ArrayClass<K, C, VD> &>(
        cls, [](const Self &s, const auto &key, const ArrayClass<K, C, VD> &value) -> py::object {
          return SetArray(s, key, ViewOf<K, C>(value));
        });
  }

  template <int VD>
  static void SetItemFromTwin(Class &cls) {
    SetItem<const ArrayClass<K, TwinC, VD> &>(
        cls, [](const Self &s, const auto &key, const ArrayClass<K, TwinC, VD> &value) -> py::object {
          const Array converted = AsElements(ViewOf<K, TwinC>(value));
          return SetArray(s, key, converted.AsView());
        });
  }

  static void Indexing(Class &cls) {
    cls.def("__getitem__", [](const Self &s, int i) { return GetIntegers(s, {i}); }, py::keep_alive<0, 1>());
    cls.def("__getitem__", [](const Self &s, int i, int j) { return GetIntegers(s, {i, j}); }, py::keep_alive<0, 1>());
    cls.def(
        "__getitem__", [](const Self &s, int i, int j, int k) { return GetIntegers(s, {i, j, k}); },
        py::keep_alive<0, 1>());
    cls.def(
        "__getitem__", [](const Self &s, const py::tuple &key) { return GetKey(s, ParseTupleKey(key, Of(s).shape())); },
        py::keep_alive<0, 1>());
    cls.def(
        "__getitem__", [](const Self &s, const py::slice &key) { return GetKey(s, ParseSingleKey(key, Of(s).shape())); },
        py::keep_alive<0, 1>());

    SetItem<const Value &>(cls, [](const Self &s, const auto &key, const Value &value) -> py::object {
      return SetScalar(s, key, value);
    });
    SetItemFromClass<0>(cls);
    SetItemFromClass<1>(cls);
    SetItemFromClass<2>(cls);
    SetItemFromClass<3>(cls);
    // Values of the other coefficient type, before the iterable and number
    // forms, which would refuse a twin array's elements or truncate a
    // constant twin polynomial through its number conversion.
    SetItem<const TwinValue &>(cls, [](const Self &s, const auto &key, const TwinValue &value) -> py::object {
      return SetScalar(s, key, AsElement(value));
    });
    SetItemFromTwin<0>(cls);
    SetItemFromTwin<1>(cls);
    SetItemFromTwin<2>(cls);
    SetItemFromTwin<3>(cls);
    // The value is converted completely before the key is looked at.
    SetItem<const py::iterable &>(cls, [](const Self &s, const auto &key, const py::iterable &value) -> py::object {
      const Array converted = ToPolyArray<K, C>(value);
      return SetArray(s, key, converted.AsView());
    });
    SetItem<double>(cls, [](const Self &s, const auto &key, double value) -> py::object {
      return SetScalar(s, key, tessel::ConstantPoly<K, C>(value));
    });
    SetItem<IntArgOf<C>>(cls, [](const Self &s, const auto &key, IntArgOf<C> value) -> py::object {
      return SetScalar(s, key, tessel::ConstantPoly<K, C>(ArgValue(value)));
    });
  }

  // ---- numbers, iteration, text ------------------------------------------------------------------

  static void Numbers(Class &cls) {
    cls.def("__index__", [](const Self &s) { return ToInt32(View::NumberOf(Of(s).Single())); });
    cls.def("__int__", [](const Self &s) { return ToInt32(View::NumberOf(Of(s).Single())); });
    cls.def("__float__", [](const Self &s) { return static_cast<double>(View::NumberOf(Of(s).Single())); });
  }

  static void Iteration(Class &cls) {
    using Elements = ElementIterator<K, C, D>;
    using Axis = AxisIterator<K, C, D>;
    py::class_<Elements>(py::handle(), "iterator", py::module_local())
        .def("__iter__", [](Elements &it) -> Elements & { return it; })
        .def(
            "__next__",
            [](Elements &it) -> Value & {
              if (!it.fresh) ++it.next;
              it.fresh = false;
              if (it.next >= it.view.size()) {
                it.fresh = true;
                throw py::stop_iteration();
              }
              return it.view.At(std::array<std::size_t, 1>{it.next});
            },
            py::return_value_policy::reference_internal);
    py::class_<Axis>(py::handle(), "iterator", py::module_local())
        .def("__iter__", [](Axis &it) -> Axis & { return it; })
        .def("__next__", [](Axis &it) -> py::object {
          if (!it.fresh) ++it.next;
          it.fresh = false;
          if (it.next >= it.view.shape()[0]) {
            it.fresh = true;
            throw py::stop_iteration();
          }
          py::object sub = Deeper(it.view.SubView(it.next));
          py::detail::keep_alive_impl(sub, it.owner);
          return sub;
        });

    cls.def(
        "__iter__",
        [](const Self &s) -> py::iterator {
          const View v = Of(s);
          py::object it = v.ndim() <= 1 ? py::cast(Elements{v}) : py::cast(Axis{v, PythonObjectOf(s)});
          return py::reinterpret_borrow<py::iterator>(it);
        },
        py::keep_alive<0, 1>());
  }

  static void Text(Class &cls) {
    cls.def("__repr__", [](const Self &s) { return Of(s).ToString(); });
    cls.def("__str__", [](const Self &s) { return Of(s).ToString(); });
  }

  // ---- solutions ----------------------------------------------------------------------------------------

  // Solutions are variable values: 32-bit integers (ValueDict, ValueList).
  static py::array_t<C> Evaluate(const Self &s, const ValueDict &solution, IntArg fallback) {
    const View v = Of(s);
    return VectorToNumpy(v.Evaluate(solution.values, fallback.value), v.shape());
  }
  static py::array_t<C> EvaluateList(const Self &s, const ValueList &solution, IntArg fallback) {
    const View v = Of(s);
    return VectorToNumpy(v.Evaluate(solution.values, fallback.value), v.shape());
  }
  static Array Substitute(const Self &s, const ValueDict &solution, std::nullptr_t) {
    return Of(s).Substitute(solution.values);
  }

  static void Decode(Class &cls) {
    cls.def("decode", &Evaluate, py::arg("solution"), py::arg("default") = 1);
    cls.def("decode", &Substitute, py::arg("solution"), py::arg("default"));
    cls.def("decode", &EvaluateList, py::arg("solution"), py::arg("default") = 1);
  }

  // ---- module-level overloads for this class ---------------------------------------------------------

  static void ModuleForms(py::module_ &m, py::module_ &constraint, Class &cls) {
    m.def("decode_solution", &Evaluate, py::arg("array"), py::arg("solution"), py::arg("default") = 1);
    m.def("decode_solution", &Substitute, py::arg("array"), py::arg("solution"), py::arg("default"));
    m.def("decode_solution", &EvaluateList, py::arg("array"), py::arg("solution"), py::arg("default") = 1);
    cls.attr("__array_priority__") = 10;
    // NumPy defers every operator with these classes to their own methods,
    // reflected ones included: an operand they refuse (a complex number) is
    // a TypeError, never a NumPy loop that calls the elements' operators.
    cls.attr("__array_ufunc__") = py::none();
    m.def("sum_poly", [](const Self &s) { return Of(s).Sum(); });
    m.def("pair_sum", [](const Self &s) { return Of(s).PairSum(); });
    m.def("product", [](const Self &s) { return Of(s).Product(); });
    DeclareArrayConstraintForms<K, C, D>(constraint);
  }

  // What conversions read of an object of this class (ArrayReader).
  static std::vector<std::size_t> ShapeOf(py::handle h) {
    const View v = Of(h.cast<const Self &>());
    return {v.shape().begin(), v.shape().end()};
  }
  static void ElementsOf(py::handle h, const std::function<void(py::handle)> &each) {
    const View v = Of(h.cast<const Self &>());
    v.ForEach([&](const Value &e) { each(FreshCopy(e)); });
  }

  static void Declare(py::module_ &m, py::module_ &constraint) {
    auto cls = py::reinterpret_borrow<Class>(py::type::of<Self>());
    RegisterArrayType(cls.ptr(), ArrayReader{&ShapeOf, &ElementsOf});
    Constructors(cls);
    Properties(cls);
    ShapeMethods(cls);
    Export(cls);
    Indexing(cls);
    DeclareArrayOperators<K, C, D>(m, cls);
    Numbers(cls);
    Iteration(cls);
    Text(cls);
    Decode(cls);
    ModuleForms(m, constraint, cls);
    cls.attr("__hash__") = py::none();
  }
};

template <class K, class C, int D>
void DeclarePolyArrayClass(py::module_ &m, py::module_ &constraint) {
  ArrayBinding<K, C, D>::Declare(m, constraint);
}

}  // namespace ostrel
