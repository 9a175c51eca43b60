// Member definitions of ArrayOperators. Included only by the translation
// units that instantiate them (python/array/ops_*.cpp).
//
// Every operand a method accepts becomes one descriptor before the body runs:
// a polynomial or a number the single value of no axes, an array or view of
// any depth its strided descriptor, an iterable the array ToPolyArray makes of
// it. So each body is written once, and the rows below only fix which operand
// kinds a name accepts and in which order they are tried:
//   full:      BinaryPoly, the array, views 1-3, Iterable, float, int
//   reflected: BinaryPoly, Iterable, float, int
//   logic:     BinaryPoly, the array, views 1-3, Iterable, bool
//   reflected logic: BinaryPoly, Iterable, bool
// The binding library tries a name's overloads in registration order, first
// without and then with implicit conversions; every operator except **, **=,
// unary + and - answers NotImplemented when none accepts the operand.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/array/array_ops.hpp"
#include "core/poly_reduce.hpp"
#include "python/array/array_ops.hpp"
#include "python/array/convert.hpp"
#include "python/array/number_array.hpp"
#include "python/array/poly_list.hpp"

namespace ostrel {

template <class K, class C, int D>
struct ArrayOperandRows {
  using Self = ArrayClass<K, C, D>;
  using Class = py::class_<Self>;
  using View = tessel::PolyArrayView<K, C>;
  using Array = tessel::PolyArray<K, C>;
  using Value = tessel::Poly<K, C>;
  using Ref = tessel::StridedRef<Value>;
  using Traits = ArrayOpTraits<K, C>;
  static constexpr bool kIsArray = D == 0;
  // What an in-place operator hands back: a copy of the updated array, or a
  // new view object over the same elements.
  using InPlaceResult = std::conditional_t<kIsArray, Array, NestedView<K, C, D>>;

  static View Of(const Self &s) { return ViewOf<K, C>(s); }

  static InPlaceResult Result(const Self &s) {
    if constexpr (kIsArray)
      return Array(s);
    else
      return InPlaceResult(s);
  }

  // ---- operand rows: each hands f(self, descriptor) its operand ----------------------------

  enum class Operand { kPoly, kClasses, kIterable, kNumbers, kBool };

  // An overload taking Arg, which to_value makes the one polynomial that
  // meets every element.
  template <class Arg, class F, class ToValue>
  static void ScalarRow(Class &cls, const char *name, F f, ToValue to_value) {
    cls.def(
        name,
        [f, to_value](Self &s, Arg x) {
          const Value &v = to_value(x);
          return f(s, tessel::ScalarRef(v));
        },
        py::is_operator());
  }
  template <int OD, class F>
  static void ClassRow(Class &cls, const char *name, F f) {
    cls.def(
        name, [f](Self &s, const ArrayClass<K, C, OD> &o) { return f(s, tessel::RefOf(ViewOf<K, C>(o))); },
        py::is_operator());
  }
  // The overloads of one operand kind: the polynomial; the array and the
  // three views; any other iterable (a str is refused by the conversion with
  // TypeError); float then int as constants; a truth value as 1 or 0.
  template <Operand kKind, class F>
  static void Row(Class &cls, const char *name, F f) {
    if constexpr (kKind == Operand::kPoly) {
      ScalarRow<const Value &>(cls, name, f, [](const Value &p) -> const Value & { return p; });
    } else if constexpr (kKind == Operand::kClasses) {
      ClassRow<0>(cls, name, f);
      ClassRow<1>(cls, name, f);
      ClassRow<2>(cls, name, f);
      ClassRow<3>(cls, name, f);
    } else if constexpr (kKind == Operand::kIterable) {
      cls.def(
          name,
          [f](Self &s, const py::iterable &it) {
            const Array a = ToPolyArray<K, C>(it);
            return f(s, tessel::RefOf(a.AsView()));
          },
          py::is_operator());
    } else if constexpr (kKind == Operand::kNumbers) {
      ScalarRow<double>(cls, name, f, [](double x) { return tessel::ConstantPoly<K, C>(x); });
      ScalarRow<int>(cls, name, f, [](int n) { return tessel::ConstantPoly<K, C>(n); });
    } else {
      ScalarRow<bool>(cls, name, f, [](bool b) { return Value(b ? 1 : 0); });
    }
  }
  // The operand kinds a name accepts, in the order its overloads are tried.
  template <Operand... kKinds>
  struct RowSet {};
  static constexpr RowSet<Operand::kPoly, Operand::kClasses, Operand::kIterable, Operand::kNumbers> kFull{};
  static constexpr RowSet<Operand::kPoly, Operand::kIterable, Operand::kNumbers> kReflected{};
  static constexpr RowSet<Operand::kPoly, Operand::kClasses, Operand::kIterable, Operand::kBool> kLogic{};
  static constexpr RowSet<Operand::kPoly, Operand::kIterable, Operand::kBool> kLogicReflected{};

