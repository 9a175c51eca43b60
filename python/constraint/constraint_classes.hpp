// The constraint, term-reference, term and list classes of one kind, one
// template over the four kinds. Methods take positional arguments only;
// arithmetic is bound as operators, so an operand that no overload takes
// yields NotImplemented.
//
// "Own" below is the kind's coefficient type, "twin" the other one of the same
// variable kind, "real" the real one (own for the real kinds, twin for the
// integer kinds). Every overload list names the own type first, then the twin;
// where the two meet the result is real, the integer side converted. What the
// coefficient type decides:
//   real kinds     numbers of both types scale within the kind; floor division
//                  is refused with "not implemented"; a constraint and a term
//                  can also be made from the twin's
//   integer kinds  a float operand gives a new object of the real kind (the
//                  in-place forms too, leaving self unchanged); floor division
//                  truncates; true division in place on a term reference is
//                  refused; floor division by 0 raises ZeroDivisionError
// The in-place operators that change self return either self or a new object
// equal to the changed self; which one is per-kind data (KindRules).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/constraint/record.hpp"
#include "core/constraint/terms.hpp"
#include "core/model/quadratic_model.hpp"
#include "core/poly_matrix.hpp"
#include "core/text.hpp"
#include "python/constraint/constraint_binding.hpp"
#include "python/integer_arg.hpp"

