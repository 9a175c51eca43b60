// The Python class of one quadratic-model kind. Each name's overloads are
// registered in the order in which pybind11 tries them (first without, then
// with implicit conversions), so the order below is behaviour: keep it.
//
//   constructors   17 over the kind's own types (keyword arguments, `method`
//                  defaulting to QuadratizationMethod.ISHIKAWA_KZFD); for the
//                  real kinds 34 more, positional, over the integer twin's
//                  types: the model is built in the arguments' own coefficient
//                  types with method 0, then widened
//   properties     input_poly, input_matrix, input_constraints, logical_poly,
//                  logical_matrix, logical_model_poly, logical_model_matrix,
//                  num_input_vars, num_logical_vars, logical_mapping
//   checks         check_constraints(list | dict | callable)
//   operators      +=, +, reflected + with the kind's constraint, term and
//                  list, then with the twin's (an integer model given real
//                  constraints gives a new real model, += included)
//   class          substituion_multiplier, one process-wide value
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/model/quadratic_model.hpp"
#include "python/docstring.hpp"
#include "python/integer_arg.hpp"
#include "python/model/model_binding.hpp"
#include "python/model/model_casters.hpp"

namespace ostrel {

namespace model_binding {

// The Python-visible types of one kind.
template <class K, class C>
struct KindTypes {
  using Model = tessel::QuadraticModel<K, C, C, C>;
  using Poly = tessel::Poly<K, C>;
  using Matrix = tessel::MatrixOfT<K, C>;
  using Con = tessel::Constraint<K, C>;
  using Term = tessel::ConstraintTerm<K, C, C>;
  using List = tessel::ConstraintList<K, C, C>;
  using Ref = tessel::ConstraintTermRef<K, C, C>;
};

// The build stage of an objective with coefficient type ObjC and one
// constraint item: the item's constraint type, and its multiplier type (a
// bare constraint's multiplier is 1 in the common type of the objective and
// the constraint).
template <class K, class ObjC, class Item>
struct StageFor;
template <class K, class ObjC, class CC>
struct StageFor<K, ObjC, tessel::Constraint<K, CC>> {
  using type = tessel::QuadraticModel<K, ObjC, CC, tessel::CommonCoef<ObjC, CC>>;
};
template <class K, class ObjC, class CC, class M>
struct StageFor<K, ObjC, tessel::ConstraintTerm<K, CC, M>> {
  using type = tessel::QuadraticModel<K, ObjC, CC, M>;
};
template <class K, class ObjC, class CC, class M>
struct StageFor<K, ObjC, tessel::ConstraintList<K, CC, M>> {
  using type = tessel::QuadraticModel<K, ObjC, CC, M>;
};
template <class K, class ObjC, class Item>
using StageOf = typename StageFor<K, ObjC, Item>::type;

template <class... T>
struct TypeList {};

// f.template operator()<T>() for every T, in order.
template <class... T, class F>
void ForEach(TypeList<T...>, F &&f) {
  (f.template operator()<T>(), ...);
}

template <class K, class C>
class ModelClassBinder {
  using Own = KindTypes<K, C>;
  using Twin = KindTypes<K, std::conditional_t<std::is_same_v<C, double>, int, double>>;
  using Int = KindTypes<K, int>;
  using Real = KindTypes<K, double>;
  using Model = typename Own::Model;
  using P = typename Own::Poly;
  using X = typename Own::Matrix;
  using Con = typename Own::Con;
  using Term = typename Own::Term;
  using List = typename Own::List;
  using Ref = typename Own::Ref;
  using OwnItems = TypeList<Con, Term, List>;
  using Method = tessel::QuadratizationMethod;
  static constexpr bool kReal = std::is_same_v<C, double>;

 public:
  ModelClassBinder(const py::module_ &m, const std::string &name, DocstringRegistry &docs)
      : cls_(m, name.c_str()), docs_(docs) {}

  void Declare() {
    {
      py::options options;
      options.disable_function_signatures();
      Constructors();
    }
    cls_.attr("__doc__") = Doc("__class__");
    if constexpr (kReal) {
      py::options options;
      options.disable_function_signatures();
      WideningConstructors();
    }
    Properties();
    Checks();
    Operators();
    cls_.def_property_static(
        "substituion_multiplier",
        py::cpp_function([](const py::object &) { return tessel::Quadratizer::substitution_multiplier; }),
        py::cpp_function([](const py::object &, double v) { tessel::Quadratizer::SetSubstitutionMultiplier(v); }));
  }

 private:
  const char *Doc(const char *name) { return docs_.template LookupFor<K, C>(name); }

