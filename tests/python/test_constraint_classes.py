import gc
import math

import pytest

import ostrel
from ostrel import BinaryConstraint, BinaryConstraints, BinaryConstraintTerm, InequalityFormulation


def test_formulation_enum():
    assert ostrel.IntegerEncodingMethod is InequalityFormulation
    assert InequalityFormulation(7).name == "RelaxationQuadra"
    assert int(InequalityFormulation.Default) == 8
    names = ["Unary", "Binary", "InverseBinary", "Linear", "InverseLinear", "Relaxation", "RelaxationLinear",
             "RelaxationQuadra", "Default"]
    assert list(InequalityFormulation.__members__) == names
    for value, name in enumerate(names):
        assert getattr(ostrel, name) == InequalityFormulation(value) == getattr(InequalityFormulation, name)
    assert not (InequalityFormulation.Linear == 3)
    with pytest.raises(TypeError):
        InequalityFormulation.Unary < InequalityFormulation.Binary


def test_classes_live_on_the_top_module_and_functions_on_the_submodule():
    for name in ["BinaryConstraint", "BinaryConstraintTermRef", "BinaryConstraintTerm", "BinaryConstraints"]:
        cls = getattr(ostrel, name)
        assert cls.__doc__ == "no docstring"
        assert not hasattr(ostrel.constraint, name)
    public = {n for n in dir(ostrel.constraint) if not n.startswith("_")}
    assert public == {"penalty", "equal_to", "one_hot", "less_equal", "greater_equal", "clamp"}
    assert BinaryConstraints.__array_priority__ == 10
    assert not hasattr(BinaryConstraint, "__array_priority__")
    with pytest.raises(TypeError):
        ostrel.BinaryConstraintTermRef()


def test_default_constraint():
    c = BinaryConstraint()
    assert repr(c) == str(c) == "0 == 0"
    assert c.label == ""
    assert c.is_satisfied([]) and c.is_satisfied({}) and c.is_satisfied(lambda i: 1)
    with pytest.raises(RuntimeError, match="bad_function_call"):
        c.penalty
    with pytest.raises(AttributeError):
        c.label = "x"
    assert str(BinaryConstraint(c)) == "0 == 0"


@pytest.mark.parametrize("make, multiplier", [
    (lambda c: c * 2, 2.0),
    (lambda c: 2 * c, 2.0),
    (lambda c: c * 2.0, 2.0),
    (lambda c: 0.5 * c, 0.5),
    (lambda c: c / 4, 0.25),
    (lambda c: c * 0, 0.0),
    (lambda c: 0 + c, 1.0),
    (lambda c: c / 0.0, math.inf),
])
def test_numbers_make_terms(make, multiplier):
    t = make(BinaryConstraint())
    assert type(t) is BinaryConstraintTerm
    assert t[1] == multiplier
    assert str(t) == f"(0 == 0, {multiplier:g})"


