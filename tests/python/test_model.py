import gc
import itertools
import weakref

import pytest

import ostrel
from ostrel import (BinaryConstraints, BinaryIntMatrix, BinaryIntPoly, BinaryIntQuadraticModel, BinaryMatrix,
                    BinaryPoly, BinaryQuadraticModel, InequalityFormulation, IsingIntMatrix, IsingIntPoly,
                    IsingIntQuadraticModel, IsingMatrix, IsingPoly, IsingQuadraticModel, QuadratizationMethod)
from ostrel.constraint import equal_to, less_equal, penalty

MODEL_CLASSES = [BinaryQuadraticModel, BinaryIntQuadraticModel, IsingQuadraticModel, IsingIntQuadraticModel]


def x(i, c=1):
    return BinaryPoly({(i,): c})


def term(*idx, c=1.0):
    return BinaryPoly({tuple(idx): c})


@pytest.fixture
def multiplier():
    saved = BinaryQuadraticModel.substituion_multiplier
    yield
    BinaryQuadraticModel.substituion_multiplier = saved


def brute_min_check(model, objective, references):
    """The logical model with penalties, minimised over the variables that
    have no input variable, equals objective + sum of multiplier * reference
    penalty at every input assignment."""
    logical = model.logical_model_poly
    n = model.num_logical_vars
    mapping = model.logical_mapping
    inputs = sorted(mapping)
    free = [v for v in range(n) if v not in set(mapping.values())]
    assert len(free) <= 12
    for bits in itertools.product([0, 1], repeat=len(inputs)):
        values = dict(zip(inputs, bits))
        best = None
        for extra in itertools.product([0, 1], repeat=len(free)):
            logical_values = [0] * n
            for i, v in values.items():
                logical_values[mapping[i]] = v
            for i, v in zip(free, extra):
                logical_values[i] = v
            e = logical.decode(logical_values)
            best = e if best is None else min(best, e)
        want = objective.decode(values) + sum(w * ref(values) for w, ref in references)
        assert best == pytest.approx(want), (values, str(logical))


def shape(poly, inputs):
    """A polynomial's terms with the ancillary variables (index >= inputs)
    made anonymous: numbering of ancillary variables is not behaviour."""
    return sorted((tuple(i if i < inputs else -1 for i in key), coef) for key, coef in poly.asdict().items())


# ---- the enum ---------------------------------------------------------------------------


def test_quadratization_method_enum():
    assert list(QuadratizationMethod.__members__) == [
        "ISHIKAWA", "ISHIKAWA_KZFD", "SUBSTITUTION", "SUBSTITUTION_KZFD", "DEFAULT"]
    assert QuadratizationMethod.DEFAULT == QuadratizationMethod.ISHIKAWA_KZFD
    assert QuadratizationMethod.DEFAULT.name == "ISHIKAWA_KZFD"
    assert [int(QuadratizationMethod.__members__[n]) for n in QuadratizationMethod.__members__] == [3, 0, 1, 2, 0]
    assert not (QuadratizationMethod.ISHIKAWA == 3)
    with pytest.raises(TypeError):
        QuadratizationMethod.ISHIKAWA < QuadratizationMethod.SUBSTITUTION


# Methods 0, 3 and any value other than 1, 2 and 4 reduce alike; 4
# (sequential substitution, no member name) pairs the four variables of a
# term up into two pair variables.
@pytest.mark.parametrize("method, ancillary", [
    (QuadratizationMethod.ISHIKAWA_KZFD, 1), (QuadratizationMethod.ISHIKAWA, 1), (QuadratizationMethod(7), 1),
    (QuadratizationMethod.SUBSTITUTION, 2), (QuadratizationMethod(4), 2)])
def test_method_values(method, ancillary):
    poly = term(0, 1, 2, 3)
    model = BinaryQuadraticModel(poly, method=method)
    assert model.num_logical_vars == 4 + ancillary
    brute_min_check(model, poly, [])
    assert shape(model.logical_poly, 4) == shape(BinaryQuadraticModel(poly, method=method).logical_poly, 4)


