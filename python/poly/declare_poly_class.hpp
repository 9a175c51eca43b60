// The Python class of one polynomial kind: its constructors, the `symbol`
// property, operators, queries, conversions and substitution, in the fixed
// registration order that decides which overload of a name a call reaches.
//
// Overloads of one name are tried in registration order, first without and
// then with implicit conversions. Every operator is registered as such, so an
// operand that no overload accepts gives NotImplemented. The first overload of
// each name carries the class table's docstring for it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/format.hpp>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/array/poly_array.hpp"
#include "core/poly.hpp"
#include "core/poly_convert.hpp"
#include "core/poly_matrix.hpp"
#include "core/poly_mixed.hpp"
#include "core/poly_text.hpp"
#include "python/docstring.hpp"
#include "python/integer_arg.hpp"
#include "python/interrupt.hpp"
#include "python/poly/convert.hpp"
#include "python/poly/model_operands.hpp"
#include "python/poly/operands.hpp"
#include "python/poly/poly_class.hpp"
#include "python/poly/poly_class_traits.hpp"
#include "python/poly/poly_ops.hpp"
#include "python/poly/symbol_arg.hpp"

namespace ostrel::poly {

// The exponent of a power; a negative one is refused.
inline uint64_t Exponent(int n) {
  if (n < 0) throw std::invalid_argument("exponent value must be greater than or equal to 0");
  return static_cast<uint64_t>(n);
}

template <class K, class C>
class PolyClassBinder {
 public:
  using P = tessel::Poly<K, C>;
  using N2 = std::conditional_t<std::is_same_v<C, double>, int, double>;  // the other number type
  using Q = tessel::Poly<K, N2>;
  using Traits = PolyClassTraits<K, C>;
  using Cls = py::class_<P>;
  // The argument type of the number overloads for the number type X.
  template <class X>
  using Arg = std::conditional_t<std::is_same_v<X, int> && Traits::kOtherPolyNotInt, IntArgExcept<Q>, X>;

  PolyClassBinder(const py::module_ &m, const std::string &name) : module_(m), cls_(m, name.c_str()) {
    FillDocstrings();
  }

  void Declare() {
    Constructors();
    Symbol();
    Comparison<false>("__eq__");
    Comparison<true>("__ne__");
    Additive();
    Signs();
    Multiplicative();
    InPlace();
    if constexpr (K::kHasLogic) Logic();
    Queries();
    Evaluation();
    Text();
    cls_.attr("__doc__") = class_docs_.Lookup("__class__");
    cls_.attr("__array_priority__") = 10;
    // NumPy hands every operator between its arrays or scalars and a
    // polynomial to the polynomial's methods, reflected ones included, as it
    // does with the array classes, and runs no loop of its own over a
    // polynomial (a ufunc given one, and NumPy's in-place operators on its
    // own arrays, raise TypeError): a NumPy array meets the polynomial as the
    // 0-d array holding it would.
    cls_.attr("__array_ufunc__") = py::none();
    ModuleReplaceAll();
  }

 private:
  // ---- docstrings -------------------------------------------------------------
  void FillDocstrings() {
    static const char *const kClassNames[] = {
        "__init__", "symbol", "__eq__", "__ne__", "__add__", "__radd__", "__sub__", "__rsub__",
        "__pos__", "__neg__", "__mul__", "__rmul__", "__truediv__", "__floordiv__", "__pow__", "__iadd__",
        "__isub__", "__imul__", "__itruediv__", "__ifloordiv__", "__ipow__", "change_variables", "count",
        "is_number", "is_linear", "is_quadratic", "degree", "to_Ising", "to_Binary", "replace_all", "replace",
        "__repr__", "__str__", "__int__", "__index__", "__float__"};
    static const char *const kModuleNames[] = {"decode_solution", "sum_poly", "pair_sum", "product"};
    const boost::format none("no docstring"), empty("");
    class_docs_.Add("__class__", none);
    for (const char *name : kClassNames) class_docs_.Add(name, empty, none);
    module_docs_.Add("replace_all", none).Add("gen_symbols", none);
    for (const char *name : kModuleNames) module_docs_.Add(name, empty, none);
  }
  const char *Doc(const char *name) { return class_docs_.Lookup(name); }

