// Docstrings of the NEC vector annealing client classes.
#include <string>

#include <boost/format.hpp>

#include "python/client/client_common.hpp"
#include "python/client/nec_bindings.hpp"

namespace ostrel::nec {

namespace {

using boost::format;

// Initialized when the module loads, so MakeClientDocstrings must not run from another file's
// static initializer, where this string might not be constructed yet. The sample output follows
// from f: q = [1, 0, 1] gives 2*1*0 - 1 - 1 + 1 = -1, so a changed polynomial needs a changed
// result.
const std::string kSolveText = SolveMethodDocHead("NECClientResult") + R"(
.. admonition:: Example

    .. code-block:: python

        from ostrel import BinarySymbolGenerator
        from ostrel.client import NECClient

        gen = BinarySymbolGenerator()
        q = gen.array(3)
        f = 2 * q[0] * q[1] - q[0] - q[2] + 1  # BinaryPoly type input model
        f

    .. code-block:: none

        2 q_0 q_1 - q_0 - q_2 + 1

    .. code-block:: python

        client = NECClient()
        client.token = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
        result = client.solve(f)
        [f"energy = {s.energy}, q = {q.decode(s.values)}" for s in result]

    .. code-block:: none

        energy = -1.0, q = [1. 0. 1.]
)";

}  // namespace

