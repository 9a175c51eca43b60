// The constraint, term-reference, term and list classes of one kind with real
// coefficients. Methods take positional arguments only; arithmetic is bound
// as operators, so an operand that no overload takes yields NotImplemented.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <sstream>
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
#include "python/constraint/constraint_binding.hpp"

namespace ostrel {

namespace constraint_binding {

template <class T>
std::string Text(const T &v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

[[noreturn]] inline void NotImplemented() { throw std::runtime_error("not implemented"); }
[[noreturn]] inline void UnsupportedInt() {
  throw std::invalid_argument("unsupported operand type(s) for +: 'int'");
}

// Item access shared by terms and term references: 0 the constraint (a
// copy), 1 the multiplier.
template <class Con, class M>
py::object GetItem(const Con &c, M m, std::size_t i) {
  if (i >= 2) throw std::invalid_argument("index must be less than 2");
  if (i == 0) return py::cast(Con(c));
  return py::cast(m);
}

template <class M>
void SetItem(M &m, std::size_t i, M v) {
  if (i != 1) throw std::runtime_error("index must be 1");
  m = tessel::CheckedMultiplier(v);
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

// __mul__ and __rmul__ by a float, then by an int.
template <class Self, class Cls>
void DefScale(Cls &cls, DocstringRegistry &docs) {
  cls.def("__mul__", [](const Self &s, double x) { return s * x; }, py::is_operator(), docs.Lookup("__mul__"));
  cls.def("__mul__", [](const Self &s, int n) { return s * n; }, py::is_operator(), docs.Lookup("__mul__"));
  cls.def("__rmul__", [](const Self &s, double x) { return x * s; }, py::is_operator(), docs.Lookup("__rmul__"));
  cls.def("__rmul__", [](const Self &s, int n) { return n * s; }, py::is_operator(), docs.Lookup("__rmul__"));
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

}  // namespace constraint_binding

template <class K, class C>
void DeclareConstraintClasses(py::module_ &m, const std::string &base) {
  static_assert(std::is_same_v<C, double>, "the integer kinds have their own tables");
  namespace cb = constraint_binding;
  using Con = tessel::Constraint<K, C>;
  using Term = tessel::ConstraintTerm<K, C, C>;
  using Ref = tessel::ConstraintTermRef<K, C, C>;
  using List = tessel::ConstraintList<K, C, C>;
  using ICon = tessel::Constraint<K, int>;
  using ITerm = tessel::ConstraintTerm<K, int, int>;
  using IList = tessel::ConstraintList<K, int, int>;
  using PolyType = tessel::Poly<K, C>;
  using IPoly = tessel::Poly<K, int>;
  using Matrix = tessel::MatrixOfT<K, C>;
  using IMatrix = tessel::MatrixOfT<K, int>;
  using tessel::Index;

  ClientDocstrings docs;
  auto &dc = docs.constraint;

  // The four classes exist before any method is bound, so that signatures
  // name them.
  using TermPtr = std::shared_ptr<Term>;
  py::class_<Con> con(m, base.c_str());
  py::class_<Ref> ref(m, (base + "TermRef").c_str());
  py::class_<Term, TermPtr> term(m, (base + "Term").c_str());
  py::class_<List> list(m, (base + "s").c_str());

  // ---- the constraint ----------------------------------------------------------------
  con.def(py::init<>(), dc.Lookup("__init__"));
  con.def(py::init<const Con &>(), dc.Lookup("__init__"));
  con.def_property_readonly("label", [](const Con &c) { return c.label; }, dc.Lookup("label"));
  con.def_property_readonly(
      "penalty",
      [](Con &c) -> PolyType {
        if (!c.penalty_cache) c.UpdatePenalty();
        return *c.penalty_cache;
      },
      dc.Lookup("penalty"));
  con.def(
      "is_satisfied", [](const Con &c, const std::vector<int> &values) { return c.IsSatisfied(values); },
      dc.Lookup("is_satisfied"));
  con.def(
      "is_satisfied",
      [](const Con &c, const std::unordered_map<Index, int> &values) { return c.IsSatisfied(values); },
      dc.Lookup("is_satisfied"));
  con.def(
      "is_satisfied",
      [](const Con &c, const py::function &f) {
        const C value = c.poly.Evaluate([&f](Index i) { return f(i).template cast<int>(); });
        return c.eval_func(value);
      },
      dc.Lookup("is_satisfied"));
  cb::DefAdd<Con, Con, ICon, Term, ITerm, List, IList>(con, dc);
  cb::DefModel<Con, PolyType, IPoly, Matrix, IMatrix>(con, "__add__", dc.Lookup("__add__"));
  cb::DefModel<Con, Matrix, IMatrix>(con, "__radd__");
  cb::DefRaddInt<Con>(con, [](const Con &c) { return Term(c, C(1)); });
  cb::DefScale<Con>(con, dc);
  con.def(
      "__truediv__", [](const Con &c, double x) { return Term(c, 1.0 / x); }, py::is_operator(),
      dc.Lookup("__truediv__"));
  con.def("__floordiv__", [](const Con &, int) { cb::NotImplemented(); }, dc.Lookup("__floordiv__"));
  cb::DefText<Con>(con, dc);
  con.attr("__doc__") = dc.Lookup("__class__");
  con.def(py::init([](const ICon &c) { return Con(c); }), dc.Lookup("__init__"));

  // ---- the term reference --------------------------------------------------------------
  auto &dr = docs.term_ref;
  ref.def_property_readonly("label", [](const Ref &r) { return r.constraint().label; }, dc.Lookup("label"));
  ref.def(
      "__imul__",
      [](Ref &r, double x) -> Ref & {
        r *= x;
        return r;
      },
      py::is_operator(), dr.Lookup("__imul__"));
  ref.def(
      "__itruediv__",
      [](Ref &r, double x) {
        r.multiplier() = tessel::CheckedMultiplier(r.multiplier() / x);
        return Ref(r);
      },
      py::is_operator(), dr.Lookup("__itruediv__"));
  ref.def("__ifloordiv__", [](Ref &, int) { cb::NotImplemented(); }, dr.Lookup("__ifloordiv__"));
  ref.def(
      "__getitem__", [](const Ref &r, std::size_t i) { return cb::GetItem(r.constraint(), r.multiplier(), i); },
      dr.Lookup("__getitem__"));
  ref.def(
      "__setitem__", [](Ref &r, std::size_t i, double v) { cb::SetItem(r.multiplier(), i, v); },
      dr.Lookup("__setitem__"));
  cb::DefText<Ref>(ref, dr);
  ref.attr("__doc__") = dr.Lookup("__class__");

  // ---- the term ------------------------------------------------------------------------
  auto &dt = docs.term;
  term.def(py::init<>(), dt.Lookup("__init__"));
  term.def(py::init([](const Con &c, double x) { return Term(c, x); }), dt.Lookup("__init__"));
  cb::DefAdd<Term, Term, ITerm, Con, ICon, List, IList>(term, dt);
  term.def_property_readonly("label", [](const Term &t) { return t.constraint().label; }, dc.Lookup("label"));
  cb::DefModel<Term, PolyType, IPoly, Matrix>(term, "__add__", dt.Lookup("__add__"));
  cb::DefModel<Term, Matrix>(term, "__radd__");
  cb::DefModel<Term, IMatrix>(term, "__add__");
  cb::DefModel<Term, IMatrix>(term, "__radd__");
  cb::DefRaddInt<Term>(term, [](const Term &t) { return Term(t); });
  cb::DefScale<Term>(term, dt);
  term.def(
      "__imul__",
      [](Term &t, double x) {
        t *= x;
        return Term(t);
      },
      py::is_operator(), dt.Lookup("__imul__"));
  term.def(
      "__imul__",
      [](const TermPtr &t, int n) {
        *t *= static_cast<C>(n);
        return t;
      },
      py::is_operator(), dt.Lookup("__imul__"));
  term.def(
      "__truediv__", [](const Term &t, double x) { return Term(t.constraint(), t.multiplier() / x); },
      py::is_operator(), dt.Lookup("__truediv__"));
  term.def(
      "__itruediv__",
      [](Term &t, double x) {
        t.multiplier() = tessel::CheckedMultiplier(t.multiplier() / x);
        return Term(t);
      },
      py::is_operator(), dt.Lookup("__itruediv__"));
  term.def("__floordiv__", [](const Term &, int) { cb::NotImplemented(); }, dt.Lookup("__floordiv__"));
  term.def("__ifloordiv__", [](Term &, int) { cb::NotImplemented(); }, dt.Lookup("__ifloordiv__"));
  term.def(
      "__getitem__", [](const Term &t, std::size_t i) { return cb::GetItem(t.constraint(), t.multiplier(), i); },
      dt.Lookup("__getitem__"));
  term.def(
      "__setitem__", [](Term &t, std::size_t i, double v) { cb::SetItem(t.multiplier(), i, v); },
      dt.Lookup("__setitem__"));
  cb::DefText<Term>(term, dt);
  term.attr("__doc__") = dt.Lookup("__class__");
  term.def(py::init([](const ITerm &t) { return Term(t); }), dt.Lookup("__init__"));

  // ---- the list --------------------------------------------------------------------------
  auto &dl = docs.list;

  // The sequence protocol. Elements are the list's own terms (shared slots):
  // changing one changes the list, and it stays alive when the list changes.
  list.def(py::init<>());
  list.def(py::init<const List &>(), "Copy constructor");
  list.def(py::init([](const py::iterable &items) {
    List l;
    for (py::handle h : items) l.push_back(h.cast<const Term &>());
    return l;
  }));
  list.def(
      "append", [](List &l, const Term &x) { l.push_back(x); }, py::arg("x"), "Add an item to the end of the list");
  list.def("clear", [](List &l) { l.clear(); }, "Clear the contents");
  list.def(
      "extend", [](List &l, const List &src) { l.AppendCopies(src); }, py::arg("L"),
      "Extend the list by appending all the items in the given list");
  list.def(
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
  list.def(
      "insert",
      [](List &l, std::ptrdiff_t i, const Term &x) {
        if (i < 0) i += static_cast<std::ptrdiff_t>(l.size());
        if (i < 0 || static_cast<std::size_t>(i) > l.size()) throw py::index_error();
        l.insert(static_cast<std::size_t>(i), x);
      },
      py::arg("i"), py::arg("x"), "Insert an item at a given position.");
  list.def(
      "pop",
      [](List &l) {
        if (l.empty()) throw py::index_error();
        return l.take(l.size() - 1);
      },
      "Remove and return the last item");
  list.def(
      "pop", [](List &l, std::ptrdiff_t i) { return l.take(cb::WrapIndex(i, l.size())); }, py::arg("i"),
      "Remove and return the item at index ``i``");
  list.def("__getitem__", [](const List &l, std::ptrdiff_t i) { return l.slot(cb::WrapIndex(i, l.size())); });
  list.def(
      "__getitem__",
      [](const List &l, const py::slice &s) {
        List out;
        for (std::size_t i : cb::SliceIndices(s, l.size())) out.push_back(l[i]);
        return out;
      },
      py::arg("s"), "Retrieve list elements using a slice object");
  list.def("__setitem__", [](List &l, std::ptrdiff_t i, const Term &x) {
    Term &target = l[cb::WrapIndex(i, l.size())];
    if (&target != &x) target = x;
  });
  list.def(
      "__setitem__",
      [](List &l, const py::slice &s, const List &value) {
        const auto at = cb::SliceIndices(s, l.size());
        if (at.size() != value.size())
          throw py::value_error("Left and right hand size of slice assignment have different sizes!");
        const List copy(value);
        for (std::size_t k = 0; k < at.size(); ++k) l[at[k]] = copy[k];
      },
      "Assign list elements using a slice object");
  list.def(
      "__delitem__", [](List &l, std::ptrdiff_t i) { l.take(cb::WrapIndex(i, l.size())); },
      "Delete the list elements at index ``i``");
  list.def(
      "__delitem__",
      [](List &l, const py::slice &s) {
        // Highest index first, so the lower indices stay where they are.
        auto doomed = cb::SliceIndices(s, l.size());
        std::sort(doomed.begin(), doomed.end());
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) l.take(*it);
      },
      "Delete list elements using a slice object");
  // Iteration yields the terms present when it starts.
  list.def("__iter__", [](const List &l) {
    py::list items;
    for (std::size_t i = 0; i < l.size(); ++i) items.append(py::cast(l.slot(i)));
    return py::iter(items);
  });
  list.def("__bool__", [](const List &l) { return !l.empty(); }, "Check whether the list is nonempty");
  list.def("__len__", [](const List &l) { return l.size(); });

  // The list arithmetic.
  list.def(
      "__iadd__", [](List &l, const List &o) -> List & { return l += o; }, py::is_operator(), dl.Lookup("__iadd__"));
  list.def(
      "__iadd__", [](List &l, const Con &c) -> List & { return l += c; }, py::is_operator(), dl.Lookup("__iadd__"));
  list.def(
      "__iadd__", [](List &l, const Term &t) -> List & { return l += t; }, py::is_operator(), dl.Lookup("__iadd__"));
  cb::DefAdd<List, List, IList, Con, ICon, Term, ITerm>(list, dl);
  cb::DefModel<List, Matrix>(list, "__add__", dl.Lookup("__add__"));
  cb::DefModel<List, Matrix>(list, "__radd__");
  cb::DefModel<List, IMatrix>(list, "__add__");
  cb::DefModel<List, IMatrix>(list, "__radd__");
  cb::DefRaddInt<List>(list, [](const List &l) { return List(l); });
  cb::DefScale<List>(list, dl);
  list.def(
      "__imul__", [](List &l, double x) -> List & { return l *= x; }, py::is_operator(), dl.Lookup("__imul__"));
  list.def(
      "__imul__",
      [](List &l, int n) {
        l *= static_cast<C>(n);
        return List(l);
      },
      py::is_operator(), dl.Lookup("__imul__"));
  list.def(
      "__truediv__",
      [](const List &l, double x) {
        List r(l);
        r /= x;
        return r;
      },
      py::is_operator(), dl.Lookup("__truediv__"));
  list.def(
      "__itruediv__",
      [](List &l, double x) {
        l /= x;
        return List(l);
      },
      py::is_operator(), dl.Lookup("__itruediv__"));
  list.def("__floordiv__", [](const List &, int) { cb::NotImplemented(); }, dl.Lookup("__floordiv__"));
  list.def("__ifloordiv__", [](List &, int) { cb::NotImplemented(); }, dl.Lookup("__ifloordiv__"));
  cb::DefText<List>(list, dl);
  list.attr("__doc__") = dl.Lookup("__class__");
  list.def(
      "__iadd__", [](List &l, const ICon &c) -> List & { return l += c; }, py::is_operator(), dl.Lookup("__iadd__"));
  list.def(
      "__iadd__", [](List &l, const ITerm &t) -> List & { return l += t; }, py::is_operator(), dl.Lookup("__iadd__"));
  list.attr("__array_priority__") = 10;
}

}  // namespace ostrel
