"""load_lp, save_lp, load_qplib and save_qplib: arguments and defaults, the
returned model and dictionary, errors as Python sees them."""

import itertools
import os
import subprocess
import sys
import textwrap

import pytest

import ostrel
from ostrel import InequalityFormulation as IF, QuadratizationMethod as QM

LP = """Minimize
 obj: x + y + [ 2 x * z ] / 2
Subject To
 c1: x + y + z <= 2
 y - z >= 0
Binaries
 x y z w
End
"""


@pytest.fixture
def lp(tmp_path):
    path = tmp_path / "m.lp"
    path.write_text(LP)
    return str(path)


def test_load_lp_defaults_and_result(lp):
    model, names = ostrel.load_lp(lp)
    assert isinstance(model, ostrel.BinaryQuadraticModel)
    assert names == {"x": 0, "y": 1, "z": 2}  # w is only listed as binary
    assert [str(t[0]) for t in model.input_constraints] == ["c1: q_0 + q_1 + q_2 <= 2", "q_1 - q_2 >= 0"]
    same, _ = ostrel.load_lp(lp, IF.Default, QM.ISHIKAWA_KZFD)
    alias, _ = ostrel.load_lp(path=lp, inequality_formulation_method=ostrel.IntegerEncodingMethod.Default,
                              quadratization_method=QM.DEFAULT)
    for other in (same, alias):
        assert other.logical_model_poly == model.logical_model_poly


@pytest.mark.parametrize("formulation", list(IF.__members__.values()))
def test_every_formulation_reaches_the_reader(lp, formulation):
    model, _ = ostrel.load_lp(lp, formulation)
    # The row c1 allows two of three: a violating assignment is penalised,
    # x = y = 1, z = 0 is feasible.
    assert all(ok for _, ok in model.check_constraints({0: 1, 1: 1, 2: 0}))
    assert not model.check_constraints({0: 1, 1: 1, 2: 1})[0][1]


def test_save_and_load_round_trip(lp, tmp_path):
    model, _ = ostrel.load_lp(lp)
    before = str(model.input_poly), [str(t[0]) for t in model.input_constraints]
    ostrel.save_lp(model, str(tmp_path / "out.lp"))
    ostrel.save_qplib(model, str(tmp_path / "out.qplib"))
    assert (str(model.input_poly), [str(t[0]) for t in model.input_constraints]) == before
    again, names = ostrel.load_lp(str(tmp_path / "out.lp"))
    assert sorted(names) == ["x_0", "x_1", "x_2"] + sorted(f"x_{i}" for i in range(3, len(names)))
    q, qnames = ostrel.load_qplib(str(tmp_path / "out.qplib"))
    assert len(q.input_constraints) == len(again.input_constraints) == 2


def test_path_types():
    with pytest.raises(TypeError):
        ostrel.load_lp(None)
    with pytest.raises(TypeError):
        ostrel.load_lp("x.lp", 8)


def test_errors(tmp_path, capfd):
    missing = str(tmp_path / "missing.lp")
    with pytest.raises(RuntimeError, match="open\\(\\) failed.*missing.lp"):
        ostrel.load_lp(missing)
    with pytest.raises(RuntimeError, match="Could not open file"):
        ostrel.load_qplib(missing)

    bad = tmp_path / "bad.lp"
    bad.write_text("Minimize\n x\nst\n x <= 1 y <= 1\nBinaries\n x y\nEnd\n")
    with pytest.raises(RuntimeError, match=":4:9: parse error"):
        ostrel.load_lp(str(bad))
    assert capfd.readouterr().err.endswith(":4:9: parse error\n x <= 1 y <= 1\n        ^\n")

    # A row's error keeps its type and names the row: label and line.
    infeasible = tmp_path / "inf.lp"
    infeasible.write_text("Minimize\n x\nst\n x + y <= 1\n c2: x + y >= 3\nBinaries\n x y\nEnd\n")
    with pytest.raises(ValueError, match='^row "c2" \\(line 5\\): second argument must NOT be greater than expected '
                                         'maximum value$'):
        ostrel.load_lp(str(infeasible))

    qplib = tmp_path / "bad.qplib"
    qplib.write_text("name\nQBL\nminimize\n-2\n")
    with pytest.raises(RuntimeError, match="Negative number of variables on line 4"):
        ostrel.load_qplib(str(qplib))

    model, _ = ostrel.load_lp(str(_write(tmp_path, LP)))
    with pytest.raises(RuntimeError, match="File .*nodir.* not found"):
        ostrel.save_lp(model, str(tmp_path / "nodir" / "m.lp"))
    with pytest.raises(RuntimeError, match="could not open file"):
        ostrel.save_qplib(model, str(tmp_path / "nodir" / "m.qplib"))