// Returns the struct of this namespace, which extends the shared one; declaring the shared type
// here would slice off solution_info. Entries are filed under the Python member's name, with
// __class__ for the class's own text, so a renamed member needs its key renamed too.
ClientDocstrings MakeClientDocstrings() {
  ClientDocstrings d;

  // A reference, as are the aliases below: with a copy the entries would be lost and d returned
  // without them.
  auto &p = d.parameters;
  p.Add("__class__", format("A parameter class of NEC SAC service client."));
  // The ranges and defaults in these texts are prose that nothing here checks, so they have to be
  // kept in step with the client by hand.
  AddMemberDoc(p, "num_reads",
               TypedDoc("The number of sampling.\nIt should be set to an integer value between 1 and 20. If it is not "
                        "specified, the default value of 1 will be used.",
                        ":obj:`int`"));
  AddMemberDoc(p, "num_results",
               TypedDoc("The number of results to be returned.\nIf set to 1 or None, only the best result will be "
                        "returned. If set to the same value as num_reads, all results well be returned.",
                        ":obj:`int`"));
  AddMemberDoc(p, "num_sweeps",
               TypedDoc("The number of sweeps in VA annealing.\nIt should be set to an integer value between 1 and "
                        "100000. If it is not specified, the default value of 500 will be used.",
                        ":obj:`int`"));
  AddMemberDoc(p, "beta_range",
               TypedDoc("The beta parameter of VA in the form of [start, end, steps].", ":obj:`list`"));
  AddMemberDoc(p, "beta_list", TypedDoc("The list of the beta values in each sweeps of VA.", ":obj:`list[float]`"));
  AddMemberDoc(p, "dense",
               TypedDoc("The matrix mode of VA.\nIf set to `True`, VA will be executed in dense matrix mode. If set to "
                        "`False`, it will be executed in sparse matrix mode. If set to `None`, matrix mode is "
                        "automatically determined according to the density of QUBO.",
                        ":obj:`bool`"));
  AddMemberDoc(p, "vector_mode",
               TypedDoc("The annealing mode of VA.\n`speed` or `accuracy` can be set. If set to `speed`, VA will be "
                        "executed in speed priority mode. If set to `accuracy`, it will be executed in accuracy "
                        "priority mode. If it is not specified, the default value is `accuracy`.",
                        ":obj:`str`"));
  AddMemberDoc(p, "timeout", TypedDoc("The timeout value of job execution.", ":obj:`int`"));
  AddMemberDoc(p, "ve_num", TypedDoc("The number of VEs used in VA annealing.", ":obj:`int`"));

  auto &c = d.client;
  c.Add("__class__", format("A class for using NEC Vector Annealing Service."));
  AddMemberDoc(c, "token", TypedDoc("Set or get the API token.", ":obj:`str`"));
  AddMemberDoc(c, "proxy", TypedDoc("Set or get the address of proxy server.", ":obj:`str`"));
  AddDumpPathDocs(c);
  // The switches share one sentence: "onehot" gives the key set_onehot and a text about "the
  // onehot constraint parameter of VA". One more word in the list documents one more switch,
  // provided its property is named set_ plus that word.
  for (const char *kind : {"onehot", "andzero", "orone", "maxone", "minmaxone"}) {
    const std::string key = std::string("set_") + kind;
    // key is destroyed at the end of each pass, so this relies on the pointer not being kept. The
    // std::string around the first literal is needed because two character pointers can't be
    // added.
    AddMemberDoc(
        c, key.c_str(),
        TypedDoc(std::string("Specifies whether to set the ") + kind + " constraint parameter of VA.", ":obj:`bool`"));
  }
  AddParametersDoc(c, "NECClient");
  AddMemberDoc(c, "version", TypedDoc("Get the version string of NEC Vector Annealing Service.", ":obj:`str`"));
  AddNumBitsDoc(c);
  // Signature and body are separate formats. boost::format parses the whole text, so a literal
  // percent sign in the example would have to be doubled.
  c.Add("solve", format("solve(*args, **kwargs)"), format(kSolveText));

  auto &i = d.solution_info;
  i.Add("__class__",
        format("A class that provides information about a solution obtained by :obj:`~ostrel.client.NECClient`."));
  AddMemberDoc(i, "constraint", TypedDoc("The constraint satisfaction status of spins.", ":obj:`bool`"));
  AddMemberDoc(i, "energy", TypedDoc("The energy value of the solution.", ":obj:`float`"));
  AddMemberDoc(i, "memory_usage", TypedDoc("The memory usage of VA.", ":obj:`float`"));
  AddMemberDoc(i, "spin", TypedDoc("The result of spins.", ":obj:`list`"));
  AddMemberDoc(i, "time", TypedDoc("The calculation time of VA.", ":obj:`float`"));

  auto &r = d.result;
  r.Add("__class__", format("A class that provides information about the execution results obtained by "
                            ":obj:`~ostrel.client.NECClient`."));
  AddMemberDoc(r, "timing",
               TypedDoc("Provides the timing-related information.", ":obj:`~ostrel.client.NECClientResultTiming`"));
  AddMemberDoc(r, "solutions",
               TypedDoc("The list of solutions.\nEach element of the list is :obj:`~ostrel.client.ClientSolution`.",
                        ":obj:`list`"));
  AddMemberDoc(r, "annealing_time_ms",
               TypedDoc("[Deprecated] The annealing time in a given job, measured in milliseconds.", ":obj:`int`"));
  // Describes the list property only; the class that holds the details of one solution has its
  // texts in d.solution_info.
  AddMemberDoc(r, "solution_info",
               TypedDoc("The list of solutions with information on time, constraint satisfaction, memory usage.",
                        ":obj:`list`"));

  // ClientSolution is one Python class for several clients, declared by whichever is registered
  // first, so its texts come from a shared helper and must not vary by client.
  AddClientSolutionDocstrings(d.solution);

  auto &t = d.timing;
  t.Add("__class__", format("A class that provides various types of execution time-related information."));
  // Units differ inside this class: time is in seconds, the two entries after it in milliseconds.
  AddMemberDoc(t, "time", TypedDoc("The list of times spent on calculations, measured in seconds.", ":obj:`list`"));
  AddMemberDoc(t, "execution_time",
               TypedDoc("The time spent on the processing, measured in milliseconds.", ":obj:`float`"));
  AddMemberDoc(t, "total_time",
               TypedDoc("The total time spent on network transmission, queueing, and execution, measured in "
                        "milliseconds.",
                        ":obj:`float`"));
  return d;
}

}  // namespace ostrel::nec
