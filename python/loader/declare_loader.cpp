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
    "Save model to %1%.\n\n    The file holds the binary model of real coefficients (an integer model converts "
    "with ``BinaryQuadraticModel(model)``; an Ising model is stated over binary variables first, as ``to_Binary()`` "
    "does) over its logical variables: %3% is logical variable k. ``model.logical_mapping`` "
    "maps the input variables to them; slack and ancillary variables take their numbers when the model numbers "
    "their constraint, so a constraint added to a model numbers its new variables after those of the constraints "
    "before it (``q0 + less_equal(2 q0 + 3 q1, 4) + one_hot(q1 + q2)`` writes q2 as %4%). %5%\n\n"
    "    Args:\n        model (:obj:`~ostrel.BinaryQuadraticModel`):\n"
    "            * The model to save.\n        path (:obj:`str`):\n            * The path to the %2% file.\n";

using tessel::QuadratizationMethod;
using tessel::loader::LoadResult;
using tessel::loader::Model;

std::pair<Model, FileNames> Loaded(LoadResult &&r) {
  return {std::move(r.first), FileNames{std::make_shared<const tessel::loader::VariableIndexMap>(std::move(r.second))}};
}

// load_lp, save_lp, load_qplib and save_qplib.
void DefineLoaderFunctions(py::module_ &m) {
  DocstringRegistry docs;
  const boost::format empty("");
  docs.Add("load_lp", empty, boost::format(kLoadDoc) % "an LP file" % "LP")
      .Add("save_lp", empty,
           boost::format(kSaveDoc) % "an LP file" % "LP" % "the variable ``x_k``" % "``x_5``" %
               "``Binaries`` lists the variables that the objective and the rows name.")
      .Add("load_qplib", empty, boost::format(kLoadDoc) % "a QPLIB file" % "QPLIB")
      .Add("save_qplib", empty,
           boost::format(kSaveDoc) % "a QPLIB file" % "QPLIB" % "the variable numbered k + 1 (QPLIB counts from 1)" %
               "the variable 6" %
               "The file declares the variables up to the largest number it uses and names none: ``load_qplib`` "
               "names variable k + 1 of such a file ``\"k\"``.");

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
      "save_lp", [](Model &model, const std::string &path) { tessel::loader::SaveLp(model, path); }, py::arg("model"),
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

}  // namespace

void DeclareLoader(Registration &registration, py::module_ &m) { registration.Define(m, &DefineLoaderFunctions); }

}  // namespace ostrel
