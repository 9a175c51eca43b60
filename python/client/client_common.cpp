/*
 * Builds the docstring tables that the client registrations look up while binding, and registers
 * the few pieces that need no template: the warning sink, the test hooks and the shared
 * `ClientSolution` class. Docstring text flows one way: a helper here composes it, AddMemberDoc
 * stores it under a member's Python name, and a later Lookup with the same key hands it to
 * pybind11. The tables must therefore be filled before the members are defined, and must outlive
 * the registration's second pass. The warning sink is process-wide state, so installing it affects
 * every client at once.
 */
#include "python/client/client_common.hpp"

#include <boost/format.hpp>

#include "client/common/pause.hpp"
#include "client/common/warning.hpp"

namespace ostrel {

void InstallPythonWarningSink() {
  tessel::client::output_warning = [](const std::string &message) {
    // The sink may be called from code that does not hold the GIL, and PyErr_WarnEx needs it.
    // Acquiring it again on a thread that already holds it is harmless.
    py::gil_scoped_acquire gil;
    // A non-zero return means a Python error is already pending. error_already_set takes that
    // error over, so it has to be thrown here, before any other Python call can disturb it.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0) throw py::error_already_set();
  };
}

void DeclareClientTestHooks(py::module_ &client) {
  client.def("_set_pause_scale", [](double scale) { tessel::client::SetPauseScale(scale); }, py::arg("scale"));
  client.def("_paused_seconds", [] { return tessel::client::PausedSeconds(); });
}

std::string TypedDoc(const std::string &text, const std::string &type) {
  // The blank line ends the paragraph, so that reStructuredText reads `:type:` as a field and not
  // as more prose. For example, "The energy." with ":obj:`float`" gives "The energy.", an empty
  // line, then ":type: :obj:`float`".
  return text + "\n\n:type: " + type + "\n";
}

void AddNumBitsDoc(DocstringRegistry &docs) {
  // The key has to match the string that DefClientBasics passes to Lookup for this property.
  AddMemberDoc(docs, "num_bits", TypedDoc("The maximum number of available variables.", ":obj:`int`"));
}

void AddParametersDoc(DocstringRegistry &docs, const std::string &client) {
  // With `client` as "ABSClient" the second reference becomes "ABSClientParameters", the same
  // client name plus "Parameters" under which DeclareParameters registers that class.
  AddMemberDoc(docs, "parameters",
               TypedDoc("Obtains the parameter class of :obj:`~ostrel.client." + client + "`.",
                        ":class:`~ostrel.client." + client + "Parameters`"));
}

void AddDumpPathDocs(DocstringRegistry &docs) {
  AddMemberDoc(docs, "write_request_data",
               TypedDoc("Set or get the file path to save request data. The default value is an empty string, so "
                        "saving is disabled.",
                        ":obj:`str`"));
  AddMemberDoc(docs, "write_response_data",
               TypedDoc("Set or get the file path to save response data. The default value is an empty string, so "
                        "saving is disabled.",
                        ":obj:`str`"));
}

std::string SolveDocHead(const std::string &result_class) {
  // The raw literal reaches Python exactly as typed, so its line breaks and four-space indents are
  // part of the reStructuredText. Reindenting it with the code would change the rendered page.
  return R"(Solves a given polynomial or matrix model.

.. rubric:: Overloads

.. py:function:: solve(poly)
    :noindex:

.. py:function:: solve(matrix, constant)
    :noindex:

Args:
    poly (:class:`~ostrel.BinaryPoly`, :class:`~ostrel.BinaryIntPoly`, :class:`~ostrel.IsingPoly` or :class:`~ostrel.IsingIntPoly`): Input polynomial model.
    matrix (:class:`~ostrel.BinaryMatrix`, :class:`~ostrel.BinaryIntMatrix`, :class:`~ostrel.IsingMatrix` or :class:`~ostrel.IsingIntMatrix`): Input matrix model.
    constant (:obj:`int` or :obj:`float`, optional): A constant value to be added to the above matrix. The type is set in accordance with the coefficients of the matrix.

Returns:
    :class:`~ostrel.client.)" +
         result_class + R"(`: A result class that provides information about execution.
)";
}

