// Docstrings of the Toshiba SBM client classes.
#include <boost/format.hpp>

#include "python/client/client_common.hpp"
#include "python/client/toshiba_bindings.hpp"

namespace ostrel::toshiba {

namespace {

using boost::format;

}  // namespace

// Builds the help texts that Python users see on the SBM client's classes, and supplies two pieces
// that the SQBM+ docstrings use too: the manual citation and the worked example for `solve`.
// MakeSbmDocstrings fills one table per Python class, keyed by attribute name, with "__class__"
// for the class itself. Registration code such as DeclareTimingClass later looks the texts up by
// those same keys, so a key and the attribute name it is bound under have to change together.
// Nothing is cached here: each call assembles a fresh set of tables.
const char *const kManual =
    "`Toshiba SQBM+ User Manual <https://www.global.toshiba/ww/products-solutions/ai-iot/sbm/intro.html>`_";

// Joins fixed reStructuredText with the client's name, so the two clients share one example. The
// import line, the constructor call and the result class name come from `client`; `instance` ends
// a code comment, and `decoded` is inserted as given. The energy of -1.0 is fixed text that
// belongs to the polynomial in the example: 2*q0*q1 - q0 - q2 + 1 at q = (1, 0, 1) is 0 - 1 - 1 +
// 1 = -1, its unique minimum. Changing the polynomial therefore means changing the energy here and
// both callers' `decoded` and `printed`.
std::string SolveText(const std::string &client, const std::string &instance, const std::string &printed,
                      const std::string &decoded) {
  // Line breaks and leading spaces inside the raw strings end up in the docstring, where
  // indentation decides what belongs to a code block, so they must not follow the C++ layout. The
  // conditionals need their parentheses because + binds tighter than ?:. A non-empty `printed`
  // adds two things that belong together, the `print(f)` line and the polynomial above the energy
  // in the output block. The "\n" that opens the output text gives the blank line a directive
  // needs before its content.
  return SolveDocHead(client + "Result") + R"(
Example:
    .. code-block:: python

        from ostrel import BinarySymbolGenerator
        from ostrel.client import )" +
         client + R"(

        gen = BinarySymbolGenerator()
        q = gen.array(3)
        f = 2 * q[0] * q[1] - q[0] - q[2] + 1)" +
         (printed.empty() ? "" : "\n        print(f)") + R"(

        client = )" +
         client + R"(()
        client.url = "http://xxx.xxx.xxx.xxx:xxxx/"  # the address of )" +
         instance + R"(
        client.parameters.timeout = 1  # timeout 1 second

        result = client.solve(f)
        for s in result:
            print(f"energy = {s.energy}, q = {q.decode(s.values)}")

    .. code-block:: none
)" + (printed.empty() ? "" : "\n        " + printed) +
         "\n        energy = -1.0, q = " + decoded + "\n";
}

