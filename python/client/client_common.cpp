#include "python/client/client_common.hpp"

#include "client/common/pause.hpp"
#include "client/common/warning.hpp"

namespace ostrel {

void InstallPythonWarningSink() {
  tessel::client::output_warning = [](const std::string &message) {
    py::gil_scoped_acquire gil;
    if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0) throw py::error_already_set();
  };
}

void DeclareClientTestHooks(py::module_ &client) {
  client.def("_set_pause_scale", [](double scale) { tessel::client::SetPauseScale(scale); }, py::arg("scale"));
}

void EnsureClientSolutionClass(py::module_ &module, DocstringRegistry &docs) {
  using Solution = tessel::client::ClientSolution<double>;
  if (py::detail::get_type_info(typeid(Solution)) != nullptr) return;
  py::class_<Solution> cls(module, "ClientSolution", docs.Lookup("__class__"));
  cls.def_property_readonly(
      "values", [](const Solution &s) { return s.values; }, docs.Lookup("values"));
  cls.def_property_readonly(
      "energy", [](const Solution &s) { return s.energy; }, docs.Lookup("energy"));
  cls.def_property_readonly(
      "frequency", [](const Solution &s) { return s.frequency; }, docs.Lookup("frequency"));
}

}  // namespace ostrel