@pytest.mark.parametrize("op, error, message", [
    (lambda x: x // 2, RuntimeError, "not implemented"),
    (lambda x: x // 2.5, TypeError, None),
    (lambda x: 1 + x, ValueError, r"unsupported operand type\(s\) for \+: 'int'"),
    (lambda x: 1.5 + x, TypeError, None),
    (lambda x: x + 0, TypeError, None),
    (lambda x: x + "s", TypeError, None),
    (lambda x: x * math.nan, ValueError, "^the multiplier must not be NaN$"),
    (lambda x: math.nan * x, ValueError, "^the multiplier must not be NaN$"),
    (lambda x: x * math.inf * 0.0, ValueError, "^the multiplier must not be NaN$"),
])
@pytest.mark.parametrize("kind", ["constraint", "term", "list"])
def test_refused_operands(op, error, message, kind):
    c = BinaryConstraint()
    x = {"constraint": c, "term": c * 3.0, "list": c + c}[kind]
    with pytest.raises(error, match=message):
        op(x)


def test_nan_multipliers_are_refused_and_change_nothing():
    c = BinaryConstraint()
    with pytest.raises(ValueError, match="^the multiplier must not be NaN$"):
        BinaryConstraintTerm(c, math.nan)
    t = c * 0.0
    lst = c * 2.0 + c * 0.0
    for change in (lambda: t.__setitem__(1, math.nan), lambda: t.__itruediv__(0.0), lambda: t.__imul__(math.nan),
                   lambda: lst.__imul__(math.nan), lambda: lst.__itruediv__(0.0), lambda: lst[1].__itruediv__(0.0)):
        with pytest.raises(ValueError, match="^the multiplier must not be NaN$"):
            change()
    assert t[1] == 0.0 and [u[1] for u in lst] == [2.0, 0.0]


def test_sums_keep_order():
    c = BinaryConstraint()
    t = c * 3.0
    assert [u[1] for u in c + t] == [1.0, 3.0]
    assert [u[1] for u in t + c] == [3.0, 1.0]
    lst = t + t * 2
    assert [u[1] for u in c + lst] == [3.0, 6.0, 1.0]
    assert [u[1] for u in lst + c] == [3.0, 6.0, 1.0]
    assert [u[1] for u in t + lst] == [3.0, 6.0, 3.0]
    assert [u[1] for u in sum([c, t, c])] == [1.0, 3.0, 1.0]
    assert [u[1] for u in sum([lst, lst])] == [3.0, 6.0, 3.0, 6.0]
    assert [u[1] for u in lst] == [3.0, 6.0]  # operands unchanged


def test_term_items():
    t = BinaryConstraint() * 2
    assert t[1] == 2.0
    assert type(t[0]) is BinaryConstraint and str(t[0]) == "0 == 0"
    with pytest.raises(ValueError, match="index must be less than 2"):
        t[2]
    with pytest.raises(TypeError):
        t[-1]
    with pytest.raises(RuntimeError, match="index must be 1"):
        t[0] = 1.0
    t[1] = 3
    assert t[1] == 3.0
    with pytest.raises(ValueError, match="index must be less than 2"):
        a, b = t
    assert BinaryConstraintTerm()[1] == 0.0
    assert BinaryConstraintTerm(BinaryConstraint(), 4)[1] == 4.0
    assert BinaryConstraintTerm().label == ""


def test_in_place_operators_and_identity():
    t = BinaryConstraint() * 2.0
    u = t
    t *= 2.0  # a new object; the old one is updated too
    assert t is not u and t[1] == u[1] == 4.0
    u = t
    t *= 2  # the same object
    assert t is u and t[1] == 8.0
    u = t
    t /= 4.0
    assert t is not u and t[1] == u[1] == 2.0
    with pytest.raises(RuntimeError, match="not implemented"):
        t //= 2

    lst = BinaryConstraint() + BinaryConstraint()
    same = lst
    lst += BinaryConstraint()
    assert lst is same and len(lst) == 3
    lst *= 2.0
    assert lst is same
    lst *= 2
    assert lst is not same and [u[1] for u in same] == [4.0, 4.0, 4.0]
    same = lst
    lst /= 4.0
    assert lst is not same and [u[1] for u in same] == [1.0, 1.0, 1.0]
    lst += lst
    assert len(lst) == 6


def test_list_texts_and_scaling():
    assert str(BinaryConstraints()) == repr(BinaryConstraints()) == "[]"
    assert not BinaryConstraints() and len(BinaryConstraints()) == 0
    c = BinaryConstraint()
    lst = c * 2.5 + c * 1e-7 + c * 1e6
    assert str(lst) == "[(0 == 0, 2.5), (0 == 0, 1e-07), (0 == 0, 1e+06)]"
    assert str(lst * 2) == "[(0 == 0, 5), (0 == 0, 2e-07), (0 == 0, 2e+06)]"
    assert str(lst) == "[(0 == 0, 2.5), (0 == 0, 1e-07), (0 == 0, 1e+06)]"
    assert [u[1] for u in 2.0 * lst] == [5.0, 2e-7, 2e6]
    assert all(math.isinf(u[1]) for u in lst / 0.0)
    with pytest.raises(ValueError, match="^the multiplier must not be NaN$"):
        (c * 0 + c) / 0.0  # 0 / 0
    copy = 0 + lst
    assert copy is not lst and len(copy) == 3


def test_list_protocol():
    c = BinaryConstraint()
    t = c * 5.0
    with pytest.raises(Exception):
        BinaryConstraints([c])
    lst = BinaryConstraints([t, t * 2])
    assert [u[1] for u in lst] == [5.0, 10.0]
    lst.append(t * 3)
    lst.insert(0, t * 0)
    lst.insert(-1, t * 4)
    assert [u[1] for u in lst] == [0.0, 5.0, 10.0, 20.0, 15.0]
    assert lst[-1][1] == 15.0
    with pytest.raises(IndexError):
        lst[5]
    assert [u[1] for u in lst[1:4:2]] == [5.0, 20.0]
    lst[1:3] = BinaryConstraints([t * 7, t * 8])
    assert [u[1] for u in lst] == [0.0, 35.0, 40.0, 20.0, 15.0]
    with pytest.raises(ValueError, match="different sizes"):
        lst[0:2] = BinaryConstraints([t])
    del lst[0]
    del lst[::2]
    assert [u[1] for u in lst] == [40.0, 15.0]
    assert lst.pop()[1] == 15.0 and lst.pop(0)[1] == 40.0
    with pytest.raises(IndexError):
        lst.pop()
    lst.extend(BinaryConstraints([t]))
    with pytest.raises(Exception):
        lst.extend([t, c])  # rolled back
    assert len(lst) == 1
    lst.extend([t, t])
    lst.clear()
    assert len(lst) == 0


def test_list_elements_are_live_and_never_dangle():
    c = BinaryConstraint()
    lst = c + c
    first = lst[0]
    first[1] = 2.0
    assert lst[0][1] == 2.0
    for u in lst:
        u *= 3  # in place on the element
    assert [u[1] for u in lst] == [6.0, 3.0]
    assert lst[0] is first
    for _ in range(100):
        lst.append(c * 1.0)  # the storage moves
    first[1] = 7.0
    assert lst[0][1] == 7.0
    del lst[0]
    first[1] = 8.0  # detached, still alive
    assert lst[0][1] == 3.0
    del lst
    gc.collect()
    assert first[1] == 8.0 and str(first) == "(0 == 0, 8)"