  static py::arg_v MethodArg() { return py::arg("method") = Method::ISHIKAWA_KZFD; }

  // ---- constructors over the kind's own types ---------------------------------------------
  void Constructors() {
    cls_.def(py::init<>(), Doc("__init__"));
    cls_.def(py::init<const Model &>());
    ForEach(OwnItems{}, [this]<class Item>() {
      cls_.def(py::init([](const P &p, const Item &c, Method m) { return Model(p, c, static_cast<int>(m)); }),
               py::arg("poly"), py::arg("constraint"), MethodArg());
    });
    ForEach(OwnItems{}, [this]<class Item>() {
      cls_.def(py::init([](const X &x, const Item &c, Method m) { return Model(x, C(0), c, static_cast<int>(m)); }),
               py::arg("matrix"), py::arg("constraint"), MethodArg());
    });
    ForEach(OwnItems{}, [this]<class Item>() {
      cls_.def(py::init([](const X &x, CoefArgOf<C> k, const Item &c, Method m) {
                 return Model(x, C(ArgValue(k)), c, static_cast<int>(m));
               }),
               py::arg("matrix"), py::arg("constant"), py::arg("constraint"), MethodArg());
    });
    cls_.def(py::init([](const P &p, Method m) { return Model(p, List(), static_cast<int>(m)); }), py::arg("poly"),
             MethodArg());
    cls_.def(py::init([](const X &x, Method m) { return Model(x, C(0), List(), static_cast<int>(m)); }),
             py::arg("matrix"), MethodArg());
    cls_.def(py::init([](const X &x, CoefArgOf<C> k, Method m) { return Model(x, C(ArgValue(k)), List(), static_cast<int>(m)); }),
             py::arg("matrix"), py::arg("constant"), MethodArg());
    ForEach(OwnItems{}, [this]<class Item>() {
      cls_.def(py::init([](const Item &c, Method m) { return Model(c, static_cast<int>(m)); }), py::arg("constraint"),
               MethodArg());
    });
  }

  // ---- the real kinds' constructors over integer-coefficient inputs -------------------------
  // A stage model built with method 0, then widened into the class's model.
  template <class Stage>
  static Model Widened(Stage &&stage) {
    return Model(std::forward<Stage>(stage));
  }
  template <class ObjC, class Item>
  using Stage = StageOf<K, ObjC, Item>;

  template <class F>
  void Positional(F &&f) {
    cls_.def(py::init(std::forward<F>(f)));
  }

  void WideningConstructors() {
    using IModel = typename Int::Model;
    using IP = typename Int::Poly;
    using IX = typename Int::Matrix;
    using ICon = typename Int::Con;
    using ITerm = typename Int::Term;
    using IList = typename Int::List;

    Positional([](const IModel &m) { return Model(m); });
    ForEach(TypeList<ICon, ITerm, IList>{},
            [this]<class Item>() { Positional([](const P &p, const Item &c) { return Widened(Stage<double, Item>(p, c, 0)); }); });
    ForEach(TypeList<Con, ICon, Term, ITerm, List, IList>{},
            [this]<class Item>() { Positional([](const IP &p, const Item &c) { return Widened(Stage<int, Item>(p, c, 0)); }); });
    ForEach(TypeList<ICon, ITerm, IList>{}, [this]<class Item>() {
      Positional([](const X &x, const Item &c) { return Widened(Stage<double, Item>(x, 0.0, c, 0)); });
    });
    // A real matrix keeps its real cells; the integer constant is widened.
    ForEach(TypeList<ICon, ITerm, IList>{}, [this]<class Item>() {
      Positional([](const X &x, int k, const Item &c) {
        return Widened(Stage<double, Item>(x, static_cast<double>(k), c, 0));
      });
    });
    ForEach(TypeList<Con, ICon, Term, ITerm, List, IList>{},
            [this]<class Item>() { Positional([](const IX &x, const Item &c) { return Widened(Stage<int, Item>(x, 0, c, 0)); }); });
    ForEach(TypeList<Con, ICon, Term, ITerm, List, IList>{}, [this]<class Item>() {
      Positional([](const IX &x, IntArg k, const Item &c) { return Widened(Stage<int, Item>(x, k.value, c, 0)); });
    });
    Positional([](const IP &p) { return Widened(IModel(p, IList(), 0)); });
    Positional([](const IX &x) { return Widened(IModel(x, 0, IList(), 0)); });
    Positional([](const IX &x, IntArg k) { return Widened(IModel(x, k.value, IList(), 0)); });
    Positional([](const ICon &c) { return Widened(Stage<double, ICon>(c, 0)); });
    Positional([](const ITerm &c) { return Widened(IModel(c, 0)); });
    Positional([](const IList &c) { return Widened(IModel(c, 0)); });
  }

