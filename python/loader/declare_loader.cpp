// Registration of the model-file functions load_lp, save_lp, load_qplib and
// save_qplib. It runs after the enums InequalityFormulation and
// QuadratizationMethod and the class BinaryQuadraticModel exist, which the
// defaults and signatures name.
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "loader/loader.hpp"
#include "python/declare.hpp"
#include "python/docstring.hpp"
#include "python/interrupt.hpp"

namespace ostrel {

// The names of a model file as a load returns them. A QPLIB file may name
// millions of variables: the dict sees Ctrl-C as it is filled, and the names
// are freed after the interrupt is reported.
struct FileNames {
  std::shared_ptr<const tessel::loader::VariableIndexMap> map;
};

}  // namespace ostrel

namespace pybind11::detail {

template <>
struct type_caster<ostrel::FileNames> {
  PYBIND11_TYPE_CASTER(ostrel::FileNames, const_name("Dict[str, int]"));
  bool load(handle, bool) { return false; }
  static handle cast(const ostrel::FileNames &names, return_value_policy, handle) {
    try {
      return ostrel::PythonCopy(*names.map).release();
    } catch (...) {
      if (tessel::utility::HandlingInterrupt()) tessel::ReleaseLater([keep = names.map] {});
      throw;
    }
  }
};

}  // namespace pybind11::detail

namespace ostrel {

namespace {

const char *const kLoadDoc =
    "Load model from %1%.\n\n    Args:\n        path (:obj:`str`):\n            * The path to the %2% file.\n"
    "        inequality_formulation_method (:obj:`~ostrel.InequalityFormulation`):\n"
    "            * The method to use to formulate inequalities.\n"
    "        quadratization_method (:obj:`~ostrel.QuadratizationMethod`):\n"
    "            * The method to use to lower the degree of higher order polynomials.\n\n"
    "    Returns:\n        tuple containing\n\n"
    "        * :class:`~ostrel.BinaryQuadraticModel`: The model converted from the file.\n"
    "        * :obj:`dict`: The dictionary whose keys are varaible names in the file and values are indices of the "
    "variables in the model.\n";

const char *const kSaveDoc =
    "Save model to %1%.\n\n    The file holds the model's logical variables: %3% is logical variable k "
    "(``model.logical_mapping`` maps the input variables to them). The input variables are numbered densely in "
    "ascending order, so an index that appears nowhere shifts the numbers after it: a model of q0 and q2 writes "
    "%4%; slack and ancillary variables follow them.\n\n"
    "    Args:\n        model (:obj:`~ostrel.BinaryQuadraticModel`):\n"
    "            * The model to save.\n        path (:obj:`str`):\n            * The path to the %2% file.\n";

using tessel::QuadratizationMethod;
using tessel::loader::LoadResult;
using tessel::loader::Model;

std::pair<Model, FileNames> Loaded(LoadResult &&r) {
  return {std::move(r.first), FileNames{std::make_shared<const tessel::loader::VariableIndexMap>(std::move(r.second))}};
}

}  // namespace

void DeclareLoader(py::module_ &m) {
  DocstringRegistry docs;
  const boost::format empty("");
  docs.Add("load_lp", empty, boost::format(kLoadDoc) % "an LP file" % "LP")
      .Add("save_lp", empty, boost::format(kSaveDoc) % "an LP file" % "LP" % "the variable ``x_k``" % "x_0 and x_1")
      .Add("load_qplib", empty, boost::format(kLoadDoc) % "a QPLIB file" % "QPLIB")
      .Add("save_qplib", empty,
           boost::format(kSaveDoc) % "a QPLIB file" % "QPLIB" % "the variable numbered k + 1 (QPLIB counts from 1)" %
               "the variables 1 and 2");

  const auto formulation_default = InequalityFormulation::Default;
  const auto method_default = QuadratizationMethod::ISHIKAWA_KZFD;

  m.def(
      "load_lp",
      [](const std::string &path, InequalityFormulation formulation, QuadratizationMethod method) {
        return Loaded(tessel::loader::LoadLp(path, formulation, static_cast<int>(method)));
      },
      py::arg("path"), py::arg("inequality_formulation_method") = formulation_default,
      py::arg("quadratization_method") = method_default, docs.Lookup("load_lp"));
  m.def(
      "save_lp", [](Model model, const std::string &path) { tessel::loader::SaveLp(model, path); }, py::arg("model"),
      py::arg("path"), docs.Lookup("save_lp"));
  m.def(
      "load_qplib",
      [](const std::string &path, InequalityFormulation formulation, QuadratizationMethod method) {
        return Loaded(tessel::loader::LoadQplib(path, formulation, static_cast<int>(method)));
      },
      py::arg("path"), py::arg("inequality_formulation_method") = formulation_default,
      py::arg("quadratization_method") = method_default, docs.Lookup("load_qplib"));
  m.def(
      "save_qplib",
      [](Model &model, const std::string &path) {
        tessel::loader::SaveQplib(model.LogicalPoly(), model.Constraints(), path);
      },
      py::arg("model"), py::arg("path"), docs.Lookup("save_qplib"));
}

}  // namespace ostrel
