// Docstrings of the QAOA client classes.
#include <string>

#include <boost/format.hpp>

#include "python/client/client_common.hpp"
#include "python/client/qaoa_bindings.hpp"

namespace ostrel::qaoa {

namespace {

using boost::format;

// A reStructuredText link spliced into several texts below. The parameter class text goes through
// boost::format, so a percent escape such as %20 in the address would be read as a directive
// there.
const std::string kQaoaPaper = "`QAOA <https://arxiv.org/abs/1411.4028>`_";
const std::string kMinimize =
    "`scipy.optimize.minimize <https://docs.scipy.org/doc/scipy/reference/generated/scipy.optimize.minimize.html>`_";


// The texts both clients share; `client` is the client's Python name.
void AddCommon(ClientDocstrings &d, const std::string &client, const char *title, const char *shots_default,
               const char *running_key, const char *running_text, const std::string &solve_example) {
  // The entries go straight into the caller's d through these references, so a client can add its
  // own members after the call.
  auto &p = d.parameters;
  p.Add("__class__", format(std::string("A parameter class of the ") + title +
                            " client.\n    This client solves Ising models and quadratic unconstrained binary "
                            "problems with the Quantum Approximate Optimization Algorithm (" +
                            kQaoaPaper + ").\n"));
  // The default arrives as text because the clients differ: 1024 for Qiskit, 1000000 for Qulacs.
  // It is only printed here, so it has to be kept equal to the client's real default.
  AddMemberDoc(p, "shots",
         TypedDoc(std::string("Set or get the number of executions in each quantum circuit for both tune and run "
                           "phase.\n\nThe value must be a positive integer. The default value is ") +
                   shots_default + ".",
               ":obj:`int`"));
  // Unlike shots, the default of 10 is written into the shared text, so a client with another
  // default would need a further argument.
  AddMemberDoc(p, "reps",
         TypedDoc("Set or get the quality parameter of the approximation in QAOA.\n\nIt corresponds to p of " +
                   kQaoaPaper +
                   ". Larger reps increases the complexity of the circuit used in the QAOA algorithm.\nThe value "
                   "must be a positive integer. The default value is 10.",
               ":obj:`int`"));
  AddMemberDoc(p, "optimizer",
         TypedDoc("Set or get a classical optimizer used in the QAOA tuning phase.\n\nIt corresponds to beta and "
               "gamma of " +
                   kQaoaPaper + ". The available optimizers are the methods of " + kMinimize +
                   ". The default value is COBYLA.",
               ":obj:`str`"));
  AddMemberDoc(p, "n_hot_encoding",
         TypedDoc("Set or get a flag using formulation specialized to one-hot constraints.\n\nThe default value is "
               "`true`.",
               ":obj:`bool`"));

  auto &c = d.client;
  c.Add("__class__", format(std::string("A class for using ") + title + " client."));
  c.Add("__init__", format(""));
  // The type link is built from the name: "QiskitClient" gives
  // ostrel.client.QiskitClientParameters, so the parameter class has to be registered under the
  // client's name plus "Parameters".
  AddMemberDoc(c, "parameters",
         "Get the parameter class of :obj:`~ostrel.client." + client + "`.\n\n:type: :class:`~ostrel.client." +
             client + "Parameters`\n");
  AddMemberDoc(c, "version", TypedDoc("Get the version string of the QAOA runner library.", ":obj:`str`"));
  AddNumBitsDoc(c);
  // solve_example is parsed by boost::format along with the head, so a literal percent sign must
  // be doubled; the braces of Python f-strings pass unchanged. The example has to bring its own
  // indentation, deeper than the directive's four spaces, to count as the content of the code
  // block.
  c.Add("solve", format("solve(*args, **kwargs)"), format(SolveDocHead(client + "Result") + R"(
Example:
    .. code-block:: python

)" + solve_example));

  d.result.Add("__class__", format(""));
  AddMemberDoc(d.result, "timing", "");
  AddMemberDoc(d.result, "solutions", "");

  AddClientSolutionDocstrings(d.solution);

  auto &t = d.timing;
  t.Add("__class__", format(""));
  // The times of these clients are documented in seconds, while execution_time of the NEC client
  // is in milliseconds: 0.5 here corresponds to 500 there.
  AddMemberDoc(t, "total_time", "The whole execution time in QAOA running, measured in seconds.\n\n:type: :obj:`float`\n");
  // The one timing member whose name depends on the client: machine_running_time for Qiskit,
  // qulacs_running_time for Qulacs. The key has to equal the name of the Python property.
  AddMemberDoc(t, running_key, std::string(running_text) + "\n\n:type: :obj:`float`\n");
  AddMemberDoc(t, "classical_optimization_time",
         "The time to tune QAOA parameters with classical optimization in QAOA running, measured in "
         "seconds.\n\n:type: :obj:`float`\n");
  AddMemberDoc(t, "execution_time",
         "The time to execute calculation in QAOA running, measured in seconds.\n\n:type: :obj:`float`\n");
  AddMemberDoc(t, "__call__", "");
}

}  // namespace

// Fills the shared entries first, then adds device, token and backend, which the Qulacs table
// lacks. The example starts right after the raw string's opening so that no line break precedes it
// and its first line keeps the eight spaces the code block needs.
ClientDocstrings MakeQiskitDocstrings() {
  ClientDocstrings d;
  AddCommon(d, "QiskitClient", "Qiskit IBM Quantum", "1024", "machine_running_time",
            "The machine (or simulator) runnning time in QAOA running, measured in seconds.",
            R"(        from ostrel import BinarySymbolGenerator
        from ostrel.client import QiskitClient

        gen = BinarySymbolGenerator()
        q = gen.array(3)
        f = -2 * q[0] * q[1] - q[0] - q[1] - q[2] + 1

        client = QiskitClient()
        client.device = "CPU"
        client.backend = "automatic"
        client.parameters.shots = 1024
        client.parameters.reps = 10

        result = client.solve(f)
        for s in result:
            print(f"energy = {s.energy}, q = {q.decode(s.values)}, frequency = {s.frequency}")
)");
  auto &c = d.client;
  // The line breaks and spaces inside the literal are markup: the note's body is indented by four
  // spaces and the shell commands by eight, and with less they would fall out of their block.
  AddMemberDoc(c, "device",
         TypedDoc("Set or get the type of device on which to run QAOA.\n\nThe device types are \"CPU\", \"GPU\" and "
               "\"QPU\"; the default is \"CPU\". With \"CPU\" or \"GPU\" QAOA runs on the Qiskit built-in simulator "
               "`AerSimulator <https://qiskit.github.io/qiskit-aer/>`_ on that device, with \"QPU\" on an IBM "
               "Quantum machine.\n\n.. note::\n\n    Simulation on a GPU needs the package ``qiskit-aer-gpu`` "
               "installed in place of ``qiskit-aer``:\n\n    .. code-block:: bash\n\n        pip uninstall "
               "qiskit-aer\n        pip install qiskit-aer-gpu",
               ":obj:`str`"));
  AddMemberDoc(c, "token",
         "Set or get an API token of your IBM Quantum account.\n\nThe default value is ``None``.\n\nA valid API "
         "token is required to run QAOA on a real device or a simulator that mimics a real device.\n\n:type: "
         ":obj:`str`\n");
  // The choice described here depends on device, token and backend together: on the CPU with
  // neither backend nor token the method is "automatic", while a valid token without a backend
  // selects the least busy machine with enough qubits. A change in that selection may touch the
  // device and token texts too.
  AddMemberDoc(c, "backend",
         TypedDoc("Set or get the name of the backend that runs QAOA on the selected device.\n\nThe default is "
               "``None``. For a real machine, or a local simulator that mimics one, give the IBM Quantum machine's "
               "name; otherwise the value is passed to AerSimulator's simulation method option. With backend "
               "``None`` and a valid token the least busy backend with enough qubits for the problem is used; with "
               "backend and token both ``None`` the method \"automatic\" is used for the CPU and GPU devices.\n\n"
               ".. note::\n\n    The GPU device supports only the methods \"statevector\", \"densitymatrix\" and "
               "\"unitary\".",
               ":obj:`str`"));
  return d;
}

ClientDocstrings MakeQulacsDocstrings() {
  ClientDocstrings d;
  // The printed run has to be redone as a whole if f or shots changes: q = [1, 1, 1] gives -2 - 1
  // - 1 - 1 + 1 = -4, and the frequencies 1006 + 6 + 4 + 3 + 2 + 1 + 1 + 1 add up to the 1024
  // shots set in the example, not to the default of 1000000.
  AddCommon(d, "QulacsClient", "Qulacs", "1000000", "qulacs_running_time",
            "The time running qulacs simulator in QAOA running, measured in seconds.",
            R"(        from ostrel import BinarySymbolGenerator
        from ostrel.client import QulacsClient

        gen = BinarySymbolGenerator()
        q = gen.array(3)
        f = -2 * q[0] * q[1] - q[0] - q[1] - q[2] + 1

        client = QulacsClient()
        client.parameters.shots = 1024
        client.parameters.reps = 10

        result = client.solve(f)
        print(f)
        for s in result:
            print(f"energy = {s.energy}, q = {q.decode(s.values)}, frequency = {s.frequency}")

    .. code-block:: none

        - 2 q_0 q_1 - q_0 - q_1 - q_2 + 1
        energy = -4.0, q = [1. 1. 1.], frequency = 1006
        energy = -3.0, q = [1. 1. 0.], frequency = 6
        energy = -1.0, q = [1. 0. 1.], frequency = 4
        energy = -1.0, q = [0. 1. 1.], frequency = 3
        energy = 0.0, q = [1. 0. 0.], frequency = 2
        energy = 0.0, q = [0. 1. 0.], frequency = 1
        energy = 0.0, q = [0. 0. 1.], frequency = 1
        energy = 1.0, q = [0. 0. 0.], frequency = 1
)");
  return d;
}

}  // namespace ostrel::qaoa
