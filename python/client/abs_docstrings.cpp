// Docstrings of the ABS QUBO solver client classes.
#include <string>

#include <boost/format.hpp>

#include "client/abs/abs_client.hpp"
#include "python/client/abs_bindings.hpp"

namespace ostrel::abs_client {

namespace {

using boost::format;

// Builds the docstrings of the ABS client's Python classes. MakeClientDocstrings fills the
// parameter, client, result, solution and timing sections of one ClientDocstrings value, keyed by
// member name, and returns it. Texts specific to this client are written out here, while shared
// helpers supply the rest. The solve text joins a shared heading, given the result class name, to
// a usage example.
const std::string kSolveText = SolveMethodDocHead("ABSClientResult") + R"(
.. admonition:: Example

    .. code-block:: python

        from ostrel import BinarySymbolGenerator
        from ostrel.client import ABSClient

        gen = BinarySymbolGenerator()
        q = gen.array(3)
        f = 2 * q[0] * q[1] - q[0] - q[2] + 1

        client = ABSClient()
        client.parameters.timeout = 1
        result = client.solve(f)
        for s in result:
            print(f"energy = {s.energy}, q = {q.decode(s.values)}")

    .. code-block:: none

        energy = -1.0, q = [1. 0. 1.]
)";

}  // namespace

ClientDocstrings MakeClientDocstrings() {
  ClientDocstrings d;

  // Bound by reference, as are the other section aliases below, so that the entries land in d; a
  // plain auto would fill a copy that is then lost.
  auto &p = d.parameters;
  p.Add("__class__", format("A parameter class of the ABS QUBO solver client."));
  // The ranges and allowed values quoted in these texts are documentation only; editing them here
  // changes no check.
  AddMemberDoc(
      p, "timeout",
      TypedDoc("Set the timeout in seconds.\nAn integer value ranging between 1 to 100 can be set.", ":obj:`int`"));
  AddMemberDoc(p, "target_energy", TypedDoc("Set the target energy.", ":obj:`float`"));
  AddMemberDoc(
      p, "scale",
      TypedDoc("Set whether scale the model.\nRecommended to be set true only if all of the model elements are "
               "integers.",
               ":obj:`bool`"));
  AddMemberDoc(p, "word_size",
               TypedDoc("Set the word size of QUBO matrix elements.\n16, 32, or 64 can be set.", ":obj:`int`"));
  AddMemberDoc(p, "arithmetic_precision",
               TypedDoc("Set the arithmetic precision of ABS solver.\n32 or 64 can be set.", ":obj:`int`"));

  auto &c = d.client;
  c.Add("__class__", format("A class for using ABS client."));
  c.Add("__init__", format(""));
  // The default address is taken from the client's constant, so the text follows it when it
  // changes. Starting from a std::string makes each + a concatenation.
  AddMemberDoc(c, "url",
               TypedDoc(std::string("Set or get the API URL for ABS client.\nSet to ") +
                            tessel::client::ABSClient::kDefaultUrl + " by default.",
                        ":obj:`str`"));
  AddMemberDoc(c, "user_name", TypedDoc("Set or get the user name.", ":obj:`str`"));
  AddMemberDoc(c, "password", TypedDoc("Set or get the password.", ":obj:`str`"));
  AddMemberDoc(c, "proxy", TypedDoc("Set or get the address of proxy server.", ":obj:`str`"));
  AddDumpPathDocs(c);
  AddParametersDoc(c, "ABSClient");
  AddMemberDoc(c, "version", TypedDoc("Get the version string of the ABS QUBO solver client.", ":obj:`str`"));
  AddNumBitsDoc(c);
  // The signature line and the body are separate format objects. The body passes through
  // boost::format, so a percent sign added to the example would be read as a directive and must be
  // doubled; the braces of the Python f-string are plain text to it.
  c.Add("solve", format("solve(*args, **kwargs)"), format(kSolveText));

  auto &r = d.result;
  r.Add("__class__", format("A class that provides information about the execution results obtained by "
                            ":obj:`~ostrel.client.ABSClient`."));
  // The shared helper receives the client's class name and adds the common result entries; the two
  // one-hot members below are added separately.
  AddResultDocstrings(r, "ABSClient");
  AddMemberDoc(r, "one_hot_row", TypedDoc("Whether row-by-row one-hot constraints is detected or not.", ":obj:`bool`"));
  AddMemberDoc(r, "one_hot_column",
               TypedDoc("Whether column-by-column one-hot constraints is detected or not.", ":obj:`bool`"));

  // The solution section has no entries of its own here and relies wholly on the shared helper.
  AddClientSolutionDocstrings(d.solution);

  auto &t = d.timing;
  t.Add("__class__", format("A class that provides various types of execution time-related information."));
  AddMemberDoc(t, "actual_time", TypedDoc("Annealing execution time in seconds.", ":obj:`float`"));
  // The appended spaces become part of the text stored for this member.
  AddMemberDoc(t, "specified_time", TypedDoc("timeout specified in parameters.", ":obj:`float`") + "        ");
  AddMemberDoc(t, "time_to_solution", TypedDoc("time at which solutions are found.", ":obj:`float`"));
  return d;
}

}  // namespace ostrel::abs_client