  template <class F, class... Extra>
  void Op(const char *name, F &&f, const Extra &...extra) {
    cls_.def(name, std::forward<F>(f), py::is_operator(), extra..., Doc(name));
  }
  template <class F, class... Extra>
  void Method(const char *name, F &&f, const Extra &...extra) {
    cls_.def(name, std::forward<F>(f), extra..., Doc(name));
  }

  // ---- operand rows --------------------------------------------------------------
  // One overload per operand type X: f(self, operand).
  template <class X, class F>
  void Row(const char *name, F f) {
    Op(name, [f](const P &a, const X &x) { return f(a, ArgValue(x)); });
  }
  // The number overloads of the plain operators: float before int.
  template <class F>
  void NumberRows(const char *name, F f) {
    Row<double>(name, f);
    Row<Arg<int>>(name, f);
  }
  // A NumPy array with axes meets the polynomial as the 0-d array of the
  // class's kind holding the polynomial would: that array's operator gives
  // the result, element by element with NumPy's broadcasting and the arrays'
  // number rules, so nothing here computes elements. An in-place operator
  // gives the new array of its plain form and leaves the polynomial as it
  // was (its object cannot hold an array; Python binds the target name to
  // the result, as it binds it to the model of `p += constraint`).
  void NumpyArrayRow(const char *name) {
    std::string op = name;
    if (op.rfind("__i", 0) == 0) op = "__" + op.substr(3);
    Op(name, [op](const P &a, const NumpyArrayOperand &x) {
      py::object array = py::cast(tessel::PolyArray<K, C>(tessel::ArrayShape{}, typename tessel::PolyArray<K, C>::Storage{a}));
      return array.attr(op.c_str())(x.obj);
    });
  }
  // A NumPy array with axes as above, a dict read as a polynomial and any
  // other operand read as one term; the result's class follows the
  // coefficients read.
  template <class F>
  void ConvertedRows(const char *name, F f) {
    NumpyArrayRow(name);
    Op(name, [f](const P &a, const py::dict &d) {
      return std::visit([&](const auto &x) { return py::cast(f(a, x)); }, CastDictToPoly<K, C>(d));
    });
    Op(name, [f](const P &a, const AnyOperand &o) {
      return std::visit([&](const auto &x) { return py::cast(f(a, x)); }, CastToPolyTerm<K, C>(o.obj));
    });
  }
  // Polynomial of the class, float, int, polynomial of the other coefficient type.
  template <class F>
  void PolyAndNumberRows(const char *name, F f) {
    Row<P>(name, f);
    NumberRows(name, f);
    Row<Q>(name, f);
  }

  // An in-place row that keeps the class: changes self, hands back per the
  // class's traits.
  template <class X, class Change>
  void InPlaceRow(const char *name, Change change) {
    Op(name, [change](P &a, const X &x) -> decltype(auto) {
      change(a, ArgValue(x));
      return HandBack<Traits::kInPlace>(a);
    });
  }
  // The in-place chain of +=, -= and *=: the class's own polynomial and number
  // change self; the other number, the other polynomial (and, for +=, the
  // constraint operands) and converted operands give new objects.
  template <class Change, class F, class Hook>
  void InPlaceChain(const char *name, Change change, F f, Hook hook) {
    InPlaceRow<P>(name, change);
    InPlaceRow<Arg<C>>(name, change);
    Row<Arg<N2>>(name, f);
    Row<Q>(name, f);
    hook();
    ConvertedRows(name, f);
  }

  // ---- registration steps --------------------------------------------------------
  void Constructors() {
    cls_.def(py::init<>(), Doc("__init__"));
    cls_.def(py::init<const P &>(), Doc("__init__"));
    cls_.def(py::init([](const py::args &args) { return PolyFromArgs<K, C>(args); }), Doc("__init__"));
  }

  // The symbol is any one Unicode character (SymbolArg's rules), read back
  // as that character; the text form writes it as UTF-8.
  void Symbol() {
    cls_.def_property(
        "symbol",
        [](const P &p) {
          PyObject *s = PyUnicode_FromOrdinal(static_cast<int>(p.symbol));
          if (s == nullptr) throw py::error_already_set();
          return py::reinterpret_steal<py::str>(s);
        },
        [](P &p, const SymbolArg &arg) { p.symbol = arg.Get(); }, Doc("symbol"));
  }

