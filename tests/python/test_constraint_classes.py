"""The constraint, term, term-reference and list classes, one table over the
four kinds: operators and their result classes, in-place identities, labels,
lists and model building."""
import gc
import math
from collections import namedtuple

import pytest

import ostrel
from ostrel import InequalityFormulation

Kind = namedtuple("Kind", "name integer spin twin real")
KINDS = [
    Kind("Binary", False, False, "BinaryInt", "Binary"),
    Kind("BinaryInt", True, False, "Binary", "Binary"),
    Kind("Ising", False, True, "IsingInt", "Ising"),
    Kind("IsingInt", True, True, "Ising", "Ising"),
]
by_kind = pytest.mark.parametrize("k", KINDS, ids=[k.name for k in KINDS])

# Which in-place operators hand back the same object (the others give a new
# object equal to the changed one): term *= int, term reference *= number.
KEEPS_OBJECT = {"Binary": True, "Ising": False, "BinaryInt": False, "IsingInt": True}


def cls(name, suffix):
    return getattr(ostrel, name + suffix)


def num(k, v):
    """A multiplier of the kind's own type."""
    return int(v) if k.integer else float(v)


def variables(k, n):
    return cls(k.name, "Poly")({(i,): 1 for i in range(n)})


def constraint(k, label=""):
    return ostrel.constraint.equal_to(variables(k, 2), 0, label)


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


@by_kind
def test_classes_live_on_the_top_module_and_functions_on_the_submodule(k):
    for suffix in ["Constraint", "ConstraintTermRef", "ConstraintTerm", "Constraints"]:
        c = cls(k.name, suffix)
        assert c.__doc__ == "no docstring"
        assert not hasattr(ostrel.constraint, k.name + suffix)
    public = {n for n in dir(ostrel.constraint) if not n.startswith("_")}
    assert public == {"penalty", "equal_to", "one_hot", "less_equal", "greater_equal", "clamp"}
    assert cls(k.name, "Constraints").__array_priority__ == 10
    assert not hasattr(cls(k.name, "Constraint"), "__array_priority__")
    with pytest.raises(TypeError):
        cls(k.name, "ConstraintTermRef")()


@by_kind
def test_default_constraint(k):
    c = cls(k.name, "Constraint")()
    assert repr(c) == str(c) == "0 == 0"
    assert c.label == ""
    assert c.is_satisfied([]) and c.is_satisfied({}) and c.is_satisfied(lambda i: 1)
    with pytest.raises(RuntimeError, match="bad_function_call"):
        c.penalty
    with pytest.raises(AttributeError):
        c.label = "x"
    assert str(cls(k.name, "Constraint")(c)) == "0 == 0"


# (operation, whether an integer kind gives the real class, multiplier)
@by_kind
@pytest.mark.parametrize("make, real_for_int, multiplier", [
    (lambda c: c * 2, False, 2),
    (lambda c: 2 * c, False, 2),
    (lambda c: c * True, False, 1),
    (lambda c: c * 0, False, 0),
    (lambda c: 0 + c, False, 1),
    (lambda c: c * 2.0, True, 2.0),
    (lambda c: 0.5 * c, True, 0.5),
    (lambda c: c / 4, True, 0.25),
])
def test_numbers_make_terms(k, make, real_for_int, multiplier):
    t = make(cls(k.name, "Constraint")())
    real = k.integer and real_for_int
    assert type(t) is cls(k.real if real else k.name, "ConstraintTerm")
    assert t[1] == multiplier and type(t[1]) is (float if real or not k.integer else int)
    assert str(t) == f"(0 == 0, {multiplier:g})"