def test_default_method_is_zero():
    poly = term(0, 1, 2, 3, c=-2.0) + term(1, 2, 3)
    assert (shape(BinaryQuadraticModel(poly).logical_poly, 4)
            == shape(BinaryQuadraticModel(poly, QuadratizationMethod.DEFAULT).logical_poly, 4))


# ---- brute force through the Python surface ----------------------------------------------------


@pytest.mark.parametrize("method", [0, 1, 2, 3, 4])
def test_logical_model_equals_objective_plus_penalties(method):
    objective = term(1, 4, 6, c=2.0) + term(1, 4, 6, 9, c=-3.0) + term(4, 9) - x(6)
    eq = equal_to(x(1) + x(4), 1)
    le = less_equal(x(4) + x(6) * 2 + x(11), 2, method=InequalityFormulation.Unary)
    model = BinaryQuadraticModel(objective, eq + le * 2.0, method=QuadratizationMethod(method))

    def eq_ref(v):
        return (v[1] + v[4] - 1) ** 2

    def le_ref(v):  # min over the unary slack of (p - s)^2, s in 0..2
        p = v[4] + 2 * v[6] + v[11]
        return min((p - s) ** 2 for s in range(3))

    brute_min_check(model, objective, [(1.0, eq_ref), (2.0, le_ref)])
    assert model.num_input_vars == 5


# ---- construction --------------------------------------------------------------------------------


def test_keyword_and_positional_constructors():
    c = equal_to(x(0) + x(5), 1)
    m = BinaryMatrix([[0, 1, 2], [0, 0, 3], [0, 0, 0]])
    cases = [
        (BinaryQuadraticModel(poly=x(2), constraint=c), 3, 1),
        (BinaryQuadraticModel(x(2), c * 3.0), 3, 1),
        (BinaryQuadraticModel(x(2), c + c), 3, 2),
        (BinaryQuadraticModel(matrix=m, constraint=c), 4, 1),
        (BinaryQuadraticModel(m, 1.5, c * 2.0), 4, 1),
        (BinaryQuadraticModel(m, 2, BinaryConstraints()), 3, 0),
        (BinaryQuadraticModel(poly=x(2)), 1, 0),
        (BinaryQuadraticModel(matrix=m), 3, 0),
        (BinaryQuadraticModel(m, constant=2.5), 3, 0),
        (BinaryQuadraticModel(constraint=c, method=QuadratizationMethod.ISHIKAWA), 2, 1),
        (BinaryQuadraticModel(c * 2.0), 2, 1),
        (BinaryQuadraticModel(c + c * 2.0), 2, 2),
        (BinaryQuadraticModel(), 0, 0),
    ]
    for model, inputs, terms in cases:
        assert model.num_input_vars == inputs
        assert len(model.input_constraints) == terms


def test_multipliers_of_constraint_term_and_list():
    c = equal_to(x(0), 1)
    assert BinaryQuadraticModel(x(1), c).input_constraints[0][1] == 1.0
    assert BinaryQuadraticModel(x(1), c * 3.0).input_constraints[0][1] == 3.0
    labels = [r.label for r in BinaryQuadraticModel(x(1), equal_to(x(0), 1, "a") + equal_to(x(1), 0, "b"))
              .input_constraints]
    assert labels == ["a", "b"]


def test_constructor_refusals():
    c = equal_to(x(0), 1)
    with pytest.raises(TypeError):
        BinaryQuadraticModel(BinaryIntPoly({(0,): 1}), c, QuadratizationMethod.DEFAULT)
    with pytest.raises(TypeError):
        BinaryQuadraticModel(poly=BinaryIntPoly({(0,): 1}))
    with pytest.raises(TypeError):
        BinaryIntQuadraticModel(BinaryIntMatrix(2), 1.5)
    with pytest.raises(OverflowError, match="^the integer 1099511627776 is outside the 32-bit range "):
        BinaryIntQuadraticModel(BinaryIntMatrix(2), 2 ** 40)
    with pytest.raises(TypeError):
        BinaryQuadraticModel(BinaryIntMatrix(2), 2.5)
    with pytest.raises(TypeError):
        BinaryQuadraticModel(None)
    assert BinaryIntQuadraticModel(BinaryIntMatrix(2), -2147483648).logical_matrix[1] == -2147483648


