"""Solves of integer models: energies are exact Python integers (beyond the
32-bit range of the coefficients) and results are sorted by them; every
number on the way to a client is exact, and only what a client's request
carries as 32-bit integers is narrowed: what does not fit there raises
OverflowError before anything is sent, saying what does not fit and that a
model with real coefficients helps, while a constant beyond 32 bits stays in
64 (sent as a real number or added to the energies read back). Runs against
the stand-ins of every client, the services each in its own process."""

import itertools

import pytest

import ostrel
from ostrel import BinaryIntPoly, BinaryIntQuadraticModel, IsingIntPoly, IsingPoly, Solver
from ostrel import client as oc
from ostrel import constraint as C
from ostrel.client import (ABSClient, GurobiClient, HitachiClient, NECClient, QiskitClient, QuorvelClient,
                           ToshibaClient, ToshibaSQBM2Client)
from ostrel.client.ocean import DWaveSamplerClient, LeapHybridSamplerClient

import abs_standin
import fujitsu_support
import gurobi_standin
import hitachi_standin
import nec_standin
import ocean_standin as ocean_world
import qaoa_standin as qaoa_world
import toshiba_standin
from process import StandinProcess
from solve_cases import value
from standin_support import standin_service

TOKEN = "integer-token"

service = standin_service(nec_standin.start, "--token", TOKEN)


@pytest.fixture(scope="module")
def toshiba():
    with toshiba_standin.start(TOKEN) as s:
        yield s


@pytest.fixture
def solver(engine):
    engine.reset()
    c = QuorvelClient(TOKEN, engine.url + "/v1")
    c.compression = False
    c.parameters.outputs.num_outputs = 0  # every assignment the stand-in finds
    return Solver(c)


def brute(objective, n, low=0):
    """{assignment: exact value} over every assignment of n variables."""
    terms = objective.asdict()
    return {x: value(terms, x) for x in itertools.product((low, 1), repeat=n)}


def energies_are_exact_and_sorted(result, objective, n, low=0):
    exact = brute(objective, n, low)
    energies = [s.energy for s in result]
    assert all(type(e) is int for e in energies)
    assert energies == sorted(energies)
    for s in result:
        assert s.energy == exact[tuple(s.values[i] for i in range(n))]
    assert energies[0] == min(exact.values())


# ---------------------------------------------------------------------------
# Energies.

def test_energies_beyond_32_bits_are_exact_and_sorted(solver, engine):
    q = ostrel.gen_symbols(BinaryIntPoly, 3)
    objective = -(900000000 * q[0] + 800000000 * q[1] + 700000000 * q[2])
    result = solver.solve(objective)
    assert len(result) == 8
    assert result[0].values == {0: 1, 1: 1, 2: 1} and result[0].energy == -2400000000
    energies_are_exact_and_sorted(result, objective, 3)


def test_constrained_model_energies_are_the_objective_and_exact(solver, engine):
    q = ostrel.gen_symbols(BinaryIntPoly, 3)
    objective = -(900000000 * q[0] + 800000000 * q[1] + 700000000 * q[2])
    at_most_two = C.less_equal(q[0] + q[1] + q[2], 2)
    solver.filter_solution = False
    result = solver.solve(BinaryIntQuadraticModel(objective, 2000000000 * at_most_two))
    energies_are_exact_and_sorted(result, objective, 3)
    feasible = [s for s in result if s.is_feasible]
    assert feasible[0].energy == -1700000000
    assert [s.is_feasible for s in result if s.energy == -2400000000] == [False]


def test_matrix_energies_are_exact(solver, engine):
    matrix = ostrel.BinaryIntMatrix(3, [-900000000, 0, 0, -800000000, 0, -700000000])
    result = solver.solve(matrix, -100000000)
    assert result[0].energy == -2500000000 and type(result[0].energy) is int
    energies = [s.energy for s in result]
    assert energies == sorted(energies)


# ---------------------------------------------------------------------------
# Conversions on the way to a client.

