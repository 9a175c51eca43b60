// Docstrings of the Fujitsu Digital Annealer v1/v2 classes.
#include <array>
#include <string>
#include <vector>

#include <boost/format.hpp>

#include "python/client/fujitsu_bindings.hpp"

namespace ostrel::fujitsu {

namespace {

using boost::format;

// Texts are stored exactly as built (no text holds a "%").
void Add(DocstringRegistry &r, const char *key, const std::string &text) { r.Add(key, format(""), format(text)); }

// Obj("FujitsuDASolverClientParameters.number_runs") links to the full path but shows as
// "number_runs", because of the "~". The argument is a class, or a class and member, without the
// package prefix.
std::string Obj(const std::string &name) { return ":obj:`~ostrel.client." + name + "`"; }

// ---------------------------------------------------------------------------
// Parameters classes.

enum class Variant { DAPT, DA2PT, DAExpert, DA2Expert, DAMixed, DA2Mixed, DA, DA2 };

struct VariantText {
  const char *client;  // the client class
  // True for the four second-generation variants; it selects the 2,000,000,000 limit for
  // iterations and the range of 16 to 128 for runs.
  bool v2;
};

// Gives the Python class name and generation that the text builders below work from. A new
// enumerator needs a case here; the switch has no default, so that compilers can warn about a
// missing one.
VariantText TextOf(Variant v) {
  switch (v) {
    case Variant::DAPT: return {"FujitsuDAPTSolverClient", false};
    case Variant::DA2PT: return {"FujitsuDA2PTSolverClient", true};
    case Variant::DAExpert: return {"FujitsuDASolverExpertClient", false};
    case Variant::DA2Expert: return {"FujitsuDA2SolverExpertClient", true};
    case Variant::DAMixed: return {"FujitsuDAMixedModeSolverClient", false};
    case Variant::DA2Mixed: return {"FujitsuDA2MixedModeSolverClient", true};
    case Variant::DA: return {"FujitsuDASolverClient", false};
    case Variant::DA2: return {"FujitsuDA2SolverClient", true};
  }
  // Reached for a value that matches no enumerator. It gives that path a return value, with an
  // empty class name.
  return {"", false};
}

// summary, statement lines, an empty line, the type line, and a final line
// feed unless `open_end`.
std::string Doc(const std::string &summary, const std::vector<std::string> &lines, const char *type,
                bool open_end = false) {
  // With no statement lines the layout still holds: Doc("S.", {}, "float") gives the summary, one
  // blank line and the type line.
  std::string text = summary + "\n";
  for (const auto &line : lines) text += line + "\n";
  // Adds the role around a bare type name, so callers pass "int" and not a finished ":obj:"
  // reference.
  text += std::string("\n:type: :obj:`") + type + "`";
  // offset_increase_rate, and number_runs for the variants other than DA, end at the closing
  // backquote; the other texts built here end with a line feed.
  if (!open_end) text += "\n";
  return text;
}

// Names the DA2 expert class outright, so it fits the DA2Expert texts alone, and the callers test
// for that variant before adding it. DAExpert has an expert_mode entry too, but its texts go
// without this line.
const char *const kExpertLine =
    "Enabled only when :obj:`~ostrel.client.FujitsuDA2SolverExpertClientParameters.expert_mode` is set to "
    ":obj:`True`.";

std::string SolutionModeDoc(Variant v) {
  const std::string params = std::string(TextOf(v).client) + "Parameters";
  // The name has to be a key that ParameterDocstrings adds for the same variant, or the link leads
  // nowhere. The two PT variants have number_replicas and the other six number_runs; DA2PT, for
  // example, links to FujitsuDA2PTSolverClientParameters.number_replicas.
  const char *count = v == Variant::DAPT || v == Variant::DA2PT ? "number_replicas" : "number_runs";
  // In the raw string the backslashes before the quotes stay in the text; reST drops them when it
  // renders. As for COMPLETE: if 60 of 100 annealing runs end in the same state, that state is
  // returned once with a frequency of 60.
  return std::string("Specifies how solutions are returned.\n") +
         R"(Can be set to \"COMPLETE\" or \"QUICK\". \"COMPLETE\" is set as the default if no value is specified.)" +
         "\n\n* COMPLETE: Returns all results obtained by the number of annealing specified by " +
         Obj(params + "." + count) +
         ", but combines the same results into one and returns with the total number of occurrence as "
         "``frequency``.\n* QUICK: Returns one result with the lowerst energy.\n\n:type: :obj:`str`\n";
}

// The variant supplies just the client's name. The sample sets number_iterations, which is
// documented for all eight variants, so the same text fits each of them.
std::string GuidanceConfigDoc(Variant v) {
  const std::string client = TextOf(v).client;
  const std::string token(64, 'x');
  // The printed energies follow from f: q = (1, 0, 1) gives 0 - 1 - 1 + 1 = -1, and q = (0, 0, 0)
  // leaves the constant 1. The second half shows that assigning to one element has no effect,
  // while assigning a new dictionary does.
  return "Specifies the initial values of variables.\n"
         "The initial configuration of the variables are expressed in terms of a dictionary. The key is the index "
         "of a variable in the string form, and the corresponding value is the initial value of the variable "
         "expressed as :obj:`True` or :obj:`False`.\n"
         "\n"
         ":type: :obj:`dict`\n"
         "\n"
         ".. admonition:: Example\n"
         "\n"
         "    .. code-block:: python\n"
         "\n"
         "        from ostrel import BinarySymbolGenerator\n"
         "        from ostrel.client import " + client + "\n"
         "\n"
         "        gen = BinarySymbolGenerator()\n"
         "        q = gen.array(3)\n"
         "        f = 2 * q[0] * q[1] - q[0] - q[2] + 1\n"
         "\n"
         "        client = " + client + "()\n"
         "        client.token = \"" + token + "\"\n"
         "        client.parameters.number_iterations = 1000000\n"
         "        client.parameters.guidance_config = {\"0\": True, \"2\": False}\n"
         "\n"
         "        result = client.solve(f)\n"
         "\n"
         "    >>> f\n"
         "    2 q_0 q_1 - q_0 - q_2 + 1\n"
         "    >>> print([f\"energy = {s.energy}, q = {q.decode(s.values)}\" for s in result])\n"
         "    ['energy = -1.0, q = [1. 0. 1.]',\n"
         "     'energy = 1.0, q = [0. 0. 0.]']\n"
         "\n"
         "Note:\n"
         "    Modifying each element of ``guidance_config`` by direct reference is not supported.\n"
         "    If you need to replace one or more elements, the entire dictionary needs to be redefined.\n"
         "\n"
         "    .. code-block:: python\n"
         "\n"
         "        from ostrel.client import " + client + "\n"
         "\n"
         "        client = " + client + "(token=\"" + token + "\")\n"
         "        client.parameters.guidance_config = {\"0\": True, \"1\": True}\n"
         "\n"
         "    >>> client.parameters.guidance_config\n"
         "    {'1': True, '0': True}\n"
         "    >>> client.parameters.guidance_config[\"0\"] = False  # Dictionary elements cannot be replaced by direct "
         "reference.\n"
         "    >>> client.parameters.guidance_config\n"
         "    {'1': True, '0': True}\n"
         "    >>> client.parameters.guidance_config = {\"0\": False, \"1\": False}  # Redefition of the entire "
         "dictionary can replace dictionary elements.\n"
         "    >>> client.parameters.guidance_config\n"
         "    {'1': False, '0': False}\n";
}

std::string NumberIterationsDoc(Variant v) {
  const char *line;
  // The generation is tested first, so all four v2 variants share this range. Of the v1 variants,
  // DAPT and DA have their own wording, and the last branch is left for DAExpert and DAMixed.
  if (TextOf(v).v2)
    line = "Specified by an integer from 1 to 2,000,000,000.";
  else if (v == Variant::DAPT)
    line = "An integer greater than or equal to 1 should be specified. If not specified, 100,000 is set as the "
           "default. It is recommended to set an integer greater than 100,000.";
  else if (v == Variant::DA)
    line = "Specified by an integer greater than or equal to 1.";
  else
    line = "An integer greater than or equal to 1 should be specified.";
  // Each branch above sets `line`, which has no initial value; a new branch must do so too.
  return Doc("Number of searchs in one annealing.", {line}, "int");
}

// Called for the two PT variants alone, so whatever is not DAPT is taken as DA2PT.
std::string NumberReplicasDoc(Variant v) {
  const char *first = "This is the number of annealing performed in parallel at different initialized temperatures.";
  // The default of 100 meets the text's own advice, being 5 * 20. The v2 text below gives a closed
  // range instead and states no default.
  if (v == Variant::DAPT)
    return Doc("Number of replicas.",
               {first,
                "An integer greater than or equal to 1 should be specified. If not specified, it is set to 100 as "
                "the default. The recommended value is 100. A value that is a multiple of 20 is recommended."},
               "int");
  return Doc("Number of replicas.", {first, "It is specified by an integer from 26 to 128."}, "int");
}

std::string OffsetIncreaseRateDoc(Variant v) {
  const char *summary = "Cumulative energy increment when no new state is selected.";
  // The v1 texts speak of integers without an upper limit, the v2 texts of floats up to
  // 2,000,000,000. All of them pass `true` and so end without a line feed.
  switch (v) {
    case Variant::DAPT:
      return Doc(summary,
                 {"An integer greater than or equal to 0 should be specified. If not specified, 1000 is set as the "
                  "default value."},
                 "int", true);
    // Leaving the value unset means automatic adjustment here, whereas DAPT falls back to the
    // fixed value 1000.
    case Variant::DA2PT:
      return Doc(summary,
                 {"If not specified, it is automatically adjusted.",
                  "It is specified by a value from 0 to 2,000,000,000. Automatic adjustment is recommended."},
                 "float", true);
    case Variant::DA2Expert:
      return Doc(summary, {"A value between 0 and 2,000,000,000 should be specified.", kExpertLine}, "float", true);
    case Variant::DA2Mixed:
      return Doc(summary, {"A value between 0 and 2,000,000,000 should be specified."}, "float", true);
    // Covers DAExpert and DAMixed. DA and DA2 do not come here, because ParameterDocstrings gives
    // them no offset_increase_rate entry.
    default:
      return Doc(summary, {"An integer greater than or equal to 0 should be specified."}, "int", true);
  }
}

// Takes no variant, as the entry exists for DA2PT alone.
std::string MaximumReplicaTemperatureDoc() {
  return Doc("Maximum temperature to set for each replica.",
             {"If not specified, it is automatically adjusted.",
              "A number greater than or equal to 0 should be specified. Automatic adjustment is recommended."},
             "float");
}

// Written out in full because its bullets stand between the text and the type line. Expert mode
// switches two things at once: turning it on enables the manual parameters and also turns Scaling
// and Rounding off.
std::string ExpertModeDoc() {
  return "Boolean value for whether to set the expert mode.\n"
         "Specify :obj:`True` or :obj:`False` to enable or disable Scaling and Rounding and the ability to manually "
         "set various parameters (Parameter Setting). Set to :obj:`False` as the default.\n"
         "\n"
         "* :obj:`True`: Scaling and Rounding are disabled, and Parameter Setting is enabled.\n"
         "* :obj:`False`: Scaling and Rounding are enabled, and Parameter Setting is disabled.\n"
         "\n"
         ":type: :obj:`bool`\n";
}

// Added for DAExpert and DAMixed; the v2 tables have no such entry.
std::string NoiseModelDoc() {
  return Doc("Method of judging state transition.",
             {R"(Specified from \"METROPOLIS\" or \"GIBBS\". If not specified, set to \"METROPOLIS\" as the default.)",
              "METROPOLIS is recommended."},
             "str");
}

std::string NumberRunsDoc(Variant v) {
  const char *summary = "Number of repeats of annealing.";
  // With the default of 100 runs, the product advised here is reached from 1,000 iterations: 100 *
  // 1,000 = 100,000. The links can name the DA class directly because this branch serves that
  // variant alone.
  if (v == Variant::DA)
    return Doc(summary,
               {"Specified by an integer greater than or equal to 1. If not specified, set to 100 as the default.",
                "Recommended to set it to a value that is a multiple of 20 and is such that " +
                    Obj("FujitsuDASolverClientParameters.number_runs") + ":math:`\\times`" +
                    Obj("FujitsuDASolverClientParameters.number_iterations") +
                    " being greater than or equal to 100,000."},
               "int");
  // Reached by DA2Expert, DA2Mixed and DA2. The v1 variants left over, DAExpert and DAMixed, get
  // the open range of the next line.
  if (TextOf(v).v2) return Doc(summary, {"An integer from 16 to 128 be specified."}, "int", true);
  return Doc(summary, {"An integer greater than or equal to 1 should be specified."}, "int", true);
}

std::string TemperatureDecayDoc(Variant v) {
  if (v == Variant::DA2Expert) return Doc("Annealing temperature decay rate.", {kExpertLine}, "float");
  // The empty list leaves the text with a summary and a type and no stated range.
  return Doc("Annealing temperature decay rate.", {}, "float");
}

// A default of 100 is stated for the v1 variants alone; both v2 texts give just the lower bound.
std::string TemperatureIntervalDoc(Variant v) {
  const char *summary = "Interval of temperature change during annealing.";
  const char *line = "An integer greater than or equal to 1 should be specified.";
  if (v == Variant::DA2Expert) return Doc(summary, {line, kExpertLine}, "int");
  if (v == Variant::DA2Mixed) return Doc(summary, {line}, "int");
  // DAExpert and DAMixed end up here.
  return Doc(summary,
             {"An integer greater than or equal to 1 should be specified. If not specified, it is set to 100 as the "
              "default."},
             "int");
}

std::string TemperatureStartDoc(Variant v) {
  const char *summary = "Start temperature of annealing.";
  if (v == Variant::DA2Expert)
    return Doc(summary, {"A value greater than or equal to 0 should be specified.", kExpertLine}, "float");
  if (v == Variant::DA2Mixed) return Doc(summary, {"A value greater than or equal to 0 should be specified."}, "float");
  return Doc(summary, {"A number greater than or equal to 0 should be specified."}, "float");
}

// The wording is the same for the four variants that have the entry; DA2Expert adds the condition
// on expert_mode.
std::string TemperatureModeDoc(Variant v) {
  const std::string line =
      R"(Specified from \"EXPONENTIAL\", \"INVERSE\", or \"INVERSE_ROOT\". If not specified, \"EXPONENTIAL\" is set as the default.)";
  if (v == Variant::DA2Expert) return Doc("Model of annealing temperature change.", {line, kExpertLine}, "str");
  return Doc("Model of annealing temperature change.", {line}, "str");
}

// The registry of a variant: "__class__", then each of its properties.
DocstringRegistry ParameterDocstrings(Variant v) {
  // The entries follow the kind of solver. DA and DA2 end up with the shortest table, the class
  // text and four properties, while DAExpert has the longest with eleven properties. A key added
  // here has to match the property name under which a binding looks it up.
  DocstringRegistry r;
  r.Add("__class__", format("A class that handles the parameters of " + Obj(TextOf(v).client) + "."));
  Add(r, "solution_mode", SolutionModeDoc(v));
  Add(r, "number_iterations", NumberIterationsDoc(v));
  Add(r, "guidance_config", GuidanceConfigDoc(v));
  // The three flags do not overlap, and DA and DA2 set none of them. Those two therefore skip the
  // optional blocks below and get number_runs as their last entry.
  const bool pt = v == Variant::DAPT || v == Variant::DA2PT;
  const bool expert = v == Variant::DAExpert || v == Variant::DA2Expert;
  const bool mixed = v == Variant::DAMixed || v == Variant::DA2Mixed;
  // The PT variants count replicas instead of runs and have no temperature schedule, hence the
  // early return before number_runs and the temperature entries.
  if (pt) {
    Add(r, "number_replicas", NumberReplicasDoc(v));
    Add(r, "offset_increase_rate", OffsetIncreaseRateDoc(v));
    if (v == Variant::DA2PT) Add(r, "maximum_replica_temperature", MaximumReplicaTemperatureDoc());
    return r;
  }
  // Both expert variants have this switch; the mixed-mode ones share the temperature entries below
  // but not the switch.
  if (expert) Add(r, "expert_mode", ExpertModeDoc());
  if (v == Variant::DAExpert || v == Variant::DAMixed) Add(r, "noise_model", NoiseModelDoc());
  Add(r, "number_runs", NumberRunsDoc(v));
  // DA and DA2 are left out: their tables hold no offset or temperature settings.
  if (expert || mixed) {
    Add(r, "offset_increase_rate", OffsetIncreaseRateDoc(v));
    Add(r, "temperature_decay", TemperatureDecayDoc(v));
    Add(r, "temperature_interval", TemperatureIntervalDoc(v));
    Add(r, "temperature_start", TemperatureStartDoc(v));
    Add(r, "temperature_mode", TemperatureModeDoc(v));
  }
  return r;
}

// ---------------------------------------------------------------------------
// Client, result and timing classes.

// The display names and the class stems they select.
constexpr std::array<std::pair<const char *, const char *>, 8> kDisplayNames{{
    {"FujitsuDAPTSolver", "FujitsuDAPTSolver"},
    {"FujitsuDA2PTSolver", "FujitsuDA2PTSolver"},
    {"FujitsuDASolver expert mode", "FujitsuDASolverExpert"},
    {"FujitsuDA2Solver expert mode", "FujitsuDA2SolverExpert"},
    {"FujitsuDAMixedModeSolver", "FujitsuDAMixedModeSolver"},
    {"FujitsuDA2MixedModeSolver", "FujitsuDA2MixedModeSolver"},
    {"FujitsuDASolver", "FujitsuDASolver"},
    {"FujitsuDA2Solver", "FujitsuDA2Solver"},
}};

}  // namespace

template <>
DocstringRegistry MakeParameterDocstrings<fj::DAPTSolverClientParameters>() {
  // Class and enumerator have to be paired by hand in these eight specializations. A wrong pairing
  // would compile and attach another solver's ranges and links to the class.
  return ParameterDocstrings(Variant::DAPT);
}
template <>
DocstringRegistry MakeParameterDocstrings<fj::DA2PTSolverClientParameters>() {
  return ParameterDocstrings(Variant::DA2PT);
}
template <>
DocstringRegistry MakeParameterDocstrings<fj::DASolverExpertClientParameters>() {
  // DAExpert, unlike its v2 counterpart, documents noise_model.
  return ParameterDocstrings(Variant::DAExpert);
}
template <>
DocstringRegistry MakeParameterDocstrings<fj::DA2SolverExpertClientParameters>() {
  return ParameterDocstrings(Variant::DA2Expert);
}
template <>
DocstringRegistry MakeParameterDocstrings<fj::DAMixedModeSolverClientParameters>() {
  return ParameterDocstrings(Variant::DAMixed);
}
template <>
DocstringRegistry MakeParameterDocstrings<fj::DA2MixedModeSolverClientParameters>() {
  return ParameterDocstrings(Variant::DA2Mixed);
}
template <>
DocstringRegistry MakeParameterDocstrings<fj::DASolverClientParameters>() {
  // DA is the variant whose number_runs text advises on runs times iterations.
  return ParameterDocstrings(Variant::DA);
}
template <>
DocstringRegistry MakeParameterDocstrings<fj::DA2SolverClientParameters>() {
  return ParameterDocstrings(Variant::DA2);
}

// Two names are at work: `n` goes into the prose as it is, while the links use the class stem. For
// "FujitsuDASolver expert mode" the texts keep those words, and `c` links to
// FujitsuDASolverExpertClient.
ClientDocstrings MakeClientDocstrings(const std::string &n) {
  std::string c, p, t, d;  // the four class references
  // The names in the table are distinct, so at most one row matches and the loop can run on
  // without a break. The comparison is exact, down to the spaces in the expert names.
  for (const auto &[display, stem] : kDisplayNames) {
    if (n != display) continue;
    // The std::string around the stem is needed, since a const char pointer and a literal cannot
    // be added.
    c = Obj(std::string(stem) + "Client");
    p = Obj(std::string(stem) + "ClientParameters");
    t = Obj(std::string(stem) + "ClientResultTiming");
    d = Obj(std::string(stem) + "ClientResultTimingDetailed");
  }
  // Starts with two line feeds, so the sentence before it ends without one and a blank line sets
  // off the type.
  const std::string type_str = "\n\n:type: :obj:`str`\n";
  const std::string type_int = "\n\n:type: :obj:`int`\n";
  const std::string save = "Set or get the file path to save request data. The default value is an empty string, so "
                           "saving is disabled.";

  ClientDocstrings docs;
  auto &cr = docs.client;
  cr.Add("__class__", format("A class for using " + n + "."));
  // The address becomes part of a format string in Add, so it must not contain "%".
  Add(cr, "url", "The end point url for " + n + ".\n\n    * " + fj::kDefaultUrl + type_str);
  Add(cr, "proxy", "The address of a proxy server.\nThe address of proxy server can be set or read from this attribute." +
                       type_str);
  Add(cr, "write_request_data", save + type_str);
  Add(cr, "write_response_data", save + type_str);
  Add(cr, "token", "Authentication token for " + n + "." + type_str);
  Add(cr, "parameters", "The parameters of " + c + ".\n\n:type: " + p);
  Add(cr, "version", "Get the API version string of the Fujitsu Digital Annealer.\n\n:type: :obj:`str`");
  // States no number, unlike the v3/v4 text, so the figure has to be read from the property
  // itself.
  Add(cr, "num_bits", "The number of available bits in " + c + "." + type_int);
  // The key is registered with an empty text, whereas the v3/v4 table gives solve a full
  // description and a signature.
  Add(cr, "solve", "");

  auto &rr = docs.result;
  rr.Add("__class__", format("A class that provides information about the execution results obtained by " + c + "."));
  Add(rr, "solver_input_parameters", "Solver's set parameters and their values.");
  // Prepares the user for 'Deleted' as the usual status, which does not mean that the job failed.
  Add(rr, "status",
      "The Status of the job in " + n +
          ".\n``'Deleted'`` is output as the default behavior, since Ostrel SDK posts Delete request of the job after "
          "obtaining the results." +
          type_str);
  Add(rr, "timing", "Timing-related information about " + c + ".\n\n:type: " + t);
  Add(rr, "solutions",
      "A list of solutions.\nEach element in the list is a :obj:`~ostrel.client.ClientSolution` object.\nThe values "
      "of ``\"energy\"``, ``\"configuration\"``, and ``frequency\"`` of the QuboSolution of " +
          n +
          " are mapped to :obj:`~ostrel.client.ClientSolution.energy`, :obj:`~ostrel.client.ClientSolution.values`, "
          "and :obj:`~ostrel.client.ClientSolution.frequency` properties, respectively.\n\n:type: :obj:`list`\n");
  Add(rr, "annealing_time_ms", "[Deprecated] The annealing time in a given job, measured in milliseconds." + type_int);

  // Same words as in the v3/v4 table, because both describe ClientSolution; the two should be
  // changed together.
  auto &sr = docs.solution;
  sr.Add("__class__",
         format("A class that provides infomation about the physical model solution obtained by the client."));
  Add(sr, "values",
      "A list of the values of variables for the solution.\nThe index of the list corresponds to the index of the "
      "input variables.\n\n:type: :obj:`list`\n");
  Add(sr, "energy", "The energy value of the solution.\n\n:type: :obj:`float`\n");
  Add(sr, "frequency", "The number of identical solutions." + type_int);

  // Hardware time has its own class, which users reach through `detailed` on the timing object.
  auto &dr = docs.detailed_timing;
  dr.Add("__class__", format("A class that handles extra timing-related infomation."));
  Add(dr, "anneal_time", "Hardware (Fujitsu Digital Annealer) processing time in milliseconds." + type_int);

  auto &tr = docs.timing;
  tr.Add("__class__", format("A class that provides time-related information about " + c + "."));
  Add(tr, "cpu_time", "CPU usage time in milliseconds." + type_int);
  Add(tr, "queue_time", "Processing wait time in milliseconds." + type_int);
  // Uses the display name where the class text above uses the link `c`, so an expert variant reads
  // "FujitsuDASolver expert mode" here.
  Add(tr, "solve_time", "The execution time of the " + n + " in milliseconds." + type_int);
  Add(tr, "total_elapsed_time", "The total time spent to find the optimal solution in milliseconds." + type_int);
  // The type link is the one use of `d`, which ties the timing class to the detailed one.
  Add(tr, "detailed", "Extra timing information.\n\n:type: " + d);
  return docs;
}

}  // namespace ostrel::fujitsu
