"""Solver with the D-Wave clients against the stand-in Ocean packages: models
of every kind solved to their optimum on cached processors, on a processor
embedded through the packages and on the hybrid solver; the physical problem
on intact chains; chains and their votes; the embedding's refusals and
errors."""

import itertools

import pytest

import ostrel
from ostrel import Solver
from ostrel.client.ocean import DWaveSamplerClient, LeapHybridSamplerClient

import ocean_standin as world
from standin_support import reset_each_test
from solve_cases import binary_cases, cancelling_cases, check_exact_energies, check_optimum, constrained_cases, cover_cases

MAKER_TOKEN = "QVDW1-" + "a" * 32
CACHED = ["Advantage_system4.1", "Advantage2_prototype1.1"]
UNCACHED = "Standin_cross6"


fresh_world = reset_each_test(world)


def clients():
    return [pytest.param(lambda name=name: DWaveSamplerClient(token="t", solver=name), id=name)
            for name in CACHED + [UNCACHED]] + [
        pytest.param(lambda: LeapHybridSamplerClient(token="t"), id="leap")]


@pytest.mark.parametrize("make", clients())
@pytest.mark.parametrize("case", binary_cases() + constrained_cases() + cover_cases(), ids=repr)
def test_models_are_solved_to_their_optimum(make, case):
    solver = Solver(make())
    check_optimum(case, solver.solve(case.make()))


# Six variables with odd couplings on every pair: their cached embedding has
# chains of one to three qubits and up to four couplers between two chains,
# so that the couplers' shares leave remainders.
ODD_TERMS = [(-3,)] + [(i, 2 * i - 5) for i in range(6)] + [
    (i, j, c) for (i, j), c in zip(itertools.combinations(range(6), 2), itertools.cycle([9, -11, 7, 5, -9, 3, 13]))]
KINDS = [ostrel.BinaryPoly, ostrel.BinaryIntPoly, ostrel.IsingPoly, ostrel.IsingIntPoly]


def stiff_chains(terms, strength):
    """The chains of a physical problem whose chain couplings are far stronger
    than its other terms: the qubits joined by couplings of magnitude
    `strength` or more."""
    group = {q: {q} for key in terms for q in key}
    for key, c in terms.items():
        if len(key) == 2 and abs(c) >= strength and group[key[0]] is not group[key[1]]:
            merged = group[key[0]] | group[key[1]]
            for q in merged:
                group[q] = merged
    return list({id(g): sorted(g) for g in group.values()}.values())


@pytest.mark.parametrize("kind", KINDS, ids=lambda k: k.__name__)
def test_intact_chains_keep_the_logical_problem(kind):
    # The sampler answers every state of the physical problem in which each
    # chain is intact; each one's physical energy less the logical energy at
    # its votes is one constant, exactly for the integer kinds.
    low = 0 if kind in (ostrel.BinaryPoly, ostrel.BinaryIntPoly) else -1
    physical = []

    def every_intact_state(solver, terms, spin, kwargs):
        chains = stiff_chains(terms, 100)
        assert len(chains) == 6 and max(map(len, chains)) == 3
        for values in itertools.product((low, 1), repeat=len(chains)):
            state = {q: v for chain, v in zip(chains, values) for q in chain}
            physical.append((state, world.exact.energy(terms, state)))
        return world.SampleSet([s for s, _ in physical], [e for _, e in physical], [1] * len(physical), {})

    world.sample_hook = every_intact_state
    solver = Solver(DWaveSamplerClient(solver="Advantage_system4.1"))
    solver.chain_strength = 1000
    solver.deduplicate = solver.sort_solution = False
    f = kind(*ODD_TERMS)
    solver.solve(f)
    logical = solver.logical_result
    assert len({tuple(s.values) for s in logical}) == len(logical) == 64
    for s in logical:
        assert s.energy == f.decode(dict(enumerate(s.values)))
    offsets = [e - s.energy for (_, e), s in zip(physical, logical)]
    if kind in (ostrel.BinaryIntPoly, ostrel.IsingIntPoly):
        assert set(offsets) == {offsets[0]}
    else:
        assert offsets == pytest.approx([offsets[0]] * 64, abs=1e-9)


COSTS = [[1, 2, 3], [2, 1, 4], [3, 4, 1], [1, 3, 2]]