namespace ostrel {

namespace constraint_binding {

// What the kinds were given one by one and differ in, kept as data:
//   kRefImulSelf, kTermImulIntSelf  whether term reference *= x and term *= int
//       hand back the same Python object (true) or a new one equal to the
//       changed self (false); every other in-place result follows from the
//       coefficient type (see above)
//   kSliceSizeValueError  a list slice assigned a list of another length
//       raises ValueError (true) or RuntimeError (false)
template <class K, class C>
struct KindRules;
template <>
struct KindRules<tessel::Binary, double> {
  static constexpr bool kRefImulSelf = true, kTermImulIntSelf = true, kSliceSizeValueError = true;
};
template <>
struct KindRules<tessel::Ising, double> {
  static constexpr bool kRefImulSelf = false, kTermImulIntSelf = false, kSliceSizeValueError = false;
};
template <>
struct KindRules<tessel::Binary, int> {
  static constexpr bool kRefImulSelf = false, kTermImulIntSelf = false, kSliceSizeValueError = false;
};
template <>
struct KindRules<tessel::Ising, int> {
  static constexpr bool kRefImulSelf = true, kTermImulIntSelf = true, kSliceSizeValueError = false;
};

// The whole text of v (MemoryError when memory runs out on the way).
template <class T>
std::string Text(const T &v) {
  return tessel::TextOf(v);
}

[[noreturn]] inline void NotImplemented() { throw std::runtime_error("not implemented"); }
[[noreturn]] inline void UnsupportedInt() {
  throw std::invalid_argument("unsupported operand type(s) for +: 'int'");
}

// The types of one kind.
template <class K, class C>
struct Items {
  using Con = tessel::Constraint<K, C>;
  using Term = tessel::ConstraintTerm<K, C, C>;
  using Ref = tessel::ConstraintTermRef<K, C, C>;
  using List = tessel::ConstraintList<K, C, C>;
  using Poly = tessel::Poly<K, C>;
  using Matrix = tessel::MatrixOfT<K, C>;
};

// Item access shared by terms and term references: 0 the constraint (a
// copy), 1 the multiplier. An index past them is an IndexError, which ends
// iteration and so lets a term unpack as (constraint, multiplier).
template <class Con, class M>
py::object GetItem(const Con &c, M m, std::size_t i) {
  if (i >= 2) throw std::out_of_range("index must be less than 2");
  if (i == 0) return py::cast(Con(c));
  return py::cast(m);
}

template <class M>
void SetItem(M &m, std::size_t i, M v) {
  if (i != 1) throw std::runtime_error("index must be 1");
  m = tessel::CheckedMultiplier(v);
}

// The term of the real kind with the real form of an item's constraint and
// its multiplier (1 for a bare constraint) as a double.
template <class Item>
auto RealTerm(const Item &item) {
  return tessel::AsTerm<double, double>(item);
}

// __add__ of Self with each of Others, in this order.
template <class Self, class... Others, class Cls>
void DefAdd(Cls &cls, DocstringRegistry &docs) {
  (cls.def(
       "__add__", [](const Self &a, const Others &b) { return a + b; }, py::is_operator(), docs.Lookup("__add__")),
   ...);
}

// `name` of Self with each of Objectives (polynomials and matrices, in this
// order): the quadratic model of the objective (a matrix with the constant
// 0) and self, the integer side widened, quadratisation method 0.
template <class Self, class... Objectives, class Cls>
void DefModel(Cls &cls, const char *name, const char *doc = "") {
  (cls.def(
       name, [](const Self &s, const Objectives &o) { return tessel::ModelOf(o, s); }, py::is_operator(), doc),
   ...);
}

// 0 + x gives `zero(x)`, so that sum() works; any other int is refused.
template <class Self, class Cls, class Zero>
void DefRaddInt(Cls &cls, Zero zero) {
  cls.def(
      "__radd__",
      [zero](const Self &s, int n) {
        if (n != 0) UnsupportedInt();
        return zero(s);
      },
      py::is_operator());
}

// The text as both __repr__ and __str__.
template <class Self, class Cls>
void DefText(Cls &cls, DocstringRegistry &docs) {
  cls.def("__repr__", [](const Self &s) { return Text(s); }, docs.Lookup("__repr__"));
  cls.def("__str__", [](const Self &s) { return Text(s); }, docs.Lookup("__str__"));
}

// Item access and text of a term or a term reference (index 0 the
// constraint, 1 the multiplier, which alone is writable).
template <class Self, class C, class Cls>
void DefItemsAndText(Cls &cls, DocstringRegistry &docs) {
  cls.def(
      "__getitem__", [](const Self &s, std::size_t i) { return GetItem(s.constraint(), s.multiplier(), i); },
      docs.Lookup("__getitem__"));
  cls.def(
      "__setitem__", [](Self &s, std::size_t i, CoefArgOf<C> v) { SetItem(s.multiplier(), i, C(ArgValue(v))); },
      docs.Lookup("__setitem__"));
  DefText<Self>(cls, docs);
}

// The multiplier of a term or term reference divided in place, truncating
// (integer kinds); the result is a new object equal to the changed one.
template <class Self>
Self FloorDividedInPlace(Self &s, IntArg d) {
  s.multiplier() = tessel::MultiplierQuotient(s.multiplier(), d.value);
  return Self(s);
}

// The positions a slice selects in a sequence of length n.
inline std::vector<std::size_t> SliceIndices(const py::slice &s, std::size_t n) {
  std::size_t start = 0, stop = 0, step = 0, length = 0;
  if (!s.compute(n, &start, &stop, &step, &length)) throw py::error_already_set();
  std::vector<std::size_t> out(length);
  for (std::size_t k = 0; k < length; ++k, start += step) out[k] = start;
  return out;
}

// Python's index into a sequence of length n: negative counts from the end.
inline std::size_t WrapIndex(std::ptrdiff_t i, std::size_t n) {
  if (i < 0) i += static_cast<std::ptrdiff_t>(n);
  if (i < 0 || static_cast<std::size_t>(i) >= n) throw py::index_error();
  return static_cast<std::size_t>(i);
}

template <class K, class C>
class ConstraintClassBinder {
  static constexpr bool kReal = std::is_same_v<C, double>;
  using Own = Items<K, C>;
  using Twin = Items<K, std::conditional_t<kReal, int, double>>;
  using Real = Items<K, double>;
  using Con = typename Own::Con;
  using Term = typename Own::Term;
  using Ref = typename Own::Ref;
  using List = typename Own::List;
  using TermPtr = std::shared_ptr<Term>;
  using Rules = KindRules<K, C>;
  using T = tessel::CoefTraits<C>;
  // The parameter type of numbers in own-kind arithmetic: a float for the
  // real kinds, an int for the integer kinds (exact within 32 bits, an
  // OverflowError beyond: IntArg); Int the parameter type of an int.
  using Number = CoefArgOf<C>;
  using Int = IntArgOf<C>;

 public:
  ConstraintClassBinder(const py::module_ &m, const std::string &base)
      : con_(m, base.c_str()),
        ref_(m, (base + "TermRef").c_str()),
        term_(m, (base + "Term").c_str()),
        list_(m, (base + "s").c_str()) {}

  // The four classes exist (constructor) before any method is bound, so
  // that signatures name them.
  void Declare() {
    DeclareConstraint();
    DeclareRef();
    DeclareTerm();
    DeclareList();
  }

