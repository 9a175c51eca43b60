// Member definitions of ArrayOperators. Included only by the translation
// units that instantiate them (python/array/ops_*.cpp).
//
// Every operand a method accepts becomes one descriptor before the body runs:
// a polynomial or a number the single value of no axes, an array or view of
// any depth its strided descriptor, an iterable the array ToPolyArray makes of
// it. So each body is written once, and the rows below only fix which operand
// kinds a name accepts and in which order they are tried (the polynomial,
// array and views are the receiver's own kind's):
//   full:      polynomial, the array, views 1-3, Iterable, float, int
//   reflected: polynomial, Iterable, float, int
//   logic:     polynomial, the array, views 1-3, Iterable, bool
//   reflected logic: polynomial, Iterable, bool
//   compared:  as full, the Iterable, float and int operands read as real
//              numbers: nothing truncated, and an integer of any size its
//              nearest double (IntegerAsReal), never refused for its size
// An integer kind truncates a float operand of its arithmetic and logic
// toward zero; its / and // divide by an int divisor (or a list of them)
// alike, with truncation and the same refusals, and / by a float truncates
// the real quotients. The real kinds refuse // with "not implemented".
// Every kind's == and != compare element by element as its polynomials do:
// a real number (a float, a NumPy real, the numbers of a list or a NumPy
// array) in real arithmetic, so an integer kind's elements are not
// truncated to meet it, an integer beyond 32 bits, as its double, equals
// no element of an integer kind, and a complex number is read as
// ComplexAsCompared reads it (python/integer_arg.hpp), never refused.
// Every row takes its receiver as a SelfObject, which stands for the native
// value; the in-place operators change that value and hand back the very
// object they were called on.
// The binding library tries a name's overloads in registration order, first
// without and then with implicit conversions; every operator except **, **=,
// unary + and - answers NotImplemented when none accepts the operand.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/array/array_ops.hpp"
#include "core/poly_mixed.hpp"
#include "core/poly_reduce.hpp"
#include "python/array/array_ops.hpp"
#include "python/array/convert.hpp"
#include "python/array/number_array.hpp"
#include "python/array/poly_list.hpp"
#include "python/integer_arg.hpp"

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
  using Receiver = SelfObject<Self>;
  static constexpr bool kIsArray = D == 0;
  // What unary + hands back: a copy of the array, or a new view object over
  // the same elements.
  using PositiveResult = std::conditional_t<kIsArray, Array, NestedView<K, C, D>>;

  // The same variable kind with the other coefficient type: its polynomial,
  // array and views are the "twin" operands. A combination of integer and
  // real coefficients is computed in real arithmetic and gives the real
  // array class, so no real coefficient is lost to truncation.
  using TwinC = std::conditional_t<std::is_same_v<C, int>, double, int>;
  using TwinValue = tessel::Poly<K, TwinC>;
  using Real = tessel::Poly<K, double>;
  using RealArray = tessel::PolyArray<K, double>;
  using RealRef = tessel::StridedRef<Real>;
  static constexpr bool kIsInt = std::is_same_v<C, int>;

  static View Of(const Self &s) { return ViewOf<K, C>(s); }

  // The elements of a view with real coefficients, row-major.
  template <class C2>
  static RealArray RealCopy(const tessel::PolyArrayView<K, C2> &v) {
    std::vector<Real> values;
    values.reserve(v.size());
    v.ForEach([&](const tessel::Poly<K, C2> &e) { values.push_back(tessel::AsCoef<double>(e)); });
    return RealArray(v.shape(), std::move(values));
  }

  // Whether a descriptor is a real operand met by an integer receiver.
  template <class O>
  static constexpr bool kMixed = kIsInt && std::is_same_v<std::decay_t<O>, RealRef>;

  // op(element, operand) in real arithmetic, for an integer receiver.
  template <class Op>
  static RealArray CombineReal(const Self &s, const RealRef &o, const Op &op) {
    const RealArray self = RealCopy(Of(s));
    return tessel::Combine(self.AsView(), o, op);
  }

  static PositiveResult Positive(const Self &s) {
    if constexpr (kIsArray)
      return Array(s);
    else
      return PositiveResult(s);
  }

  // ---- operand rows: each hands f(self, descriptor) its operand ----------------------------

  enum class Operand {
    kPoly,
    kClasses,
    kTwinPoly,
    kTwinClasses,
    kIterable,
    kNumbers,
    kBool,
    kComparedIterable,
    kComparedNumbers
  };

  // An overload taking Arg, which to_value makes the one polynomial that
  // meets every element.
  template <class Arg, class F, class ToValue>
  static void ScalarRow(Class &cls, const char *name, F f, ToValue to_value) {
    cls.def(
        name,
        [f, to_value](const Receiver &s, Arg x) {
          const auto &v = to_value(x);
          return f(s, tessel::ScalarRef(v));
        },
        py::is_operator());
  }
  template <int OD, class F>
  static void ClassRow(Class &cls, const char *name, F f) {
    cls.def(
        name,
        [f](const Receiver &s, const ArrayClass<K, C, OD> &o) { return f(s, tessel::RefOf(ViewOf<K, C>(o))); },
        py::is_operator());
  }
  // A twin array or view, handed to f as a real operand (an integer one is
  // copied with real coefficients first).
  template <int OD, class F>
  static void TwinClassRow(Class &cls, const char *name, F f) {
    cls.def(
        name,
        [f](const Receiver &s, const ArrayClass<K, TwinC, OD> &o) {
          const auto v = ViewOf<K, TwinC>(o);
          if constexpr (kIsInt) {
            return f(s, tessel::RefOf(v));
          } else {
            const RealArray r = RealCopy(v);
            return f(s, tessel::RefOf(r.AsView()));
          }
        },
        py::is_operator());
  }
  // The overloads of one operand kind: the polynomial; the array and the
  // three views; the twin polynomial; the twin array and views; any other
  // iterable (a str is refused by the conversion with TypeError); float then
  // int as constants; a truth value as 1 or 0. The twin rows stand before the
  // iterable and number rows, which would otherwise take a twin array as an
  // iterable (and refuse its elements) or a constant twin polynomial through
  // its number conversion (and truncate it).
  template <Operand kKind, class F>
  static void Row(Class &cls, const char *name, F f) {
    if constexpr (kKind == Operand::kPoly) {
      ScalarRow<const Value &>(cls, name, f, [](const Value &p) -> const Value & { return p; });
    } else if constexpr (kKind == Operand::kClasses) {
      ClassRow<0>(cls, name, f);
      ClassRow<1>(cls, name, f);
      ClassRow<2>(cls, name, f);
      ClassRow<3>(cls, name, f);
    } else if constexpr (kKind == Operand::kTwinPoly) {
      cls.def(
          name,
          [f](const Receiver &s, const TwinValue &p) {
            if constexpr (kIsInt) {
              return f(s, tessel::ScalarRef(p));
            } else {
              const Real r = tessel::AsCoef<double>(p);
              return f(s, tessel::ScalarRef(r));
            }
          },
          py::is_operator());
    } else if constexpr (kKind == Operand::kTwinClasses) {
      TwinClassRow<0>(cls, name, f);
      TwinClassRow<1>(cls, name, f);
      TwinClassRow<2>(cls, name, f);
      TwinClassRow<3>(cls, name, f);
    } else if constexpr (kKind == Operand::kIterable) {
      cls.def(
          name,
          [f](const Receiver &s, const py::iterable &it) {
            const Array a = ToPolyArray<K, C>(it);
            return f(s, tessel::RefOf(a.AsView()));
          },
          py::is_operator());
    } else if constexpr (kKind == Operand::kNumbers) {
      ScalarRow<double>(cls, name, f, [](double x) { return tessel::ConstantPoly<K, C>(x); });
      ScalarRow<IntArgOf<C>>(cls, name, f, [](IntArgOf<C> n) { return tessel::ConstantPoly<K, C>(ArgValue(n)); });
    } else if constexpr (kKind == Operand::kComparedIterable) {
      // The comparisons' iterable: the value read as real elements.
      cls.def(
          name,
          [f](const Receiver &s, const py::iterable &it) {
            const RealArray a = ToComparedPolyArray<K, C>(it);
            return f(s, tessel::RefOf(a.AsView()));
          },
          py::is_operator());
    } else if constexpr (kKind == Operand::kComparedNumbers) {
      // A float as the real constant; an integer of any size as the integer
      // constant when it fits 32 bits, else as IntegerAsReal's real one; a
      // complex number as ComplexAsCompared's real constant (NaN, equal to
      // nothing, for a non-zero imaginary part).
      ScalarRow<double>(cls, name, f, [](double x) { return tessel::ConstantPoly<K, double>(x); });
      ScalarRow<ComparedComplex>(cls, name, f,
                                 [](ComparedComplex z) { return tessel::ConstantPoly<K, double>(z.value); });
      cls.def(
          name,
          [f](const Receiver &s, const WideInteger &n) {
            if (const std::optional<int> x = n.Fits32()) {
              const Value v = tessel::ConstantPoly<K, C>(*x);
              return f(s, tessel::ScalarRef(v));
            }
            const Real r = tessel::ConstantPoly<K, double>(IntegerAsReal(n.value));
            return f(s, tessel::ScalarRef(r));
          },
          py::is_operator());
    } else {
      ScalarRow<bool>(cls, name, f, [](bool b) { return Value(b ? 1 : 0); });
    }
  }
  // The operand kinds a name accepts, in the order its overloads are tried.
  template <Operand... kKinds>
  struct RowSet {};
  static constexpr RowSet<Operand::kPoly, Operand::kClasses, Operand::kTwinPoly, Operand::kTwinClasses,
                          Operand::kIterable, Operand::kNumbers>
      kFull{};
  static constexpr RowSet<Operand::kPoly, Operand::kTwinPoly, Operand::kIterable, Operand::kNumbers> kReflected{};
  static constexpr RowSet<Operand::kPoly, Operand::kClasses, Operand::kTwinPoly, Operand::kTwinClasses,
                          Operand::kIterable, Operand::kBool>
      kLogic{};
  static constexpr RowSet<Operand::kPoly, Operand::kTwinPoly, Operand::kIterable, Operand::kBool> kLogicReflected{};
  // The operands of == and !=: real numbers without truncation, integers of
  // any size (as their nearest doubles, beyond 32 bits), in lists too.
  static constexpr RowSet<Operand::kPoly, Operand::kClasses, Operand::kTwinPoly, Operand::kTwinClasses,
                          Operand::kComparedIterable, Operand::kComparedNumbers>
      kCompared{};

  template <Operand... kKinds, class F>
  static void Rows(RowSet<kKinds...>, Class &cls, const char *name, F f) {
    (Row<kKinds>(cls, name, f), ...);
  }

  // ---- bodies ---------------------------------------------------------------------------------------

  // op(element, operand) into a new array of the broadcast shape.
  template <class Op>
  static auto New(Op op) {
    return [op](const Self &s, const auto &o) {
      if constexpr (kMixed<decltype(o)>)
        return CombineReal(s, o, op);
      else
        return tessel::Combine(Of(s), o, op);
    };
  }
  // op(element, operand) written into the receiver, which is handed back
  // itself. An integer array meeting a real operand cannot hold the result:
  // it stays as it was and the operator hands back a new real array, which
  // Python binds to the target name (as `p += 0.5` does for an integer
  // polynomial); an integer view, whose elements belong to an integer array,
  // refuses.
  template <class Op>
  static auto Update(Op op) {
    return [op](const Receiver &self, const auto &o) {
      Self &s = self;
      if constexpr (kMixed<decltype(o)>) {
        if constexpr (kIsArray)
          return CombineReal(s, o, op);
        else
          return RefuseReal();
      } else {
        if constexpr (kIsArray)
          tessel::CombineInPlace(s, o, op);
        else
          tessel::CombineInto(Of(s), o, op);
        return self;
      }
    };
  }

  [[noreturn]] static Receiver RefuseReal() {
    throw py::type_error(
        "an integer array view cannot take real coefficients in place; combine into a new array (v + x) instead");
  }

  static std::uint64_t Exponent(int n) {
    if (n < 0) throw std::invalid_argument("exponent value must be greater than or equal to 0");
    return static_cast<std::uint64_t>(n);
  }

  // Element-wise equality of the receiver and an operand, in real arithmetic
  // for an integer receiver and a real operand.
  template <class O>
  static py::array_t<bool> Compare(const Self &s, const O &r, bool equal) {
    const View l = Of(s);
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

  // Division by a list of numbers (broadcast) or by one number, the number
  // overloads tried in the order given. Floor division takes an int; true
  // division of the integer kinds takes an int first, divided exactly as
  // floor division divides it (an int beyond 32 bits is refused, never read
  // as a float), then a float; the real kinds' takes a float (an int reaches
  // it as one).
  auto division = [&cls](const char *name, auto body, auto... numbers) {
    cls.def(
        name,
        [body](const typename R::Receiver &s, const py::iterable &it) {
          const auto d = CastToNumberArray<Divisor>(it);
          return body(s, d.Ref());
        },
        py::is_operator());
    (cls.def(
         name,
         [body](const typename R::Receiver &s, decltype(numbers) x) {
           return body(s, tessel::ScalarRef(ArgValue(x)));
         },
         py::is_operator()),
     ...);
  };
  if constexpr (Traits::kFloorDivides) {
    division("__truediv__", R::New(tessel::DivideOp{}), IntArgOf<C>(), double());
    division("__itruediv__", R::Update(tessel::DivideOp{}), IntArgOf<C>(), double());
    division("__floordiv__", R::New(tessel::DivideOp{}), IntArgOf<C>());
    division("__ifloordiv__", R::Update(tessel::DivideOp{}), IntArgOf<C>());
  } else {
    division("__truediv__", R::New(tessel::DivideOp{}), double());
    division("__itruediv__", R::Update(tessel::DivideOp{}), double());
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
  cls.def("__ipow__", [](const typename R::Receiver &self, int n) {
    const std::uint64_t e = R::Exponent(n);
    tessel::MapInPlace(R::Of(self), [e](const Value &v) { return Value::Pow(v, e); });
    return self;
  });
}

template <class K, class C, int D>
void ArrayOperators<K, C, D>::Signs(Class &cls) {
  using R = ArrayOperandRows<K, C, D>;
  using Self = typename R::Self;
  using Value = typename R::Value;
  // +v of a view is a new view over the same elements; +a of an array a copy.
  cls.def("__pos__", [](Self &s) { return R::Positive(s); });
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
  R::Rows(R::kCompared, cls, "__eq__", [](const Self &s, const auto &o) { return R::Compare(s, o, true); });
  R::Rows(R::kCompared, cls, "__ne__", [](const Self &s, const auto &o) { return R::Compare(s, o, false); });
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