@by_kind
def test_floor_division(k):
    c = cls(k.name, "Constraint")()
    t = c * num(k, -7)
    lst = t + t
    if not k.integer:
        for x in [c, t, lst]:
            with pytest.raises(RuntimeError, match="not implemented"):
                x // 2
        return
    # 1 // d and the multipliers truncate toward zero (Python would floor).
    assert [(c // d)[1] for d in [1, -1, 2, -2]] == [1, -1, 0, 0]
    assert (t // 2)[1] == -3 and [u[1] for u in lst // 2] == [-3, -3]
    assert type(t // 2) is cls(k.name, "ConstraintTerm") and type(lst // 2) is cls(k.name, "Constraints")
    for x in [c, t, lst]:
        with pytest.raises(ZeroDivisionError):
            x // 0
    with pytest.raises(ZeroDivisionError):
        lst //= 0
    assert [u[1] for u in lst] == [-7, -7]  # a refused division changes nothing
    # 32-bit multipliers are exact or refused (a refused list is unchanged);
    # the one quotient that does not fit is refused too.
    big = c * (2 ** 31 - 1)
    with pytest.raises(OverflowError, match=r"^the multiplier 4294967294 is outside the 32-bit range "
                                            r"\[-2147483648, 2147483647\]$"):
        big * 2
    pair = (c * 5) + big
    with pytest.raises(OverflowError, match="the multiplier 6442450941 is outside"):
        pair *= 3
    assert [u[1] for u in pair] == [5, 2 ** 31 - 1]
    assert (big * -1)[1] == -(2 ** 31 - 1) and (c * -2 ** 31)[1] == -2 ** 31
    low = c * -2 ** 31
    with pytest.raises(OverflowError, match=r"^the multiplier 2147483648 is outside the 32-bit range"):
        low // -1
    low_list = lst + low
    with pytest.raises(OverflowError, match=r"^the multiplier 2147483648 is outside"):
        low_list //= -1
    assert [u[1] for u in low_list] == [-7, -7, -2 ** 31]


@by_kind
@pytest.mark.parametrize("op, error, message", [
    (lambda x: x // 2.5, TypeError, None),
    (lambda x: 1 + x, ValueError, r"unsupported operand type\(s\) for \+: 'int'"),
    (lambda x: 1.5 + x, TypeError, None),
    (lambda x: x + 0, TypeError, None),
    (lambda x: x + "s", TypeError, None),
    (lambda x: x * x, TypeError, None),
    (lambda x: x * math.nan, ValueError, "^the multiplier must not be NaN$"),
    (lambda x: math.nan * x, ValueError, "^the multiplier must not be NaN$"),
    (lambda x: x * math.inf, ValueError, "^the multiplier must not be infinite$"),
    (lambda x: -math.inf * x, ValueError, "^the multiplier must not be infinite$"),
    (lambda x: x / 0.0, ValueError, "^the multiplier must not be infinite$"),
    (lambda x: x / -0.0, ValueError, "^the multiplier must not be infinite$"),
    (lambda x: x * 1e300 * 1e300, ValueError, "^the multiplier must not be infinite$"),
    (lambda x: x / 1e-300 / 1e-300, ValueError, "^the multiplier must not be infinite$"),
])
@pytest.mark.parametrize("what", ["constraint", "term", "list"])
def test_refused_operands(k, op, error, message, what):
    c = cls(k.name, "Constraint")()
    x = {"constraint": c, "term": c * 3, "list": c + c}[what]
    with pytest.raises(error, match=message):
        op(x)


@by_kind
@pytest.mark.parametrize("bad, message", [
    (math.nan, "^the multiplier must not be NaN$"),
    (math.inf, "^the multiplier must not be infinite$"),
    (-math.inf, "^the multiplier must not be infinite$"),
])
def test_multipliers_that_are_not_finite_are_refused_and_change_nothing(k, bad, message):
    c = constraint(k)
    # Multipliers that a zero divisor turns into `bad`: 0 / 0 is NaN, 2 / 0
    # infinite, 2 / -0 negative infinite.
    first = 0 if math.isnan(bad) else 2
    divisor = math.copysign(0.0, 1.0 if math.isnan(bad) else bad)
    t = c * first
    lst = c * first + c * 2
    model = cls(k.name, "QuadraticModel")(cls(k.name, "Poly")(), c * first + c * 2)
    ref, elem = model.input_constraints[0], lst[0]
    real_term = cls(k.real, "ConstraintTerm")
    changes = [lambda: c * bad, lambda: bad * c, lambda: t * bad, lambda: lst * bad, lambda: bad * lst,
               lambda: t / divisor, lambda: lst / divisor, lambda: real_term(cls(k.real, "Constraint")(c), bad),
               lambda: t.__imul__(bad), lambda: t.__itruediv__(divisor), lambda: lst.__imul__(bad),
               lambda: lst.__itruediv__(divisor), lambda: elem.__imul__(bad), lambda: elem.__itruediv__(divisor)]
    if not math.isnan(bad):
        changes.append(lambda: c / divisor)  # 1 / 0
    if not k.integer:  # the multiplier setters of the real kinds (the integer kinds' take ints)
        changes += [lambda: t.__setitem__(1, bad), lambda: elem.__setitem__(1, bad), lambda: ref.__setitem__(1, bad),
                    lambda: ref.__imul__(bad), lambda: ref.__itruediv__(divisor)]
    for change in changes:
        with pytest.raises(ValueError, match=message):
            change()
    assert t[1] == first and [u[1] for u in lst] == [first, 2]
    assert [u[1] for u in model.input_constraints] == [first, 2]


@by_kind
def test_sums_keep_order_and_convert_the_integer_side(k):
    c = cls(k.name, "Constraint")()
    t = c * 3
    assert [u[1] for u in c + t] == [1, 3]
    assert [u[1] for u in t + c] == [3, 1]
    lst = t + t * 2
    assert type(lst) is cls(k.name, "Constraints")
    assert [u[1] for u in c + lst] == [3, 6, 1]
    assert [u[1] for u in lst + c] == [3, 6, 1]
    assert [u[1] for u in t + lst] == [3, 6, 3]
    assert [u[1] for u in sum([c, t, c])] == [1, 3, 1]
    assert [u[1] for u in sum([lst, lst])] == [3, 6, 3, 6]
    assert [u[1] for u in lst] == [3, 6]  # operands unchanged
    # With the twin kind: a real list, integer multipliers as floats.
    w = constraint(k._replace(name=k.twin), "w")
    real_list = cls(k.real, "Constraints")
    for mixed in [c + w, w + c, t + w * 2, lst + w, w + lst, lst + (w + w), (w + w) + lst]:
        assert type(mixed) is real_list
        assert all(type(u[1]) is float for u in mixed)
    assert [u.label for u in lst + w] == ["", "", "w"]
    assert [u[1] for u in (w * 2) + lst] == [3.0, 6.0, 2.0]


@by_kind
def test_term_items_and_constructors(k):
    c = constraint(k, "lab")
    t = cls(k.name, "ConstraintTerm")(c, num(k, 2))
    assert t[1] == 2 and type(t[1]) is (int if k.integer else float)
    assert type(t[0]) is cls(k.name, "Constraint") and str(t[0]) == str(c)
    assert t.label == "lab"
    with pytest.raises(IndexError, match="index must be less than 2"):
        t[2]
    # Past the last item iteration ends, so a term unpacks.
    con, m = t
    assert str(con) == str(c) and m == 2
    with pytest.raises(TypeError):
        t[-1]
    with pytest.raises(RuntimeError, match="index must be 1"):
        t[0] = num(k, 1)
    t[1] = 3
    assert t[1] == 3 and type(t[1]) is (int if k.integer else float)
    if k.integer:
        with pytest.raises(TypeError):
            t[1] = 2.5
        with pytest.raises(TypeError):
            cls(k.name, "ConstraintTerm")(c, 2.0)
    else:
        # The real kinds convert the integer twin's constraint and term.
        w = constraint(k._replace(name=k.twin), "twin")
        assert type(cls(k.name, "Constraint")(w)) is cls(k.name, "Constraint")
        converted = cls(k.name, "ConstraintTerm")(w * 3)
        assert converted[1] == 3.0 and converted.label == "twin"
    assert cls(k.name, "ConstraintTerm")()[1] == 0
    assert cls(k.name, "ConstraintTerm")().label == ""


@by_kind
def test_in_place_operators_and_identity(k):
    keeps = KEEPS_OBJECT[k.name]
    own_term, real_term = cls(k.name, "ConstraintTerm"), cls(k.real, "ConstraintTerm")
    t = cls(k.name, "Constraint")() * 2
    u = t
    t *= 2  # changes the term; the same object or an equal new one
    assert (t is u) == keeps and type(t) is own_term and t[1] == u[1] == 4
    u = t
    t *= 2.0
    if k.integer:  # a new real term; the old one unchanged
        assert type(t) is real_term and t[1] == 8.0 and u[1] == 4
    else:
        assert t is not u and t[1] == u[1] == 8.0
    t = u
    t /= 4.0
    if k.integer:
        assert type(t) is real_term and t[1] == 1.0 and u[1] == 4
        t = u
        t //= 3
        assert t is not u and t[1] == u[1] == 1
    else:
        assert t is not u and t[1] == u[1] == 2.0
        with pytest.raises(RuntimeError, match="not implemented"):
            t //= 2

    own_list, real_list = cls(k.name, "Constraints"), cls(k.real, "Constraints")
    c = cls(k.name, "Constraint")()
    lst = c + c
    same = lst
    lst += c
    assert lst is same and len(lst) == 3
    lst *= 2.0
    if k.integer:
        assert type(lst) is real_list and [u[1] for u in same] == [1, 1, 1]
        lst = same
    else:
        assert lst is same
    lst *= 2
    if k.integer:
        assert lst is same and [u[1] for u in lst] == [2, 2, 2]
    else:
        assert lst is not same and [u[1] for u in same] == [4.0, 4.0, 4.0]
    same = lst
    lst /= 2.0
    if k.integer:
        assert type(lst) is real_list and [u[1] for u in same] == [2, 2, 2]
        lst = same
        lst //= 2
        assert lst is not same and type(lst) is own_list and [u[1] for u in same] == [1, 1, 1]
    else:
        assert lst is not same and [u[1] for u in same] == [2.0, 2.0, 2.0]
    lst += lst
    assert len(lst) == 6
    # The twin's constraint: the real kinds append it converted; the integer
    # kinds have no such += and give a new real list.
    same = lst
    lst += constraint(k._replace(name=k.twin))
    assert (lst is same) != k.integer and type(lst) is real_list and len(same) == (6 if k.integer else 7)


@by_kind
def test_term_references_write_through_to_the_model(k):
    keeps = KEEPS_OBJECT[k.name]
    model = variables(k, 2) + constraint(k) * num(k, 2)
    r = model.input_constraints[0]
    assert type(r) is cls(k.name, "ConstraintTermRef") and r.label == ""
    same = r
    r *= 3
    assert (r is same) == keeps and model.input_constraints[0][1] == 6
    r[1] = 12
    assert model.input_constraints[0][1] == 12
    if k.integer:
        with pytest.raises(TypeError):
            r *= 2.5
        with pytest.raises(RuntimeError, match="not implemented"):
            r /= 2.0
        r //= 5
        assert model.input_constraints[0][1] == 2
    else:
        r *= 0.5
        r /= 4.0
        assert model.input_constraints[0][1] == 1.5
        with pytest.raises(RuntimeError, match="not implemented"):
            r //= 2
    with pytest.raises(TypeError):
        r * 2
    assert str(r) == f"(s_0 + s_1 == 0, {model.input_constraints[0][1]:g})".replace("s_", "s_" if k.spin else "q_")


@by_kind
def test_list_texts_and_scaling(k):
    own_list = cls(k.name, "Constraints")
    assert str(own_list()) == repr(own_list()) == "[]"
    assert not own_list() and len(own_list()) == 0
    c = cls(k.name, "Constraint")()
    lst = c * 25 + c * 1 + c * 1000000
    assert str(lst) == ("[(0 == 0, 25), (0 == 0, 1), (0 == 0, 1000000)]" if k.integer
                        else "[(0 == 0, 25), (0 == 0, 1), (0 == 0, 1e+06)]")
    assert [u[1] for u in lst * 2] == [50, 2, 2000000] and type(lst * 2) is own_list
    assert [u[1] for u in 2.0 * lst] == [50.0, 2.0, 2e6] and type(2.0 * lst) is cls(k.real, "Constraints")
    with pytest.raises(ValueError, match="^the multiplier must not be infinite$"):
        lst / 0.0
    with pytest.raises(ValueError, match="^the multiplier must not be NaN$"):
        (c * 0 + c) / 0.0  # 0 / 0 first
    copy = 0 + lst
    assert copy is not lst and len(copy) == 3 and type(copy) is own_list


@by_kind
def test_list_protocol(k):
    own_list = cls(k.name, "Constraints")
    c = cls(k.name, "Constraint")()
    t = c * 5
    with pytest.raises(Exception):
        own_list([c])
    with pytest.raises(Exception):
        own_list([constraint(k._replace(name=k.twin)) * 1])  # the twin's terms are not this kind's
    lst = own_list([t, t * 2])
    assert [u[1] for u in lst] == [5, 10]
    lst.append(t * 3)
    lst.insert(0, t * 0)
    lst.insert(-1, t * 4)
    assert [u[1] for u in lst] == [0, 5, 10, 20, 15]
    assert lst[-1][1] == 15
    with pytest.raises(IndexError):
        lst[5]
    with pytest.raises(IndexError):
        lst.insert(6, t)
    assert [u[1] for u in lst[1:4:2]] == [5, 20]
    lst[1:3] = own_list([t * 7, t * 8])
    assert [u[1] for u in lst] == [0, 35, 40, 20, 15]
    with pytest.raises(ValueError if k.name == "Binary" else RuntimeError, match="different sizes"):
        lst[0:2] = own_list([t])
    assert [u[1] for u in lst] == [0, 35, 40, 20, 15]
    del lst[0]
    del lst[::2]
    assert [u[1] for u in lst] == [40, 15]
    assert lst.pop()[1] == 15 and lst.pop(0)[1] == 40
    with pytest.raises(IndexError):
        lst.pop()
    lst.extend(own_list([t]))
    with pytest.raises(Exception):
        lst.extend([t, c])  # rolled back
    assert len(lst) == 1
    lst.extend([t, t])
    lst.clear()
    assert len(lst) == 0


@by_kind
def test_list_elements_are_live_and_never_dangle(k):
    c = cls(k.name, "Constraint")()
    lst = c + c
    first = lst[0]
    first[1] = 2
    assert lst[0][1] == 2
    for u in lst:
        u *= 3  # in place on the element
    assert [u[1] for u in lst] == [6, 3]
    for _ in range(100):
        lst.append(c * 1)  # the storage moves
    first[1] = 7
    assert lst[0][1] == 7
    del lst[0]
    first[1] = 8  # detached, still alive
    assert lst[0][1] == 3
    del lst
    gc.collect()
    assert first[1] == 8 and str(first) == "(0 == 0, 8)"


@by_kind
def test_models_from_every_operand(k):
    c = constraint(k, "c")
    own_model, real_model = cls(k.name, "QuadraticModel"), cls(k.real, "QuadraticModel")
    own_poly, twin_poly = variables(k, 3), variables(k._replace(name=k.twin), 3)
    own_matrix, twin_matrix = cls(k.name, "Matrix")(4), cls(k.twin, "Matrix")(4)
    for item, count in [(c, 1), (c * 2, 1), (c + c * 3, 2)]:
        for objective, twin, size in [(own_poly, False, 3), (twin_poly, True, 3), (own_matrix, False, 4),
                                      (twin_matrix, True, 4)]:
            for m in [item + objective, objective + item]:
                # The integer side meets a real one: the real model.
                assert type(m) is (real_model if twin else own_model)
                assert [r.label for r in m.input_constraints] == ["c"] * count
                assert m.num_logical_vars == size
    # The model's multipliers are the terms' own.
    m = own_poly + (c * 2 + c * 3)
    assert [r[1] for r in m.input_constraints] == [2, 3]
    assert (own_matrix + (c + c)).logical_mapping == {i: i for i in range(4)}
    assert (c + own_matrix).logical_mapping == (own_matrix + c).logical_mapping


@by_kind
def test_satisfaction_at_the_kinds_values(k):
    c = ostrel.constraint.less_equal(variables(k, 3), -1 if k.spin else 1)
    low, high = (-1, 1) if k.spin else (0, 1)
    assert c.is_satisfied([low, low, high]) and not c.is_satisfied([high, high, low])
    assert c.is_satisfied({0: low, 1: low, 2: low, 9: high})
    with pytest.raises(IndexError, match="list size is too small"):
        c.is_satisfied([low])
    with pytest.raises(IndexError, match="unordered_map::at"):
        c.is_satisfied({0: low})
    assert c.is_satisfied(lambda i: low)
    with pytest.raises(TypeError, match="'float' object cannot be interpreted as an integer"):
        c.is_satisfied(lambda i: 1.5)