def test_a_binary_form_beyond_32_bits_is_refused_before_sending(solver, engine):
    s = ostrel.gen_symbols(IsingIntPoly, 2)
    # s0 s1 = 4 q0 q1 - 2 q0 - 2 q1 + 1: the binary form has 2400000000 q0 q1.
    objective = 600000000 * s[0] * s[1] + s[0]
    with pytest.raises(OverflowError, match=r"2400000000 of q_0 q_1 .* binary form .* state the model with real"):
        solver.solve(objective)
    assert engine.requests() == []
    # Stated with real coefficients, the same model solves to its optimum.
    r = ostrel.gen_symbols(IsingPoly, 2)
    best = solver.solve(600000000 * r[0] * r[1] + r[0])[0]
    assert best.values == {0: -1, 1: 1} and best.energy == -600000001


@pytest.mark.parametrize("weights, fits", [
    ((12000, 11000, 10500, 9800), True),
    # 8 x 23000 x 22000 for q0 q1 in the binary form.
    ((23000, 22000, 1000), False),
])
def test_number_partitioning_is_exact_or_refused(solver, engine, weights, fits):
    s = ostrel.gen_symbols(IsingIntPoly, len(weights))
    objective = sum((w * v for w, v in zip(weights, s)), IsingIntPoly()) ** 2
    if not fits:
        with pytest.raises(OverflowError, match="4048000000 of q_0 q_1 .* binary form"):
            solver.solve(objective)
        assert engine.requests() == []
        return
    energies_are_exact_and_sorted(solver.solve(objective), objective, len(weights), low=-1)


OVERFLOW = r"the coefficient -?\d+ of (q_\d+ ?)+ is outside the 32-bit range .* "


def nec_client(service):
    service.reset()
    c = NECClient(TOKEN)
    c.url = service.url
    return c


def test_a_client_fold_whose_sum_fits_is_exact(service):
    # Each weighted penalty adds 1200050000 to q0 q1 (coefficients without a
    # common divisor: the gap counts steps of 1); the objective brings the
    # sum back into the range.
    q = ostrel.gen_symbols(BinaryIntPoly, 2)
    first = C.equal_to(25000 * q[0] + 24001 * q[1], 25000)
    second = C.equal_to(25000 * q[0] + 24001 * q[1], 24001)
    objective = -2000000000 * q[0] * q[1]
    Solver(nec_client(service)).solve(BinaryIntQuadraticModel(objective, first + second))
    (document,) = [r["json"] for r in service.requests("/solve")]
    sent = {(int(i), int(j)): c for i, j, c in document["qubo_param"]}
    penalties = brute(objective, 2)
    for x in penalties:
        penalties[x] += (25000 * x[0] + 24001 * x[1] - 25000) ** 2 + (25000 * x[0] + 24001 * x[1] - 24001) ** 2
    for x, want in penalties.items():
        got = sent.get((0, 0), 0) * x[0] + sent.get((1, 1), 0) * x[1] + sent.get((0, 1), 0) * x[0] * x[1]
        assert got + document["solve_param"]["offset"] == want


# ---------------------------------------------------------------------------
# Every client: only what its request carries as a 32-bit integer is
# narrowed. The constant stays in 64 bits: sent as a real, kept to add to the
# energies, or (where the request would carry it as a 32-bit integer) left
# out of the request and added to the energies read back. Each request is
# read back from the client's stand-in as the terms it sent (the constant
# apart) and the constant it carried.

def product(a, b, spins):
    """The product of two {variables: coefficient} polynomials over bits
    (q q = q) or spins (s s = 1), in Python integers."""
    out = {}
    for ka, ca in a.items():
        for kb, cb in b.items():
            key = tuple(sorted(set(ka) ^ set(kb) if spins else set(ka) | set(kb)))
            out[key] = out.get(key, 0) + ca * cb
    return {k: c for k, c in out.items() if c != 0}


def added(*polys):
    out = {}
    for p in polys:
        for k, c in p.items():
            out[k] = out.get(k, 0) + c
    return {k: c for k, c in out.items() if c != 0}


def binary_form(ising):
    """s = 2q - 1 in every term."""
    out = {}
    for key, c in ising.items():
        term = {(): c}
        for i in key:
            term = product(term, {(i,): 2, (): -1}, spins=False)
        out = added(out, term)
    return out


