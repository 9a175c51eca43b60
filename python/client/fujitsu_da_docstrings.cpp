// Docstrings of the Fujitsu Digital Annealer v3 and v4 classes.
#include <string>
#include <vector>

#include <boost/format.hpp>

#include "python/client/fujitsu_bindings.hpp"

namespace ostrel::fujitsu {

namespace {

using boost::format;

// The text itself becomes the Boost format string, so a "%" in it would be read as a directive; a
// literal one has to be written "%%". The empty middle format is the place where the solve entry
// below puts its call signature. Member texts go through this helper, while the class texts and
// solve call the registry directly.
void Add(DocstringRegistry &r, const char *key, const std::string &text) { r.Add(key, format(""), format(text)); }

// summary, lines, an empty line, the type line.
std::string Doc(const std::string &summary, const std::vector<std::string> &lines, const std::string &type) {
  // Doc("S.", {"L."}, kInt) gives "S.", "L.", a blank line and the type line, with a line feed at
  // the end. An empty string among the lines becomes a blank line, which reST needs around a
  // bullet list.
  std::string text = summary + "\n";
  for (const auto &line : lines) text += line + "\n";
  return text + "\n:type: " + type + "\n";
}

// Complete reST roles, because Doc in this file writes the type as it gets it. The Doc of the
// v1/v2 texts differs: it takes the bare type name and adds the role itself.
const char *const kInt = ":obj:`int`";
const char *const kFloat = ":obj:`float`";
const char *const kDict = ":obj:`dict`";

// The DA3 and DA4 texts differ in their ranges and in the generation's names.
struct Generation {
  // Selects the v4 ranges, defaults and extra entries; false stands for v3.
  bool v4;
  std::string name;     // "DA3"
  std::string client;   // "FujitsuDA3SolverClient"
  std::string version;  // "V3"
};

// Only the exact string "DA4" selects v4. Another string gets the v3 ranges and "V3" while its own
// spelling still lands in the class names, so callers have to pass "DA3" or "DA4".
Generation Of(const std::string &generation) {
  const bool v4 = generation == "DA4";
  // The braces fill the fields in the order of their declaration, so reordering the struct means
  // reordering this line.
  return {v4, generation, "Fujitsu" + generation + "SolverClient", v4 ? "V4" : "V3"};
}

// For v3, Ref(g, "num_run") links to FujitsuDA3SolverClientParameters.num_run. The "~" makes
// Sphinx show just the last part, "num_run". Nothing ties the string to a registry key, so a
// renamed parameter has to be renamed in these calls too.
std::string Ref(const Generation &g, const std::string &member) {
  return ":obj:`~ostrel.client." + g.client + "Parameters." + member + "`";
}

// Shared by guidance_config and fixed_config. `first` and `second` are Python literals pasted into
// the sample: with "True" and "False" the dictionary starts as True, still prints True after the
// assignment to one element, and prints False once the whole dictionary has been assigned.
std::string DictionaryNote(const Generation &g, const std::string &member, const std::string &first,
                           const std::string &second) {
  // The parentheses matter: with braces, the initializer-list constructor would win and give the
  // two characters "@" (code 64) and "x".
  const std::string token(64, 'x');
  // Indentation carries the structure here: four spaces keep a line inside the note, eight inside
  // the code block, and reST requires the blank line after the directive.
  return "Note:\n"
         "    Modifying each element of ``" + member + "`` by direct reference is not supported.\n"
         "    If you need to replace one or more elements, the entire dictionary needs to be redefined.\n"
         "\n"
         "    .. code-block:: python\n"
         "\n"
         "        from ostrel.client import " + g.client + "\n"
         "\n"
         "        client = " + g.client + "(token=\"" + token + "\")\n"
         "        client.parameters." + member + " = {\"0\": " + first + ", \"1\": " + first + "}\n"
         "\n"
         "    >>> client.parameters." + member + "\n"
         "    {'1': " + first + ", '0': " + first + "}\n"
         "    >>> client.parameters." + member + "[\"0\"] = " + second +
         "  # Dictionary elements cannot be replaced by direct reference.\n"
         "    >>> client.parameters." + member + "\n"
         "    {'1': " + first + ", '0': " + first + "}\n"
         "    >>> client.parameters." + member + " = {\"0\": " + second + ", \"1\": " + second +
         "}  # Redefition of the entire dictionary can replace dictionary elements.\n"
         "    >>> client.parameters." + member + "\n"
         "    {'1': " + second + ", '0': " + second + "}\n";
}

// One builder serves both generations: g.v4 switches figures and wording, the names in g switch
// the links. The ranges are documentation text that nothing in this function enforces, so a
// changed limit has to be edited here by hand.
DocstringRegistry DAParameterDocstrings(const Generation &g) {
  DocstringRegistry r;
  // The reference's address is part of a format string as well, so a percent-encoded character in
  // it would have to be doubled.
  r.Add("__class__", format("A class that handles the parameters of :obj:`~ostrel.client." + g.client +
                            "`.\nFor more information, see ``Fujitsu" + g.name +
                            "Solver`` Schemas of `Digital Annealer API reference (QUBO API " + g.version +
                            ") <https://www.fujitsu.com/global/services/business-services/digital-annealer/>`_ .\n"));
  // The doubled backslash leaves "\times" in the docstring for the math role. By the ranges stated
  // below, the product goes up to 16 * 16 = 256 on v3 and 1024 * 16 = 16384 on v4; the stated
  // defaults give 16 * 1 = 16.
  const std::string parallel = "The number of trials in parallel is " + Ref(g, "num_run") + " :math:`\\times` " +
                               Ref(g, "num_group") + ".";
  // The leading std::string is needed: "+" between two literals would add two pointers, which does
  // not compile. The v3 text reads "between 1 and 1800", the v4 text "between 1 and 3600".
  Add(r, "time_limit_sec",
      Doc("The upper limit of the execution time in the unit of second.",
          {std::string("It should be set to an integer value between 1 and ") + (g.v4 ? "3600" : "1800") +
           ". If it is not specified, the default value is 10."},
          kInt));
  // The bounds are about 8.5e37 in magnitude, far outside a 64-bit integer, which fits the float
  // type given here.
  Add(r, "target_energy",
      Doc("Targeted energy value.",
          {"It should be set to a value between :math:`-2^{126}` and :math:`2^{126}`. The calculation stops when "
           "the minimum energy reaches this value. It is unspecified by default."},
          kFloat));
  // The default of 16 is stated for both generations, so on v3 it is already the upper limit,
  // while v4 leaves room up to 1024.
  Add(r, "num_run",
      Doc("The number of trials computed in parallel.",
          {std::string("It should be set to an integer between 1 and ") + (g.v4 ? "1024" : "16") + ".", parallel,
           "The default value is 16."},
          kInt));
  Add(r, "num_group",
      Doc("The number of groups for trials in parallel.",
          {"It should be set to an integer between 1 and 16.", parallel, "The default value is 1."}, kInt));
  // The count applies to a different unit per generation. With the stated defaults of 16 runs, 1
  // group and 5 solutions, the v3 wording allows 16 * 5 = 80 solutions and the v4 wording 1 * 5 =
  // 5.
  Add(r, "num_output_solution",
      Doc(std::string("The number of output solutions of each of the parallel ") + (g.v4 ? "groups." : "trials."),
          {"It should be set to an integer value between 1 and 1024. The default value is set to 5."}, kInt));
  Add(r, "gs_level",
      Doc("The level of global searching.",
          {"It should be set to an integer value between 0 and 100. The default value is set to 5."}, kInt));
  // Zero is a switch and not the lowest level: it turns the test off. The same holds for
  // one_hot_cutoff below.
  Add(r, "gs_cutoff",
      Doc("The level of the convergence test of the global searching.",
          {"The convergence test is turned off when set to 0. It is set to an integer between 0 and 1000000. The "
           "default value is set to 8000."},
          kInt));
  // The DA3 registry gets none of these three keys, so a v3 binding must not count on finding
  // them.
  if (g.v4) {
    Add(r, "one_hot_level",
        Doc("The level of the one-hot constraint searching.",
            {"It should be set to an integer value between 0 and 100. The default value is set to 3."}, kInt));
    Add(r, "one_hot_cutoff",
        Doc("The level of the convergence test of the one-hot constraint searching.",
            {"The convergence test is turned off when set to 0. It is set to an integer between 0 and 1000000. The "
             "default value is set to 100."},
            kInt));
    // Mode 1 depends on declared groups, since the matching constraint terms are then not sent.
    // The client switches for one-way and two-way groups, described further down as off by
    // default, are what sets such groups.
    Add(r, "internal_penalty",
        Doc("Selects the mode of generating one-hot constraints internally.",
            {"It should be set to 0 or 1. The default value is set to 0.", "",
             "    * 0: The one-hot constraints are given by the constraint terms of the request.",
             "    * 1: The one-hot constraints of the declared one-hot groups are generated by the service; their "
             "constraint terms are not sent.",
             ""},
            kInt));
  }
  // With 0 the coefficient stays at penalty_coef; a higher value makes penalty_coef the starting
  // point of an adjustment. On v3 the one automatic value is 1, on v4 it is 1 to 10000. The empty
  // strings set the bullets apart so that reST reads them as a list.
  Add(r, "penalty_auto_mode",
      Doc("Selects the mode of global searching for adjusting the coefficient of constraint terms.",
          {g.v4 ? "It should be set to an integer between 0 and 10000. The default value is set to 1."
                : "It should be set to 0 or 1. The default value is set to 1.",
           "", "    * 0: The coefficient is set by the value in " + Ref(g, "penalty_coef") + ".",
           std::string("    * ") + (g.v4 ? "1 to 10000" : "1") +
               ": The coefficient is automatically adjusted, taking the value in " + Ref(g, "penalty_coef") +
               " as the initial value.",
           ""},
          kInt));
  // Lower bound and default both differ: 0 on v3, 1 on v4. The upper bound is 2^63 - 1, the
  // largest signed 64-bit integer.
  Add(r, "penalty_coef",
      Doc("The coefficient of constraint terms.",
          {g.v4 ? "It should be set to an integer between 1 to 9223372036854775807. The default value is set to 1."
                : "It should be set to an integer between 0 to 9223372036854775807. The default value is set to 0."},
          kInt));
  // By its text this concerns the automatic adjustment, so it matters when penalty_auto_mode is
  // not 0.
  Add(r, "penalty_inc_rate",
      Doc("A parameter for automatic adjustment of the constaint terms in the global search.",
          {"It should be set to an integer between 100 and 200. The default value is set to 150."}, kInt));
  // Leaving the value unset and setting it to 0 are documented as the same thing.
  Add(r, "max_penalty_coef",
      Doc("The maximum value of the coefficient of constraint terms.",
          {"It is set to an integer between 0 and 9223372036854775807. If it is not specified, it is set to 0."},
          kInt));
  const std::string token(64, 'x');
  // Doc ends with a line feed, so the "\n" that opens the appended part makes the blank line
  // closing the type field. The printed energy follows from q = (1, 0, 1): 2 * 1 * 0 - 1 - 1 + 1 =
  // -1. The sample formats with f-strings, which keeps "%" out of the text.
  Add(r, "guidance_config",
      Doc("Specifies the initial values of variables.",
          {"The initial configuration of the variables are expressed in terms of a dictionary. The key is the index "
           "of a variable in the string form, and the corresponding value is the initial value of the variable "
           "expressed as :obj:`True` or :obj:`False`."},
          kDict) +
          "\n.. admonition:: Example\n"
          "\n"
          "    .. code-block:: python\n"
          "\n"
          "        from ostrel import BinarySymbolGenerator\n"
          "        from ostrel.client import " + g.client + "\n"
          "\n"
          "        gen = BinarySymbolGenerator()\n"
          "        q = gen.array(3)\n"
          "        f = 2 * q[0] * q[1] - q[0] - q[2] + 1\n"
          "\n"
          "        client = " + g.client + "()\n"
          "        client.token = \"" + token + "\"\n"
          "        client.parameters.time_limit_sec = 1\n"
          "        client.parameters.guidance_config = {\"0\": True, \"4\": False}\n"
          "\n"
          "        result = client.solve(f)\n"
          "\n"
          "    >>> print([f\"energy = {s.energy}, q = {q.decode(s.values)}\" for s in result])\n"
          "    ['energy = -1.0, q = [1. 0. 1.]']\n"
          "\n" + DictionaryNote(g, "guidance_config", "True", "False"));
  // These values hold for the whole solve, where guidance_config gives just a starting point. The
  // short snippet uses `client` without creating it; the appended note shows the creation.
  Add(r, "fixed_config",
      Doc("Fixes the values of variables.",
          {"The fixed values of the variables are expressed in terms of a dictionary. The key is the index of a "
           "variable in the string form, and the corresponding value is the value the variable is fixed to, "
           ":obj:`True` or :obj:`False`. See also " + Ref(g, "guidance_config") + "."},
          kDict) +
          "\n.. admonition:: Example\n"
          "\n"
          "    .. code-block:: python\n"
          "\n"
          "        client.parameters.fixed_config = {\"0\": True, \"1\": False}\n"
          "\n" + DictionaryNote(g, "fixed_config", "True", "False"));
  return r;
}

// A Boost format text: %1% marks the places for the generation's name, and a single argument fills
// them all, as in FujitsuDA3SolverClient. Another "%" would have to be doubled. The raw string
// keeps line breaks and indentation as typed, and both count in reST. The :noindex: options keep
// Sphinx from indexing the two overload entries.
const char *const kSolveText = R"(Solves a given polynomial or matrix model.

.. rubric:: Overloads:

* .. method:: solve(poly)
    :noindex:

* .. method:: solve(matrix, constant)
    :noindex:

Args:
    poly (:class:`~ostrel.BinaryPoly`, :class:`~ostrel.BinaryIntPoly`, :class:`~ostrel.IsingPoly` or :class:`~ostrel.IsingIntPoly`):