 private:
  // ---- the constraint -----------------------------------------------------------------
  void DeclareConstraint() {
    auto &dc = docs_.constraint;
    con_.def(py::init<>(), dc.Lookup("__init__"));
    con_.def(py::init<const Con &>(), dc.Lookup("__init__"));
    con_.def_property_readonly("label", [](const Con &c) { return c.label; }, dc.Lookup("label"));
    con_.def_property_readonly(
        "penalty",
        [](Con &c) -> typename Own::Poly {
          if (!c.penalty_cache) c.UpdatePenalty();
          return *c.penalty_cache;
        },
        dc.Lookup("penalty"));
    con_.def(
        "is_satisfied", [](const Con &c, const ValueList &values) { return c.IsSatisfied(values.values); },
        dc.Lookup("is_satisfied"));
    con_.def(
        "is_satisfied", [](const Con &c, const ValueDict &values) { return c.IsSatisfied(values.values); },
        dc.Lookup("is_satisfied"));
    con_.def(
        "is_satisfied",
        [](const Con &c, const py::function &f) {
          return c.Test(c.ValueAt([&f](tessel::Index i) { return ExactValue(f(i)); }));
        },
        dc.Lookup("is_satisfied"));
    DefAdd<Con, Con, typename Twin::Con, Term, typename Twin::Term, List, typename Twin::List>(con_, dc);
    DefModel<Con, typename Own::Poly, typename Twin::Poly, typename Own::Matrix, typename Twin::Matrix>(
        con_, "__add__", dc.Lookup("__add__"));
    DefModel<Con, typename Own::Matrix, typename Twin::Matrix>(con_, "__radd__");
    DefRaddInt<Con>(con_, [](const Con &c) { return Term(c, C(1)); });
    // A float makes a real term (self converted for the integer kinds); an
    // int a term of the own kind.
    for (const char *name : {"__mul__", "__rmul__"}) {
      con_.def(
          name, [](const Con &c, double x) { return typename Real::Term(RealTerm(c).first, x); }, py::is_operator(),
          dc.Lookup(name));
      con_.def(
          name, [](const Con &c, Int n) { return Term(c, static_cast<C>(ArgValue(n))); }, py::is_operator(),
          dc.Lookup(name));
    }
    con_.def(
        "__truediv__",
        [](const Con &c, double x) { return typename Real::Term(RealTerm(c).first, 1.0 / x); },
        py::is_operator(), dc.Lookup("__truediv__"));
    if constexpr (kReal) {
      con_.def("__floordiv__", [](const Con &, int) { NotImplemented(); }, dc.Lookup("__floordiv__"));
    } else {
      // 1 // d truncated: 1 for 1, -1 for -1, 0 otherwise; 0 is refused.
      con_.def(
          "__floordiv__", [](const Con &c, IntArg d) { return Term(c, T::Div(1, d.value)); }, dc.Lookup("__floordiv__"));
    }
    DefText<Con>(con_, dc);
    con_.attr("__doc__") = dc.Lookup("__class__");
    if constexpr (kReal) con_.def(py::init([](const typename Twin::Con &c) { return Con(c); }), dc.Lookup("__init__"));
  }

  // ---- the term reference -----------------------------------------------------------------
  void DeclareRef() {
    auto &dr = docs_.term_ref;
    ref_.def_property_readonly("label", [](const Ref &r) { return r.constraint().label; }, docs_.constraint.Lookup("label"));
    if constexpr (Rules::kRefImulSelf) {
      ref_.def(
          "__imul__",
          [](Ref &r, Number x) -> Ref & {
            r *= ArgValue(x);
            return r;
          },
          py::is_operator(), dr.Lookup("__imul__"));
    } else {
      ref_.def(
          "__imul__",
          [](Ref &r, Number x) {
            r *= ArgValue(x);
            return Ref(r);
          },
          py::is_operator(), dr.Lookup("__imul__"));
    }
    if constexpr (kReal) {
      ref_.def(
          "__itruediv__",
          [](Ref &r, double x) {
            r.multiplier() = tessel::MultiplierQuotient(r.multiplier(), x);
            return Ref(r);
          },
          py::is_operator(), dr.Lookup("__itruediv__"));
      ref_.def("__ifloordiv__", [](Ref &, int) { NotImplemented(); }, dr.Lookup("__ifloordiv__"));
    } else {
      ref_.def("__itruediv__", [](Ref &, double) { NotImplemented(); }, py::is_operator(), dr.Lookup("__itruediv__"));
      ref_.def("__ifloordiv__", &FloorDividedInPlace<Ref>, dr.Lookup("__ifloordiv__"));
    }
    DefItemsAndText<Ref, C>(ref_, dr);
    ref_.attr("__doc__") = dr.Lookup("__class__");
  }