@pytest.mark.parametrize("model_class, kind", [
    (ostrel.BinaryQuadraticModel, ostrel.BinaryPoly),
    (ostrel.BinaryIntQuadraticModel, ostrel.BinaryIntPoly),
], ids=["real", "integer"])
def test_an_assignment_reaches_its_optimum_on_the_exact_sampler(model_class, kind):
    # Four tasks on three machines, each task once, at most two per machine:
    # the optimum 4 puts every task where it costs 1. The stand-in answers the
    # exact lowest physical states.
    x = ostrel.gen_symbols(kind, 4, 3)
    cost = sum(COSTS[t][m] * x[t][m] for t in range(4) for m in range(3))
    oc = ostrel.constraint
    rows = [oc.one_hot(sum(x[t][m] for m in range(3))) for t in range(4)]
    rows += [oc.less_equal(sum(x[t][m] for t in range(4)), 2) for m in range(3)]
    penalty = rows[0]
    for row in rows[1:]:
        penalty = penalty + row
    solver = Solver(DWaveSamplerClient(solver="Advantage_system4.1"))
    solver.chain_strength = 4
    best = solver.solve(model_class(cost, 10 * penalty))[0]
    assert best.energy == 4 and best.is_feasible
    assert [[best.values[3 * t + m] for m in range(3)] for t in range(4)] == [
        [1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 0, 0]]


def sent_qubits(call):
    return {v for key in call for v in key}


def test_chains_go_to_the_sampler_only_for_uncached_solvers():
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 5)
    f = sum(x[i] * x[j] for i in range(5) for j in range(i + 1, 5)) - 2 * sum(x)
    for name in CACHED:
        solver = Solver(DWaveSamplerClient(solver=name))
        solver.solve(f)
        assert solver.client.parameters.chains is None
        assert "chains" not in world.calls_of("sample_qubo")[-1]["kwargs"]
    solver = Solver(DWaveSamplerClient(solver=UNCACHED))
    solver.solve(f)
    chains = solver.client.parameters.chains
    assert len(chains) == 5 and min(len(c) for c in chains) > 1
    sent = world.calls_of("sample_qubo")[-1]
    assert sent["kwargs"]["chains"] == chains
    assert sent_qubits(sent["Q"]) == {q for c in chains for q in c}
    assert world.calls_of("find_clique_embedding") == [{"n": 5, "family": "cross"}]
    # The user's own client keeps no chains.
    assert DWaveSamplerClient(solver=UNCACHED).parameters.chains is None


def test_embedding_calls_take_the_resolved_credentials_and_solver():
    world.defaults["qpu"] = UNCACHED
    solver = Solver(DWaveSamplerClient(token=MAKER_TOKEN))
    solver.solve(ostrel.BinaryPoly({(0, 1): 1.0, (1,): -1.0}))
    made = [(w, a) for w, a in world.calls if w in ("dwave.cloud.Client", "DWaveSampler")]
    # The default-solver query, NumQubits, the graph's sampler, the solving sampler.
    assert [w for w, _ in made] == ["DWaveSampler", "dwave.cloud.Client", "DWaveSampler", "DWaveSampler"]
    for _, a in made:
        assert a["token"] != MAKER_TOKEN and len(a["token"]) == 64
        assert a["endpoint"] == "https://quorvel.com/api/dwave"
    assert [a.get("solver") for _, a in made[1:]] == [UNCACHED, UNCACHED, ""]


def test_votes_of_broken_chains():
    # Scripted samples on the uncached lattice, whose chains for three
    # variables are [36, 37, 38], [6, 7, 43, 44] and [12, 13, 14].
    client = DWaveSamplerClient(solver=UNCACHED)
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    f = x[0] * x[1] - x[0] + x[2] + x[0] * x[2]
    chains = [[36, 37, 38], [6, 7, 43, 44], [12, 13, 14]]
    raw = [
        ([1, 1, 0], [1, 0, 1, 1], [0, 0, 0]),  # majorities 1, 1, 0
        ([1, 0, 0], [1, 1, 0, 0], [1, 1, 0]),  # 0, a tie (0), 1
        ([1, 0, 1], [1, 1, 1, 0], [0, 1, 0]),  # the votes of the first sample
    ]
    samples = [{q: v for chain, values in zip(chains, r) for q, v in zip(chain, values)} for r in raw]
    world.sample_hook = lambda solver, terms, spin, kwargs: world.SampleSet(samples, [9.0] * 3, [2, 3, 4], {})
    solver = Solver(client)
    solver.deduplicate = solver.sort_solution = False
    solver.solve(f)
    assert client.parameters.chains is None
    assert solver.client.parameters.chains == chains
    # The energies are the logical problem's at the votes, not the sampler's.
    assert [(s.values, s.energy, s.frequency) for s in solver.logical_result] == [
        ([1, 1, 0], 0.0, 2), ([0, 0, 1], 1.0, 3), ([1, 1, 0], 0.0, 4)]
    solver.deduplicate = True
    result = solver.solve(f)
    assert [(s.values, s.frequency) for s in solver.logical_result] == [([1, 1, 0], 6), ([0, 0, 1], 3)]
    assert sum(s.frequency for s in result) == 9
    # Ising chains: -1 for a tie.
    s = ostrel.gen_symbols(ostrel.IsingPoly, 3)
    spins = [{q: (1 if v else -1) for q, v in sample.items()} for sample in samples]
    world.sample_hook = lambda solver, terms, spin, kwargs: world.SampleSet(spins, [9.0] * 3, [1, 1, 1], {})
    solver = Solver(DWaveSamplerClient(solver=UNCACHED))
    solver.deduplicate = solver.sort_solution = False
    solver.solve(s[0] * s[1] + s[1] * s[2] + s[0] * s[2])
    assert [v.values for v in solver.logical_result] == [[1, 1, -1], [-1, -1, 1], [1, 1, -1]]