  template <Operand... kKinds, class F>
  static void Rows(RowSet<kKinds...>, Class &cls, const char *name, F f) {
    (Row<kKinds>(cls, name, f), ...);
  }

  // ---- bodies ---------------------------------------------------------------------------------------

  // op(element, operand) into a new array of the broadcast shape.
  template <class Op>
  static auto New(Op op) {
    return [op](Self &s, const auto &o) { return tessel::Combine(Of(s), o, op); };
  }
  // op(element, operand) written into the receiver.
  template <class Op>
  static auto Update(Op op) {
    return [op](Self &s, const auto &o) -> InPlaceResult {
      if constexpr (kIsArray)
        tessel::CombineInPlace(s, o, op);
      else
        tessel::CombineInto(Of(s), o, op);
      return Result(s);
    };
  }

  static std::uint64_t Exponent(int n) {
    if (n < 0) throw std::invalid_argument("exponent value must be greater than or equal to 0");
    return static_cast<std::uint64_t>(n);
  }

  static py::array_t<bool> Compare(const View &l, const Ref &r, bool equal) {
    const tessel::ArrayShape shape = tessel::BroadcastShapes(l.shape(), r.shape);
    py::array_t<bool> out(std::vector<py::ssize_t>(shape.begin(), shape.end()));
    tessel::CompareInto(tessel::RefOf(l), r, shape, equal, out.mutable_data());
    return out;
  }
};

template <class K, class C, int D>
void ArrayOperators<K, C, D>::Arithmetic(Class &cls) {
  using R = ArrayOperandRows<K, C, D>;
  using Self = typename R::Self;
  using Traits = typename R::Traits;
  using Divisor = typename Traits::Divisor;

  R::Rows(R::kFull, cls, "__add__", R::New(tessel::AddOp{}));
  R::Rows(R::kReflected, cls, "__radd__", R::New(tessel::AddOp{}));
  R::Rows(R::kFull, cls, "__iadd__", R::Update(tessel::AddOp{}));
  R::Rows(R::kFull, cls, "__sub__", R::New(tessel::SubOp{}));
  R::Rows(R::kReflected, cls, "__rsub__", R::New(tessel::ReflectedSubOp{}));
  R::Rows(R::kFull, cls, "__isub__", R::Update(tessel::SubOp{}));
  R::Rows(R::kFull, cls, "__mul__", R::New(tessel::MulOp{}));
  R::Rows(R::kReflected, cls, "__rmul__", R::New(tessel::MulOp{}));
  R::Rows(R::kFull, cls, "__imul__", R::Update(tessel::MulOp{}));

  // Division by a list of numbers (broadcast) or by one number: true division
  // takes a float (an int reaches it as one), floor division an int.
  auto division = [&cls](const char *name, auto body, auto number) {
    using Number = decltype(number);
    cls.def(
        name,
        [body](Self &s, const py::iterable &it) {
          const auto d = CastToNumberArray<Divisor>(it);
          return body(s, d.Ref());
        },
        py::is_operator());
    cls.def(
        name, [body](Self &s, Number x) { return body(s, tessel::ScalarRef(x)); }, py::is_operator());
  };
  division("__truediv__", R::New(tessel::DivideOp{}), double());
  division("__itruediv__", R::Update(tessel::DivideOp{}), double());
  if constexpr (Traits::kFloorDivides) {
    division("__floordiv__", R::New(tessel::DivideOp{}), int());
    division("__ifloordiv__", R::Update(tessel::DivideOp{}), int());
  } else {
    for (const char *name : {"__floordiv__", "__ifloordiv__"}) {
      cls.def(
          name,
          [](Self &, const py::iterable &it) -> void {
            if (PyUnicode_Check(it.ptr())) throw py::type_error("a text string is not a divisor");
            throw std::runtime_error("not implemented");
          },
          py::is_operator());
      cls.def(
          name, [](Self &, int) -> void { throw std::runtime_error("not implemented"); }, py::is_operator());
    }
  }
}

template <class K, class C, int D>
void ArrayOperators<K, C, D>::Powers(Class &cls) {
  using R = ArrayOperandRows<K, C, D>;
  using Self = typename R::Self;
  using Value = typename R::Value;
  cls.def("__pow__", [](Self &s, int n) {
    const std::uint64_t e = R::Exponent(n);
    return tessel::Map(R::Of(s), [e](const Value &v) { return Value::Pow(v, e); });
  });
  cls.def("__ipow__", [](Self &s, int n) {
    const std::uint64_t e = R::Exponent(n);
    tessel::MapInPlace(R::Of(s), [e](const Value &v) { return Value::Pow(v, e); });
    return R::Result(s);
  });
}

template <class K, class C, int D>
void ArrayOperators<K, C, D>::Signs(Class &cls) {
  using R = ArrayOperandRows<K, C, D>;
  using Self = typename R::Self;
  using Value = typename R::Value;
  // +v of a view is a new view over the same elements; +a of an array a copy.
  cls.def("__pos__", [](Self &s) { return R::Result(s); });
  cls.def("__neg__", [](Self &s) { return tessel::Map(R::Of(s), [](const Value &v) { return Value::Scale(v, -1); }); });
}

template <class K, class C, int D>
void ArrayOperators<K, C, D>::Logic(Class &cls) {
  using R = ArrayOperandRows<K, C, D>;
  using Self = typename R::Self;
  using Value = typename R::Value;
  auto family = [&cls](const char *name, const char *reflected, const char *in_place, auto op) {
    R::Rows(R::kLogic, cls, name, R::New(op));
    R::Rows(R::kLogicReflected, cls, reflected, R::New(op));
    R::Rows(R::kLogic, cls, in_place, R::Update(op));
  };
  family("__and__", "__rand__", "__iand__", tessel::MulOp{});
  family("__or__", "__ror__", "__ior__", tessel::OrOp{});
  family("__xor__", "__rxor__", "__ixor__", tessel::XorOp{});
  cls.def(
      "__invert__", [](Self &s) { return tessel::Map(R::Of(s), [](const Value &v) { return ~v; }); },
      py::is_operator());
}

template <class K, class C, int D>
void ArrayOperators<K, C, D>::Comparison(Class &cls) {
  using R = ArrayOperandRows<K, C, D>;
  using Self = typename R::Self;
  R::Rows(R::kFull, cls, "__eq__", [](Self &s, const typename R::Ref &o) { return R::Compare(R::Of(s), o, true); });
  R::Rows(R::kFull, cls, "__ne__", [](Self &s, const typename R::Ref &o) { return R::Compare(R::Of(s), o, false); });
}

template <class K, class C, int D>
void ArrayOperators<K, C, D>::ModuleForms(py::module_ &m) {
  using R = ArrayOperandRows<K, C, D>;
  using Self = typename R::Self;
  using Value = typename R::Value;
  m.def("union", [](const Self &s) { return tessel::Fold<tessel::UnionReducer>(R::Of(s)); });
  m.def("intersection", [](const Self &s) { return tessel::Fold<tessel::IntersectionReducer>(R::Of(s)); });
  m.def("symmetric_difference",
        [](const Self &s) { return tessel::Fold<tessel::SymmetricDifferenceReducer>(R::Of(s)); });
  // The list forms follow the forms of every class of the kind, which end
  // with the deepest view.
  if constexpr (D == kMaxViewNestDepth) {
    m.def(
        "union", [](const PolyList<Value> &list) { return tessel::Fold<tessel::UnionReducer>(list.items); },
        py::arg("list"));
    m.def(
        "intersection",
        [](const PolyList<Value> &list) { return tessel::Fold<tessel::IntersectionReducer>(list.items); },
        py::arg("list"));
    m.def(
        "symmetric_difference",
        [](const PolyList<Value> &list) { return tessel::Fold<tessel::SymmetricDifferenceReducer>(list.items); },
        py::arg("list"));
  }
}

}  // namespace ostrel
