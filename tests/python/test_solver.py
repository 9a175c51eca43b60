"""The Solver class without solving: construction, the client property, the
options, the stored-result properties and the result classes' shape."""

import gc

import pytest

import ostrel
from ostrel import Solver
from ostrel.client import QuorvelClient

DEFAULTS = {"embedding_time_limit": 1000, "chain_strength": 1.0, "deduplicate": True,
            "filter_solution": True, "sort_solution": True}


def options(s):
    return {k: getattr(s, k) for k in DEFAULTS}


def assert_fresh(s):
    assert options(s) == DEFAULTS
    assert s.client_result is None and s.logical_result is None and s.execution_time is None


@pytest.mark.parametrize("make", [
    lambda c: Solver(),
    lambda c: Solver(c),
    lambda c: Solver(client=c),
])
def test_construction_gives_a_fresh_solver(make):
    s = make(QuorvelClient("tok"))
    assert isinstance(s.client, QuorvelClient)
    assert_fresh(s)


def test_default_client_is_in_its_default_state():
    c = Solver().client
    d = QuorvelClient()
    assert (c.token, c.url, c.proxy, c.compression) == (d.token, d.url, d.proxy, d.compression)


@pytest.mark.parametrize("args,kwargs", [
    ((None,), {}), ((), {"client": None}), ((QuorvelClient(), 2.0), {}),
    ((QuorvelClient(),), {"chain_strength": 2.0}), ((QuorvelClient().parameters,), {}), (("x",), {}),
])
def test_construction_refuses_other_arguments(args, kwargs):
    with pytest.raises(TypeError):
        Solver(*args, **kwargs)


def test_copy_takes_position_only_and_copies_everything():
    s = Solver(QuorvelClient("tok"))
    s.chain_strength = 0.5
    s.sort_solution = False
    t = Solver(s)
    assert options(t) == options(s)
    assert t.client.token == "tok"
    t.client.token = "other"
    assert s.client.token == "tok"
    with pytest.raises(TypeError):
        Solver(other=s)


def test_solver_holds_its_own_copy_of_the_client():
    c = QuorvelClient("tok")
    s = Solver(c)
    c.token = "changed"
    c.parameters.timeout = 5
    assert s.client.token == "tok" and s.client.parameters.timeout is None
    assert s.client is not c
    view = s.client
    assert s.client is view  # the same live view
    view.token = "through the view"
    view.parameters.num_gpus = 2
    assert s.client.token == "through the view" and s.client.parameters.num_gpus == 2


def test_assigning_a_client_starts_over():
    s = Solver(QuorvelClient("old"))
    s.chain_strength = 2.0
    s.embedding_time_limit = 5
    s.sort_solution = False
    view = s.client
    c = QuorvelClient("new")
    s.client = c
    assert_fresh(s)
    assert view.token == "new"  # a view of the same client type shows the new client
    assert s.client is not c
    c.token = "later"
    assert s.client.token == "new"
    s.chain_strength = 3.0
    s.client = s.client  # keeps the client's settings, resets the options
    assert s.client.token == "new" and s.chain_strength == 1.0


@pytest.mark.parametrize("value", [None, 3, "QuorvelClient", QuorvelClient().parameters, Solver()])
def test_assigning_a_non_client_changes_nothing(value):
    s = Solver(QuorvelClient("tok"))
    s.chain_strength = 2.5
    with pytest.raises(ValueError, match="^Invalid type of client$"):
        s.client = value
    assert s.chain_strength == 2.5 and s.client.token == "tok"


def test_a_client_subclass_is_accepted_as_its_client_type():
    class Mine(QuorvelClient):
        extra = 1

    s = Solver()
    s.client = Mine("sub")
    assert type(s.client) is QuorvelClient and s.client.token == "sub"


def test_an_object_only_claiming_the_client_class_is_refused_without_change():
    class Impostor:
        __class__ = QuorvelClient

    s = Solver(QuorvelClient("tok"))
    with pytest.raises(RuntimeError, match="Unable to cast"):
        s.client = Impostor()
    assert s.client.token == "tok"


def test_client_view_outlives_the_solver():
    s = Solver(QuorvelClient("tok"))
    view = s.client
    del s
    gc.collect()
    assert view.token == "tok"


@pytest.mark.parametrize("name,value,expected", [
    ("embedding_time_limit", -5, -5), ("embedding_time_limit", 2**62, 2**62),
    ("chain_strength", 2, 2.0), ("chain_strength", -0.5, -0.5),
    ("sort_solution", 0, False), ("deduplicate", None, False), ("filter_solution", False, False),
])
def test_options_store_what_they_are_given(name, value, expected):
    s = Solver()
    setattr(s, name, value)
    got = getattr(s, name)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize("name,value", [
    ("embedding_time_limit", 1.5), ("embedding_time_limit", 2**63), ("chain_strength", "x"),
    ("filter_solution", "yes"),
])
def test_options_refuse_other_types(name, value):
    s = Solver()
    before = getattr(s, name)
    with pytest.raises(TypeError):
        setattr(s, name, value)
    assert getattr(s, name) == before


@pytest.mark.parametrize("name", ["execution_time", "client_result", "logical_result"])
def test_read_only_properties(name):
    with pytest.raises(AttributeError):
        setattr(Solver(), name, None)


def test_docstrings():
    init = Solver.__init__.__doc__.splitlines()
    assert init[:2] == ["__init__(client=None)", "Constructor"]
    solve = Solver.solve.__doc__.splitlines()
    assert solve[:2] == ["solve(*args, **kwargs)", "Solve a given input or logical model."]
    # One text for all overloads: no per-overload signature lines.
    for doc in (init, solve):
        assert not any(line.startswith(("Overloaded function", "1. ", "__init__(self", "solve(self")) for line in doc)
    assert Solver.embedding_time_limit.__doc__ == ""
    assert Solver.chain_strength.__doc__.startswith("A parameter for controlling the quadratic interactions")
    assert Solver.client.__doc__ == ("A client class of Ostrel SDK.\n"
                                     "Select one client class from :ref:`reference of clients <client-top>`.\n")
    assert Solver.execution_time.__doc__ == ("The execution time in the most recent job, measured in "
                                             "milliseconds.\n\n:type: :obj:`int`\n")
    assert Solver.logical_result.__doc__.startswith("Gives the result class of the logical model.\n")
    for name in ("filter_solution", "sort_solution", "deduplicate", "client_result"):
        assert getattr(Solver, name).__doc__


@pytest.mark.parametrize("name", ["SolverResult", "SolverResultInt", "LogicalResult", "LogicalResultInt",
                                  "SolverSolution", "SolverSolutionInt", "LogicalSolution", "LogicalSolutionInt"])
def test_result_classes_cannot_be_created(name):
    with pytest.raises(TypeError):
        getattr(ostrel, name)()