  // ---- the term --------------------------------------------------------------------------
  // A copy of self with the multiplier replaced.
  static Term With(const Term &t, C m) { return Term(t.constraint(), m); }

  void DeclareTerm() {
    auto &dt = docs_.term;
    term_.def(py::init<>(), dt.Lookup("__init__"));
    term_.def(py::init([](const Con &c, Number x) { return Term(c, ArgValue(x)); }), dt.Lookup("__init__"));
    DefAdd<Term, Term, typename Twin::Term, Con, typename Twin::Con, List, typename Twin::List>(term_, dt);
    term_.def_property_readonly("label", [](const Term &t) { return t.constraint().label; },
                                docs_.constraint.Lookup("label"));
    DefModel<Term, typename Own::Poly, typename Twin::Poly, typename Own::Matrix>(term_, "__add__",
                                                                                 dt.Lookup("__add__"));
    DefModel<Term, typename Own::Matrix>(term_, "__radd__");
    DefModel<Term, typename Twin::Matrix>(term_, "__add__");
    DefModel<Term, typename Twin::Matrix>(term_, "__radd__");
    DefRaddInt<Term>(term_, [](const Term &t) { return Term(t); });

    // Products: a float gives a real term, an int a term of the own kind.
    const auto real_times = [](const Term &t, double x) {
      auto r = RealTerm(t);
      r *= x;
      return r;
    };
    const auto times = [](const Term &t, Int n) { return t * static_cast<C>(ArgValue(n)); };
    for (const char *name : {"__mul__", "__rmul__"}) {
      term_.def(name, real_times, py::is_operator(), dt.Lookup(name));
      term_.def(name, times, py::is_operator(), dt.Lookup(name));
    }
    if constexpr (kReal) {
      term_.def(
          "__imul__",
          [](Term &t, double x) {
            t *= x;
            return Term(t);
          },
          py::is_operator(), dt.Lookup("__imul__"));
    } else {
      term_.def("__imul__", real_times, py::is_operator(), dt.Lookup("__imul__"));  // self unchanged
    }
    if constexpr (Rules::kTermImulIntSelf) {
      term_.def(
          "__imul__",
          [](const TermPtr &t, Int n) {
            *t *= static_cast<C>(ArgValue(n));
            return t;
          },
          py::is_operator(), dt.Lookup("__imul__"));
    } else {
      term_.def(
          "__imul__",
          [](Term &t, Int n) {
            t *= static_cast<C>(ArgValue(n));
            return Term(t);
          },
          py::is_operator(), dt.Lookup("__imul__"));
    }

    const auto real_over = [](const Term &t, double x) {
      auto r = RealTerm(t);
      r.second = tessel::MultiplierQuotient(r.second, x);
      return r;
    };
    term_.def("__truediv__", real_over, py::is_operator(), dt.Lookup("__truediv__"));
    if constexpr (kReal) {
      term_.def(
          "__itruediv__",
          [](Term &t, double x) {
            t.multiplier() = tessel::MultiplierQuotient(t.multiplier(), x);
            return Term(t);
          },
          py::is_operator(), dt.Lookup("__itruediv__"));
      term_.def("__floordiv__", [](const Term &, int) { NotImplemented(); }, dt.Lookup("__floordiv__"));
      term_.def("__ifloordiv__", [](Term &, int) { NotImplemented(); }, dt.Lookup("__ifloordiv__"));
    } else {
      term_.def("__itruediv__", real_over, py::is_operator(), dt.Lookup("__itruediv__"));  // self unchanged
      term_.def(
          "__floordiv__",
          [](const Term &t, IntArg d) { return With(t, tessel::MultiplierQuotient(t.multiplier(), d.value)); },
          dt.Lookup("__floordiv__"));
      term_.def("__ifloordiv__", &FloorDividedInPlace<Term>, dt.Lookup("__ifloordiv__"));
    }
    DefItemsAndText<Term, C>(term_, dt);
    term_.attr("__doc__") = dt.Lookup("__class__");
    if constexpr (kReal)
      term_.def(py::init([](const typename Twin::Term &t) { return Term(t); }), dt.Lookup("__init__"));
  }