def test_models_from_integer_inputs_are_built_then_widened():
    ip = BinaryIntPoly({(5, 10, 11): -3, (5,): 2})
    model = BinaryQuadraticModel(ip)
    assert isinstance(model.input_poly, BinaryPoly)
    assert model.input_poly == BinaryPoly({(5, 10, 11): -3.0, (5,): 2.0})
    assert shape(model.logical_poly, 3) == shape(BinaryIntQuadraticModel(ip).logical_poly, 3)
    c = equal_to(x(5) + x(7), 1)
    mixed = BinaryQuadraticModel(ip, c)
    assert mixed.logical_mapping == {5: 0, 7: 1, 10: 2, 11: 3}
    assert mixed.num_logical_vars == 5
    brute_min_check(mixed, BinaryPoly({(5, 10, 11): -3.0, (5,): 2.0}), [(1.0, lambda v: (v[5] + v[7] - 1) ** 2)])

    im = BinaryIntMatrix([[1, 2], [0, 3]])
    for model, constant in [(BinaryQuadraticModel(im), 0.0), (BinaryQuadraticModel(im, 4), 4.0),
                            (BinaryQuadraticModel(im, 4, c), 4.0), (BinaryQuadraticModel(im, c), 0.0)]:
        matrix, k = model.input_matrix
        assert isinstance(matrix, BinaryMatrix) and isinstance(k, float)
        assert (matrix[0, 0], matrix[0, 1], matrix[1, 1], k) == (1.0, 2.0, 3.0, constant)

    # A real matrix with an integer constant keeps its real cells.
    real = BinaryQuadraticModel(BinaryMatrix([[0.5, 1.5], [0, 0]]), 2)
    matrix, k = real.input_matrix
    assert (matrix[0, 0], matrix[0, 1], k) == (0.5, 1.5, 2.0)


def test_conversion_of_an_integer_model_copies_it():
    ip = BinaryIntPoly({(0, 1, 2): 5, (1,): -1})
    source = BinaryIntQuadraticModel(ip, method=QuadratizationMethod.SUBSTITUTION)
    model = BinaryQuadraticModel(source)
    assert model.logical_poly == source.logical_poly
    assert model.logical_mapping == source.logical_mapping
    assert model.num_logical_vars == source.num_logical_vars
    model += equal_to(x(9), 1)
    assert source.num_input_vars == 3 and model.num_input_vars == 4


# ---- properties ------------------------------------------------------------------------------------


def test_polynomial_model_properties():
    model = BinaryQuadraticModel(term(0, 1, 2))
    assert (model.num_input_vars, model.num_logical_vars) == (3, 4)
    assert model.input_poly == term(0, 1, 2)
    assert model.logical_poly.degree() == 2
    assert model.input_constraints == []
    assert model.logical_model_poly == model.logical_poly
    matrix, constant = model.input_matrix
    assert matrix.size() == 4 and constant == 0.0
    model_matrix, model_constant = model.logical_model_matrix
    assert model_matrix == matrix and model_constant == constant
    model_matrix[0, 0] = 7.0
    assert model.logical_matrix[0][0, 0] == 0.0


def test_matrix_model_properties():
    model = BinaryQuadraticModel(BinaryMatrix([[0, 1, 2], [0, 0, 3], [0, 0, 0]]), 4.0)
    assert model.logical_mapping == {0: 0, 1: 1, 2: 2}
    assert model.num_input_vars == model.num_logical_vars == 3
    assert model.input_poly == BinaryPoly({(0, 1): 1.0, (0, 2): 2.0, (1, 2): 3.0, (): 4.0})
    assert model.logical_poly == model.input_poly
    assert IsingQuadraticModel(IsingMatrix(4)).logical_mapping == {0: 0, 1: 1, 2: 2, 3: 3}