  template <bool kNot>
  void Comparison(const char *name) {
    Op(name, [](const P &a, const P &b) { return tessel::Equal(a, b) != kNot; });
    Op(name, [](const P &a, double x) { return a.EqualsNumber(x) != kNot; });
    // The other class first: its constant polynomials offer __index__.
    Op(name, [](const P &a, const Q &b) { return tessel::Equal(a, b) != kNot; });
    // An integer of any size compares as Python's numbers do: as its double
    // (IntegerAsReal), the integer itself within 32 bits; beyond them a
    // number that no value of 32-bit coefficients lies within tolerance of.
    Op(name, [](const P &a, const WideInteger &n) { return a.EqualsNumber(IntegerAsReal(n.value)) != kNot; });
    Op(name, [](const P &a, const ComparedComplex &z) { return a.EqualsNumber(z.value) != kNot; });
    NumpyArrayRow(name);
    // A dict or a term compares its numbers as they are, whatever the
    // class's coefficient type: as real coefficients (ComparedNumber).
    Op(name, [](const P &a, const py::dict &d) {
      return tessel::Equal(a, DictToPoly<K, double>(d, ComparedTermOf<K>())) != kNot;
    });
    Op(name, [](const P &a, const AnyOperand &o) {
      return tessel::EqualsTerm(a, ReadTerm<K>(o.obj, ComparedTermOf<K>())) != kNot;
    });
  }

  void Additive() {
    PolyAndNumberRows("__add__", AddOp());
    DefAddModelOperands<K, C>(cls_);
    ConvertedRows("__add__", AddOp());

    NumberRows("__radd__", RAddOp());
    DefRaddModelOperands<K, C>(cls_);
    ConvertedRows("__radd__", RAddOp());

    PolyAndNumberRows("__sub__", SubOp());
    ConvertedRows("__sub__", SubOp());

    NumberRows("__rsub__", RSubOp());
    ConvertedRows("__rsub__", RSubOp());
  }

  void Signs() {
    Op("__pos__", [](P &a) -> decltype(auto) { return HandBack<Traits::kPos>(a); });
    Op("__neg__", [](const P &a) { return -a; });
  }

  void Multiplicative() {
    PolyAndNumberRows("__mul__", MulOp());
    ConvertedRows("__mul__", MulOp());

    NumberRows("__rmul__", RMulOp());
    ConvertedRows("__rmul__", RMulOp());

    Op("__truediv__", [](const P &a, double x) { return a / x; });
    NumpyArrayRow("__truediv__");
    if constexpr (P::Traits::kIsInteger) {
      // Truncating coefficient division into a fresh polynomial.
      Op("__floordiv__", [](const P &a, IntArg n) {
        P r(a);
        r /= n.value;
        r.symbol = K::DefaultSymbol();
        return r;
      });
    } else {
      Op("__floordiv__", [](const P &, int) -> void { throw std::runtime_error("not implemented"); });
    }
    NumpyArrayRow("__floordiv__");
    Op("__pow__", [](const P &a, int n) { return P::Pow(a, Exponent(n)); });
  }

  void InPlace() {
    InPlaceChain(
        "__iadd__", [](P &a, const auto &x) { a += x; }, AddOp(), [this] { DefIaddModelOperands<K, C>(cls_); });
    InPlaceChain("__isub__", [](P &a, const auto &x) { a -= x; }, SubOp(), [] {});
    InPlaceChain("__imul__", [](P &a, const auto &x) { a *= x; }, MulOp(), [] {});

    // Division changes self in place when the quotient keeps the class.
    if constexpr (std::is_same_v<C, double>) {
      Op("__itruediv__", [](P &a, double x) {
        a /= x;
        return P(a);
      });
    } else {
      Op("__itruediv__", [](const P &a, double x) { return a / x; });
    }
    NumpyArrayRow("__itruediv__");
    if constexpr (P::Traits::kIsInteger) {
      Op("__ifloordiv__", [](P &a, IntArg n) {
        a /= n.value;
        return P(a);
      });
    } else {
      Op("__ifloordiv__", [](P &, int) -> void { throw std::runtime_error("not implemented"); });
    }
    NumpyArrayRow("__ifloordiv__");
    Op("__ipow__", [](P &a, int n) {
      const uint64_t e = Exponent(n);
      a = P::Pow(a, e);
      return P(a);
    });
  }

