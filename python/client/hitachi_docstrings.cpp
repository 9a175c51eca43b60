// Docstrings of the Hitachi CMOS annealing client classes.
#include <string>

#include <boost/format.hpp>

#include "client/hitachi/hitachi_client.hpp"
#include "python/client/hitachi_bindings.hpp"

namespace ostrel::hitachi {

namespace {

using boost::format;

const std::string kSolveText = SolveMethodDocHead("HitachiClientResult") + R"(
.. admonition:: Example

    .. code-block:: python

        from ostrel import gen_symbols, BinaryPoly
        from ostrel.client import HitachiClient

        q = gen_symbols(BinaryPoly, 512, 512)
        f = -2 * q[0][0] * q[1][1] - q[0][0] - q[1][1] + 1
        f

    .. code-block:: none

        - 2 q_0 q_513 - q_0 - q_513 + 1

    .. code-block:: python

        client = HitachiClient()
        client.token = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
        client.parameters.temperature_num_steps = 10
        client.parameters.temperature_step_length = 100
        client.parameters.temperature_initial = 100.0
        client.parameters.temperature_target = 0.02
        result = client.solve(f)
        for s in result:
            print(f"energy = {s.energy}, q[0][0] = {s.values[0]}, q[1][1] = {s.values[513]}")

    .. code-block:: none

        energy = -3.0, q[0][0] = 1, q[1][1] = 1
)";

}  // namespace

ClientDocstrings MakeClientDocstrings() {
  ClientDocstrings d;

  auto &o = d.outputs;
  o.Add("__class__", format("Control parameters for outputs."));
  AddMemberDoc(o, "spins",
               "A Boolean parameter that determines whther to output a spin array.\nAssumed :obj:`True` if no value is "
               "specified.\n\n:type: :obj:`bool`\n");
  AddMemberDoc(
      o, "energies",
      "A Boolean parameter that determines whether to output energy values.\nAssumed :obj:`True` if no value is "
      "specified.\n\n:type: :obj:`bool`\n");
  AddMemberDoc(o, "execution_time",
               "A Boolean parameter that determines whether to output the execution time (in nanoseconds).\nAssumed "
               ":obj:`False` if no value is specified.\n\n:type: :obj:`bool`\n");
  AddMemberDoc(
      o, "num_outputs",
      "A parameter that specifies the number of outputs for spin and energy values.\nAll outputs are given if it "
      "is 0.\n\n:type: :obj:`int`\n");

  auto &p = d.parameters;
  p.Add("__class__", format("A parameter class for the Hitachi CMOS client."));
  AddMemberDoc(p, "num_executions",
               "Specifies the number of times annealing is performed.\nAn integer value between 1 and 10 should be "
               "used.\nAssumed 1 if no value is specified.\n\n:type: :obj:`int`\n");
  AddMemberDoc(p, "temperature_num_steps",
               "Specifies the number of steps in changing temperature.\nAn integer value between 1 and 100 should be "
               "specified.\nAssumed 10 if no value is specified.\n\n:type: :obj:`int`\n");
  AddMemberDoc(
      p, "temperature_step_length",
      "Specifies the length of a temperature step.\nAn integer between 1 and 1000 should be specified.\nAssumed "
      "100 if no value is specified.\n\n:type: :obj:`int`\n");
  AddMemberDoc(
      p, "temperature_initial",
      "Initial temperature.\nA number between 0 and 3.402823e+38 should be specified.\nAssumed 10.0 if no value "
      "is specified.\n\n:type: :obj:`float`\n");
  AddMemberDoc(
      p, "temperature_target",
      "Final temperature.\nA number between 0 and 3.402823e+38 should be specified.\nAssumed 0.01 if no value is "
      "specified.\n\n:type: :obj:`float`\n");
  AddMemberDoc(p, "outputs",
               "Control parameters for outputs.\n\n:type: :obj:`~ostrel.client.HitachiClientParametersOutputs`\n");

  auto &c = d.client;
  c.Add("__class__", format("A class for using Hitachi CMOS client."));
  AddMemberDoc(c, "url",
               std::string("Set or get the API URL for Hitachi CMOS client.\nThe URL is set to ") +
                   tessel::client::HitachiClient::kDefaultUrl + "/ by default.\n\n:type: :obj:`str`\n");
  AddMemberDoc(c, "token", "Set or get the API token.\n\n:type: :obj:`str`\n");
  AddMemberDoc(c, "proxy", "Set or get the address of proxy server.\n\n:type: :obj:`str`\n");
  AddDumpPathDocs(c);
  AddMemberDoc(c, "parameters",
               "The parameters of the Hitachi CMOS client.\n\n:type: :obj:`~ostrel.client.HitachiClientParameters`\n");
  AddMemberDoc(c, "version",
               "Get the API version string of the Hitachi CMOS annealing machine.\n\n:type: :obj:`str`\n");
  AddNumBitsDoc(c);
  c.Add("solve", format("solve(*args, **kwargs)"), format(kSolveText));

  auto &r = d.result;
  r.Add("__class__", format("A class that provides information about the execution results obtained by "
                            ":obj:`~ostrel.client.HitachiClient`."));
  AddMemberDoc(r, "timing",
               "Provides the timing-related information.\n\n:type: :obj:`~ostrel.client.HitachiClientResultTiming`\n");
  AddMemberDoc(r, "solutions",
               "A list of solutions.\nEach element of the list is :obj:`~ostrel.client.ClientSolution`.\n\n:type: "
               ":obj:`list`\n");
  AddMemberDoc(r, "annealing_time_ms",
               "[Deprecated] The annealing time in a given job, measured in milliseconds.\n\n:type: :obj:`int`\n");
  AddMemberDoc(r, "job_id", "ID that identifies the job.\n\n:type: :obj:`str`\n");
  AddMemberDoc(r, "status", "The status of Web API execution result.\n\n:type: :obj:`int`\n");

  auto &s = d.solution;
  s.Add("__class__",
        format("A class that provides infomation about the physical model solution obtained by the client."));
  AddMemberDoc(
      s, "values",
      "A list of the values of variables for the solution.\nThe index of the list corresponds to the index of the "
      "input variables.\n\n:type: :obj:`list`\n");
  AddMemberDoc(s, "energy", "The energy value of the solution.\n\n:type: :obj:`float`\n");
  AddMemberDoc(s, "frequency", "The number of identical solutions.\n\n:type: :obj:`int`\n");

  auto &t = d.timing;
  t.Add("__class__", format("A class that provides various types of execution time-related information."));
  AddMemberDoc(t, "execution_time", "Execution time in nanoseconds.\n\n:type: obj:`int`\n");
  return d;
}

}  // namespace ostrel::hitachi
