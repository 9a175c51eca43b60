// Docstrings of the Toshiba SQBM+ client classes.
#include <boost/format.hpp>

#include "python/client/client_common.hpp"
#include "python/client/toshiba_bindings.hpp"

namespace ostrel::toshiba {

namespace {

using boost::format;

// Builds the help texts of the SQBM+ client's Python classes. MakeSqbm2Docstrings fills one table
// per class, keyed by attribute name, and the registration code reads them by the same keys. Short
// texts are written in place and get their type line through TypedDoc; the longer ones, with notes
// and examples, stand ready-made as constants ahead of the function. The manual citation and the
// `solve` example come from the code shared with the SBM client. The raw strings start right after
// the opening parenthesis and stay flush left, because each leading space or line break would
// become part of the docstring.
const char *kRequestDataType = R"(Set or get the request data format.

:type: :obj:`str`

"HDF5" or "MatrixMarket" can be set; "HDF5" is the default.

.. note::
    With "HDF5", the data saved through :obj:`write_request_data` are binary HDF5 data; with "MatrixMarket", text.

.. note::
    An input with linear constraints is always sent as HDF5 data, and this setting is then ignored.

Example:
    .. code-block:: python

        client = ToshibaSQBM2Client()
        client.request_data_type = "HDF5"
        client.write_request_data = "request.h5"

        client.request_data_type = "MatrixMarket"
        client.write_request_data = "request.txt"
)";

// The names match the SolverTypeNames table. By the note, a model with a linear constraint goes to
// "qplib" under "auto" and one without goes to "qubo", while an explicit setting skips that
// choice.
const char *kSolver = R"(Set or get the type of solver.

:type: :obj:`str`

"auto", "qubo" or "qplib" can be set; "auto" is the default.

.. note::
    "auto" chooses "qplib" when the input model contains linear constraints and "qubo" otherwise; "qubo" or
    "qplib" fixes the type whatever the model.

Example:
    .. code-block:: python

        client = ToshibaSQBM2Client()
        client.solver = "qubo"
)";

// A std::string at namespace scope is constructed while the module loads, unlike the two pointers
// above, which are constant-initialised. MakeSqbm2Docstrings reads it, so that function must not
// be called from a static initialiser in another source file, where the order of construction is
// unspecified.
const std::string kDataFile =
    "Set or get the file path to save request data.\nThe default value is an empty string, so saving is disabled.";

}  // namespace

