// Docstrings of the Gurobi client classes.
#include <boost/format.hpp>

#include "python/client/client_common.hpp"
#include "python/client/gurobi_bindings.hpp"

namespace ostrel::gurobi {

namespace {

using boost::format;


// The arguments of the polynomial and matrix forms, shared by solve and tune.
const std::string kInputArgs = R"(    poly (:class:`~ostrel.BinaryPoly`, :class:`~ostrel.BinaryIntPoly`, :class:`~ostrel.IsingPoly` or :class:`~ostrel.IsingIntPoly`): Input polynomial model
    matrix (:class:`~ostrel.BinaryMatrix`, :class:`~ostrel.BinaryIntMatrix`, :class:`~ostrel.IsingMatrix` or :class:`~ostrel.IsingIntMatrix`): Input matrix model
    constant (:obj:`int` or :obj:`float`, optional): A constant value to be added to the above matrix. The type is set in accordance with the coefficients of the matrix.
)";

// The example's opening: three binary variables and the polynomial.
const std::string kExampleStart = R"(.. admonition:: Example

    .. code-block:: python

        from ostrel import BinarySymbolGenerator
        from ostrel.client import GurobiClient

        gen = BinarySymbolGenerator()
        q = gen.array(3)
        f = 2 * q[0] * q[1] - q[0] - q[2] + 1

        client = GurobiClient()
)";

const std::string kSolveText = R"(Solves a given polynomial or matrix model.

.. rubric:: Overloads

.. py:function:: solve(poly)
    :noindex:

.. py:function:: solve(matrix, constant)
    :noindex:

Args:
)" + kInputArgs + R"(
Returns:
    :class:`~ostrel.client.GurobiClientResult`: A result class that provides information about execution.

)" + kExampleStart + R"(        client.parameters.time_limit = 1  # 1 second

        result = client.solve(f)

    >>> f
    2 q_0 q_1 - q_0 - q_2 + 1
    >>> [s.energy for s in result]
    [-1.0]
    >>> [s.values for s in result]
    [[1, 0, 1]]
)";

const std::string kTuneText = R"(Tune parameters for a given model.

.. rubric:: Overloads

.. py:function:: tune(poly)
    :noindex:

.. py:function:: tune(matrix, constant)
    :noindex:

.. py:function:: tune(model)
    :noindex:

Args:
    model (:class:`~ostrel.BinaryQuadraticModel`, :class:`~ostrel.BinaryIntQuadraticModel`, :class:`~ostrel.IsingQuadraticModel` or :class:`~ostrel.IsingIntQuadraticModel`): Input quadratic model.
)" + kInputArgs + R"(
Returns:
    :obj:`str` or :obj:`None`: The path of the parameter file written by the tuning, or :obj:`None` when the tuning found no parameter set.

)" + kExampleStart + R"(        client.parameters.time_limit = 10  # 10 seconds

        tuned = client.tune(f)
        if tuned is not None:
            client.parameters.prmfile = tuned

        result = client.solve(f)
)";

}  // namespace

ClientDocstrings MakeClientDocstrings() {
  ClientDocstrings d;

  auto &p = d.parameters;
  p.Add("__class__", format("A parameter class of Gurobi client."));
  AddMemberDoc(p, "time_limit", TypedDoc("Set the time limit in seconds.", ":obj:`float`"));
  AddMemberDoc(p, "tune_time_limit", TypedDoc("Set the time limit of tuning in seconds.", ":obj:`float`"));
  AddMemberDoc(p, "prmfile", TypedDoc("Parameter file name.", ":obj:`str`"));
  AddMemberDoc(p, "threads",
               TypedDoc("The number of threads to apply to parallel algorithms.\nAn integer value ranging between 0 "
                        "(automatic setting) to NProc can be set.",
                        ":obj:`int`"));
  AddMemberDoc(
      p, "node_file_start",
      TypedDoc("The max amount of memory (GB) used to store nodes.\n                If exceed, a file to store nodes "
               "will be made.",
               ":obj:`float`"));
  AddMemberDoc(p, "node_file_dir",
               TypedDoc("The path to directory where node file will be located.", ":obj:`str`") + "        ");
  AddMemberDoc(p, "logfile", TypedDoc("The logfile name.", ":obj:`str`") + "        ");
  AddMemberDoc(p, "mip_focus", TypedDoc("Strategy of optimization.", ":obj:`int`") + "        ");
  AddMemberDoc(p, "heuristics", TypedDoc("The ratio of runtime devoted to heuristics.", ":obj:`double`"));
  AddMemberDoc(
      p, "seed",
      TypedDoc("The random seed to give to the optimizer. If the value is out of the range that can be passed to "
               "the optimizer, a random value will be given as a seed.",
               ":obj:`int`"));
  AddMemberDoc(p, "tune_file",
               TypedDoc("The path where to locate the output parameter file of tuning result.", ":obj:`str`"));

  auto &c = d.client;
  c.Add("__class__", format("A class for using Gurobi client."));
  c.Add("__init__", format(""));
  AddParametersDoc(c, "GurobiClient");
  AddMemberDoc(c, "version", TypedDoc("Get the version string of the Gurobi dynamic library.", ":obj:`str`"));
  AddNumBitsDoc(c);
  AddMemberDoc(c, "gurobi_path", TypedDoc("The filepath to the shared library file of gurobi.", ":obj:`str`"));
  AddMemberDoc(
      c, "write_model",
      TypedDoc("Set or get the file path to save the model. The default value is an empty string, so saving is "
               "disabled. Valid extentions are .mps, .rew, .lp, or .rlp for writing the model itself, .dua or .dlp "
               "for writing the dualized model (only pure LP).",
               ":obj:`str`"));
  AddMemberDoc(
      c, "write_solution",
      TypedDoc("Set or get the file path to save the solution. The default value is an empty string, so saving is "
               "disabled. Valid extentions are .sol or .json.",
               ":obj:`str`"));
  c.Add("tune", format("tune(*args, **kwargs)"), format(kTuneText));
  c.Add("solve", format("solve(*args, **kwargs)"), format(kSolveText));

  auto &r = d.result;
  r.Add("__class__", format("A class that provides information about the execution results obtained by "
                            ":obj:`~ostrel.client.GurobiClient`."));
  AddMemberDoc(r, "status",
               TypedDoc("Obtains the information on the optimization status.",
                        ":obj:`~ostrel.client.GurobiClientResultStatus`"));
  AddResultDocstrings(r, "GurobiClient");

  AddClientSolutionDocstrings(d.solution);

  auto &t = d.timing;
  t.Add("__class__", format("A class that provides various types of execution time-related information."));
  AddMemberDoc(t, "runtime", TypedDoc("Runtime in seconds.", ":obj:`float`"));
  t.Add("__call__", format(""));

  auto &st = d.status;
  st.Add("__class__", format("A class that provides information about the status of optimization."));
  AddMemberDoc(st, "optimal", TypedDoc("Whether the solution is optimal or not.", ":obj:`bool`"));
  AddMemberDoc(st, "time_limit", TypedDoc("Whether the optimization ended due to time limit or not.", ":obj:`bool`"));
  AddMemberDoc(st, "value", TypedDoc("The value of the status code.", ":obj:`int`"));
  AddMemberDoc(st, "status_code", TypedDoc("Description of the status.", ":obj:`str`"));
  return d;
}

}  // namespace ostrel::gurobi