  // ---- properties -----------------------------------------------------------------------------
  // The model's own matrix (a view that keeps the model alive) and its constant.
  static std::pair<X &, C> MatrixPair(Model &m) {
    X &matrix = m.LogicalMatrix();
    return {matrix, m.Constant()};
  }

  template <class F>
  void Property(const char *name, F &&f) {
    cls_.def_property_readonly(name, std::forward<F>(f), Doc(name));
  }

  void Properties() {
    Property("input_poly", [](Model &m) { return P(m.InputPoly()); });
    Property("input_matrix", &MatrixPair);
    Property("input_constraints", [](const Model &m) { return TermRefs<Ref>{m.InputConstraints()}; });
    Property("logical_poly", [](Model &m) { return P(m.LogicalPoly()); });
    Property("logical_matrix", &MatrixPair);
    Property("logical_model_poly", [](Model &m) { return m.LogicalModelPoly(); });
    Property("logical_model_matrix", [](Model &m) { return m.LogicalModelMatrix(); });
    Property("num_input_vars", [](const Model &m) { return m.NumInputVars(); });
    Property("num_logical_vars", [](const Model &m) { return m.NumLogicalVars(); });
    Property("logical_mapping", [](const Model &m) {
      py::dict d;
      for (const auto &[input, logical] : m.LogicalMapping()) d[py::int_(input)] = py::int_(logical);
      return d;
    });
  }

  // ---- constraint checks ------------------------------------------------------------------------
  void Checks() {
    cls_.def(
        "check_constraints",
        [](const Model &m, const ValueList &values) { return TermChecks<Ref>{m.CheckConstraints(values.values)}; },
        Doc("check_constraints"));
    cls_.def(
        "check_constraints",
        [](const Model &m, const ValueDict &values) { return TermChecks<Ref>{m.CheckConstraints(values.values)}; },
        Doc("check_constraints"));
    cls_.def("check_constraints", [](const Model &m, const py::function &f) {
      return TermChecks<Ref>{m.CheckConstraintsWith([&f](tessel::Index i) { return ExactValue(f(i)); })};
    });
  }

  // ---- operators -----------------------------------------------------------------------------------
  template <class F>
  void Op(const char *name, F &&f, bool first = false) {
    if (first) {
      cls_.def(name, std::forward<F>(f), py::is_operator(), Doc(name));
    } else {
      cls_.def(name, std::forward<F>(f), py::is_operator());
    }
  }

  // The twin's item appended: to this model (real kinds: the integer item
  // converted), or to this integer model widened into a new real model.
  template <class Item>
  static auto PlusTwin(const Model &m, const Item &x) {
    if constexpr (kReal) {
      return m + x;
    } else {
      typename Real::Model r(m);
      r += x;
      return r;
    }
  }

  void Operators() {
    bool first = true;
    ForEach(OwnItems{}, [&]<class Item>() {
      Op("__iadd__", [](Model &m, const Item &x) -> Model & { return m += x; }, std::exchange(first, false));
    });
    first = true;
    ForEach(OwnItems{}, [&]<class Item>() {
      Op("__add__", [](const Model &m, const Item &x) { return m + x; }, std::exchange(first, false));
    });
    first = true;
    ForEach(OwnItems{}, [&]<class Item>() {
      Op("__radd__", [](const Model &m, const Item &x) { return m + x; }, std::exchange(first, false));
    });

    using TwinItems = TypeList<typename Twin::Con, typename Twin::Term, typename Twin::List>;
    if constexpr (kReal) {
      ForEach(TwinItems{}, [&]<class Item>() { Op("__iadd__", [](Model &m, const Item &x) -> Model & { return m += x; }); });
    } else {
      ForEach(TwinItems{}, [&]<class Item>() { Op("__iadd__", [](const Model &m, const Item &x) { return PlusTwin(m, x); }); });
    }
    ForEach(TwinItems{}, [&]<class Item>() {
      Op("__add__", [](const Model &m, const Item &x) { return PlusTwin(m, x); });
      Op("__radd__", [](const Model &m, const Item &x) { return PlusTwin(m, x); });
    });
  }

  py::class_<Model> cls_;
  DocstringRegistry &docs_;
};

}  // namespace model_binding

template <class K, class C>
void DeclareQuadraticModelClass(Registration &registration, py::module_ &m, const std::string &name,
                                DocstringRegistry &docs) {
  registration.Bind<model_binding::ModelClassBinder<K, C>>(m, name, docs);
}

}  // namespace ostrel