        * Input polynomial model

    matrix (:class:`~ostrel.BinaryMatrix`, :class:`~ostrel.BinaryIntMatrix`, :class:`~ostrel.IsingMatrix` or :class:`~ostrel.IsingIntMatrix`):

        * Input matrix model

    constant (:obj:`int` or :obj:`float`, optional):

        * A constant value to be added to the above matrix. The type is set in accordance with the coefficients of the matrix.

Returns:
    :class:`~ostrel.client.Fujitsu%1%SolverClientResult`: The result class of Fujitsu%1%Solver client is returned.

Example:
    .. code-block:: python

        from ostrel import BinarySymbolGenerator
        from ostrel.client import Fujitsu%1%SolverClient

        gen = BinarySymbolGenerator()
        q = gen.array(4)
        f = 2 * q[0] * q[1] - q[0] - q[2] + q[3] + 1

        client = Fujitsu%1%SolverClient()
        client.token = "YOUR API TOKEN"
        client.parameters.time_limit_sec = 1

        result = client.solve(f)
        for s in result:
            print(f"energy = {s.energy}, q = {q.decode(s.values)}")
)";

}  // namespace

template <>
DocstringRegistry MakeParameterDocstrings<tessel::client::DA3SolverClientParameters>() {
  // The string has to agree with the class in the specialization; a mismatch would compile and
  // document the wrong ranges.
  return DAParameterDocstrings(Of("DA3"));
}
template <>
DocstringRegistry MakeParameterDocstrings<tessel::client::DA4SolverClientParameters>() {
  // Brings in the v4 limits and the three one-hot entries that the v3 table lacks.
  return DAParameterDocstrings(Of("DA4"));
}

