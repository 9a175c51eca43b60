// Docstrings of the maker's engine client classes.
#include <boost/format.hpp>

#include "client/quorvel/quorvel_client.hpp"
#include "python/client/client_common.hpp"
#include "python/client/quorvel_bindings.hpp"

namespace ostrel::quorvel {

namespace {

using boost::format;

const std::string kPlan = "`contract plan <https://quorvel.com/pricing/>`_";

// Completes the text of a Boolean setting: value lands inside an :obj: role, so it has to be a
// Python name such as True, and the type line is fixed to bool. The sentence about the default
// starts on a new line, so text has to end with its own full stop. Settings of other types use
// TypedDoc.
std::string Assumed(const std::string &text, const char *value) {
  return text + "\nAssumed :obj:`" + value + "` if no value is set.\n\n:type: :obj:`bool`\n";
}

// The timeout of 1000 in the example is in milliseconds. The printed answer is the minimum of f:
// setting q_0 and q_2 lowers the constant 1 by 1 each, giving -1, and setting q_1 as well would
// add 2.
const std::string kSolveText = SolveDocHead("QuorvelClientResult") + R"(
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

// Fills one table per Python class, including outputs and execution_parameters, which the struct
// of this namespace adds to the shared set. The same key can occur in two tables with different
// meanings: timeout, num_gpus and penalty_calibration are settings under p and reported values
// under e, so check which alias an entry goes through.
ClientDocstrings MakeClientDocstrings() {
  ClientDocstrings d;

  auto &o = d.outputs;
  o.Add("__class__", format("Output control parameters of Quorvel Annealing Engine client."));
  AddMemberDoc(o, "spins", Assumed("Boolean value that determines whether to output a spin array.", "True"));
  AddMemberDoc(o, "energies",
               Assumed("Boolean value that determines whether to output energy values of the solutions.", "True"));
  AddMemberDoc(
      o, "sort",
      Assumed("A Boolean value that determines whether the spin array and energies are sorted in ascending order "
              "of energy values.",
              "True"));
  // The one switch of this class documented as off by default.
  AddMemberDoc(
      o, "duplicate",
      Assumed("A Boolean value that determines whether to output solutions with the same energy value.", "False"));
  AddMemberDoc(o, "feasibilities",
               Assumed("Boolean value that determines whether to output the feasibilities of the solutions.", "True"));
  // Unset and 0 are different cases: unset means one solution, 0 means all of them.
  AddMemberDoc(
      o, "num_outputs",
      TypedDoc("The number of outputs for spin arrays and energy values.\nAssumed 1 if no value is set. If set to 0, "
               "all spin arrays and energy values are output.",
               ":obj:`int`"));

  auto &p = d.parameters;
  p.Add("__class__", format("A parameter class of Quorvel Ostrel Annealing Engine clinet."));
  // As with num_outputs, 0 does not mean none: it asks for the maximum available, while leaving
  // the value unset means one GPU.
  AddMemberDoc(p, "num_gpus",
               TypedDoc("The number of GPUs to be used for annealing.\nAssumed 1 if no value is set. The maximum value "
                        "available depends on the " +
                            kPlan + " , and 0 means the maximum number available.",
                        ":obj:`int`"));
  // The upper limit of 600000 milliseconds is ten minutes; it is stated here but not enforced
  // here.
  AddMemberDoc(
      p, "timeout",
      TypedDoc("Set the timeout in milliseconds.\nAn integer value ranging between 0 to 600000 can be set. The "
               "maximum value available depends on the " +
                   kPlan + " .",
               ":obj:`int`"));
  AddMemberDoc(p, "penalty_calibration",
               Assumed("Boolean value that determines whether to automatically adjust the coefficients of the penalty "
                       "functions of constraint objects.",
                       "True"));
  // outputs is an object with a class of its own, so the type line names that class, whose texts
  // are in d.outputs; renaming the class would break the link.
  AddMemberDoc(p, "outputs",
               "Output control parameters.\n\n:type: :obj:`~ostrel.client.QuorvelClientParametersOutputs`");

  auto &c = d.client;
  c.Add("__class__", format("A class for using Quorvel Ostrel Annealing Engine client."));
  // The address is taken from the client's constant, so the text follows when the default changes.
  AddMemberDoc(c, "url",
               TypedDoc(std::string("Set or get the API URL for Quorvel Ostrel Annealing Engine client.\nSet to ") +
                            tessel::client::QuorvelClient::kDefaultUrl + " by default.",
                        ":obj:`str`"));
  AddMemberDoc(c, "token", TypedDoc("Set or get the API token.", ":obj:`str`"));
  AddMemberDoc(c, "proxy", TypedDoc("Set or get the address of proxy server.", ":obj:`str`"));
  // Spelled out in full with the same wording that Assumed produces for "True", so a change to
  // that helper has to be repeated here.
  AddMemberDoc(c, "compression",
               "Specifies whether to compress the transmitted data.\nAssumed :obj:`True` if no value is set.\n\n:type: "
               ":obj:`bool`\n");
  AddDumpPathDocs(c);
  // The default is typed as a number, 1024 * 1024 * 1024 = 1073741824, and unlike the URL it does
  // not follow a change in the client. A value of 0 lifts the limit rather than refusing every
  // answer.
  AddMemberDoc(
      c, "max_answer_bytes",
      TypedDoc("Set or get the largest answer, in bytes, read from the engine; a longer answer fails the request. "
               "1073741824 (1 GiB) by default; 0 means no limit.",
               ":obj:`int`"));
  AddParametersDoc(c, "QuorvelClient");
  AddMemberDoc(c, "version", TypedDoc("Get the version string of the Ostrel Annealing Engine.", ":obj:`str`"));
  AddNumBitsDoc(c);
  c.Add("solve", format("solve(*args, **kwargs)"), format(kSolveText));

  auto &r = d.result;
  r.Add("__class__", format("A class that provides information about the execution results obtained by "
                            ":obj:`~ostrel.client.QuorvelClient`."));
  // Adds the shared result entries; the two after it are written out for this client.
  AddResultDocstrings(r, "QuorvelClient");
  AddMemberDoc(r, "execution_parameters",
               TypedDoc("A class for the execution parameters of Quorvel Ostrel Annealing Engine client.",
                        ":obj:`~ostrel.client.QuorvelClientResultExecutionParameters`"));
  // Holds one Boolean per solution, whereas the entry of the same name under d.outputs is the
  // switch that requests this list.
  AddMemberDoc(r, "feasibilities",
               TypedDoc("A list of Boolean values that indicate whether the corresponding solutions are feasible.",
                        ":obj:`list`"));

  AddClientSolutionDocstrings(d.solution);

  auto &t = d.timing;
  t.Add("__class__", format("A class that provides various types of execution time-related information."));
  AddMemberDoc(t, "annealing_time", TypedDoc("Annealing execution time in milliseconds.", ":obj:`float`"));
  AddMemberDoc(t, "queue_time", TypedDoc("Queue wait time in milliseconds.", ":obj:`float`"));
  AddMemberDoc(t, "cpu_time", TypedDoc("CPU processing time in milliseconds.", ":obj:`float`"));
  AddMemberDoc(t, "time_stamps", TypedDoc("A list of times at which solutions are found.", ":obj:`list`"));

  // These texts describe what a finished run used, not what was asked for. The types can differ
  // from the settings: timeout is documented as a float here and as an int under d.parameters.
  auto &e = d.execution_parameters;
  e.Add("__class__", format("A class that provides information about the execution parameters of Quorvel Ostrel "
                            "Annealing Engine client."));
  AddMemberDoc(e, "timeout", TypedDoc("The timeout value.", ":obj:`float`"));
  AddMemberDoc(e, "num_gpus", TypedDoc("The number of GPUs used for annealing.", ":obj:`int`"));
  AddMemberDoc(e, "num_iterations", TypedDoc("The number of searches of solutions until timeout.", ":obj:`int`"));
  AddMemberDoc(
      e, "penalty_calibration",
      TypedDoc("Boolean value that indicates whether the auto adjustment of the penalty coefficients was enabled.",
               ":obj:`bool`"));
  AddMemberDoc(
      e, "penalty_multipliers",
      TypedDoc("A list of the values of the penalty coefficients used in the solution search.", ":obj:`list`"));
  AddMemberDoc(e, "version", TypedDoc("Get the version string of the Ostrel Annealing Engine.", ":obj:`str`"));
  return d;
}

}  // namespace ostrel::quorvel
