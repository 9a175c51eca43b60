// Docstrings of the maker's engine client classes.
#include <boost/format.hpp>

#include "client/quorvel/quorvel_client.hpp"
#include "python/client/client_common.hpp"
#include "python/client/quorvel_bindings.hpp"

namespace ostrel::quorvel {

namespace {

using boost::format;

const std::string kPlan = "`contract plan <https://quorvel.com/pricing/>`_";

std::string Typed(const std::string &text, const std::string &type) { return text + "\n\n:type: " + type + "\n"; }

std::string Assumed(const std::string &text, const char *value) {
  return text + "\nAssumed :obj:`" + value + "` if no value is set.\n\n:type: :obj:`bool`\n";
}

// Member texts go in with an empty first part, so the text is the second part alone.
void Member(DocstringRegistry &r, const char *key, const std::string &text) { r.Add(key, format(""), format(text)); }

const char *kSolveText = R"(Solves a given polynomial or matrix model.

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
    :class:`~ostrel.client.QuorvelClientResult`: A result class that provides information about execution.

Example:
    .. code-block:: python

        from ostrel import gen_symbols, BinaryPoly
        from ostrel.client import QuorvelClient

        q = gen_symbols(BinaryPoly, 3)
        f = 2 * q[0] * q[1] - q[0] - q[2] + 1

        client = QuorvelClient()
        client.token = "YOUR API TOKEN"
        client.parameters.timeout = 1000  # timeout 1 second

        result = client.solve(f)
        for s in result:
            print(f"energy = {s.energy}, q = {q.decode(s.values)}")

    .. code-block:: none

        energy = -1.0, q = [1. 0. 1.]
)";

}  // namespace

ClientDocstrings MakeClientDocstrings() {
  ClientDocstrings d;

  auto &o = d.outputs;
  o.Add("__class__", format("Output control parameters of Quorvel Annealing Engine client."));
  Member(o, "spins", Assumed("Boolean value that determines whether to output a spin array.", "True"));
  Member(o, "energies", Assumed("Boolean value that determines whether to output energy values of the solutions.", "True"));
  Member(o, "sort",
         Assumed("A Boolean value that determines whether the spin array and energies are sorted in ascending order "
                 "of energy values.",
                 "True"));
  Member(o, "duplicate",
         Assumed("A Boolean value that determines whether to output solutions with the same energy value.", "False"));
  Member(o, "feasibilities",
         Assumed("Boolean value that determines whether to output the feasibilities of the solutions.", "True"));
  Member(o, "num_outputs",
         Typed("The number of outputs for spin arrays and energy values.\nAssumed 1 if no value is set. If set to 0, "
               "all spin arrays and energy values are output.",
               ":obj:`int`"));

  auto &p = d.parameters;
  p.Add("__class__", format("A parameter class of Quorvel Ostrel Annealing Engine clinet."));
  Member(p, "num_gpus",
         Typed("The number of GPUs to be used for annealing.\nAssumed 1 if no value is set. The maximum value "
               "available depends on the " +
                   kPlan + " , and 0 means the maximum number available.",
               ":obj:`int`"));
  Member(p, "timeout",
         Typed("Set the timeout in milliseconds.\nAn integer value ranging between 0 to 600000 can be set. The "
               "maximum value available depends on the " +
                   kPlan + " .",
               ":obj:`int`"));
  Member(p, "penalty_calibration",
         Assumed("Boolean value that determines whether to automatically adjust the coefficients of the penalty "
                 "functions of constraint objects.",
                 "True"));
  Member(p, "outputs", "Output control parameters.\n\n:type: :obj:`~ostrel.client.QuorvelClientParametersOutputs`");

  auto &c = d.client;
  c.Add("__class__", format("A class for using Quorvel Ostrel Annealing Engine client."));
  Member(c, "url",
         Typed(std::string("Set or get the API URL for Quorvel Ostrel Annealing Engine client.\nSet to ") +
                   tessel::client::QuorvelClient::kDefaultUrl + " by default.",
               ":obj:`str`"));
  Member(c, "token", Typed("Set or get the API token.", ":obj:`str`"));
  Member(c, "proxy", Typed("Set or get the address of proxy server.", ":obj:`str`"));
  Member(c, "compression",
         "Specifies whether to compress the transmitted data.\nAssumed :obj:`True` if no value is set.\n\n:type: "
         ":obj:`bool`\n");
  Member(c, "write_request_data",
         Typed("Set or get the file path to save request data. The default value is an empty string, so saving is "
               "disabled.",
               ":obj:`str`"));
  Member(c, "write_response_data",
         Typed("Set or get the file path to save response data. The default value is an empty string, so saving is "
               "disabled.",
               ":obj:`str`"));
  Member(c, "max_answer_bytes",
         Typed("Set or get the largest answer, in bytes, read from the engine; a longer answer fails the request. "
               "1073741824 (1 GiB) by default; 0 means no limit.",
               ":obj:`int`"));
  Member(c, "parameters",
         Typed("Obtains the parameter class of :obj:`~ostrel.client.QuorvelClient`.",
               ":class:`~ostrel.client.QuorvelClientParameters`"));
  Member(c, "version", Typed("Get the version string of the Ostrel Annealing Engine.", ":obj:`str`"));
  Member(c, "num_bits", Typed("The maximum number of available variables.", ":obj:`int`"));
  c.Add("solve", format("solve(*args, **kwargs)"), format(kSolveText));

  auto &r = d.result;
  r.Add("__class__", format("A class that provides information about the execution results obtained by "
                            ":obj:`~ostrel.client.QuorvelClient`."));
  AddResultDocstrings(r, "QuorvelClient");
  Member(r, "execution_parameters",
         Typed("A class for the execution parameters of Quorvel Ostrel Annealing Engine client.",
               ":obj:`~ostrel.client.QuorvelClientResultExecutionParameters`"));
  Member(r, "feasibilities",
         Typed("A list of Boolean values that indicate whether the corresponding solutions are feasible.",
               ":obj:`list`"));

  AddClientSolutionDocstrings(d.solution);

  auto &t = d.timing;
  t.Add("__class__", format("A class that provides various types of execution time-related information."));
  Member(t, "annealing_time", Typed("Annealing execution time in milliseconds.", ":obj:`float`"));
  Member(t, "queue_time", Typed("Queue wait time in milliseconds.", ":obj:`float`"));
  Member(t, "cpu_time", Typed("CPU processing time in milliseconds.", ":obj:`float`"));
  Member(t, "time_stamps", Typed("A list of times at which solutions are found.", ":obj:`list`"));

  auto &e = d.execution_parameters;
  e.Add("__class__", format("A class that provides information about the execution parameters of Quorvel Ostrel "
                            "Annealing Engine client."));
  Member(e, "timeout", Typed("The timeout value.", ":obj:`float`"));
  Member(e, "num_gpus", Typed("The number of GPUs used for annealing.", ":obj:`int`"));
  Member(e, "num_iterations", Typed("The number of searches of solutions until timeout.", ":obj:`int`"));
  Member(e, "penalty_calibration",
         Typed("Boolean value that indicates whether the auto adjustment of the penalty coefficients was enabled.",
               ":obj:`bool`"));
  Member(e, "penalty_multipliers",
         Typed("A list of the values of the penalty coefficients used in the solution search.", ":obj:`list`"));
  Member(e, "version", Typed("Get the version string of the Ostrel Annealing Engine.", ":obj:`str`"));
  return d;
}

}  // namespace ostrel::quorvel
