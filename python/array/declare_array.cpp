// Registration of the array part of the module: the array classes of the four
// kinds, Einstein summation, the symbol generators and decode_solution.
#include <string>
#include <utility>
#include <vector>

#include "python/array/array_declare.hpp"
#include "python/array/array_types.hpp"
#include "python/array/poly_list.hpp"
#include "python/declare.hpp"

namespace ostrel {

namespace {

// The four classes of one kind, without methods yet.
template <class K, class C>
void CreatePolyArrayClasses(py::module_ &m, const std::string &base_name) {
  py::class_<ArrayClass<K, C, 0>>(m, base_name.c_str());
  py::class_<ArrayClass<K, C, 1>>(m, (base_name + "View1").c_str());
  py::class_<ArrayClass<K, C, 2>>(m, (base_name + "View2").c_str());
  py::class_<ArrayClass<K, C, 3>>(m, (base_name + "View3").c_str());
}

// The methods of the four classes of one kind, then the list forms of the
// reductions.
template <class K, class C>
void DeclarePolyArray(py::module_ &m, py::module_ &constraint) {
  using Value = tessel::Poly<K, C>;
  using Array = tessel::PolyArray<K, C>;
  DeclarePolyArrayClass<K, C, 0>(m, constraint);
  DeclarePolyArrayClass<K, C, 1>(m, constraint);
  DeclarePolyArrayClass<K, C, 2>(m, constraint);
  DeclarePolyArrayClass<K, C, 3>(m, constraint);

  auto as_array = [](std::vector<Value> &&list) {
    const std::size_t n = list.size();
    return Array(tessel::ArrayShape{n}, std::move(list));
  };
  m.def(
      "sum_poly", [as_array](PolyList<Value> list) { return as_array(std::move(list.items)).AsView().Sum(); },
      py::arg("list"));
  m.def(
      "pair_sum", [as_array](PolyList<Value> list) { return as_array(std::move(list.items)).AsView().PairSum(); },
      py::arg("list"));
  m.def(
      "product", [as_array](PolyList<Value> list) { return as_array(std::move(list.items)).AsView().Product(); },
      py::arg("list"));
}

}  // namespace

void DeclareArray(Registration &registration, py::module_ &m, py::module_ &constraint, const std::string &suffix) {
  m.attr("MAX_VIEW_NEST_DEPTH") = kMaxViewNestDepth;
  // Every class exists before any method table is filled, since the tables
  // name the classes of their own kind and of the kind with the other
  // coefficient type.
  ForEachKind([&]<class K, class C>() { CreatePolyArrayClasses<K, C>(m, KindNames<K, C>::Prefix() + "Poly" + suffix); });
  registration.Define(m, [constraint](py::module_ &m) mutable {
    ForEachKind([&]<class K, class C>() { DeclarePolyArray<K, C>(m, constraint); });
    DeclareEinsum(m);
    m.attr("newaxis") = py::none();
  });
  DeclareSymbolGenerators(registration, m, "SymbolGenerator");
  registration.Define(m, [](py::module_ &m) { DeclareDecodeSolution(m); });
}

}  // namespace ostrel