// Fills five registries from texts that differ by the names in g and a few g.v4 choices. The short
// references below point into the local `docs`, which is returned by value once all five are
// filled.
DAClientDocstrings MakeDAClientDocstrings(const std::string &generation) {
  const Generation g = Of(generation);
  const std::string solver = "Fujitsu" + g.name + "Solver";
  const std::string machine = "Fujitsu Digital Annealer " + g.version;
  // Begins with two line feeds, so the sentence in front of it ends without one.
  const std::string type_str = "\n\n:type: :obj:`str`\n";
  const std::string type_bool = "\n\n:type: :obj:`bool`\n";
  DAClientDocstrings docs;

  auto &c = docs.client;
  c.Add("__class__", format("A client class for using " + solver + ".\n"));
  Add(c, "__init__", "");
  // Both branches have to be std::string so that the conditional has one type. On v4 an empty url
  // is a documented choice with two possible endpoints; on v3 the default address stands by
  // itself. The address passes through format too, so it must not contain "%".
  Add(c, "url", "The endpoint url for " + machine + ".\n\n    * " +
                    (g.v4 ? std::string("The service's endpoint, or the maker's one for tokens it issued, when "
                                        "empty (") + tessel::client::fujitsu::kDefaultUrl + ")"
                          : std::string(tessel::client::fujitsu::kDefaultUrl)) +
                    type_str);
  Add(c, "proxy", "The address of a proxy server.\nThe address of proxy server can be set or read from this attribute." +
                      type_str);
  const std::string save = "Set or get the file path to save request data. The default value is an empty string, so "
                           "saving is disabled.";
  Add(c, "write_request_data", save + type_str);
  Add(c, "write_response_data", save + type_str);
  Add(c, "token", "Authentication token for " + machine + "." + type_str);
  Add(c, "parameters", "The parameters of :obj:`~ostrel.client." + g.client +
                           "`.\n\n:type: :obj:`~ostrel.client." + g.client + "Parameters`\n");
  // Keeping the constraints in their own polynomial is also the condition for penalty_energy in
  // the result to hold numbers instead of None.
  Add(c, "set_penalty_binary_polynomial",
      "When set to :obj:`True`, ``PenaltyBinaryPolynomial`` is used to handle a problem with constraints.\nWhen set "
      "to :obj:`False`, the constraint terms are converted to penalty functions and added to the input polynomial "
      "model. The default value is set to :obj:`True`." +
          type_bool);
  // Off by default, like the two-way switch and unlike the polynomial and inequality switches.
  Add(c, "set_one_way_one_hot_groups",
      "When set to :obj:`True`, ``one_way_one_hot_groups`` is set if the model has one-hot constraints. The default "
      "value is set to :obj:`False`." +
          type_bool);
  Add(c, "set_two_way_one_hot_groups",
      "When set to :obj:`True`, ``two_way_one_hot_groups`` is set if the model has two-way one-hot constraints. The "
      "default value is set to :obj:`False`." +
          type_bool);
  // Depends on set_penalty_binary_polynomial: with this switch off, the inequality penalties join
  // the separate polynomial if that one is in use, otherwise the input model.
  Add(c, "set_inequalities",
      "When set to :obj:`True`, ``Inequalities`` is used to handle a problem with linear inequality "
      "constraints.\nWhen set to :obj:`False`, the constraint terms are converted to penalty functions and added to "
      "the input polynomial model or the ``PenaltyBinaryPolynomial``. The default value is set to :obj:`True`." +
          type_bool);
  Add(c, "version", "Get the API version string of the Fujitsu Digital Annealer.\n\n:type: :obj:`str`");
  // The figure is fixed text for both generations and is not read from the client, so it has to be
  // kept in step by hand.
  Add(c, "num_bits", "The number of available variables in " + machine + ", which is 100000.");
  // The signature is written by hand to cover the overloads together; the binding template turns
  // generated signatures off for the constrained ones.
  c.Add("solve", format("solve(*args, **kwargs)"), format(kSolveText) % g.name);

  auto &r = docs.result;
  r.Add("__class__", format("A class that provides information about the execution results obtained by "
                            ":obj:`~ostrel.client." + g.client + "`.\n"));
  // The conditional needs its parentheses because "+" binds tighter than "?:".
  Add(r, "timing", "Timing-related information about " + solver + " client.\n``solve_time`` and "
                       "``total_elapsed_time`` " + (g.v4 ? "are included" : "can be selected") +
                       ".\n\n:type: :obj:`~ostrel.client." + g.client + "ResultTiming`\n");
  Add(r, "solutions",
      "A list of solutions.\nEach element in the list is a :obj:`~ostrel.client.ClientSolution` object.\nThe values "
      "of ``\"energy\"``, ``\"configuration\"``, and ``\"frequency\"`` of the QuboSolution of " + solver +
          " are mapped to :obj:`~ostrel.client.ClientSolution.energy`, :obj:`~ostrel.client.ClientSolution.values`, "
          "and :obj:`~ostrel.client.ClientSolution.frequency` properties, respectively.\n\n:type: :obj:`list`\n");
  Add(r, "annealing_time_ms", "[Deprecated] The annealing time in a given job, measured in milliseconds.\n\n:type: "
                              ":obj:`int`\n");
  Add(r, "progress", "A list of ``progress`` of " + solver + ".\nEach element is a :obj:`~ostrel.client." + g.client +
                         "ResultProgress` object with the properties ``time``, ``energy`` and ``penalty_energy``.\n"
                         "For more information, see the ``Progress`` schema of the Digital Annealer API reference "
                         "(QUBO API " + g.version + ").\n\n:type: :obj:`list`\n");
  // Runs parallel to `solutions`: entry 0 belongs to solution 0. None means that no separate
  // penalty polynomial was used, which is not the same as 0, where the constraints are satisfied.
  Add(r, "penalty_energy",
      "A list of ``penalty_energy``.\nThe index corresponds to that of the solutions. The values are :obj:`None` "
      "unless ``set_penalty_binary_polynomial`` is set to :obj:`True`. A value other than 0 means that a constraint "
      "condition of the problem is not satisfied.\nFor more information, see the ``QuboSolution`` schema of the "
      "Digital Annealer API reference (QUBO API " + g.version + ").\n\n:type: :obj:`list`\n");
  // Tells the user that 'Deleted' is the normal state after a finished solve and not an error.
  Add(r, "status", "The Status of the job in " + solver + ".\n``'Deleted'`` is output as the default behavior, since "
                   "Ostrel SDK posts Delete request of the job after obtaining the results." + type_str);

  // These texts carry no generation name and match the v1/v2 solution texts word for word, since
  // both describe ClientSolution. A change in one place belongs in the other too.
  auto &s = docs.solution;
  s.Add("__class__",
        format("A class that provides infomation about the physical model solution obtained by the client."));
  Add(s, "values",
      "A list of the values of variables for the solution.\nThe index of the list corresponds to the index of the "
      "input variables.\n\n:type: :obj:`list`\n");
  Add(s, "energy", "The energy value of the solution.\n\n:type: :obj:`float`\n");
  Add(s, "frequency", "The number of identical solutions.\n\n:type: :obj:`int`\n");

  auto &t = docs.timing;
  t.Add("__class__", format("A class that provides time-related information about " + solver + " client."));
  Add(t, "__call__", "");
  // Timing values are integer milliseconds, while the progress entries below count seconds as a
  // float: 1500 here corresponds to 1.5 there.
  Add(t, "solve_time", "The execution time of the " + solver + " in milliseconds.\n\n:type: :obj:`int`\n");
  Add(t, "total_elapsed_time",
      "The total time spent to find the optimal solution in milliseconds.\n\n:type: :obj:`int`\n");

  auto &p = docs.progress;
  p.Add("__class__", format("A class that provides \"Progress\" of " + solver +
                            ".\nFor more information, see the ``Progress`` schema of the Digital Annealer API "
                            "reference (QUBO API " + g.version + ")."));
  Add(p, "energy", "Energy value when the solution is updated.\n\n:type: :obj:`float`\n");
  Add(p, "penalty_energy",
      "``penalty_energy`` value when the solution is updated.\nIf ``penalty_energy`` value is not zero, one or more "
      "constraint conditions are not satisfied.\n\n:type: :obj:`float` or :obj:`None`\n");
  Add(p, "time", "Elapsed time from the start of calculation in seconds.\n\n:type: :obj:`float`\n");
  return docs;
}

}  // namespace ostrel::fujitsu
