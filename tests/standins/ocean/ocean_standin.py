"""The world of the stand-in Ocean packages: solvers, the call record, scripts.

Tests read `calls` (every constructor and method call with its arguments, in
order), script failures with `fail(what, error, times)` ("sample" for the
sample calls, or the recorded name of a constructor), replace answers through
`sample_hook` and `clique_answer`, and change the timing the samplers report
through `qpu_timing` and `hybrid_info`. `reset()` restores the defaults.
"""

import importlib.util
import os
import sys

import networkx as nx
import numpy as np

_here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_here, "..", "common"))
import exact  # noqa: E402
from recorder import Recorder  # noqa: E402

from dwave.cloud.exceptions import SolverNotFoundError  # noqa: E402

QPU_PARAMETERS = {
    "anneal_offsets", "anneal_schedule", "annealing_time", "answer_mode", "auto_scale", "beta", "chains",
    "flux_biases", "flux_drift_compensation", "h_gain_schedule", "initial_state", "reinitialize_state",
    "max_answers", "num_reads", "num_spin_reversal_transforms", "postprocess", "programming_thermalization",
    "readout_thermalization", "reduce_intersample_correlation",
}
HYBRID_PARAMETERS = {"time_limit"}

CROSS_LINES = 6

# name: (kind, topology or problem types)
SOLVERS = {
    "Advantage_system4.1": ("qpu", "pegasus"),
    "Advantage_system6.3": ("qpu", "pegasus"),
    "Advantage2_prototype1.1": ("qpu", "zephyr"),
    "Standin_cross6": ("qpu", "cross"),
    "hybrid_binary_quadratic_model_version2": ("hybrid", ["bqm"]),
    "hybrid_discrete_quadratic_model_version1": ("hybrid", ["dqm"]),
}

QPU_TIMING = {
    "qpu_sampling_time": 1520.0, "qpu_anneal_time_per_sample": 20.0, "qpu_readout_time_per_sample": 132.0,
    "qpu_access_time": 2500.0, "qpu_access_overhead_time": 711.0, "qpu_programming_time": 980.0,
    "qpu_delay_time_per_sample": 20.5, "total_post_processing_time": 75.0, "post_processing_overhead_time": 12.0,
}
HYBRID_INFO = {"run_time": 2999, "charge_time": 2000000, "qpu_access_time": 41000}

_recorder = Recorder()
calls = _recorder.calls
record = _recorder.record
calls_of = _recorder.calls_of
fail = _recorder.fail
defaults = {}
qpu_timing = None
hybrid_info = None
sample_hook = None
clique_answer = None


def reset():
    global qpu_timing, hybrid_info, sample_hook, clique_answer
    _recorder.clear()
    defaults.clear()
    defaults.update({"qpu": "Advantage_system4.1", "hybrid": "hybrid_binary_quadratic_model_version2"})
    qpu_timing = {"timing": dict(QPU_TIMING)}
    hybrid_info = dict(HYBRID_INFO)
    sample_hook = None
    clique_answer = None


# ---- solvers -------------------------------------------------------------------

class Solver:
    def __init__(self, name):
        self.id = self.name = name
        self.kind, spec = SOLVERS[name]
        self.problem_types = spec if self.kind == "hybrid" else ["qubo", "ising"]
        self.topology = spec if self.kind == "qpu" else None
        self.num_qubits = len(adjacency(self.topology)) if self.topology else 0


def solver_info(name, kind):
    if not name:
        name = defaults[kind]
    if name not in SOLVERS or SOLVERS[name][0] != kind:
        raise SolverNotFoundError("Solver with the requested features not available: %r" % name)
    return Solver(name)


def list_solvers(kind, online=None, supported_problem_types__contains=None):
    out = []
    for name, (k, _) in SOLVERS.items():
        if kind is not None and k != kind:
            continue
        s = Solver(name)
        if supported_problem_types__contains is not None and supported_problem_types__contains not in s.problem_types:
            continue
        out.append(s)
    return out


# ---- graphs --------------------------------------------------------------------

_adjacency = {}