def test_chain_qubits_without_terms_count_for_neither_side():
    # With chain strength 0 no coupling is stored: a chain qubit that carries
    # no term is not sent, so the samples do not carry it.
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    solver = Solver(DWaveSamplerClient(solver=UNCACHED))
    solver.chain_strength = 0
    result = solver.solve(-x[0] - x[1] - x[2])
    assert solver.client.parameters.chains
    assert result[0].values == {0: 1, 1: 1, 2: 1}


@pytest.mark.parametrize("answer", [
    {0: [36], 1: [6, 43]},                        # two chains for three variables
    {0: [36, 37, 38], 1: [6, 7, 43, 44], 5: [12, 13, 14, 50]},   # a key beyond n - 1
    {0: [36, 37, 38], 1: [6, 7, 43, 44], 2: [12, 13, 44]},       # chains overlap
    {0: [36, 37, 38], 1: [6, 7, 43, 44], 2: [12, 13, 72]},       # a qubit beyond the processor
    {0: [36, 38], 1: [6, 7, 43, 44], 2: [12, 13, 14, 50]},       # a chain that is not connected
    {0: [36], 1: [6, 7, 43, 44], 2: [12, 13, 14, 50]},           # chains 0 and 2 never meet
])
def test_refused_clique_embeddings(answer):
    world.clique_answer = answer
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    with pytest.raises(RuntimeError, match="Complete embedding not found."):
        Solver(DWaveSamplerClient(solver=UNCACHED)).solve(x[0] * x[1] + x[1] * x[2] + x[0] * x[2])
    assert world.calls_of("sample_qubo") == []


def test_embedding_errors():
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 173)
    big = sum(x[i] * x[i + 1] for i in range(172))
    with pytest.raises(RuntimeError, match="The polynomial size is too big to embed."):
        Solver(DWaveSamplerClient(solver="Advantage_system4.1")).solve(big)
    with pytest.raises(ValueError, match="Solver name is not specified in the client"):
        Solver(DWaveSamplerClient()).solve(x[0] * x[1])
    solver = Solver(DWaveSamplerClient(solver="Advantage_system6.3"))
    solver.chain_strength = -1
    with pytest.raises(IndexError, match="chain_strength_ratio must be >= 0"):
        solver.solve(x[0] * x[1])
    assert world.calls_of("sample_qubo") == []
    assert solver.client_result is None and solver.logical_result is None
    # The same name in other letter case is not cached: it goes to the packages.
    with pytest.raises(Exception, match="requested features"):
        Solver(DWaveSamplerClient(solver="advantage_system4.1")).solve(x[0] * x[1])
    world.clique_answer = None
    solver = Solver(DWaveSamplerClient(solver="Advantage_system4.1"))
    solver.embedding_time_limit = -5  # not read
    assert len(solver.solve(x[0] * x[1] - x[0])) > 0
    assert solver.execution_time == 2


def test_leap_fills_variables_the_problem_does_not_mention():
    # A matrix model keeps every index: variable 1 carries no term, so the
    # samples do not carry it; it takes the kind's lower value.
    for matrix, low in ((ostrel.BinaryMatrix([[-1.0, 0.0, 0.5], [0.0, 0.0, 0.0], [0.0, 0.0, -1.0]]), 0),
                        (ostrel.IsingMatrix([[1.0, 0.0, 0.5], [0.0, 0.0, 0.0], [0.0, 0.0, -1.0]]), -1)):
        solver = Solver(LeapHybridSamplerClient(token="t"))
        result = solver.solve(matrix, 0.0)
        assert {s.values[1] for s in solver.logical_result} == {low}
        assert 3 not in {v for s in solver.client_result for v in s.values}
        assert result[0].values[1] == low
    assert solver.execution_time == 2


@pytest.mark.parametrize("make", clients())
@pytest.mark.parametrize("case", cancelling_cases(), ids=repr)
def test_energies_are_exact(make, case):
    solver = Solver(make())
    check_exact_energies(case, solver, solver.solve(case.make()))