  // a & b, a | b, a ^ b of two polynomials, and what a truth value makes of a.
  struct LogicRow {
    const char *name, *reflected, *in_place;
    P (*with_poly)(const P &, const P &);
    P &(*in_place_with_poly)(P &, const P &);
    P (*if_true)(const P &);
    P (*if_false)(const P &);
  };

  void Logic() {
    static const LogicRow kRows[] = {
        {"__and__", "__rand__", "__iand__", [](const P &a, const P &b) { return a & b; },
         [](P &a, const P &b) -> P & { return a &= b; }, [](const P &a) { return a; },
         [](const P &) { return P(); }},
        {"__or__", "__ror__", "__ior__", [](const P &a, const P &b) { return a | b; },
         [](P &a, const P &b) -> P & { return a |= b; }, [](const P &) { return P(C(1)); },
         [](const P &a) { return a; }},
        {"__xor__", "__rxor__", "__ixor__", [](const P &a, const P &b) { return a ^ b; },
         [](P &a, const P &b) -> P & { return a ^= b; }, [](const P &a) { return 1 - a; },
         [](const P &a) { return a; }},
    };
    for (const LogicRow &row : kRows) {
      const auto by_truth = [row](const P &a, bool b) { return b ? row.if_true(a) : row.if_false(a); };
      Op(row.name, row.with_poly);
      Op(row.name, by_truth);
      NumpyArrayRow(row.name);
      Op(row.reflected, by_truth);
      NumpyArrayRow(row.reflected);
    }
    for (const LogicRow &row : kRows) {
      Op(row.in_place, row.in_place_with_poly);
      Op(row.in_place, [row](P &a, bool b) -> P & {
        a = b ? row.if_true(a) : row.if_false(a);
        return a;
      });
      NumpyArrayRow(row.in_place);
    }
    Op("__invert__", [](const P &a) { return ~a; });
  }

  void Queries() {
    Method("change_variables", [](const P &p, const std::unordered_map<uint32_t, uint32_t> &map) {
      return tessel::ChangeVariables(p, [&map](tessel::Index i) {
        auto it = map.find(i);
        return it == map.end() ? i : it->second;
      });
    });
    Method("change_variables", [](const P &p, const std::vector<uint32_t> &list) {
      return tessel::ChangeVariables(p, [&list](tessel::Index i) {
        if (i >= list.size()) throw std::out_of_range("list size is too small");
        return list[i];
      });
    });
    Method("change_variables", [](const P &p, const py::function &f) {
      return tessel::ChangeVariables(p, [&f](tessel::Index i) { return LoadOrThrow<uint32_t>(f(i)); });
    });
    Method("count", [](const P &p) { return p.count(); });
    Method("is_number", [](const P &p) { return p.is_number(); });
    Method("is_linear", [](const P &p) { return p.is_linear(); });
    Method("is_quadratic", [](const P &p) { return p.is_quadratic(); });
    Method("degree", [](const P &p) { return p.degree(); });
    Method("constant", [](const P &p) { return p.constant(); });
    Method("max_index", [](const P &p) { return p.max_index(); });
    Method("to_Matrix", [](const P &p) { return tessel::ConvertToMatrix(p); });
    Method("to_Ising", [](const P &p, bool ascending) { return ToIsingPoly(p, ascending); }, py::arg("ascending") = true);
    Method("to_Binary", [](const P &p, bool ascending) { return ToBinaryPoly(p, ascending); }, py::arg("ascending") = true);
  }

  // The value at an assignment given by a list (with a default for the
  // variables it does not reach), a dict (with a default) or a callable:
  // for integer coefficients exact in 64 bits (a Python int), beyond that
  // an OverflowError. Values are integers of 32 bits (ValueList).
  using Exact = tessel::WideCoef<C>;
  static Exact ByList(const P &p, const ValueList &list, IntArg dflt) {
    const std::vector<int> &v = list.values;
    return p.template Evaluate<Exact, tessel::ValueReads::kAgain>(
        [&](tessel::Index i) { return i < v.size() ? v[i] : dflt.value; });
  }
  static Exact ByDict(const P &p, const ValueDict &dict, IntArg dflt) {
    return p.template Evaluate<Exact, tessel::ValueReads::kAgain>([&](tessel::Index i) {
      auto it = dict.values.find(i);
      return it == dict.values.end() ? dflt.value : it->second;
    });
  }
  // The function is called once for every variable of every term.
  static Exact ByFunction(const P &p, const py::function &f) {
    return p.template Evaluate<Exact>([&f](tessel::Index i) { return ExactValue(f(i)); });
  }