def test_matrix_views_share_the_models_matrix_and_keep_it_alive():
    model = BinaryQuadraticModel(BinaryMatrix([[0, 1], [0, 0]]), 1.0, equal_to(x(0), 1))
    view, _ = model.input_matrix
    view[0, 1] = 5.0
    assert model.logical_matrix[0][0, 1] == 5.0
    assert model.logical_model_matrix[0][0, 1] == 5.0
    alive = weakref.ref(model)
    del model
    gc.collect()
    assert alive() is not None
    assert view[0, 1] == 5.0
    del view
    gc.collect()
    assert alive() is None


def test_matrix_grows_with_appended_variables():
    model = BinaryQuadraticModel(BinaryMatrix(2))
    model += penalty(x(0) + x(5))
    assert model.logical_mapping[5] == 2
    assert model.input_matrix[0].size() == 3
    assert model.num_input_vars == 3


# ---- term references --------------------------------------------------------------------------------


def test_multiplier_set_through_a_reference_counts_at_once():
    model = BinaryQuadraticModel(x(0), equal_to(x(1), 1) * 0.0)
    assert model.logical_model_poly == model.logical_poly
    ref = model.input_constraints[0]
    ref[1] = 2.0
    assert model.logical_model_poly == model.logical_poly + (x(1) * -2.0 + 2.0)
    matrix, constant = model.logical_model_matrix
    assert (matrix[1, 1], constant) == (-2.0, 2.0)


def test_references_survive_appends_and_keep_the_model_alive():
    model = BinaryQuadraticModel(x(0), equal_to(x(1), 1))
    first = model.input_constraints[0]
    checked = model.check_constraints([0, 1])[0][0]
    for i in range(50):
        model += penalty(x(i + 2))
    first[1] = 4.0
    assert model.input_constraints[0][1] == 4.0
    checked[1] = 5.0
    assert model.input_constraints[0][1] == 5.0
    alive = weakref.ref(model)
    del model
    gc.collect()
    assert alive() is not None
    del first, checked
    gc.collect()
    assert alive() is None


# ---- constraint checks ---------------------------------------------------------------------------------