// Works like MakeSbmDocstrings, with the same lifetime rule for the returned tables. It has no
// statistics table; in its place is one for the parameters reported with a result. Many keys are
// the same as in the SBM tables, but ranges, defaults and the meaning of 0 differ, so texts should
// not be copied across without checking.
Sqbm2Docstrings MakeSqbm2Docstrings() {
  Sqbm2Docstrings d;

  auto &p = d.parameters;
  p.Add("__class__", format("The parameter class of the Toshiba SQBM+ client of the Ostrel package.\nFor details, "
                            "see the calculation parameters section of the " +
                            std::string(kManual) + "."));
  AddMemberDoc(p, "steps",
               TypedDoc("The number of steps of an SQBM+ calculation.\n0 means automatic setup, the number of steps "
                        "being determined dynamically. An integer between 0 and 100,000,000; 0 by default.",
                        Int()));
  // Differs from the SBM client in both respects: there the default is 1 loop and 0 repeats up to
  // the maximum calculation time, while here 0 is the default and stands for a count of
  // 100,000,000. With the default, `timeout` or `target` will often be what ends a run.
  AddMemberDoc(p, "loops",
               TypedDoc("The number of loops of an SQBM+ calculation, which searches for a better solution by "
                        "repeated calculations.\n0 means 100,000,000 loops. An integer between 0 and 100,000,000; 0 by "
                        "default.",
                        Int()));
  AddMemberDoc(p, "timeout",
               TypedDoc("The maximum calculation time in seconds.\nWhen it is reached before the calculation asked "
                        "for by loops completes, the calculation ends there and the best solution found so far is "
                        "the result. The default comes from the system configuration file of the server.",
                        Float()));
  AddMemberDoc(p, "maxwait",
               TypedDoc("The maximum time in seconds a request waits.\nWhen it passes while the request waits in a "
                        "queue, the request ends with a time-out error. The default comes from the system "
                        "configuration file of the server.",
                        Float()));
  AddMemberDoc(p, "target",
               TypedDoc("When given, the calculation ends once the value of the objective function reaches it.\nWith "
                        "loops 0, the loop repeats until that value is reached or the time runs out.",
                        Int()));
  AddMemberDoc(p, "C",
               TypedDoc("A parameter of the calculation, the constant xi_0 of simulated bifurcation (H. Goto, K. "
                        "Tatsumura and A. R. Dixon, Science Advances 5, eaav2372 (2019)).\nA positive single-precision "
                        "floating-point number; 0 means that C is determined automatically.",
                        Float()));
  // Here 0 is a valid setting that hands the step width to the service; the SBM text asks for a
  // positive number and names 1.0 as the default.
  AddMemberDoc(p, "dt",
               TypedDoc("The time-step width of the time evolution of the SB algorithm.\n0 means automatic adjustment, "
                        "the service varying dt internally. A floating-point value between 0.0 and 1.5.",
                        Float()));
  AddMemberDoc(p, "maxout",
               TypedDoc("The maximum number of output solutions, which are output best objective value first.\nAn "
                        "integer of at least 1; 1 when not given.",
                        Int()));
  // The numbers are ten times those of the SBM client: 1.5 there is 15 here for bSB, and 2.0 is 20
  // for dSB. The parameter is documented as a string, whereas the `algo` reported with a result is
  // an integer.
  AddMemberDoc(p, "algo",
               TypedDoc("The calculation algorithm: 15 (bSB), 20 (dSB) or another algorithm of SQBM+ listed in the " +
                            std::string(kManual) +
                            ".\nResults may differ between algorithms; 0 makes SQBM+ search with a variety of "
                            "algorithms.",
                        ":obj:`string`"));
  AddMemberDoc(p, "algos",
               TypedDoc("Several algorithms given as a regular expression; when given, they are used instead of "
                        "algo.",
                        ":obj:`string`"));

  auto &c = d.client;
  c.Add("__class__", format("A class for using the Toshiba SQBM+ client of the Ostrel package."));
  AddMemberDoc(c, "__init__", "");
  AddMemberDoc(c, "url", TypedDoc("The URL address of the SQBM+ instance.", Str()));
  AddMemberDoc(c, "proxy", TypedDoc("Set or get the address of the proxy server.", Str()));
  AddMemberDoc(c, "token", TypedDoc("Set or get the API token of the SQBM+ instance.", Str()));
  AddMemberDoc(c, "write_request_data", TypedDoc(kDataFile, Str()));
  AddMemberDoc(c, "write_response_data", TypedDoc(kDataFile, Str()));
  // Passed without TypedDoc, as is `solver` below, because the constant already holds its own type
  // line; wrapping it would state the type twice.
  AddMemberDoc(c, "request_data_type", kRequestDataType);
  AddMemberDoc(c, "solver", kSolver);
  AddMemberDoc(c, "parameters",
               TypedDoc("The parameters of the Toshiba SQBM+ client.", ":obj:`~ostrel.client.ToshibaSQBM2ClientParameters`"));
  AddMemberDoc(c, "version", TypedDoc("Gets the API version string of the Toshiba SQBM+ server.", Str()));
  AddNumBitsDoc(c);
  // With a printed polynomial given, the example gains `print(f)` and shows that polynomial above
  // the energy line, which the SBM version omits. The whole text then goes through boost::format,
  // so a percent sign added to the example must be doubled.
  c.Add("solve", format("solve(*args, **kwargs)"),
        format(SolveText("ToshibaSQBM2Client", "an SQBM+ instance", "2 q_0 q_1 - q_0 - q_2 + 1", "[1, 0, 1]")));

  auto &r = d.result;
  r.Add("__class__", format("A class that provides information about the execution results of the Toshiba SQBM+ "
                            "client.\nSee the " +
                            std::string(kManual) + "."));
  AddMemberDoc(r, "id", TypedDoc("The request ID assigned internally.", Str()));
  AddMemberDoc(r, "runs", TypedDoc("The number of processed executable units.", Int()));
  AddMemberDoc(r, "message", TypedDoc("A message with information about the completion condition and the like.", Str()));
  AddMemberDoc(r, "value",
               TypedDoc("The best value of the objective function calculated with the obtained solution.", Float()));
  // The elements have a class of their own that borrows the solution table's texts, so this text
  // names no class, unlike `solutions` below.
  AddMemberDoc(r, "others",
               TypedDoc("The solutions other than the one with the best value of the objective function.\nEach element "
                        "of the list is a client solution.",
                        ":obj:`list`"));
  AddMemberDoc(r, "parameters",
               TypedDoc("The value of each parameter setting used in obtaining the solution.",
                        ":obj:`~ostrel.client.ToshibaSQBM2ClientResultParameters`"));
  AddMemberDoc(r, "timing",
               TypedDoc("A class that provides information about the calculation times.",
                        ":obj:`~ostrel.client.ToshibaSQBM2ClientResultTiming`"));
  AddMemberDoc(r, "solutions",
               TypedDoc("A list of solutions.\nEach element of the list is :obj:`~ostrel.client.ClientSolution`.",
                        ":obj:`list`"));
  AddMemberDoc(r, "annealing_time_ms",
               TypedDoc("[Deprecated] The annealing time of a job, in milliseconds.", Int()));

  // Read by two Python classes, the solution and the other-solution class, so its texts have to
  // suit both.
  AddClientSolutionDocstrings(d.solution);

  // "wait" and "time" are the keys DeclareTimingClass looks up, both in seconds. That template
  // binds `__call__` without a docstring, and the entry for it below is empty as well.
  auto &t = d.timing;
  t.Add("__class__", format("A class that provides the timing-related information of the Toshiba SQBM+ client."));
  AddMemberDoc(t, "wait",
               TypedDoc("The time in seconds spent waiting in the queue for the preceding request to finish.", Float()));
  AddMemberDoc(t, "time",
               TypedDoc("The net calculation time in seconds, without overheads such as data transfer.", Float()));
  AddMemberDoc(t, "__call__", "");

  // The SBM result carries `algo`, `C`, `dt` and `steps` itself; here they sit in a separate
  // object reached through the result's `parameters`. They describe the run that gave the best
  // solution, so they can differ from what was requested: an `algo` of 0 asks for a variety of
  // algorithms, and this reports the one that won.
  auto &q = d.result_parameters;
  q.Add("__class__", format("A class that provides information about the execution parameters used to obtain the "
                            "best solution."));
  AddMemberDoc(q, "algo", TypedDoc("The algorithm number used to obtain the best solution.", Int()));
  AddMemberDoc(q, "C", TypedDoc("The parameter C used to obtain the best solution.", Float()));
  AddMemberDoc(q, "dt", TypedDoc("The parameter dt used to obtain the best solution.", Float()));
  AddMemberDoc(q, "steps", TypedDoc("The parameter steps used to obtain the best solution.", Int()));
  return d;
}

}  // namespace ostrel::toshiba