def test_save_lp_refuses_a_label_that_is_not_an_lp_name(tmp_path):
    x = ostrel.BinaryPoly({(0,): 1.0})
    model = x + 1.0 * ostrel.constraint.less_equal(x, 1, "two words")
    out = tmp_path / "m.lp"
    with pytest.raises(ValueError, match="not an LP name"):
        ostrel.save_lp(model, str(out))
    assert not out.exists()


def _write(tmp_path, text):
    path = tmp_path / "again.lp"
    path.write_text(text)
    return path


def test_docstrings():
    assert ostrel.load_lp.__doc__.splitlines()[0].startswith("load_lp(path: str, inequality_formulation_method")
    assert "Load model from an LP file." in ostrel.load_lp.__doc__
    assert "* The path to the QPLIB file." in ostrel.load_qplib.__doc__
    assert "Save model to a QPLIB file." in ostrel.save_qplib.__doc__
    assert "-> Tuple[ostrel.BinaryQuadraticModel, Dict[str, int]]" in ostrel.load_qplib.__doc__


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizer reserves address space")
def test_a_qplib_header_beyond_the_memory_is_a_memory_error(tmp_path):
    """A header announcing 16 million variables and constraints (within the
    reader's count limits) is refused, in a child whose address space is
    capped, before anything is allocated for them."""
    path = tmp_path / "huge.qplib"
    path.write_text("huge\nLBL\nminimize\n16000000\n16000000\n0\n0\n0\n0\n")
    script = textwrap.dedent("""
        import resource, sys
        import ostrel
        with open("/proc/self/status") as f:
            size = next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size + (1 << 30), resource.RLIM_INFINITY))
        try:
            ostrel.load_qplib(sys.argv[1])
        except MemoryError as e:
            print("MemoryError", e)
        """)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    out = subprocess.run([sys.executable, "-c", script, str(path)], capture_output=True, text=True, env=env,
                         timeout=120)
    assert out.stdout.startswith("MemoryError a QPLIB file of 16000000 variables and 16000000 constraints needs "), \
        out.stdout + out.stderr


# Strict rows: LP and QPLIB have only <= and >=, so a writer states p < r (p > r)
# with a bound that the readers' tolerance of 1e-10 cannot bring back to r.
FORMATS = {"lp": (ostrel.save_lp, ostrel.load_lp), "qplib": (ostrel.save_qplib, ostrel.load_qplib)}

LEFT_SIDES = {
    "x0+x1+x2": lambda x: x[0] + x[1] + x[2],
    "x0+x1+x2+0.5": lambda x: x[0] + x[1] + x[2] + 0.5,
    "x0+x1+x2-1": lambda x: x[0] + x[1] + x[2] - 1,
    "2x0x1-x2+3x3": lambda x: 2.0 * x[0] * x[1] - x[2] + 3.0 * x[3],
    "x0+0.5x1": lambda x: x[0] + 0.5 * x[1],
    "x0+0.5x1+0.25": lambda x: x[0] + 0.5 * x[1] + 0.25,
    "1e6x0+0.5x1": lambda x: 1e6 * x[0] + 0.5 * x[1],
}

STRICT_ROWS = [
    # Whole left sides: whole bounds, fractional ones, ones within the
    # tolerance of a whole number or just past it, a constant, a product.
    ("lt", "x0+x1+x2", 2),
    ("lt", "x0+x1+x2", 1.5),
    ("lt", "x0+x1+x2", 2 + 5e-11),
    ("lt", "x0+x1+x2", 2 + 2e-10),
    ("gt", "x0+x1+x2", 1),
    ("gt", "x0+x1+x2", 0.5),
    ("gt", "x0+x1+x2", 1 - 5e-11),
    ("gt", "x0+x1+x2", 1 - 2e-10),
    ("lt", "x0+x1+x2+0.5", 2.5),
    ("gt", "x0+x1+x2-1", 0),
    ("lt", "2x0x1-x2+3x3", 2),
    ("gt", "2x0x1-x2+3x3", 2),
    # Real left sides: on their values, between them, with a constant, and a
    # bound of magnitude 1e6. (The reader formulates a row with an integer
    # slack: the range a row leaves must hold a whole number.)
    ("lt", "x0+0.5x1", 1.5),
    ("lt", "x0+0.5x1", 0.5),
    ("lt", "x0+0.5x1", 1.25),
    ("gt", "x0+0.5x1", 0.5),
    ("gt", "x0+0.5x1", 0),
    ("lt", "x0+0.5x1+0.25", 1.75),
    ("gt", "x0+0.5x1+0.25", 0.75),
    ("lt", "1e6x0+0.5x1", 1e6 + 0.5),
    ("lt", "1e6x0+0.5x1", 1e6),
    ("gt", "1e6x0+0.5x1", 1e6 - 0.5),
]