def _topology_script():
    path = os.path.join(_here, "..", "..", "..", "scripts", "gen_dwave_topology.py")
    spec = importlib.util.spec_from_file_location("gen_dwave_topology", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def cross_index(vertical, line, position, lines=CROSS_LINES):
    """Qubit at `position` of vertical line `line` (position = row), or of
    horizontal line `line` (position = column)."""
    return (0 if vertical else lines * lines) + line * lines + position


def _cross(lines=CROSS_LINES):
    adj = [set() for _ in range(2 * lines * lines)]

    def link(a, b):
        adj[a].add(b)
        adj[b].add(a)

    for a in range(lines):
        for b in range(lines):
            if b + 1 < lines:
                link(cross_index(True, a, b), cross_index(True, a, b + 1))
                link(cross_index(False, a, b), cross_index(False, a, b + 1))
            link(cross_index(True, a, b), cross_index(False, b, a))
    return [sorted(s) for s in adj]


def adjacency(topology):
    if topology not in _adjacency:
        if topology == "cross":
            _adjacency[topology] = _cross()
        elif topology == "pegasus":
            _adjacency[topology] = _topology_script().pegasus_graph()
        else:
            _adjacency[topology] = _topology_script().zephyr_graph()
    return _adjacency[topology]


def networkx_graph(name):
    topology = SOLVERS[name][1]
    adj = adjacency(topology)
    g = nx.Graph(family=topology, lines=CROSS_LINES)
    g.add_nodes_from(q for q, nbrs in enumerate(adj) if nbrs)
    g.add_edges_from((q, b) for q, nbrs in enumerate(adj) for b in nbrs if q < b)
    return g


def clique_embedding(n, g):
    if clique_answer is not None:
        return clique_answer(n, g) if callable(clique_answer) else clique_answer
    if g.graph.get("family") != "cross" or n > g.graph["lines"]:
        raise ValueError("no clique embedding of %d variables on this graph" % n)
    # The triangle: chain i runs down vertical line i to row i and along
    # horizontal line i from column i; the first chain has no vertical part,
    # the last no horizontal part.
    chains = {}
    for i in range(n):
        chain = []
        if i > 0:
            chain += [cross_index(True, i, b) for b in range(i + 1)]
        if i < n - 1 or n == 1:
            chain += [cross_index(False, i, a) for a in range(i, n)]
        chains[i] = chain
    return chains


# ---- sampling ------------------------------------------------------------------

class SampleSet:
    def __init__(self, samples, energies, counts, info):
        self._samples = [dict(s) for s in samples]
        self.data_vectors = {"energy": np.array(energies, dtype=float),
                             "num_occurrences": np.array(counts, dtype=np.int64)}
        self.info = info

    def __iter__(self):
        return iter([dict(s) for s in self._samples])

    def __len__(self):
        return len(self._samples)


def sample(solver, terms, spin, kwargs):
    record("sample", solver=solver.id, spin=spin)
    allowed = QPU_PARAMETERS if solver.kind == "qpu" else HYBRID_PARAMETERS
    unknown = set(kwargs) - allowed
    if unknown:
        raise ValueError("Unknown parameters %s" % sorted(unknown))
    if solver.kind == "qpu":
        adj = adjacency(solver.topology)
        for t in terms:
            for v in t:
                if not (0 <= v < len(adj)) or not adj[v]:
                    raise ValueError("Problem graph incompatible with solver.")
            if len(t) == 2 and t[1] not in adj[t[0]]:
                raise ValueError("Problem graph incompatible with solver.")
    if sample_hook is not None:
        answer = sample_hook(solver, terms, spin, kwargs)
        if answer is not None:
            return answer
    if solver.kind == "qpu":
        reads = kwargs.get("num_reads", 10)
        found = exact.lowest(terms, spin, min(reads, 4))
        counts = [1] * len(found)
        if counts:
            counts[0] = reads - (len(found) - 1)
        info = dict(qpu_timing)
    else:
        found = exact.lowest(terms, spin, 3)
        counts = [1] * len(found)
        info = dict(hybrid_info)
    return SampleSet([s for s, _ in found], [e for _, e in found], counts, info)


reset()