std::string SolveMethodDocHead(const std::string &result_class) {
  return R"(Solves a given polynomial or matrix model.

.. rubric:: Overloads

.. py:method:: solve(poly)
    :noindex:

.. py:method:: solve(matrix, constant)
    :noindex:

Args:
    poly (:obj:`~ostrel.BinaryPoly`, :obj:`~ostrel.BinaryIntPoly`, :obj:`~ostrel.IsingPoly` or :obj:`~ostrel.IsingIntPoly`): Input polynomial model
    matrix (:obj:`~ostrel.BinaryMatrix`, :obj:`~ostrel.BinaryIntMatrix`, :obj:`~ostrel.IsingMatrix` or :obj:`~ostrel.IsingIntMatrix`): Input matrix model
    constant (:obj:`int` or :obj:`float`, optional): A constant value to be added to the above matrix. The type is set in accordance with the coefficients of the matrix.

Returns:
    :obj:`~ostrel.client.)" +
         result_class + R"(`: A result class that provides information about execution.
)";
}

void AddMemberDoc(DocstringRegistry &r, const char *key, const std::string &text) {
  // boost::format parses `text` as a format string, so a literal percent sign in a docstring has
  // to be written twice.
  r.Add(key, boost::format(""), boost::format(text));
}

void AddClientSolutionDocstrings(DocstringRegistry &s) {
  s.Add("__class__",
        boost::format("A class that provides infomation about the physical model solution obtained by the client."));
  AddMemberDoc(s, "values",
         TypedDoc("A list of the values of variables for the solution.\nThe index of the list corresponds to the index "
               "of the input variables.",
               ":obj:`list`"));
  AddMemberDoc(s, "energy", TypedDoc("The energy value of the solution.", ":obj:`float`"));
  AddMemberDoc(s, "frequency", TypedDoc("The number of identical solutions.", ":obj:`int`"));
}

void AddResultDocstrings(DocstringRegistry &r, const std::string &name) {
  // The three keys added here are the ones DefResultMembers looks up, and the link target is the
  // client name plus "ResultTiming", as in "ABSClientResultTiming".
  AddMemberDoc(r, "timing",
         TypedDoc("Provides the timing-related information.", ":obj:`~ostrel.client." + name + "ResultTiming`"));
  AddMemberDoc(r, "solutions",
         TypedDoc("A list of solutions.\nEach element of the list is :obj:`~ostrel.client.ClientSolution`.",
               ":obj:`list`"));
  AddMemberDoc(r, "annealing_time_ms",
         TypedDoc("[Deprecated] The annealing time in a given job, measured in milliseconds.", ":obj:`int`"));
}

void EnsureClientSolutionClass(Registration &registration, py::module_ &module, DocstringRegistry &docs) {
  using Solution = tessel::client::ClientSolution<double>;
  // pybind11 refuses to register one C++ type twice, and several clients share this one. The
  // lookup gives null only while the type is unregistered; afterwards the call does nothing, and
  // neither `module` nor `docs` is used.
  if (py::detail::get_type_info(typeid(Solution)) != nullptr) return;
  py::class_<Solution> cls(module, "ClientSolution", docs.Lookup("__class__"));
  // The lambda runs in the registration's second pass, after this function has returned, so it
  // holds a reference to the caller's table and to nothing local.
  registration.Define(cls, [&docs](py::class_<Solution> &cls) {
    cls.def_property_readonly(
        "values", [](const Solution &s) { return PythonCopy(s.values); }, docs.Lookup("values"));
    cls.def_property_readonly(
        "energy", [](const Solution &s) { return s.energy; }, docs.Lookup("energy"));
    cls.def_property_readonly(
        "frequency", [](const Solution &s) { return s.frequency; }, docs.Lookup("frequency"));
  });
}

}  // namespace ostrel