def fits_32_bits(v):
    return -2**31 <= v < 2**31


class Example:
    """A problem of the issue: `make()` builds it; `objective` is what the
    solver's energies count, `folded` the objective with its penalties."""

    def __init__(self, name, make, spins, objective, folded, feasible):
        self.name, self.make, self.spins = name, make, spins
        self.objective, self.folded, self.feasible = objective, folded, feasible

    def __repr__(self):
        return self.name


WEIGHTS = (16000, 15500, 15000)
PARTITION = product(*[{(i,): w for i, w in enumerate(WEIGHTS)}] * 2, spins=True)
OBJECTIVE = {(): 2000000000, (0,): -3, (1,): -5}
ROW = {(0,): 25000, (1,): 24001, (): -25000}  # steps of 1: the penalty is ROW squared
FOLDED = added(OBJECTIVE, product(ROW, ROW, spins=False))


def partition():
    s = ostrel.gen_symbols(IsingIntPoly, 3)
    return (WEIGHTS[0] * s[0] + WEIGHTS[1] * s[1] + WEIGHTS[2] * s[2]) ** 2


def row(q):
    return C.equal_to(25000 * q[0] + 24001 * q[1], 25000)


def constrained_poly():
    q = ostrel.gen_symbols(BinaryIntPoly, 2)
    return BinaryIntQuadraticModel(2000000000 - 3 * q[0] - 5 * q[1], row(q))


def constrained_matrix():
    q = ostrel.gen_symbols(BinaryIntPoly, 2)
    return BinaryIntQuadraticModel(ostrel.BinaryIntMatrix(2, [-3, 0, -5]), 2000000000, row(q))


EXAMPLES = [
    # The binary form's constant is 2162250000.
    Example("partition", partition, True, PARTITION, PARTITION, lambda x: True),
    # The folded model's constant is 2625000000.
    Example("constrained", constrained_poly, False, OBJECTIVE, FOLDED, lambda x: value(ROW, x) == 0),
    Example("constrained-matrix", constrained_matrix, False, OBJECTIVE, FOLDED, lambda x: value(ROW, x) == 0),
]
assert binary_form(PARTITION)[()] == 2162250000 and FOLDED[()] == 2625000000


class Standins:
    """Every stand-in of the table, reset before each test."""

    def __init__(self, **services):
        self.__dict__.update(services)

    def reset(self):
        for name in ("engine", "nec", "toshiba", "fujitsu", "hitachi", "abs"):
            getattr(self, name).reset()
        self.gurobi.reset()
        ocean_world.reset()
        qaoa_world.reset()


@pytest.fixture(scope="module")
def standins(engine, service, toshiba):
    GurobiClient().gurobi_path = gurobi_standin.library_path()
    ostrel.client._set_pause_scale(0.001)
    with StandinProcess(fujitsu_support.SERVER, ["--token", fujitsu_support.TOKEN]) as fujitsu, \
            hitachi_standin.start(TOKEN) as hitachi, abs_standin.start() as abs_service:
        yield Standins(engine=engine, nec=service, toshiba=toshiba, fujitsu=fujitsu, hitachi=hitachi,
                       abs=abs_service, gurobi=gurobi_standin.Standin())
    ostrel.client._set_pause_scale(1.0)


@pytest.fixture
def fresh(standins):
    standins.reset()
    yield standins
    ocean_world.reset()
    qaoa_world.reset()


def number(text):
    return int(text) if text.lstrip("-").isdigit() else float(text)


def kept(terms):
    """The terms without zero coefficients and the constant taken apart."""
    constant = terms.pop((), None)
    return {k: c for k, c in terms.items() if c != 0}, constant


def triangle(rows):
    """{(i,) or (i, j): cell} of rows i holding the cells (i, i) .. (i, n - 1)."""
    return {(i,) if k == 0 else (i, i + k): c for i, r in enumerate(rows) for k, c in enumerate(r)}


def read_quorvel(body):
    if "polynomial" in body:
        terms = {}
        for t in body["polynomial"]:
            if isinstance(t, list):
                terms[tuple(t[:-1])] = t[-1]
            else:
                terms[()] = t
        return kept(terms)
    return kept({**triangle(body["matrix"]), (): body.get("constant")})