def test_check_constraints_forms():
    model = BinaryQuadraticModel(x(0), equal_to(x(0) + x(5), 1) + penalty(x(1)))
    results = model.check_constraints({0: 1, 1: 0, 5: 0})
    assert [ok for _, ok in results] == [True, True]
    assert [ok for _, ok in model.check_constraints([1, 1, 0, 0, 0, 1])] == [False, False]
    calls = []
    results = model.check_constraints(lambda i: calls.append(i) or 0)
    assert [ok for _, ok in results] == [False, True]
    assert sorted(calls) == [0, 1, 5]
    with pytest.raises(IndexError, match="list size is too small"):
        model.check_constraints([1, 0])
    with pytest.raises(IndexError, match="unordered_map::at"):
        model.check_constraints({0: 1, 1: 0})
    with pytest.raises(ZeroDivisionError):
        model.check_constraints(lambda i: 1 // 0)
    with pytest.raises(TypeError, match="'float' object cannot be interpreted as an integer"):
        model.check_constraints(lambda i: 0.5)
    with pytest.raises(TypeError):
        model.check_constraints("01")
    assert BinaryQuadraticModel().check_constraints([]) == []


# ---- operators ---------------------------------------------------------------------------------------------


def test_in_place_and_copying_addition():
    c = equal_to(x(0), 1, "c")
    model = BinaryQuadraticModel(x(1), equal_to(x(1), 0, "first"))
    other = model
    model += c
    assert model is other and len(model.input_constraints) == 2
    empty = BinaryConstraints()
    model += empty
    assert model is other and len(model.input_constraints) == 2

    left, right = model + c * 2.0, c * 2.0 + model
    for result in (left, right):
        assert [r.label for r in result.input_constraints] == ["first", "c", "c"]
        assert result.input_constraints[2][1] == 2.0
    assert len(model.input_constraints) == 2
    listed = c + (c * 3.0) + model
    assert [r[1] for r in listed.input_constraints] == [1.0, 1.0, 1.0, 3.0]
    with pytest.raises(TypeError):
        model + 1
    with pytest.raises(TypeError):
        model += 1


def test_append_numbers_new_variables_only():
    model = BinaryQuadraticModel(term(0, 1, 2))
    logical = model.logical_poly
    before = model.num_logical_vars
    model += penalty(x(5))
    assert model.logical_mapping[5] == before
    assert (model.num_input_vars, model.num_logical_vars) == (4, before + 1)
    assert model.logical_poly == logical


def test_integer_model_with_real_constraints_gives_a_new_real_model():
    model = BinaryIntQuadraticModel(BinaryIntPoly({(0, 1): 2}))
    c = equal_to(x(0), 1)
    for result in (model + c, c + model, model + c * 2.0, model + (c + c)):
        assert isinstance(result, BinaryQuadraticModel)
    before = model
    model += c
    assert isinstance(model, BinaryQuadraticModel)
    assert isinstance(before, BinaryIntQuadraticModel) and before.input_constraints == []
    assert model.logical_poly == BinaryPoly({(0, 1): 2.0})


# ---- polynomials plus constraints ---------------------------------------------------------------------------


def test_polynomial_plus_constraints_gives_models():
    p = x(0) + x(3)
    p.symbol = "y"
    c = equal_to(x(0), 1)
    model = p + c
    assert isinstance(model, BinaryQuadraticModel)
    assert model.input_poly == p and model.input_poly.symbol == "y"
    # The logical polynomial has the kind's symbol, renumbered or not.
    assert model.logical_poly.symbol == "q"
    dense = x(0) + x(1)
    dense.symbol = "y"
    dense_model = dense + c
    assert dense_model.logical_poly == dense and dense_model.logical_poly.symbol == "q"
    assert dense_model.input_poly.symbol == "y"
    assert [r[1] for r in (p + c * 3.0).input_constraints] == [3.0]
    assert len((p + (c + c)).input_constraints) == 2
    radd = (c + c) + p
    assert isinstance(radd, BinaryQuadraticModel) and radd.input_poly == p
    original = p
    p += c
    assert isinstance(p, BinaryQuadraticModel) and original == x(0) + x(3)
    q = x(1)
    q += c + c
    assert isinstance(q, BinaryQuadraticModel) and len(q.input_constraints) == 2
    with pytest.raises(RuntimeError, match="Unable to cast Python object to Poly term"):
        x(0) + [c]

    integer = BinaryIntPoly({(0,): 2}) + c
    assert isinstance(integer, BinaryQuadraticModel)
    assert integer.input_poly == BinaryPoly({(0,): 2.0})


# ---- class-wide setting and docstrings ---------------------------------------------------------------------


def test_substitution_multiplier_is_one_value(multiplier):
    assert BinaryQuadraticModel.substituion_multiplier == pytest.approx(1.01)
    IsingIntQuadraticModel.substituion_multiplier = 2
    for cls in MODEL_CLASSES:
        assert cls.substituion_multiplier == 2.0
    assert BinaryQuadraticModel().substituion_multiplier == 2.0
    with pytest.raises(TypeError):
        BinaryQuadraticModel.substituion_multiplier = "x"
    assert BinaryQuadraticModel.substituion_multiplier == 2.0
    # The weight of every substitution penalty follows it.
    poly = term(0, 1, 2)
    weights = []
    for value in (1.0, 3.0):
        BinaryQuadraticModel.substituion_multiplier = value
        logical = BinaryQuadraticModel(poly, method=QuadratizationMethod.SUBSTITUTION).logical_poly
        weights.append(logical.asdict()[(0, 1)])
    assert weights == [1.0, 3.0]


@pytest.mark.parametrize("value", [-5, -1e-300, float("nan"), float("inf"), float("-inf")])
def test_substitution_multiplier_refuses_what_would_reward_or_poison(multiplier, value):
    """A negative weight rewards the products the penalty punishes, NaN and
    infinities poison the penalty: refused on every class, the value kept."""
    IsingQuadraticModel.substituion_multiplier = 2.5
    for cls in MODEL_CLASSES:
        with pytest.raises(ValueError, match="^substituion_multiplier must be a finite number >= 0$"):
            cls.substituion_multiplier = value
    assert BinaryQuadraticModel.substituion_multiplier == 2.5


def test_substitution_multiplier_zero_leaves_the_penalty_out(multiplier):
    BinaryQuadraticModel.substituion_multiplier = 0
    logical = BinaryQuadraticModel(term(0, 1, 2), method=QuadratizationMethod.SUBSTITUTION).logical_poly
    assert logical == BinaryPoly({(2, 3): 1.0})  # the substituted term alone


def test_docstrings():
    assert BinaryQuadraticModel.__init__.__doc__.startswith("__init__(*args, **kwargs)\nReturns the QUBO quadratic")
    # The real kinds name their integer twin's inputs, the integer kinds only their own.
    real, integer = BinaryQuadraticModel.__init__.__doc__, BinaryIntQuadraticModel.__init__.__doc__
    assert "poly (:class:`BinaryPoly` or :class:`BinaryIntPoly`): " in real
    assert "constant (:obj:`int`, :obj:`float`, optional)" in real
    assert "poly (:class:`BinaryIntPoly`): " in integer
    assert "constant (:obj:`int`, optional)" in integer
    assert "signature" not in real and "self:" not in real
    for cls in MODEL_CLASSES:
        assert cls.input_matrix.__doc__ == "Equivalent to :class:`logical_matrix`."
        assert "no docstring" in cls.check_constraints.__doc__
    assert BinaryQuadraticModel.__doc__.startswith(
        "Is the quadratic model which represents the QUBO model with real coefficients.")
    assert IsingIntQuadraticModel.__doc__.startswith(
        "Is the quadratic model which represents the Ising model with integer coefficients.")
    assert IsingIntQuadraticModel.logical_poly.__doc__.endswith("- 2 s_3 + 3")
    assert BinaryQuadraticModel.logical_poly.__doc__.endswith("- q_2 q_3 + q_3")


# ---- the other kinds ------------------------------------------------------------------------------------------


@pytest.mark.parametrize("cls, poly_cls, matrix_cls, constant", [
    (BinaryIntQuadraticModel, BinaryIntPoly, BinaryIntMatrix, 4),
    (IsingQuadraticModel, IsingPoly, IsingMatrix, 4.0),
    (IsingIntQuadraticModel, IsingIntPoly, IsingIntMatrix, 4),
])
def test_other_kinds(cls, poly_cls, matrix_cls, constant):
    model = cls(poly_cls({(0, 1, 2): 1}))
    assert (model.num_input_vars, model.num_logical_vars) == (3, 4)
    assert isinstance(model.logical_poly, poly_cls)
    matrix, k = cls(matrix_cls([[0, 1, 2], [0, 0, 3], [0, 0, 0]]), constant).logical_matrix
    assert isinstance(matrix, matrix_cls) and type(k) is type(constant) and k == constant
    assert cls().num_logical_vars == 0 and cls().logical_mapping == {}
    assert isinstance(cls(cls(poly_cls({(0,): 1}))), cls)


@pytest.mark.parametrize("kind, low", [("BinaryInt", 0), ("Ising", -1), ("IsingInt", -1)])
def test_models_of_the_other_kinds_with_their_constraints(kind, low):
    """The logical model with penalties, minimised over the slack and
    ancillary variables, is the objective exactly where every constraint
    holds and more elsewhere; every constructor form takes the kind's
    constraints."""
    P = getattr(ostrel, kind + "Poly")
    model_cls = getattr(ostrel, kind + "QuadraticModel")
    objective = P({(0, 1, 2): 2, (1, 3): -1, (2,): 1})
    total = P({(i,): 1 for i in range(4)})
    le = less_equal(total, 2 * low + 2 if low else 2)
    eq = equal_to(P({(0,): 1, (3,): 1}), 0 if low else 1)
    weights = (3, 2) if kind.endswith("Int") else (3.0, 2.0)
    model = model_cls(objective, le * weights[0] + eq * weights[1], method=QuadratizationMethod.SUBSTITUTION)
    assert [r[1] for r in model.input_constraints] == list(weights)
    logical = model.logical_model_poly
    n, mapping = model.num_logical_vars, model.logical_mapping
    free = [v for v in range(n) if v not in set(mapping.values())]
    assert 0 < len(free) <= 12
    for bits in itertools.product([low, 1], repeat=4):
        values = dict(zip(range(4), bits))
        best = None
        for extra in itertools.product([low, 1], repeat=len(free)):
            logical_values = [low] * n
            for i, v in values.items():
                logical_values[mapping[i]] = v
            for i, v in zip(free, extra):
                logical_values[i] = v
            e = logical.decode(logical_values)
            best = e if best is None else min(best, e)
        if le.is_satisfied(values) and eq.is_satisfied(values):
            assert best == objective.decode(values)
        else:
            assert best > objective.decode(values)
    # The other constructor forms take the kind's constraints too.
    assert model_cls(eq).num_input_vars == 2
    matrix_model = model_cls(getattr(ostrel, kind + "Matrix")(4), 1, eq + le)
    assert matrix_model.logical_mapping == {i: i for i in range(4)} and len(matrix_model.input_constraints) == 2
    # A constraint of the twin coefficient type gives the real model.
    twin_kind = kind[:-3] if kind.endswith("Int") else kind + "Int"
    twin = equal_to(getattr(ostrel, twin_kind + "Poly")({(0,): 1}), 1)
    assert type(model + twin) is getattr(ostrel, kind.replace("Int", "") + "QuadraticModel")


def test_ising_models_reduce_alike_for_every_method():
    poly = IsingPoly({(0, 1, 2, 3): -1.0, (1, 2, 3): 2.0})
    models = [IsingQuadraticModel(poly, method=m) for m in QuadratizationMethod.__members__.values()]
    assert all(shape(m.logical_poly, 4) == shape(models[0].logical_poly, 4) for m in models)
    assert models[0].num_logical_vars == 4 + 2 + 1
    ip = IsingIntPoly({(0, 1, 2, 3): 3})
    assert shape(IsingQuadraticModel(ip).logical_poly, 4) == shape(IsingIntQuadraticModel(ip).logical_poly, 4)
    assert IsingIntQuadraticModel(ip).num_logical_vars == 5


# ---- constraints, terms and lists plus objectives ------------------------------------------------------------


def test_constraints_plus_objectives_give_models():
    c = equal_to(x(0) + x(3), 1, "c")
    p = x(1) + x(3)
    m = BinaryMatrix([[1, 2], [0, 3]])
    im = BinaryIntMatrix([[1, 2], [0, 3]])
    cases = [
        (c + p, p, 1.0), (c + BinaryIntPoly({(1,): 1, (3,): 1}), p, 1.0),
        (c * 2.0 + p, p, 2.0),
    ]
    for model, objective, weight in cases:
        assert isinstance(model, BinaryQuadraticModel)
        assert model.input_poly == objective
        assert [(r.label, r[1]) for r in model.input_constraints] == [("c", weight)]
        assert model.logical_mapping == {0: 0, 1: 1, 3: 2}
    for model in (c + m, m + c, c + im, im + c, c * 2.0 + m, m + c * 2.0, (c + c) + m, m + (c + c),
                  (c + c) + im, im + (c + c), c * 2.0 + im, im + c * 2.0):
        assert isinstance(model, BinaryQuadraticModel)
        matrix, constant = model.input_matrix
        assert (matrix[0, 0], matrix[0, 1], matrix[1, 1], constant) == (1.0, 2.0, 3.0, 0.0)
        assert model.logical_mapping[3] == 2 and model.num_input_vars == 3
    # The operands are copied: appending to the list later leaves the model.
    lst = c + c
    model = lst + m
    lst += c
    assert len(model.input_constraints) == 2
    assert c.label == "c" and len(lst) == 3