  // ---- the list --------------------------------------------------------------------------
  void DeclareList() {
    DeclareListProtocol();
    auto &dl = docs_.list;
    list_.def(
        "__iadd__", [](List &l, const List &o) -> List & { return l += o; }, py::is_operator(), dl.Lookup("__iadd__"));
    list_.def(
        "__iadd__", [](List &l, const Con &c) -> List & { return l += c; }, py::is_operator(), dl.Lookup("__iadd__"));
    list_.def(
        "__iadd__", [](List &l, const Term &t) -> List & { return l += t; }, py::is_operator(), dl.Lookup("__iadd__"));
    DefAdd<List, List, typename Twin::List, Con, typename Twin::Con, Term, typename Twin::Term>(list_, dl);
    DefModel<List, typename Own::Matrix>(list_, "__add__", dl.Lookup("__add__"));
    DefModel<List, typename Own::Matrix>(list_, "__radd__");
    DefModel<List, typename Twin::Matrix>(list_, "__add__");
    DefModel<List, typename Twin::Matrix>(list_, "__radd__");
    DefRaddInt<List>(list_, [](const List &l) { return List(l); });

    // Products: a float gives a real list, an int a list of the own kind.
    const auto real_times = [](const List &l, double x) {
      typename Real::List r(l);
      r *= x;
      return r;
    };
    const auto times = [](const List &l, Int n) {
      List r(l);
      r *= static_cast<C>(ArgValue(n));
      return r;
    };
    for (const char *name : {"__mul__", "__rmul__"}) {
      list_.def(name, real_times, py::is_operator(), dl.Lookup(name));
      list_.def(name, times, py::is_operator(), dl.Lookup(name));
    }
    const auto real_over = [](const List &l, double x) {
      typename Real::List r(l);
      r /= x;
      return r;
    };
    if constexpr (kReal) {
      list_.def(
          "__imul__", [](List &l, double x) -> List & { return l *= x; }, py::is_operator(), dl.Lookup("__imul__"));
      list_.def(
          "__imul__",
          [](List &l, Int n) {
            l *= static_cast<C>(ArgValue(n));
            return List(l);
          },
          py::is_operator(), dl.Lookup("__imul__"));
      list_.def("__truediv__", real_over, py::is_operator(), dl.Lookup("__truediv__"));
      list_.def(
          "__itruediv__",
          [](List &l, double x) {
            l /= x;
            return List(l);
          },
          py::is_operator(), dl.Lookup("__itruediv__"));
      list_.def("__floordiv__", [](const List &, int) { NotImplemented(); }, dl.Lookup("__floordiv__"));
      list_.def("__ifloordiv__", [](List &, int) { NotImplemented(); }, dl.Lookup("__ifloordiv__"));
    } else {
      list_.def("__imul__", real_times, py::is_operator(), dl.Lookup("__imul__"));  // self unchanged
      list_.def(
          "__imul__", [](List &l, Int n) -> List & { return l *= ArgValue(n); }, py::is_operator(),
          dl.Lookup("__imul__"));
      list_.def("__truediv__", real_over, py::is_operator(), dl.Lookup("__truediv__"));
      list_.def("__itruediv__", real_over, py::is_operator(), dl.Lookup("__itruediv__"));  // self unchanged
      list_.def(
          "__floordiv__",
          [](const List &l, IntArg d) {
            List r(l);
            r /= d.value;
            return r;
          },
          dl.Lookup("__floordiv__"));
      list_.def(
          "__ifloordiv__",
          [](List &l, IntArg d) {
            l /= d.value;
            return List(l);
          },
          dl.Lookup("__ifloordiv__"));
    }
    DefText<List>(list_, dl);
    list_.attr("__doc__") = dl.Lookup("__class__");
    if constexpr (kReal) {
      list_.def(
          "__iadd__", [](List &l, const typename Twin::Con &c) -> List & { return l += c; }, py::is_operator(),
          dl.Lookup("__iadd__"));
      list_.def(
          "__iadd__", [](List &l, const typename Twin::Term &t) -> List & { return l += t; }, py::is_operator(),
          dl.Lookup("__iadd__"));
    }
    list_.attr("__array_priority__") = 10;
  }