def read_fujitsu(body):
    if "qubo_matrix" in body:
        return kept(triangle([r["qubo_row"][i:] for i, r in enumerate(body["qubo_matrix"]["qubo"])]))
    coefficient, indices = ("c", "p") if "fujitsuDA3" in body else ("coefficient", "polynomials")
    return kept({tuple(t.get(indices, [])): t[coefficient] for t in body["binary_polynomial"]["terms"]})


def read_matrix_market(text):
    lines = text.split("\n")[2:]
    terms = {}
    for line in lines:
        r, c, v = line.split()
        r, c = int(r) - 1, int(c) - 1
        terms[(c,) if r == c else (c, r)] = number(v)
    return kept(terms)


def read_nec(body):
    terms = {(int(i),) if i == j else (int(i), int(j)): c for i, j, c in body["qubo_param"]}
    return kept(terms)[0], body["solve_param"]["offset"]


def read_abs(text):
    return kept(triangle([[int(v) for v in line.split(",")] for line in text.split("\n")[1:] if line]))


def read_gurobi(objective):
    terms = {}
    for line in objective:
        w = line.split()
        if w[0] == "GRBsetdblattrelement" and w[1] == "Obj":
            terms[(int(w[2]),)] = float(w[3])
        elif w[0] == "GRBsetdblattr" and w[1] == "ObjCon":
            terms[()] = float(w[2])
        elif w[0] == "GRBaddqpterms":
            for t in w[2:]:
                ij, c = t.split(":")
                i, j = ij.split(",")
                terms[(int(i), int(j))] = float(c)
    return kept(terms)


def read_ocean(call):
    if "Q" in call:
        return kept({(i,) if i == j else (i, j): c for (i, j), c in call["Q"].items()})
    return kept({**{(i,): c for i, c in call["h"].items()}, **call["J"]})


def gurobi_objectives(st):
    log = st.gurobi.log()
    names = [line.split()[0] for line in log]
    if "GRBoptimize" not in names:
        return []
    return [log[names.index("GRBaddvars") + 1:names.index("GRBoptimize")]]


def fujitsu_posts(st):
    return [r["json"] for r in st.fujitsu.requests() if r["method"] == "POST" and r["route"].endswith("qubo/solve")]


def quorvel(st):
    c = QuorvelClient(TOKEN, st.engine.url + "/v1")
    c.compression = False
    c.parameters.outputs.num_outputs = 0
    return c


def nec(st):
    c = NECClient(TOKEN)
    c.url = st.nec.url
    return c


def hitachi(st):
    return HitachiClient(TOKEN, st.hitachi.url)


def sqbm2(st):
    c = ToshibaSQBM2Client(TOKEN, st.toshiba.url)
    c.solver = "qubo"  # every constraint folded
    c.request_data_type = "matrixmarket"  # the HDF5 body holds float32 values
    return c


class Target:
    """A client of the table: how to make it, what its stand-in received
    (`posted`, read back by `read`), and how its requests go: `form` is
    "binary" (always over bits), "native" (the model's kind), "spins" (always
    over spins) or None (an embedded problem, not read back); `passes` when a
    binary model's objective travels without its constraints' penalties, and
    `apart` when each constraint's penalty travels alone too (else their
    weighted sum does); `constant` "real" (carried whole as a real), "int32"
    (carried while it fits 32 bits) or None (never); `carries_32` when the
    request carries the coefficients as 32-bit integers."""

    def __init__(self, name, make, posted, read, form, passes, apart, constant, carries_32):
        self.name, self.make, self.posted, self.read, self.form = name, make, posted, read, form
        self.passes, self.apart, self.constant, self.carries_32 = passes, apart, constant, carries_32

    def __repr__(self):
        return self.name


def fujitsu(cls):
    return lambda st: fujitsu_support.connect(cls, st.fujitsu)