  // decode and replace_all share the three evaluations; decode adds the
  // substitution (a dict with `default` None): a number when no variable is
  // left, the polynomial otherwise.
  void EvaluationRows(const char *name) {
    Method(name, &ByList, py::arg("list"), py::arg("default") = 1);
    Method(name, &ByDict, py::arg("dict"), py::arg("default") = 1);
    Method(name, &ByFunction);
  }
  void Evaluation() {
    EvaluationRows("decode");
    Method(
        "decode",
        [](const P &p, const ValueDict &values, py::none) -> py::object {
          const auto &dict = values.values;
          // Every variable of an integer polynomial given: the exact value,
          // which may leave the 32 bits of a coefficient.
          if constexpr (tessel::CoefTraits<C>::kIsInteger) {
            const bool all = std::all_of(p.begin(), p.end(), [&dict](const auto &t) {
              return std::all_of(t.first.begin(), t.first.end(), [&dict](tessel::Index i) { return dict.count(i) > 0; });
            });
            if (all) return py::cast(ByDict(p, values, IntArg()));
          }
          P r = tessel::Replace(p, dict);
          if (r.is_number()) return py::cast(r.constant());
          return py::cast(std::move(r));
        },
        py::arg("dict"), py::arg("default"));
    EvaluationRows("replace_all");
    Method("replace", [](const P &p, const ValueDict &dict) { return tessel::Replace(p, dict.values); }, py::arg("dict"));
  }

  void Text() {
    Method("__repr__", [](const P &p) { return tessel::ToString(p); });
    Method("__str__", [](const P &p) { return tessel::ToString(p); });
    Method("__int__", &AsInt);
    Method("__index__", &AsIndex);
    Method("__float__", [](const P &p) { return static_cast<double>(Number(p)); });
    const auto asdict = [](const P &p) {
      py::dict d;
      ObjectPoll poll;
      for (const auto &[m, c] : p) {
        poll.Step();
        py::tuple key(m.size());
        for (std::size_t i = 0; i < m.size(); ++i) key[i] = py::int_(m[i]);
        d[key] = py::cast(c);
      }
      return d;
    };
    if constexpr (Traits::kAsdictDocstring)
      Method("asdict", asdict);
    else
      cls_.def("asdict", asdict);
  }

  // The polynomial as a number: 0 without terms, the constant when it is the
  // only term; anything else is no number.
  static C Number(const P &p) {
    if (!p.is_number()) throw std::bad_cast();
    return p.constant();
  }
  // Truncated toward zero; NaN and values outside 32 bits are refused.
  static int AsInt(const P &p) { return tessel::ToCoef<int>(Number(p)); }
  // As AsInt, but a polynomial with variables is a TypeError, as for any
  // object that is no integer: Python asks for __index__ to repeat a sequence,
  // so "ab" * p must fail as a type error.
  static int AsIndex(const P &p) {
    if (!p.is_number())
      throw py::type_error("a " + static_cast<std::string>(py::str(py::type::of<P>().attr("__name__"))) +
                           " with variables cannot be interpreted as an integer");
    return AsInt(p);
  }

  void ModuleReplaceAll() {
    const char *doc = module_docs_.Lookup("replace_all");
    module_.def("replace_all", [](const P &p, const ValueList &list) { return p.template Decode<Exact>(list.values); }, doc);
    module_.def("replace_all", [](const P &p, const ValueDict &dict) { return p.template Decode<Exact>(dict.values); });
    module_.def("replace_all", &ByFunction);
  }

  py::module_ module_;
  Cls cls_;
  DocstringRegistry class_docs_;
  DocstringRegistry module_docs_;
};

template <class K, class C>
void DeclarePolyClass(Registration &registration, py::module_ &m, const std::string &name) {
  registration.Bind<PolyClassBinder<K, C>>(m, name);
}

}  // namespace ostrel::poly