  // The sequence protocol. Elements are the list's own terms (shared slots):
  // changing one changes the list, and it stays alive when the list changes.
  void DeclareListProtocol() {
    list_.def(py::init<>());
    list_.def(py::init<const List &>(), "Copy constructor");
    list_.def(py::init([](const py::iterable &items) {
      List l;
      for (py::handle h : items) l.push_back(h.cast<const Term &>());
      return l;
    }));
    list_.def(
        "append", [](List &l, const Term &x) { l.push_back(x); }, py::arg("x"), "Add an item to the end of the list");
    list_.def("clear", [](List &l) { l.clear(); }, "Clear the contents");
    list_.def(
        "extend", [](List &l, const List &src) { l.AppendCopies(src); }, py::arg("L"),
        "Extend the list by appending all the items in the given list");
    list_.def(
        "extend",
        [](List &l, const py::iterable &items) {
          const std::size_t old_size = l.size();
          try {
            for (py::handle h : items) l.push_back(h.cast<const Term &>());
          } catch (const py::cast_error &) {
            l.truncate(old_size);
            throw;
          }
        },
        py::arg("L"), "Extend the list by appending all the items in the given list");
    list_.def(
        "insert",
        [](List &l, std::ptrdiff_t i, const Term &x) {
          if (i < 0) i += static_cast<std::ptrdiff_t>(l.size());
          if (i < 0 || static_cast<std::size_t>(i) > l.size()) throw py::index_error();
          l.insert(static_cast<std::size_t>(i), x);
        },
        py::arg("i"), py::arg("x"), "Insert an item at a given position.");
    list_.def(
        "pop",
        [](List &l) {
          if (l.empty()) throw py::index_error();
          return l.take(l.size() - 1);
        },
        "Remove and return the last item");
    list_.def(
        "pop", [](List &l, std::ptrdiff_t i) { return l.take(WrapIndex(i, l.size())); }, py::arg("i"),
        "Remove and return the item at index ``i``");
    list_.def("__getitem__", [](const List &l, std::ptrdiff_t i) { return l.slot(WrapIndex(i, l.size())); });
    list_.def(
        "__getitem__",
        [](const List &l, const py::slice &s) {
          List out;
          for (std::size_t i : SliceIndices(s, l.size())) out.push_back(l[i]);
          return out;
        },
        py::arg("s"), "Retrieve list elements using a slice object");
    list_.def("__setitem__", [](List &l, std::ptrdiff_t i, const Term &x) {
      Term &target = l[WrapIndex(i, l.size())];
      if (&target != &x) target = x;
    });
    list_.def(
        "__setitem__",
        [](List &l, const py::slice &s, const List &value) {
          const auto at = SliceIndices(s, l.size());
          if (at.size() != value.size()) {
            const char *text = "Left and right hand size of slice assignment have different sizes!";
            if constexpr (Rules::kSliceSizeValueError) throw py::value_error(text);
            throw std::runtime_error(text);
          }
          const List copy(value);
          for (std::size_t k = 0; k < at.size(); ++k) l[at[k]] = copy[k];
        },
        "Assign list elements using a slice object");
    list_.def(
        "__delitem__", [](List &l, std::ptrdiff_t i) { l.take(WrapIndex(i, l.size())); },
        "Delete the list elements at index ``i``");
    list_.def(
        "__delitem__",
        [](List &l, const py::slice &s) {
          // Highest index first, so the lower indices stay where they are.
          auto doomed = SliceIndices(s, l.size());
          std::sort(doomed.begin(), doomed.end());
          for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) l.take(*it);
        },
        "Delete list elements using a slice object");
    // Iteration yields the terms present when it starts.
    list_.def("__iter__", [](const List &l) {
      py::list items;
      for (std::size_t i = 0; i < l.size(); ++i) items.append(py::cast(l.slot(i)));
      return py::iter(items);
    });
    list_.def("__bool__", [](const List &l) { return !l.empty(); }, "Check whether the list is nonempty");
    list_.def("__len__", [](const List &l) { return l.size(); });
  }

  ConstraintDocstrings docs_;
  py::class_<Con> con_;
  py::class_<Ref> ref_;
  py::class_<Term, TermPtr> term_;
  py::class_<List> list_;
};

}  // namespace constraint_binding

template <class K, class C>
void DeclareConstraintClasses(Registration &registration, py::module_ &m, const std::string &base) {
  registration.Bind<constraint_binding::ConstraintClassBinder<K, C>>(m, base);
}

}  // namespace ostrel