TARGETS = [
    Target("quorvel", quorvel, lambda st: [r["json"] for r in st.engine.requests() if r["route"].endswith("/solve")],
           read_quorvel, "binary", True, True, "int32", True),
    Target("fujitsu-v1", fujitsu(oc.FujitsuDASolverClient), fujitsu_posts, read_fujitsu, "binary", False, False,
           "int32", True),
    Target("fujitsu-v2", fujitsu(oc.FujitsuDA2SolverClient), fujitsu_posts, read_fujitsu, "binary", False, False,
           "int32", True),
    Target("fujitsu-da3", fujitsu(oc.FujitsuDA3SolverClient), fujitsu_posts, read_fujitsu, "binary", True, False,
           "int32", True),
    Target("fujitsu-da4", fujitsu(oc.FujitsuDA4SolverClient), fujitsu_posts, read_fujitsu, "binary", True, False,
           "int32", True),
    Target("toshiba-sbm", lambda st: ToshibaClient(TOKEN, url=st.toshiba.url),
           lambda st: [r["raw"].decode() for r in toshiba_standin.solves(st.toshiba)], read_matrix_market, "binary",
           False, False, None, False),
    Target("toshiba-sqbm2", sqbm2, lambda st: [r["raw"].decode() for r in toshiba_standin.solves(st.toshiba)],
           read_matrix_market, "binary", False, False, None, False),
    Target("hitachi", hitachi, lambda st: [r["json"] for r in st.hitachi.requests("/solve") if r["raw"]], None, None,
           False, False, None, False),
    Target("nec", nec, lambda st: [r["json"] for r in st.nec.requests("/solve")], read_nec, "binary", False, False,
           "real", True),
    Target("abs", lambda st: ABSClient(st.abs.url),
           lambda st: [r["form"][0]["content"] for r in st.abs.requests("upload.cgi")], read_abs, "binary", False,
           False, None, True),
    Target("gurobi", lambda st: GurobiClient(), gurobi_objectives, read_gurobi, "binary", True, True, "real", False),
    Target("dwave", lambda st: DWaveSamplerClient(token="t", solver="Advantage_system4.1"),
           lambda st: ocean_world.calls_of("sample_qubo") + ocean_world.calls_of("sample_ising"), None, None, False,
           False, None, False),
    Target("leap", lambda st: LeapHybridSamplerClient(token="t"),
           lambda st: ocean_world.calls_of("sample_qubo") + ocean_world.calls_of("sample_ising"), read_ocean,
           "native", False, False, None, False),
    Target("qaoa", lambda st: QiskitClient(), lambda st: [c["terms"] for c in qaoa_world.calls_of("run")],
           lambda terms: kept(dict(terms)), "spins", False, False, None, False),
]


def solver_for(target, st, chain_strength=2.0):
    solver = Solver(target.make(st))
    # Chains that hold: the machine's optimum is then the logical one.
    solver.chain_strength = chain_strength
    return solver


def expected_request(target, example):
    """(terms, constant) that the client's request should carry."""
    if example.spins:
        sent = binary_form(example.folded) if target.form == "binary" else dict(example.folded)
    else:
        sent = dict(example.objective if target.passes else example.folded)
    constant = sent.pop((), 0)
    carried = {"real": constant, "int32": constant if fits_32_bits(constant) else None, None: None}[target.constant]
    return sent, carried


@pytest.mark.parametrize("example", EXAMPLES, ids=repr)
@pytest.mark.parametrize("target", TARGETS, ids=repr)
def test_the_issue_problems_are_sent_and_solved_exactly(fresh, target, example):
    solver = solver_for(target, fresh)
    result = solver.solve(example.make())
    n, low = (3, -1) if example.spins else (2, 0)
    best = min(value(example.objective, x) for x in itertools.product((low, 1), repeat=n) if example.feasible(x))
    energies = [s.energy for s in result]
    assert all(type(e) is int for e in energies) and energies == sorted(energies) and energies[0] == best
    for s in result:
        x = tuple(s.values[i] for i in range(n))
        assert s.energy == value(example.objective, x) and example.feasible(x)
    # The client's energies with the constant it kept added, exactly: what the
    # client was given, the penalties included where it folds them.
    given = example.folded if example.spins or not target.passes else example.objective
    for s in solver.logical_result:
        assert s.energy == value(given, s.values)
    posted = target.posted(fresh)
    assert len(posted) == 1
    if target.read is not None and (example.spins or target.form != "spins"):
        assert target.read(posted[0]) == expected_request(target, example)


