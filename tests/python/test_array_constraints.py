"""The constraint functions on arrays and views: the constraint of the sum of
the elements, exactly as the polynomial forms build it."""
import warnings

import pytest

import ostrel
from ostrel import constraint as oc

IF = ostrel.InequalityFormulation

KINDS = ["Binary", "BinaryInt", "Ising", "IsingInt"]

FORMS = [
    ("penalty", (), {}),
    ("penalty", (), {"label": "p"}),
    ("penalty", (), {"eq": 1, "le": 2}),
    ("penalty", (), {"le": 2}),
    ("penalty", (), {"lt": 2, "gt": 1, "label": "x"}),
    ("equal_to", (2,), {"label": "e"}),
    ("one_hot", (), {}),
    ("less_equal", (2,), {}),
    ("less_equal", (10,), {"method": IF.Binary}),
    ("less_equal", (1,), {"label": "r", "method": IF.RelaxationQuadra}),
    ("greater_equal", (1,), {"method": IF.Unary}),
    ("greater_equal", (-1,), {"method": IF.Relaxation}),
    ("clamp", (1, 2), {"label": "c", "method": IF.Linear}),
    ("clamp", (-2, 1), {"method": IF.RelaxationLinear}),
]


def penalty_text(c):
    """The text of a constraint's penalty, or why it is not handed out."""
    try:
        return repr(c.penalty)
    except RuntimeError as e:
        return str(e)


def receivers(kind):
    """The same six variables as an array, and as views of depth 1 to 3."""
    q = ostrel.gen_symbols(kind + "Poly", 2, 3)
    return {
        "array": q,
        "view 1": ostrel.gen_symbols(kind + "Poly", 3, 2).T,
        "view 2": q.view().view(),
        "view 3": ostrel.gen_symbols(kind + "Poly", 6)[::-1].view().view(),
    }


def outcome(kind, call):
    """What a constraint function gives: the constraint's texts and tests, or
    its error."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            c = call()
    except (ValueError, RuntimeError) as e:
        return type(e), str(e)
    low = -1 if kind.startswith("Ising") else 0
    tests = [c.is_satisfied(v) for v in ([1, low, low, low, low, low], [1, 1, low, 1, low, low], [low] * 6)]
    return type(c), repr(c), c.label, penalty_text(c), tests


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("name, args, kwargs", FORMS)
@pytest.mark.parametrize("receiver", ["array", "view 1", "view 2", "view 3"])
def test_array_forms_build_the_constraint_of_the_sum(kind, name, args, kwargs, receiver):
    x = receivers(kind)[receiver]
    function = getattr(oc, name)
    want = outcome(kind, lambda: function(ostrel.sum_poly(x), *args, **kwargs))
    got = outcome(kind, lambda: function(x, *args, **kwargs))
    assert got == want
    if want[0] is RuntimeError:  # the spin kinds have no relaxations
        assert kind.startswith("Ising") and want[1] == "RelaxationMethod is not implemented for Ising polynomials"
    else:
        assert want[0] is getattr(ostrel, kind + "Constraint")


@pytest.mark.parametrize("kind", ["BinaryInt", "IsingInt"])
def test_integer_array_forms_take_integer_bounds(kind):
    x = ostrel.gen_symbols(kind + "Poly", 3)
    for call in [lambda: oc.less_equal(x, 1.5), lambda: oc.equal_to(x, 1.0), lambda: oc.penalty(x, le=0.5)]:
        with pytest.raises(TypeError):
            call()
    with pytest.raises(OverflowError, match="^the integer 2147483648 is outside the 32-bit range "):
        oc.clamp(x, 0, 2 ** 31)
    assert oc.clamp(x, -2 ** 31, 2 ** 31 - 1).is_satisfied([1, 1, 1] if kind == "BinaryInt" else [1, -1, 1])


def test_array_penalty_never_warns():
    x = ostrel.gen_symbols("BinaryPoly", 3)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        oc.penalty(x, ge=1.0)
        oc.penalty(x[1:], gt=0.0)
    with pytest.warns(DeprecationWarning):
        oc.penalty(ostrel.sum_poly(x), ge=1.0)


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda: oc.one_hot(ostrel.BinaryPolyArray(0)), ValueError, "second argument must be in expected range"),
        (lambda: oc.one_hot(ostrel.BinaryPolyArray(2, 0).view()), ValueError, "second argument must be in expected range"),
        (lambda: oc.equal_to(ostrel.gen_symbols("BinaryPoly", 3), 4), ValueError, "second argument must be in expected range"),
        (lambda: oc.clamp(ostrel.gen_symbols("BinaryPoly", 3), 3, 1), ValueError, "third argument must NOT be less than second one"),
        (
            lambda: oc.greater_equal(ostrel.gen_symbols("BinaryPoly", 3)[1:], 3),
            ValueError,
            "second argument must NOT be greater than expected maximum value",
        ),
        (lambda: oc.less_equal(ostrel.gen_symbols("BinaryPoly", 3), 2, "", IF.Default, 0.5), TypeError, None),
        (lambda: oc.less_equal(ostrel.gen_symbols("BinaryPoly", 3), 2, method=None), TypeError, None),
    ],
)
def test_array_form_refusals(call, exc, message):
    with pytest.raises(exc, match=message):
        call()


def test_array_forms_accept_what_the_sum_allows():
    x = ostrel.gen_symbols("BinaryPoly", 3)
    assert oc.less_equal(x, 10).is_satisfied([1, 1, 1])
    assert oc.equal_to(ostrel.BinaryPolyArray(0), 0).is_satisfied([])
    # Elements that cancel leave nothing in the sum.
    cancel = ostrel.einsum("i,i->i", ostrel.BinaryPolyArray([x[0], x[0]]), [1, -1])
    assert repr(oc.penalty(cancel).penalty) == "0"