// Returns the tables by value, and the caller has to keep them in one place while registering:
// DeclareTimingClass, for one, captures its table by reference and reads it again when members are
// bound. The parameter, client, statistics, result, solution and timing tables are separate, so a
// key such as "dt", "C" or "steps" can carry one text as a setting and another as a result.
SbmDocstrings MakeSbmDocstrings() {
  SbmDocstrings d;

  // A reference into `d`, like the aliases of the other tables below; a plain `auto` would fill a
  // copy and leave the returned table empty.
  auto &p = d.parameters;
  // The std::string around kManual makes the + legal, since two character pointers cannot be
  // added. The joined text is then parsed by boost::format, where a percent sign starts a
  // directive; a literal one, also inside the manual's address, would have to be doubled.
  p.Add("__class__", format("A parameter class for the Toshiba client in Quorvel Ostrel SDK.\nFor details, see the "
                            "Calculation parameters section of the " +
                            std::string(kManual) + "."));
  AddMemberDoc(p, "steps",
               TypedDoc("Specifies the number of steps in SBM calculation.\n0 means automatic setup in which the number "
                        "of steps is determined dynamically. Assumed 0 if no value is set.",
                        Int()));
  AddMemberDoc(p, "loops",
               TypedDoc("Specifies the number of loops in SBM calculation.\nSBM repeats the calculation to search for a "
                        "better solution; 0 means repeating it up to the maximum calculation time. Assumed 1 if no "
                        "value is set.",
                        Int()));
  AddMemberDoc(p, "timeout", TypedDoc("Specifies the maximum calculation time in seconds.", Float()));
  AddMemberDoc(p, "maxwait",
               TypedDoc("Specifies the maximum waiting time in seconds for each request.\nWhen that time passes while "
                        "the request waits in the queue of the service, the request ends with a timeout error.",
                        Float()));
  AddMemberDoc(p, "target",
               TypedDoc("Specifies the end condition of calculation.\nThe calculation stops when the objective function "
                        "reaches the target value.",
                        Int()));
  // The quoted words are the ones in PreferNames, and those of `stats` below are the ones in
  // StatsNames; a renamed or added entry there has to be followed here by hand.
  AddMemberDoc(p, "prefer",
               TypedDoc("Specifies the strategy for calculation.\n\"speed\" favours calculation time over accuracy; "
                        "\"auto\" is the standard setup.",
                        Str()));
  AddMemberDoc(p, "stats",
               TypedDoc("Specifies how to output statistical information.\n\"none\" outputs nothing, \"summary\" the "
                        "average, the standard deviation and the frequency of the best solution, \"full\" the average, "
                        "the standard deviation and a histogram.",
                        Str()));
  AddMemberDoc(p, "C",
               TypedDoc("A parameter for the calculation.\nThe constant xi_0 of the simulated bifurcation algorithm "
                        "(H. Goto, K. Tatsumura and A. R. Dixon, Science Advances 5, eaav2372 (2019)); a positive "
                        "number. 0 makes the service determine C automatically.",
                        Float()));
  AddMemberDoc(p, "dt",
               TypedDoc("Specifies the time differential between one step and the next in calculation.\nA positive "
                        "number. Assumed 1.0 if no value is set.",
                        Float()));
  AddMemberDoc(p, "maxout",
               TypedDoc("Specifies the maximum number of output solutions.\nSolutions are output best objective value "
                        "first, up to this many; the largest possible value is 1000.",
                        Int()));
  // These are the values a user sets; the result's `algo` uses different codes for the same
  // algorithms. A request with 2.0 is reported as 0 and one with 1.5 as 1, so the two cannot be
  // compared directly.
  AddMemberDoc(p, "algo",
               TypedDoc("A parameter for selecting the algorithm for calculation.\n1.5 selects the bSBM algorithm, 2.0 "
                        "the dSBM algorithm. Assumed 2.0 if no value is set.",
                        Float()));
  AddMemberDoc(p, "deeper", TypedDoc("The number of steps in the deeper algorithm (simulated annealing method).", Int()));

  auto &c = d.client;
  c.Add("__class__", format("A class for using the Toshiba client in Quorvel Ostrel SDK."));
  AddMemberDoc(c, "version", TypedDoc("Get the API version string of the Toshiba SBM/SQBM+.", Str()));
  AddNumBitsDoc(c);
  // The signature and the body are given separately, which is why SolveText starts after the
  // signature line. The empty third argument leaves `print(f)` and the printed polynomial out of
  // this client's example.
  c.Add("solve", format("solve(*args, **kwargs)"),
        format(SolveText("ToshibaClient", "an SBM instance", "", "[1. 0. 1.]")));
  // These words differ from the SolverTypeNames entries, which match the `solver` text of the
  // SQBM+ client.
  AddMemberDoc(c, "solver",
               TypedDoc("Specifies the type of SBM solver.\nOne of \"ising\", \"autoising\", \"tsp\", \"qap\" and "
                        "\"shift\"; \"ising\" is the default.",
                        Str()));
  AddMemberDoc(c, "url", TypedDoc("URL address of the SBM instance.", Str()));
  AddMemberDoc(c, "token", TypedDoc("Set or get the API token of the SBM instance.", Str()));
  AddMemberDoc(c, "proxy", TypedDoc("Set or get the address of proxy server.", Str()));
  AddMemberDoc(c, "write_request_data",
               TypedDoc("Set or get the file path to save request data.\nThe default value is an empty string, so "
                        "saving is disabled.",
                        Str()));
  AddMemberDoc(c, "parameters",
               TypedDoc("The parameters of the Toshiba SBM client in Quorvel Ostrel SDK.",
                        ":obj:`~ostrel.client.ToshibaClientParameters`"));

  auto &s = d.statistics;
  s.Add("__class__", format("The statistical information of the solutions obtained by the Toshiba SBM client."));
  AddMemberDoc(s, "avg", TypedDoc("The average of the energy values.", Float()));
  AddMemberDoc(s, "stddev", TypedDoc("The standard deviation of the energy values.", Float()));
  AddMemberDoc(s, "histogram_width", TypedDoc("The width of the histogram of energy values.", Int()));
  AddMemberDoc(s, "histogram",
               TypedDoc("A list where each element is a pair of energy value and number of its occurrence "
                        "(frequency).",
                        ":obj:`list`"));

  auto &r = d.result;
  r.Add("__class__", format("A class that provides infomation about the execution results of the Toshiba SBM "
                            "client.\nSee the " +
                            std::string(kManual) + "."));
  AddMemberDoc(r, "timing",
               TypedDoc("A class that provides information about various calculation times.",
                        ":obj:`~ostrel.client.ToshibaClientResultTiming`"));
  AddMemberDoc(r, "solutions",
               TypedDoc("A list of solutions.\nEach element of the list is :obj:`~ostrel.client.ClientSolution`.",
                        ":obj:`list`"));
  AddMemberDoc(r, "annealing_time_ms",
               TypedDoc("[Deprecated] The annealing time in a given job, measured in milliseconds.", Int()));
  AddMemberDoc(r, "id", TypedDoc("Internally assigned request ID.", Str()));
  AddMemberDoc(r, "runs", TypedDoc("The number of the processed executable units.", Int()));
  AddMemberDoc(r, "NAME", TypedDoc("The name of the problem set by the user.", Str()));
  AddMemberDoc(r, "others",
               TypedDoc("A list of solutions other than the one with the best value of objective function.\nEach "
                        "element of the list is :obj:`~ostrel.client.ClientSolution`.",
                        ":obj:`list`"));
  AddMemberDoc(r, "message", TypedDoc("A message that provides information about completion condition etc.", Str()));
  AddMemberDoc(r, "value",
               TypedDoc("The best value of the objective function calculated using the obtained solution.", Float()));
  // Both `dt` and `C` come back rounded, as their texts say: a dt of 0.123 reads 0.12, and a C of
  // 0.1234567 reads 0.12346. Code that checks a result against its parameters needs a tolerance.
  AddMemberDoc(r, "dt",
               TypedDoc("The value of parameter :obj:`~ostrel.client.ToshibaClientParameters.dt` expressed with two "
                        "significant digits.",
                        Float()));
  AddMemberDoc(r, "deeper", TypedDoc("The number of steps in the deeper algorithm.", Int()));
  AddMemberDoc(r, "algo",
               TypedDoc("Provides information about which algorithm is employed in calculation.\n0 for the dSBM "
                        "algorithm (parameter value 2.0, the default), 1 for the bSBM algorithm (parameter value 1.5).",
                        Int()));
  AddMemberDoc(r, "steps",
               TypedDoc("The number of steps by which the result of the solutions has been obtained.", Int()));
  AddMemberDoc(r, "C",
               TypedDoc("The value of parameter :obj:`~ostrel.client.ToshibaClientParameters.C` expressed with five "
                        "significant digits.\nWhen the parameter C is 0, the value that the service chose is given.",
                        Float()));
  AddMemberDoc(r, "stats",
               TypedDoc("Statistical information.\nNothing is output when the parameter stats is \"none\".",
                        ":obj:`~ostrel.client.ToshibaClientStatisticalInformation`"));

  // The same helper fills the SQBM+ solution table, so a change to its texts shows in both
  // clients.
  AddClientSolutionDocstrings(d.solution);

  // DeclareTimingClass looks up "__class__", "wait" and "time" in this table. Both times are in
  // seconds, while calling the timing object gives milliseconds, and so does `annealing_time_ms`
  // of the result.
  auto &t = d.timing;
  t.Add("__class__", format("A class that provides the timing-related information about the Toshiba SBM client."));
  AddMemberDoc(t, "wait",
               TypedDoc("The amount of time (in seconds) to wait in the queue for the preceding request to finish.",
                        Float()));
  AddMemberDoc(t, "time",
               TypedDoc("Net calculation time in seconds, without overhead such as data transfer\ntime.", Float()));
  return d;
}

}  // namespace ostrel::toshiba
