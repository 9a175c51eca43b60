// Registration of the quadratic models: the enum first (the constructors'
// default `method` is one of its members), then the four classes from one
// docstring table.
#include "core/model/quadratic_model.hpp"
#include "python/declare.hpp"
#include "python/kinds.hpp"
#include "python/model/model_binding.hpp"

namespace ostrel {

void DeclareQuadraticModel(Registration &registration, py::module_ &m, const std::string &name) {
  using tessel::QuadratizationMethod;
  py::enum_<QuadratizationMethod>(m, "QuadratizationMethod")
      .value("ISHIKAWA", QuadratizationMethod::ISHIKAWA)
      .value("ISHIKAWA_KZFD", QuadratizationMethod::ISHIKAWA_KZFD)
      .value("SUBSTITUTION", QuadratizationMethod::SUBSTITUTION)
      .value("SUBSTITUTION_KZFD", QuadratizationMethod::SUBSTITUTION_KZFD)
      .value("DEFAULT", QuadratizationMethod::DEFAULT);

  DocstringRegistry &docs = registration.Keep(DocstringRegistry());
  MakeQuadraticModelDocstrings(docs);
  ForEachKind([&]<class K, class C>() {
    DeclareQuadraticModelClass<K, C>(registration, m, KindNames<K, C>::Name(name), docs);
  });
}

}  // namespace ostrel