def _round_trip(tmp_path, fmt, op, left, bound, n=4):
    """The model min sum(x) s.t. LEFT_SIDES[left](x) <op> bound, and the model
    read back from its file, with the read model's index of each original
    variable."""
    x = ostrel.gen_symbols(ostrel.BinaryPoly, n)
    objective = sum((x[i] for i in range(1, n)), x[0])
    model = ostrel.BinaryQuadraticModel(objective, ostrel.constraint.penalty(LEFT_SIDES[left](x), **{op: bound}))
    save, load = FORMATS[fmt]
    path = str(tmp_path / f"m.{fmt}")
    save(model, path)
    loaded, names = load(path)
    index = _original_indices(names)
    assert sorted(index) == list(range(n))
    return model, loaded, index


def _original_indices(names):
    """Original index -> read index. LP names the variables x_0, x_1, ...;
    QPLIB files give no names, so the variables read back as "0", "1", ..."""
    return {int(name[2:] if name.startswith("x_") else name): j for name, j in names.items()}


def _feasible(model, point):
    return [ok for _, ok in model.check_constraints(point)]


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("op, left, bound", STRICT_ROWS)
def test_strict_rows_keep_their_meaning_through_the_file(tmp_path, fmt, op, left, bound):
    model, loaded, index = _round_trip(tmp_path, fmt, op, left, bound)
    for bits in itertools.product((0, 1), repeat=4):
        original = _feasible(model, dict(enumerate(bits)))
        assert _feasible(loaded, {index[i]: b for i, b in enumerate(bits)}) == original, bits


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("op, left, bound, point", [
    # 2e-8 max(1, |r|) inside the bound.
    ("lt", "x0+0.5x1", 1.5 + 2e-8, (1, 1)),
    ("gt", "x0+0.5x1", 1 - 2e-8, (1, 0)),
    ("lt", "1e6x0+0.5x1", 1e6 + 0.5 + 0.02, (1, 1)),
    ("gt", "1e6x0+0.5x1", 1e6 - 0.02, (1, 0)),
])
def test_a_point_just_inside_a_real_strict_row_is_kept(tmp_path, fmt, op, left, bound, point):
    model, loaded, index = _round_trip(tmp_path, fmt, op, left, bound, n=2)
    assert _feasible(model, dict(enumerate(point))) == [True]
    assert _feasible(loaded, {index[i]: b for i, b in enumerate(point)}) == [True]


# A file from an earlier writer, which stated x_0 + x_1 + x_2 < 2 as
# <= 1.9999999999, reads as it always did: its row takes the sum 2.
OLD_STRICT_FILES = {
    "lp": "Minimize\n x_0\nSubject To\n x_0 + x_1 + x_2 <= 1.9999999999\nBinaries\n x_0 x_1 x_2\nEnd\n",
    "qplib": "old\nLBL\nminimize\n3\n1\n0\n1\n1 1\n0\n3\n1 1 1\n1 2 1\n1 3 1\n1.0e+20\n-2.0e+20\n0\n"
             "2.0e+20\n1\n1 1.9999999999\n0\n0\n0\n0\n0\n0\n0\n0\n",
}


@pytest.mark.parametrize("fmt", FORMATS)
def test_a_file_of_an_earlier_strict_row_reads_as_before(tmp_path, fmt):
    path = tmp_path / f"old.{fmt}"
    path.write_text(OLD_STRICT_FILES[fmt])
    model, names = FORMATS[fmt][1](str(path))
    index = _original_indices(names)
    assert _feasible(model, {index[0]: 1, index[1]: 1, index[2]: 0}) == [True]
    assert _feasible(model, {index[0]: 1, index[1]: 1, index[2]: 1}) == [False]
