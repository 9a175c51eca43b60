// Docstrings of the D-Wave client classes.
#include <string>

#include <boost/format.hpp>

#include "python/client/ocean_binding.hpp"

namespace ostrel::ocean {

namespace {

using boost::format;

// Builds the help texts that Python shows for the two D-Wave clients, the quantum sampler and the
// Leap hybrid solver. Each of the two factories fills a fresh set of tables, for parameters,
// client, result, solution and timing, and returns it by value; small helpers add the parts both
// clients share. Texts are stored under the Python member name, with "__class__" for the class
// itself, and the binding code looks them up by that same key. Renaming a property therefore means
// changing its key here as well.
const std::string kParametersDoc =
    "https://docs.dwavesys.com/docs/latest/c_solver_parameters.html";
// These strings are built during static initialisation, so the factories must not be called from a
// static initialiser in another source file, where the strings might not exist yet.
const std::string kPropertiesDoc = "https://docs.dwavesys.com/docs/latest/c_solver_properties.html";
const std::string kTimingDoc = "https://docs.dwavesys.com/docs/latest/c_qpu_timing.html";


// Adds a closing paragraph that links to the parameter's entry on the solver parameter page. The
// anchor serves twice, as the link text and after "#param-": num_reads gives a link labelled
// num_reads that ends in #param-num_reads. Nothing checks that the page has such an entry.
std::string Parameter(const std::string &text, const char *anchor, const char *type) {
  return TypedDoc(text + "\n\nSee `" + anchor + " <" + kParametersDoc + "#param-" + anchor + ">`_.", type);
}

std::string ListNote(const char *name, const std::string &example) {
  return "\n\n.. note::\n\n    Changing one element of the list by direct reference is not supported; assign the whole "
         "list again.\n\n    .. code-block:: python\n\n        client = DWaveSamplerClient()\n        client.token = "
         "\"YOUR API TOKEN\"\n        client.parameters." +
         std::string(name) + " = " + example + "\n        client.parameters." + name +
         "[0] = 0.0  # no effect\n        client.parameters." + name + " = " + example + "  # assign anew\n";
}

// Holds the result texts that are the same for both clients. The timing text is stored without
// TypedDoc, so no type is attached to it.
void AddResultTexts(DocstringRegistry &r) {
  r.Add("__class__", format("A result class that provides information about an execution through the client class."));
  AddMemberDoc(r, "timing", "A class that provides information about various calculation times.");
  AddMemberDoc(r, "solutions", TypedDoc("A list of solutions, each a :class:`~ostrel.client.ClientSolution`.", ":obj:`list`"));
}

// The texts the two clients share: the connection settings.
void AddSettingTexts(DocstringRegistry &c) {
  // The solver, parameters and num_bits texts are left to the factories, because they differ
  // between the two clients.
  AddMemberDoc(c, "url",
         TypedDoc("The endpoint URL for the D-Wave sampler.\n\nThe default endpoint is "
               "``https://cloud.dwavesys.com/sapi``.",
               ":obj:`str`"));
  AddMemberDoc(c, "token", TypedDoc("Authentication token for a D-Wave account.", ":obj:`str`"));
  AddMemberDoc(c, "proxy", TypedDoc("Sets or gets the address of proxy server.", ":obj:`str`"));
  AddMemberDoc(c, "solver_names", TypedDoc("Provides a list of the available solver names.", ":obj:`list`"));
  AddMemberDoc(c, "version",
         TypedDoc("Get the solver name with its version string.\nThe ``token`` must be set before this property is "
               "used.",
               ":obj:`str`"));
}

}  // namespace

// Fills the sampler's tables. The parameter keys are the same nineteen names that
// DeclareQuantumParameters binds, so a parameter added there needs a text here. The references p,
// c and t point into the local d and are used only before it is returned.
ClientDocstrings MakeSamplerDocstrings() {
  ClientDocstrings d;
  auto &p = d.parameters;
  // The text becomes a boost format string, in which a percent sign starts a directive. A literal
  // one has to be doubled, and that includes percent escapes in the page addresses joined in here.
  p.Add("__class__", format("D-Wave solver parameters available in :class:`DWaveSamplerClient`.\n\nSee the D-Wave "
                            "documentation of the sampler properties (" +
                            kPropertiesDoc + ") and of the solver parameters (" + kParametersDoc + ")."));
  // The leading space lets this follow a finished sentence. As it is a plain character pointer,
  // the literal before it is wrapped in std::string, because two pointers cannot be added.
  const char *kNotOn = " Not available for Advantage_system4.1 and Advantage_system6.3.";
  AddMemberDoc(p, "annealing_time",
         Parameter("Sets the duration, in microseconds, of quantum annealing time, per read.", "annealing_time",
                   ":obj:`int`"));
  // The two values named here are the entries of the AnswerModes table in the parameter binding; a
  // change to one needs a change to the other.
  AddMemberDoc(p, "answer_mode",
         Parameter("Indicates how answers are returned from the solver. Supported values are 'raw' and "
                   "'histogram'.",
                   "answer_mode", ":obj:`str`"));
  AddMemberDoc(p, "auto_scale",
         Parameter("Indicates whether the h and J values are rescaled.", "auto_scale", ":obj:`bool`"));
  AddMemberDoc(p, "beta",
         Parameter(std::string("Provides a value for the Boltzmann distribution parameter.") + kNotOn, "beta",
                   ":obj:`float`"));
  // The availability sentence has to come before the list note, which ends in a code block. The
  // link added by Parameter follows unindented and so closes the note.
  AddMemberDoc(p, "chains",
         Parameter(std::string("Defines which qubits represent the same logical variable, as a two-dimensional list "
                               "of chains.") +
                       kNotOn + ListNote("chains", "[[0, 1], [2, 3]]"),
                   "chains", ":obj:`list`"));
  AddMemberDoc(p, "max_answers",
         Parameter("Specifies the maximum number of answers returned from the solver.", "max_answers", ":obj:`int`"));
  AddMemberDoc(p, "num_reads",
         Parameter("Indicates the number of states (output solutions) to read from the solver.", "num_reads",
                   ":obj:`int`"));
  AddMemberDoc(p, "num_spin_reversal_transforms",
         Parameter("Specifies the number of spin-reversal transforms to perform.", "num_spin_reversal_transforms",
                   ":obj:`int`"));
  AddMemberDoc(p, "postprocess",
         Parameter(std::string("Defines the type of postprocessing the system runs online on raw solutions.") + kNotOn,
                   "postprocess", ":obj:`str`"));
  AddMemberDoc(p, "programming_thermalization",
         Parameter("Gives the time, in microseconds, to wait after programming the QPU for it to cool back to base "
                   "temperature.",
                   "programming_thermalization", ":obj:`int`"));
  AddMemberDoc(p, "readout_thermalization",
         Parameter("Gives the time, in microseconds, to wait after each state is read from the QPU for it to cool "
                   "back to base temperature.",
                   "readout_thermalization", ":obj:`int`"));
  // No std::string wrapper is needed here, because ListNote already returns a string.
  AddMemberDoc(p, "anneal_offsets",
         Parameter("Provides offsets to annealing paths, per qubit; a list indexed by qubit." +
                       ListNote("anneal_offsets", "[0.1, 0.2]"),
                   "anneal_offsets", ":obj:`list`"));
  // The example has three points: value 0.0 at time 0.0, 0.3 at time 2 and 1.0 at time 5.
  AddMemberDoc(p, "anneal_schedule",
         Parameter("Introduces variations to the global anneal schedule, as points (time, value)." +
                       ListNote("anneal_schedule", "[[0.0, 0.0], [2, 0.3], [5, 1.0]]"),
                   "anneal_schedule", ":obj:`list`"));
  // In the example, qubit 0 starts at value 1 and qubit 1 at value 0.
  AddMemberDoc(p, "initial_state",
         Parameter("Initial state for reverse annealing: a list of tuples (or lists) of qubit index and initial "
                   "value." +
                       ListNote("initial_state", "[(0, 1), (1, 0)]"),
                   "initial_state", ":obj:`list`"));
  AddMemberDoc(p, "reinitialize_state",
         Parameter("Boolean parameter to control reinitialisation of the state set by ``initial_state``.",
                   "reinitialize_state", ":obj:`bool`"));
  AddMemberDoc(p, "flux_biases",
         Parameter("Flux-bias offset values with which to calibrate a chain." + ListNote("flux_biases", "[0.1, 0.2]"),
                   "flux_biases", ":obj:`list`"));
  AddMemberDoc(p, "flux_drift_compensation",
         Parameter("Indicates whether the D-Wave system compensates for flux drift.", "flux_drift_compensation",
                   ":obj:`bool`"));
  AddMemberDoc(p, "reduce_intersample_correlation",
         Parameter("Reduces sample-to-sample correlations by adding a delay between reads.",
                   "reduce_intersample_correlation", ":obj:`bool`"));
  AddMemberDoc(p, "h_gain_schedule",
         Parameter("Sets a time-dependent gain for the linear coefficients (qubit biases) in the Hamiltonian." +
                       ListNote("h_gain_schedule", "[[0.0, 0.0], [2, 0.3], [5, 1.0]]"),
                   "h_gain_schedule", ":obj:`list`"));

  auto &c = d.client;
  c.Add("__class__", format("A client class for using DWaveSampler class in D-Wave system.\n\nSee "
                            "https://docs.ocean.dwavesys.com/en/stable/docs_system/reference/samplers.html"));
  AddSettingTexts(c);
  AddMemberDoc(c, "solver",
         TypedDoc("Sets or gets the name of the solver, for instance \"Advantage_system4.1\", \"Advantage_system6.3\" or "
               "\"Advantage2_prototype1.1\".",
               ":obj:`str`"));
  // The class role must spell the registered Python class name exactly, or the cross-reference in
  // the generated documentation will not resolve.
  AddMemberDoc(c, "parameters",
         TypedDoc("The parameters of the client; see the parameter class for the available ones.",
               ":class:`~ostrel.client.ocean.DWaveSamplerClientQuantumSolverParametersOcean`"));
  // Only the hybrid client gives num_bits a real description.
  AddMemberDoc(c, "num_bits", "N/A");
  // The signature is given as its own argument, apart from the body. The raw string goes into the
  // docstring as it stands, so its lines begin at the left margin; indenting them to match the C++
  // code would change the markup. In the example, f is -1 when exactly one of the two qubits is 1
  // and 0 otherwise, so the best energy is -1.
  c.Add("solve", format("solve(*args, **kwargs)"), format(SolveDocHead("ocean.DWaveSamplerClientResult") + R"(
Example:
    .. code-block:: python

        from ostrel import BinaryPoly
        from ostrel.client.ocean import DWaveSamplerClient

        # Qubits 30 and 31 of the Advantage processors are coupled.
        f = BinaryPoly({(30, 31): 2, (30,): -1, (31,): -1})

        client = DWaveSamplerClient()
        client.token = "YOUR API TOKEN"
        client.solver = "Advantage_system4.1"
        client.parameters.num_reads = 100

        result = client.solve(f)
        print(result[0].energy)

.. note::

    The model must fit the processor's Pegasus or Chimera graph; otherwise the service reports that the problem
    graph is incompatible with the solver.
)"));

  AddResultTexts(d.result);
  // Both factories add this same text themselves, outside AddResultTexts, so an edit has to be
  // made twice. Its unit is milliseconds, while the timing texts below use microseconds.
  AddMemberDoc(d.result, "annealing_time_ms",
         TypedDoc("[Deprecated] The annealing time in a given job, measured in milliseconds.", ":obj:`int`"));
  AddClientSolutionDocstrings(d.solution);

  auto &t = d.timing;
  t.Add("__class__", format("A class that provides the QPU timing-related information in D-Wave's Ocean SDK.\n\nSee " +
                            kTimingDoc));
  AddMemberDoc(t, "qpu_access_time", TypedDoc("Total time in QPU, in microseconds.", ":obj:`int`"));
  AddMemberDoc(t, "qpu_programming_time", TypedDoc("Total time to program the QPU, in microseconds.", ":obj:`int`"));
  AddMemberDoc(t, "qpu_sampling_time", TypedDoc("Total time for all samples, in microseconds.", ":obj:`int`"));
  AddMemberDoc(t, "qpu_anneal_time_per_sample", TypedDoc("Time for one anneal, in microseconds.", ":obj:`int`"));
  AddMemberDoc(t, "qpu_readout_time_per_sample", TypedDoc("Time for one read, in microseconds.", ":obj:`int`"));
  AddMemberDoc(t, "qpu_delay_time_per_sample", TypedDoc("Delay between anneals, in microseconds.", ":obj:`int`"));
  AddMemberDoc(t, "total_post_processing_time", TypedDoc("Total time for post-processing, in microseconds.", ":obj:`int`"));
  AddMemberDoc(t, "post_processing_overhead_time",
         TypedDoc("Extra time needed to process the last batch, in microseconds.", ":obj:`int`"));
  AddMemberDoc(t, "qpu_access_overhead_time", TypedDoc("Extra time to access the QPU, in microseconds.", ":obj:`int`"));
  return d;
}

// Follows the same sequence as the sampler's factory, with a single solver parameter and a shorter
// timing table.
ClientDocstrings MakeHybridDocstrings() {
  ClientDocstrings d;
  auto &p = d.parameters;
  p.Add("__class__", format("A class for the parameters of D-Wave Leap Hybrid Solver client."));
  // The limit is in seconds, but the timing texts below are in microseconds: a run lasting the
  // full 3 seconds of the example would show a run_time of 3000000.
  AddMemberDoc(p, "time_limit",
         Parameter("The maximum run time, in seconds, the solver is allowed to work on the given problem.",
                   "time_limit", ":obj:`int` or :obj:`float`"));

  auto &c = d.client;
  c.Add("__class__", format("A class for using D-Wave Leap Hybrid Solver client."));
  AddSettingTexts(c);
  AddMemberDoc(c, "solver",
         "Sets or gets the name of the solver; it should be \"hybrid_binary_quadratic_model_version2\" or "
         "\"hybrid_binary_quadratic_model_version2p\".");
  AddMemberDoc(c, "parameters",
         TypedDoc("The parameters of the client; see the parameter class for the available ones.",
               ":class:`~ostrel.client.ocean.LeapHybridSamplerClientLeapHybridSolverParameters`"));
  AddMemberDoc(c, "num_bits",
         TypedDoc("The maximum number of problem variables the client accepts.\n\nSee " + kPropertiesDoc, ":obj:`int`"));
  // The raw string ends at the first closing parenthesis directly followed by a double quote, so
  // the example must not contain that pair. The printed output follows from the model: with q =
  // [1, 0, 1], f is 0 - 1 - 1 + 1 = -1, and no other assignment goes as low.
  c.Add("solve", format("solve(*args, **kwargs)"), format(SolveDocHead("ocean.LeapHybridSamplerClientResult") + R"(
Example:
    .. code-block:: python

        from ostrel import gen_symbols, BinaryPoly
        from ostrel.client.ocean import LeapHybridSamplerClient

        q = gen_symbols(BinaryPoly, 3)
        f = 2 * q[0] * q[1] - q[0] - q[2] + 1

        client = LeapHybridSamplerClient()
        client.token = "YOUR API TOKEN"
        client.solver = "hybrid_binary_quadratic_model_version2"
        client.parameters.time_limit = 3

        result = client.solve(f)
        for s in result:
            print(f"energy = {s.energy}, q = {q.decode(s.values)}")

    .. code-block:: none

        energy = -1.0, q = [1, 0, 1]
)"));

  AddResultTexts(d.result);
  AddMemberDoc(d.result, "annealing_time_ms",
         TypedDoc("[Deprecated] The annealing time in a given job, measured in milliseconds.", ":obj:`int`"));
  AddClientSolutionDocstrings(d.solution);

  // Only three times are described here, and the key qpu_access_time also exists for the sampler
  // with a different text. Each factory has its own table, so the two do not clash.
  auto &t = d.timing;
  t.Add("__class__", format("Timing-related information of the Leap hybrid solver client.\n\nSee " + kTimingDoc));
  AddMemberDoc(t, "qpu_access_time", TypedDoc("QPU time, in microseconds, used by the hybrid solver.", ":obj:`int`"));
  AddMemberDoc(t, "run_time", "Time, in microseconds, the hybrid solver spent working on the problem.");
  AddMemberDoc(t, "charge_time", TypedDoc("Time, in microseconds, charged to the account.", ":obj:`int`"));
  return d;
}

}  // namespace ostrel::ocean