@pytest.mark.parametrize("form", ["poly", "matrix"])
@pytest.mark.parametrize("target", [t for t in TARGETS if t.name != "dwave"], ids=repr)  # a processor needs chains
def test_a_client_solves_an_ising_problem_whose_binary_form_constant_leaves_32_bits(fresh, target, form):
    # The client's own solve of the number partitioning problem, as a
    # polynomial or as a matrix with its constant: the binary form's constant
    # 2162250000 is kept whole, so the energies are the problem's.
    if form == "poly":
        result = target.make(fresh).solve(partition())
    else:
        j = PARTITION
        matrix = ostrel.IsingIntMatrix(3, [0, j[(0, 1)], j[(0, 2)], 0, j[(1, 2)], 0])
        result = target.make(fresh).solve(matrix, j[()])
    assert len(target.posted(fresh)) == 1
    for s in result:
        if len(s.values) >= 3:
            assert s.energy == value(PARTITION, s.values)
    assert min(s.energy for s in result) == 210250000


def fold_beyond_32_bits():
    """A model whose one weighted penalty has coefficients beyond 32 bits
    (60 x 2 x 4000 x 5000 for q1 q2 among them: its coefficients share no
    divisor, so the gap counts steps of 1); its optimum is (1, 0, 1) with
    energy 0."""
    q = ostrel.gen_symbols(BinaryIntPoly, 3)
    c = C.equal_to(3001 * q[0] + 4000 * q[1] + 5000 * q[2], 8001)
    return BinaryIntQuadraticModel(q[0] - q[0], 60 * c)


@pytest.mark.parametrize("target", TARGETS, ids=repr)
def test_a_fold_beyond_32_bits_is_refused_only_by_requests_of_32_bit_integers(fresh, target):
    solver = solver_for(target, fresh, chain_strength=4.0)
    # Unless the penalty travels alone (with its multiplier apart), its
    # weighted sum does, which requests of 32-bit integers cannot carry.
    if target.carries_32 and not target.apart:
        with pytest.raises(OverflowError, match=OVERFLOW + ".* state the model with real coefficients"):
            solver.solve(fold_beyond_32_bits())
        assert target.posted(fresh) == []
        return
    result = solver.solve(fold_beyond_32_bits())
    assert result[0].values == {0: 1, 1: 0, 2: 1} and result[0].energy == 0 and type(result[0].energy) is int
    assert len(target.posted(fresh)) == 1


@pytest.mark.parametrize("kind", [BinaryIntPoly, IsingIntPoly])
def test_hitachi_chain_strengths_beyond_32_bits(fresh, kind):
    # The coupling 2000000000 gives its variables the chain strength
    # 8 x 2000000000 at the ratio 8. A binary model goes in spins with real
    # coefficients, its chain edges coupled by a quarter of the strength; an
    # Ising model goes with integer coefficients, which the machine takes in
    # 32 bits, its chain edges coupled by the strength itself.
    x = ostrel.gen_symbols(kind, 2)
    solver = Solver(hitachi(fresh))
    solver.chain_strength = 8.0
    jobs = lambda: [r["json"] for r in fresh.hitachi.requests("/solve") if r["raw"]]  # noqa: E731
    if kind is IsingIntPoly:
        with pytest.raises(OverflowError, match=r"-16000000000 of s_\d+ s_\d+ is outside the 32-bit range .* physical"):
            solver.solve(2000000000 * x[0] * x[1] - x[0])
        assert jobs() == []
        return
    result = solver.solve(2000000000 * x[0] * x[1] - x[0])
    assert result[0].values == {0: 1, 1: 0} and result[0].energy == -1
    (job,) = jobs()
    assert min(e[4] for e in job["model"]) == -4000000000.0
    assert all(isinstance(e[4], float) for e in job["model"])
    for s in solver.logical_result:
        assert s.energy == value({(0, 1): 2000000000, (0,): -1}, s.values)
