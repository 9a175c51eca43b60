// The functions of `ostrel.constraint` for one polynomial kind. Each binding
// joins the overload chain of the name already on the submodule, so the kinds
// registered one after the other form one overloaded function per name.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/constraint/formulation.hpp"
#include "python/constraint/constraint_binding.hpp"
#include "python/integer_arg.hpp"

namespace ostrel {

// The help of the relations, given once: by the first kind registered (the
// binary one with real coefficients); the other overloads add none. Each
// ends in what every relation's penalty shares.
inline std::string RelationDoc(const char *what) {
  return std::string(what) +
         " On whole coefficients, constant and bounds the penalty counts the gap in the polynomial's own steps (the "
         "coefficients' greatest common divisor g; on spins the values lie 2g apart), so multiplying them all by a "
         "whole number gives the same penalty; on other coefficients (fractional steps such as halves, tenths and "
         "cents, or none) it counts in the values' units.";
}

struct RelationDocs {
  const char *equal_to, *one_hot, *less_equal, *greater_equal, *clamp;
};

inline constexpr RelationDocs kRelationDocs{
    "The constraint poly == eq: its penalty is the square of the gap poly - eq, or the gap itself where eq is "
    "the least value.",
    "The constraint poly == 1, as equal_to(poly, 1).",
    "The constraint poly <= le, formulated by `method`: an encoding of its slack, or on binary variables a "
    "relaxation (`ratio` places the quadratic one's zero).",
    "The constraint poly >= ge, formulated by `method`: an encoding of its slack, or on binary variables a "
    "relaxation (`ratio` places the quadratic one's zero).",
    "The constraint ge <= poly <= le, formulated by the encoding of its slack that `method` names (a relaxation "
    "takes the automatic one). Without a step, the slack counts whole numbers from ge.",
};

template <class K, class C>
void DeclareConstraintFunctions(py::module_ &sub) {
  namespace tc = tessel::constraint;
  using PolyType = tessel::Poly<K, C>;
  using Con = tessel::Constraint<K, C>;
  using Cond = tessel::Condition<C>;
  // Bounds of the integer kinds are ints, exact within 32 bits and an
  // OverflowError beyond (IntArg); of the real kinds floats.
  using Number = CoefArgOf<C>;
  using Bound = std::optional<Number>;
  const auto value = [](const Number &x) { return C(ArgValue(x)); };
  constexpr bool kFirst = std::is_same_v<K, tessel::Binary> && std::is_same_v<C, double>;
  const auto doc = [](const char *what) { return kFirst ? RelationDoc(what) : std::string(); };

  sub.def(
      "penalty", [](const PolyType &p, const std::string &label) { return tc::Penalty(PolyType(p), label); },
      py::arg("poly"), py::arg("label") = "");
  sub.def(
      "penalty",
      [value](const PolyType &p, Bound eq, Bound le, Bound ge, Bound lt, Bound gt, const std::string &label) -> Con {
        // The first bound given decides; `ge` and `gt` warn, since the
        // penalty (the polynomial itself) pushes the value down, not up.
        auto warn = [] {
          if (PyErr_WarnEx(PyExc_DeprecationWarning,
                           "Using the keyword argument `ge` or `gt` on `penalty` function will cause an unintended "
                           "result. \nUse penalty(-f, le=-t) instead of penalty(f, ge=t).",
                           1) == -1)
            throw py::error_already_set();
        };
        std::optional<Cond> cond;
        if (eq) {
          cond = Cond(Cond::EQ, value(*eq));
        } else if (le) {
          cond = Cond(Cond::LE, value(*le));
        } else if (ge) {
          warn();
          cond = Cond(Cond::GE, value(*ge));
        } else if (lt) {
          cond = Cond(Cond::LT, value(*lt));
        } else if (gt) {
          warn();
          cond = Cond(Cond::GT, value(*gt));
        }
        if (!cond) return tc::Penalty(PolyType(p), label);
        return tc::Penalty(PolyType(p), *cond, label);
      },
      py::arg("poly"), py::arg("eq") = py::none(), py::arg("le") = py::none(), py::arg("ge") = py::none(),
      py::arg("lt") = py::none(), py::arg("gt") = py::none(), py::arg("label") = "");
  sub.def(
      "equal_to",
      [value](const PolyType &p, Number eq, const std::string &label) { return tc::EqualTo(p, value(eq), label); },
      doc(kRelationDocs.equal_to).c_str(), py::arg("poly"), py::arg("eq"), py::arg("label") = "");
  sub.def(
      "one_hot", [](const PolyType &p, const std::string &label) { return tc::EqualTo(p, C(1), label); },
      doc(kRelationDocs.one_hot).c_str(), py::arg("poly"), py::arg("label") = "");
  using Inequality = Con (*)(const PolyType &, C, const std::string &, InequalityFormulation, double);
  const struct {
    const char *name, *bound, *doc;
    Inequality make;
  } inequalities[] = {{"less_equal", "le", kRelationDocs.less_equal, &tc::LessEqual<K, C>},
                      {"greater_equal", "ge", kRelationDocs.greater_equal, &tc::GreaterEqual<K, C>}};
  for (const auto &row : inequalities) {
    sub.def(
        row.name,
        [value, make = row.make](const PolyType &p, Number bound, const std::string &label,
                                 InequalityFormulation method, double ratio) {
          return make(p, value(bound), label, method, ratio);
        },
        doc(row.doc).c_str(), py::arg("poly"), py::arg(row.bound), py::arg("label") = "",
        py::arg("method") = InequalityFormulation::Default, py::arg("ratio") = 0.5);
  }
  sub.def(
      "clamp",
      [value](const PolyType &p, Number ge, Number le, const std::string &label, InequalityFormulation method) {
        return tc::Clamp<K, C>(p, value(ge), value(le), label, method);
      },
      doc(kRelationDocs.clamp).c_str(), py::arg("poly"), py::arg("ge"), py::arg("le"), py::arg("label") = "",
      py::arg("method") = InequalityFormulation::Default);
}

}  // namespace ostrel
