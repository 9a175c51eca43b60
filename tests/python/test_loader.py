"""load_lp, save_lp, load_qplib and save_qplib: arguments and defaults, the
returned model and dictionary, errors as Python sees them."""

import itertools
import math
import os
import re
import shutil
import stat
import subprocess
import sys
import textwrap
import typing

import numpy as np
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
    wide = tmp_path / "wide.lp"
    wide.write_text("Minimize\n x\nst\n x + y <= 1\n c2: 1e12 x + 1e12 y + z >= 1\nBinaries\n x y z\nEnd\n")
    with pytest.raises(ValueError, match='^row "c2" \\(line 5\\): the admissible range \\[1, 2000000000001\\] is too '
                                         'wide for the constraint\'s slack$'):
        ostrel.load_lp(str(wide))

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


SAVES = [ostrel.save_lp, ostrel.save_qplib]


def _dense_model(n):
    return ostrel.BinaryQuadraticModel(ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, n)) ** 2)


@pytest.mark.parametrize("save", SAVES)
def test_saving_replaces_a_file_whole_keeping_its_mode_and_links(tmp_path, save):
    model = _dense_model(4)
    fresh = tmp_path / "fresh.txt"
    save(model, str(fresh))
    text = fresh.read_text()
    old = tmp_path / "old.txt"
    old.write_text("old text\n")
    old.chmod(0o640)
    link = tmp_path / "link.txt"
    link.symlink_to(old.name)
    save(model, str(link))
    assert link.is_symlink() and old.read_text() == text
    assert stat.S_IMODE(old.stat().st_mode) == 0o640
    assert sorted(os.listdir(tmp_path)) == ["fresh.txt", "link.txt", "old.txt"]


@pytest.mark.parametrize("save", SAVES)
def test_saving_to_a_device_writes_into_it(save):
    save(_dense_model(3), os.devnull)
    assert stat.S_ISCHR(os.stat(os.devnull).st_mode)


FAILING_WRITE = """
import resource, signal, sys
import ostrel
model = ostrel.BinaryQuadraticModel(ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 300)) ** 2)
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 16, 1 << 16))
try:
    ostrel.{save}(model, sys.argv[1])
except RuntimeError as e:
    print(e)
"""


@pytest.mark.parametrize("save, message", [("save_lp", "Could not write file "), ("save_qplib", "could not write file ")])
def test_a_write_that_fails_leaves_the_old_file(tmp_path, save, message):
    """In a process of its own, whose files may not grow beyond 64 KiB."""
    path = tmp_path / "model.txt"
    path.write_text("old text\n")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    out = subprocess.run([sys.executable, "-c", FAILING_WRITE.format(save=save), str(path)], capture_output=True,
                         text=True, env=env, timeout=300)
    assert out.returncode == 0, out.stderr
    assert out.stdout == message + str(path) + "\n"
    assert os.listdir(tmp_path) == ["model.txt"] and path.read_text() == "old text\n"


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


def load_under_a_cap(load, path, margin):
    """ostrel.<load>(path) in a child whose address space is capped `margin`
    bytes above its size: the name and the text of the exception it raises."""
    script = textwrap.dedent(f"""
        import resource, sys
        import ostrel
        with open("/proc/self/status") as f:
            size = next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size + {margin}, resource.RLIM_INFINITY))
        try:
            ostrel.{load}(sys.argv[1])
            print("None")
            print("loaded")
        except Exception as e:
            print(type(e).__name__)
            print(e)
        """)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    out = subprocess.run([sys.executable, "-c", script, str(path)], capture_output=True, text=True, env=env,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    name, message = out.stdout.rstrip("\n").split("\n", 1)
    return name, message


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizer reserves address space")
def test_a_qplib_header_beyond_the_memory_is_a_memory_error(tmp_path):
    """A header announcing 16 million variables and constraints (within the
    reader's count limits) is refused, in a child whose address space is
    capped, before anything is allocated for them."""
    path = tmp_path / "huge.qplib"
    path.write_text("huge\nLBL\nminimize\n16000000\n16000000\n0\n0\n0\n0\n")
    name, message = load_under_a_cap("load_qplib", path, 1 << 30)
    assert name == "MemoryError", message
    assert message.startswith("a QPLIB file of 16000000 variables and 16000000 constraints needs "), message


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizer reserves address space")
@pytest.mark.parametrize("file, error, text", [
    # A gigabyte (sparse, so it takes no disk) that no mapping fits in the cap.
    ("huge", MemoryError, "^mapping the file .*huge.lp into memory was refused: Cannot allocate memory$"),
    # Other failures keep their file errors.
    ("directory", RuntimeError, r"^filesystem error: mmap\(\) failed: No such device"),
    ("missing", RuntimeError, r"^filesystem error: open\(\) failed: No such file or directory"),
])
def test_load_lp_short_of_memory_is_a_memory_error(tmp_path, file, error, text):
    """load_lp maps its file into memory: a mapping that the memory left (an
    address-space cap 256 MB above the child's size) cannot hold is a
    MemoryError, as a read short of memory is everywhere else."""
    path = {"huge": tmp_path / "huge.lp", "directory": tmp_path, "missing": tmp_path / "missing.lp"}[file]
    if file == "huge":
        with open(path, "wb") as f:
            f.truncate(1 << 30)
    name, message = load_under_a_cap("load_lp", path, 256 << 20)
    assert name == error.__name__, message
    assert re.search(text, message), message


# Strict rows: LP and QPLIB have only <= and >=, so a writer states p < r (p > r)
# with a bound that no reader's tolerance can bring back to r: the left side's
# last value inside the row when its coefficients have a step, else r moved by
# 1e-5 max(1, |r|).
FORMATS = {"lp": (ostrel.save_lp, ostrel.load_lp), "qplib": (ostrel.save_qplib, ostrel.load_qplib)}

LEFT_SIDES = {
    "x0+x1+x2": lambda x: x[0] + x[1] + x[2],
    "x0+x1+x2+0.5": lambda x: x[0] + x[1] + x[2] + 0.5,
    "x0+x1+x2-1": lambda x: x[0] + x[1] + x[2] - 1,
    "2x0x1-x2+3x3": lambda x: 2.0 * x[0] * x[1] - x[2] + 3.0 * x[3],
    "x0+0.5x1": lambda x: x[0] + 0.5 * x[1],
    "x0+0.5x1+0.25": lambda x: x[0] + 0.5 * x[1] + 0.25,
    "1e6x0+0.5x1": lambda x: 1e6 * x[0] + 0.5 * x[1],
    "0.25x0+0.5x1": lambda x: 0.25 * x[0] + 0.5 * x[1],
    "cents": lambda x: 19.99 * x[0] + 5.01 * x[1] + 24.99 * x[2] + 0.01 * x[3],
    "sqrt2x0+x1": lambda x: math.sqrt(2) * x[0] + x[1],
    "1e6sqrt2x0+x1": lambda x: 1e6 * math.sqrt(2) * x[0] + x[1],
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
    # Fractional left sides: on their values, between them, with a constant,
    # a bound of magnitude 1e6, rows whose range holds no whole number, cents.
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
    ("lt", "0.25x0+0.5x1", 0.75),
    ("gt", "0.25x0+0.5x1", 0.25),
    ("lt", "cents", 44.99),
    ("gt", "cents", 25.01),
    # Left sides without a step: on a value and near one.
    ("lt", "sqrt2x0+x1", math.sqrt(2) + 1),
    ("gt", "sqrt2x0+x1", math.sqrt(2)),
    ("lt", "sqrt2x0+x1", 1.5),
    ("gt", "1e6sqrt2x0+x1", 1e6 * math.sqrt(2)),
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
@pytest.mark.parametrize("op, left, bound, point, kept", [
    # Left sides with a step keep every value inside the row, however close.
    ("lt", "x0+0.5x1", 1.5 + 2e-10, (1, 1), True),
    ("gt", "x0+0.5x1", 1 - 2e-10, (1, 0), True),
    ("lt", "1e6x0+0.5x1", 1e6 + 0.5 + 1e-9, (1, 1), True),
    # Others move the bound by 1e-5 max(1, |r|), but never past a value the
    # row keeps: a point within that margin of the bound is kept too.
    ("lt", "sqrt2x0+x1", (math.sqrt(2) + 1) * (1 + 2e-5), (1, 1), True),
    ("gt", "sqrt2x0+x1", math.sqrt(2) * (1 - 2e-5), (1, 0), True),
    ("gt", "1e6sqrt2x0+x1", 1e6 * math.sqrt(2) - 20, (1, 0), True),
    ("lt", "sqrt2x0+x1", (math.sqrt(2) + 1) * (1 + 5e-6), (1, 1), True),
    ("gt", "1e6sqrt2x0+x1", 1e6 * math.sqrt(2) - 5, (1, 0), True),
    # A greatest (least) value within the margin still meets the row.
    ("gt", "sqrt2x0+x1", math.sqrt(2) + 1 - 1e-5, (1, 1), True),
    ("lt", "1e6sqrt2x0+x1", 5, (0, 0), True),
])
def test_points_inside_a_strict_row(tmp_path, fmt, op, left, bound, point, kept):
    model, loaded, index = _round_trip(tmp_path, fmt, op, left, bound, n=2)
    assert _feasible(model, dict(enumerate(point))) == [True]
    assert _feasible(loaded, {index[i]: b for i, b in enumerate(point)}) == [kept]


def _least_penalty(model, point):
    """The least of the model's penalty (its logical polynomial, summed
    exactly from its stored coefficients) over its ancillary variables, with
    its input variables at `point` (input index -> bit)."""
    from fractions import Fraction

    terms = [(m, Fraction(c)) for m, c in model.logical_model_poly.asdict().items()]
    fixed = {model.logical_mapping[i]: b for i, b in point.items()}
    free = [v for v in range(model.num_logical_vars) if v not in fixed]
    least = None
    for more in itertools.product((0, 1), repeat=len(free)):
        bits = {**fixed, **dict(zip(free, more))}
        value = sum((c for m, c in terms if all(bits[v] for v in m)), Fraction(0))
        least = value if least is None else min(least, value)
    return least


# A strict row without a step whose bound a value of its left side meets
# (or lies within 1e-5 of): the file's bound lies half the gap from that
# value to the nearest one the row keeps, so that the row reads back, with
# its feasible set, and the squared penalty a reader forms sees the value
# rejected. 1e-5 past the bound, it cost 1e-10, less than the rounding its
# coefficients carry.
@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("make, rejected", [
    (lambda: C.penalty(math.sqrt(2) * x[0] + x[1], gt=math.sqrt(2)), (1, 0)),
    (lambda: C.penalty(2 / 7 * x[0] + 3 / 7 * x[1], gt=0), (0, 0)),
    (lambda: C.penalty(2 / 7 * x[0] + 3 / 7 * x[1], gt=2e-6), (0, 0)),
    (lambda: C.penalty(-(x[0] / 7 + x[1] / 7), lt=-1 / 7), (1, 0)),
    (lambda: C.penalty(np.float32(0.1) * x[0] + np.float32(0.2) * x[1], gt=0), (0, 0)),
])
def test_a_strict_row_at_a_value_reads_back_with_a_penalty_that_sees_it(tmp_path, make, rejected):
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), make())
    assert _feasible(model, dict(enumerate(rejected))) == [False]
    for fmt, (save, load) in FORMATS.items():
        save(model, str(tmp_path / f"m.{fmt}"))
        loaded, names = load(str(tmp_path / f"m.{fmt}"))
        index = _original_indices(names)
        for bits, here, there in _feasible_projection(model, loaded, index, 2):
            assert here == there, (fmt, bits)
        assert _least_penalty(loaded, {index[i]: b for i, b in enumerate(rejected)}) > 1e-4, fmt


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


# Real LP readers: GLPK's glpsol and COIN-OR's cbc solve the files save_lp
# writes, under their own feasibility tolerances (about 1e-7 and 1e-6), and
# must find the model's own optimum: the least objective over the assignments
# check_constraints accepts. Linear objectives and rows only (neither reads
# quadratic rows). The third entry is that optimum, checked by brute force.
x = ostrel.gen_symbols(ostrel.BinaryPoly, 4)
C = ostrel.constraint
CENTS = 19.99 * x[0] + 5.01 * x[1] + 24.99 * x[2] + 0.01 * x[3]
SUM = x[0] + x[1] + x[2] + x[3]


def _budgets():
    return (C.less_equal(1234.56 * x[0] + 5678.91 * x[1], 5000) + C.less_equal(7250.25 * x[1] + 3500.5 * x[2], 8000)
            + C.greater_equal(1505.55 * x[0] + 2250.25 * x[2], 2000))


REAL_READER_MODELS = [
    # p < 0.75 on quarters: the file that moved the bound by 5e-9 let both
    # readers take p = 0.75 (-2); and p > 0.25, whose earlier file load_lp
    # itself refused.
    ("quarters below", lambda: (-x[0] - x[1], C.penalty(0.25 * x[0] + 0.5 * x[1], lt=0.75)), -1),
    ("quarters above", lambda: (x[0] + 2 * x[1], C.penalty(0.25 * x[0] + 0.5 * x[1], gt=0.25)), 2),
    ("cents", lambda: (-1.0 * CENTS, C.penalty(CENTS, lt=44.99)), -44.98),
    ("cents, two rows", lambda: (x[0] - x[3], C.penalty(CENTS, gt=25.01) + C.less_equal(CENTS, 30.01)), -1),
    ("tenths and a constant", lambda: (x[0] + x[1] + x[2], C.penalty(0.1 * x[0] + 0.2 * x[1] + 0.3 * x[2] + 0.05, gt=0.35)),
     2),
    ("large values, mixed signs",
     lambda: (-x[0] - x[1] - x[2], C.penalty(1000.5 * x[0] - 999.75 * x[1] + 0.25 * x[2], lt=0.75)), -2),
    ("halves, non-strict", lambda: (-x[0] - x[1] - 2 * x[2], C.less_equal(0.5 * x[0] + 0.5 * x[1] + x[2], 1)), -2),
    ("quarters, non-strict", lambda: (x[0] + 2 * x[1], C.greater_equal(0.25 * x[0] + 0.5 * x[1], 0.5)), 2),
    ("tenths, equal", lambda: (x[2] - x[0] - x[1], C.equal_to(0.1 * x[0] + 0.2 * x[1] + 0.3 * x[2], 0.3)), -2),
    # No step: the bound moved by 1e-5 max(1, |r|) keeps the readers off r.
    ("no step, below", lambda: (-x[0] - x[1], C.penalty(math.sqrt(2) * x[0] + x[1], lt=math.sqrt(2) + 1)), -1),
    ("no step, above", lambda: (x[0] + x[1], C.penalty(math.sqrt(2) * x[0] + x[1], gt=math.sqrt(2))), 2),
    ("no step, the greatest value within the margin",
     lambda: (x[0] + x[1], C.penalty(math.sqrt(2) * x[0] + x[1], gt=math.sqrt(2) + 1 - 1e-5)), 2),
    # Large constants meet the bound on the lattice: (1, 0) violates p > 10^7 + 0.01, and (1, 1) meets p <=
    # 3999999.94.
    ("a large constant, above", lambda: (x[0] + 3 * x[1], C.penalty(0.01 * x[0] + 0.02 * x[1] + 1e7, gt=10000000.01)), 3),
    ("a large constant, below", lambda: (-x[0] - x[1], C.penalty(4000000 - 0.03 * x[0] - 0.03 * x[1], le=3999999.94)),
     -2),
    # A clamp is its range, two linear rows: its squared penalty, which the
    # files held before, was a quadratic row neither reader takes.
    ("clamp, step 0.01", lambda: (-1.0 * SUM, C.clamp(0.01 * SUM, 0.01, 0.02)), -2),
    ("clamp, step 0.001", lambda: (-1.0 * SUM, C.clamp(0.001 * SUM, 0.001, 0.002)), -2),
    ("clamp, step 0.0001", lambda: (-1.0 * SUM, C.clamp(0.0001 * SUM, 0.0001, 0.0002)), -2),
    ("clamp, cents", lambda: (-1.0 * CENTS, C.clamp(CENTS, 5.01, 30.01)), -30.01),
    ("clamp, cents beside a constant, labelled",
     lambda: (x[0] - x[3], C.clamp(CENTS + 1e6, 1e6 + 5.02, 1e6 + 25, label="c") + C.penalty(x[0] + x[3], le=1, label="c")),
     -1),
    ("clamp, quarters of both signs", lambda: (x[1] - x[2], C.clamp(0.25 * x[0] - 0.5 * x[1] + 0.75 * x[2] + 0.3, 0.3, 0.8)),
     0),
    # 52 logical variables, 49 of them the slack of rows written as their
    # comparisons: the file lists the three its rows name (CBC refused the
    # list of all 52).
    ("budgets in cents", lambda: (-(3 * x[0] + 4 * x[1] + 2 * x[2]), _budgets()), -5),
    # Rows that hold at every assignment state their constraints.
    ("always-true rows", lambda: (-1.0 * SUM, C.less_equal(x[0] + x[1], 2, label="r1") + C.greater_equal(SUM, 0)
                                  + C.clamp(x[2] + x[3], 0, 2) + C.less_equal(0.25 * x[0] + 0.5 * x[3], 1)), -4),
]


def _rows(text):
    """The rows of an LP text of short rows (one line each), each without the
    blank it starts with."""
    lines = text.split("Subject To\n")[1].split("Binaries\n")[0].splitlines()
    assert all(line.startswith(" ") for line in lines), lines
    return [line[1:] for line in lines]


def _model_optimum(model, objective, n, index=None):
    """The least objective over the assignments of n variables the model's
    constraints accept (`index`: original variable -> the model's)."""
    index = index or {i: i for i in range(n)}
    best = math.inf
    for bits in itertools.product((0, 1), repeat=n):
        if all(_feasible(model, {index[i]: b for i, b in enumerate(bits) if i in index})):
            best = min(best, objective.decode(list(bits)))
    return best


def _run_reader(name, args, cwd):
    """Runs an LP reader with a time limit, no standard input, in `cwd`."""
    program = shutil.which(name)
    if program is None:
        pytest.skip(f"{name} is not installed (scripts/setup.sh installs glpk-utils and coinor-cbc)")
    done = subprocess.run([program, *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    return done


class _Solution(typing.NamedTuple):
    """What an LP reader reports: the optimum, the names of the rows it read
    (in file order) and the value of each variable."""
    objective: float
    rows: list
    values: dict


def _run_glpsol(path, cwd):
    """glpsol's report on an LP file."""
    (cwd / "glpsol.out").unlink(missing_ok=True)
    _run_reader("glpsol", ["--lp", str(path), "--tmlim", "60", "-o", "glpsol.out"], cwd)
    return (cwd / "glpsol.out").read_text()


def _glpsol(path, cwd):
    report = _run_glpsol(path, cwd)
    assert re.search(r"^Status:\s+INTEGER OPTIMAL", report, re.M), report
    objective = float(re.search(r"^Objective:\s+\S+ = (\S+)", report, re.M).group(1))
    rows, columns = report.split("Row name", 1)[1].split("Column name", 1)
    return _Solution(objective, re.findall(r"^\s+\d+ (\S+)", rows, re.M),
                     {name: float(v) for name, v in re.findall(r"^\s+\d+ (\S+)\s+\*\s+(\S+)", columns, re.M)})


def _run_cbc(path, cwd):
    """The lines of CBC's solution file for an LP file, its preprocessing
    off, so that it solves the rows as the file states them."""
    (cwd / "cbc.out").unlink(missing_ok=True)
    done = _run_reader("cbc", [str(path), "sec", "60", "preprocess", "off", "solve", "printingOptions", "all", "solu",
                               "cbc.out"], cwd)
    # A file CBC does not read leaves no solution (and a zero exit status).
    assert (cwd / "cbc.out").exists(), done.stdout
    return (cwd / "cbc.out").read_text().splitlines()


def _cbc(path, cwd):
    first, *lines = _run_cbc(path, cwd)
    assert first.startswith("Optimal - objective value "), first
    # Every row, then every column, each numbered from 0.
    entries = [line.split() for line in lines]
    columns = max(k for k, entry in enumerate(entries) if entry[0] == "0")
    return _Solution(float(first.split()[-1]), [entry[1] for entry in entries[:columns]],
                     {entry[1]: float(entry[2]) for entry in entries[columns:]})


def _glpsol_optimum(path, cwd):
    return _glpsol(path, cwd).objective


def _cbc_optimum(path, cwd):
    return _cbc(path, cwd).objective


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("what, make, optimum", REAL_READER_MODELS, ids=[m[0] for m in REAL_READER_MODELS])
def test_real_lp_readers_find_the_models_optimum(tmp_path, what, make, optimum):
    objective, constraints = make()
    model = ostrel.BinaryQuadraticModel(objective, constraints)
    assert _model_optimum(model, objective, 4) == pytest.approx(optimum, abs=1e-9)
    path = tmp_path / "m.lp"
    ostrel.save_lp(model, str(path))
    assert _glpsol_optimum(path, tmp_path) == pytest.approx(optimum, abs=1e-6)
    assert _cbc_optimum(path, tmp_path) == pytest.approx(optimum, abs=1e-6)
    # Read back by this module, from both formats: the same optimum.
    for fmt, (save, load) in FORMATS.items():
        path = tmp_path / f"back.{fmt}"
        save(model, str(path))
        loaded, names = load(str(path))
        assert _model_optimum(loaded, objective, 4, _original_indices(names)) == pytest.approx(optimum, abs=1e-9), fmt


# ---- what a file names ------------------------------------------------------------------------
#
# "Binaries" lists the variables the objective and the rows name, and no
# other: the slack of a constraint written as its comparison appears in no
# row. A QPLIB file counts its variables up to the largest index it uses.

def _named_and_listed(text):
    """The variables an LP text names before "Binaries", and those it lists
    there, each in ascending order."""
    head, binaries = text.split("\nBinaries\n")
    named = sorted(set(re.findall(r"\bx_\d+\b", head)), key=lambda v: int(v[2:]))
    return named, binaries.split("End\n")[0].split()


@pytest.mark.parametrize("make, listed", [
    (lambda: ostrel.BinaryQuadraticModel(-(3 * x[0] + 4 * x[1] + 2 * x[2]), _budgets()), ["x_0", "x_1", "x_2"]),
    # Constraints alone: the objective names x_0 with the coefficient 0.
    (lambda: ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), C.less_equal(x[1] + 2 * x[2] + 3 * x[3], 4)),
     ["x_0", "x_1", "x_2"]),
    # A constraint of degree three is written as its penalty, which names
    # its slack and ancillary variables.
    (lambda: ostrel.BinaryQuadraticModel(x[0], C.less_equal(x[0] * x[1] * x[2] + x[3], 1)
                                         + C.less_equal(2 * x[0] + 3 * x[3], 4)), None),
])
def test_binaries_list_the_variables_the_file_names(tmp_path, make, listed):
    model = make()
    ostrel.save_lp(model, str(tmp_path / "m.lp"))
    named, binaries = _named_and_listed((tmp_path / "m.lp").read_text())
    assert binaries == named
    if listed:
        assert named == listed and model.num_logical_vars > len(listed)
    else:
        assert len(named) > 4
    ostrel.save_qplib(model, str(tmp_path / "m.qplib"))
    count = int((tmp_path / "m.qplib").read_text().split("# number of variables\n")[1].split()[0])
    assert count == int(named[-1][2:]) + 1


# A constraint that every assignment meets is written as its comparison at
# the end of its polynomial's range on each side it bounds (a clamp whose one
# side always holds as its other side alone), never as a row without
# variables: load_lp and load_qplib read its left side back.
@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("make, rows, read", [
    (lambda: C.less_equal(x[0] + x[1], 2, label="r1"), ["r1: x_0 + x_1 <= 2"], ["r1: q_0 + q_1 <= 2"]),
    (lambda: C.less_equal(x[0] + x[1], 5), ["x_0 + x_1 <= 2"], ["q_0 + q_1 <= 2"]),
    (lambda: C.greater_equal(x[0] + x[1], 0), ["x_0 + x_1 >= 0"], ["q_0 + q_1 >= 0"]),
    (lambda: C.greater_equal(0.25 * x[0] + 0.5 * x[1] + 3, -1), ["0.25 x_0 + 0.5 x_1 >= 0"],
     ["0.25 q_0 + 0.5 q_1 >= 0"]),
    (lambda: C.clamp(x[0] + x[1], 0, 2, label="c"), ["c: x_0 + x_1 >= 0", "c_2: x_0 + x_1 <= 2"],
     ["c: 0 <= q_0 + q_1 <= 2"]),
    (lambda: C.clamp(x[0] + x[1], 1, 2), ["x_0 + x_1 >= 1"], ["q_0 + q_1 >= 1"]),
    (lambda: C.clamp(x[0] + x[1], -3, 1), ["x_0 + x_1 <= 1"], ["q_0 + q_1 <= 1"]),
    (lambda: C.less_equal(x[0] * x[1] - x[0], 1, method=IF.RelaxationQuadra), ["- x_0 + [ 1 x_0 * x_1 ] <= 1"],
     ["q_0 q_1 - q_0 <= 1"]),
    # The relaxations of p >= v hold -p <= -v.
    (lambda: C.greater_equal(x[0] + x[1], 0, method=IF.RelaxationLinear), ["- x_0 - x_1 <= 0"],
     ["- q_0 - q_1 <= 0"]),
])
def test_rows_that_always_hold_state_their_constraint(tmp_path, make, rows, read):
    model = ostrel.BinaryQuadraticModel(x[0] + x[1], make())
    ostrel.save_lp(model, str(tmp_path / "m.lp"))
    assert _rows((tmp_path / "m.lp").read_text()) == rows
    loaded, _ = ostrel.load_lp(str(tmp_path / "m.lp"))
    assert [str(t[0]) for t in loaded.input_constraints] == read
    ostrel.save_qplib(model, str(tmp_path / "m.qplib"))
    loaded, _ = ostrel.load_qplib(str(tmp_path / "m.qplib"))
    assert len(loaded.input_constraints) == 1 and " q_1" in str(loaded.input_constraints[0][0])


# Constraints alone (n queens, a sudoku): the objective "0 x_0" and every row,
# the diagonals of one square that always hold among them, go to GLPK and
# CBC, which find assignments the model accepts; so do the models read back.
def _queens(n):
    a = ostrel.gen_symbols(ostrel.BinaryPoly, n, n)
    line = lambda cells: sum(cells[1:], cells[0])
    rows = [C.one_hot(line(a[i])) for i in range(n)]
    rows += [C.one_hot(line([a[i][j] for i in range(n)])) for j in range(n)]
    for d in range(-(n - 1), n):
        rows.append(C.less_equal(line([a[i][i - d] for i in range(n) if 0 <= i - d < n]), 1))
        rows.append(C.less_equal(line([a[i][n - 1 + d - i] for i in range(n) if 0 <= n - 1 + d - i < n]), 1))
    return ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), sum(rows[1:], rows[0]))


def _sudoku():
    """A 4 x 4 sudoku with four givens: variable 16 r + 4 c + d says that
    digit d stands at row r, column c."""
    a = ostrel.gen_symbols(ostrel.BinaryPoly, 4, 4, 4)
    rows = [C.one_hot(sum(a[r][c][1:], a[r][c][0]), label=f"cell_{r}_{c}") for r in range(4) for c in range(4)]
    for d in range(4):
        for k in range(4):
            rows.append(C.one_hot(sum((a[k][c][d] for c in range(1, 4)), a[k][0][d])))
            rows.append(C.one_hot(sum((a[r][k][d] for r in range(1, 4)), a[0][k][d])))
            box = [a[2 * (k // 2) + i][2 * (k % 2) + j][d] for i in range(2) for j in range(2)]
            rows.append(C.one_hot(sum(box[1:], box[0])))
    rows += [C.equal_to(a[r][c][d], 1) for r, c, d in [(0, 0, 0), (1, 2, 1), (2, 1, 2), (3, 3, 3)]]
    return ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), sum(rows[1:], rows[0]))


def _accepts(model, values, index):
    """Whether the model accepts the values of a file's variables x_k (`index`:
    the model's variable of each file variable)."""
    return all(ok for _, ok in model.check_constraints({index[k]: round(v) for k, v in values.items() if k in index}))


@pytest.mark.parametrize("make", [lambda: _queens(4), _sudoku], ids=["queens", "sudoku"])
def test_constraints_only_models_through_real_lp_readers(tmp_path, make):
    model = make()
    path = tmp_path / "m.lp"
    ostrel.save_lp(model, str(path))
    if model.num_logical_vars <= 16:
        assert _model_optimum(model, ostrel.BinaryPoly(), model.num_logical_vars) == 0
    logical = {f"x_{k}": i for i, k in model.logical_mapping.items()}
    loaded_lp, lp_names = ostrel.load_lp(str(path))
    ostrel.save_qplib(model, str(tmp_path / "m.qplib"))
    loaded_qplib, qplib_names = ostrel.load_qplib(str(tmp_path / "m.qplib"))
    qplib_index = {f"x_{name}": j for name, j in qplib_names.items()}
    for solve in (_glpsol, _cbc):
        solution = solve(path, tmp_path)
        assert solution.objective == 0
        assert _accepts(model, solution.values, logical), solve.__name__
        assert _accepts(loaded_lp, solution.values, lp_names), solve.__name__
        assert _accepts(loaded_qplib, solution.values, qplib_index), solve.__name__


# ---- row names that every reader takes ----------------------------------------------------
#
# Rows are written one blank in, where GLPK reads names that it takes for
# keywords (or their beginnings) at the start of a line. A label that CBC
# takes for a keyword in any case (or "obj", its objective's name), or one
# that GLPK or CBC refuses or renames (a period first; any of /<=>[]|), is
# refused, naming it.
KEPT_LABELS = ["E", "e", "st", "ST", "S.T.", "s.t.", "st.", "Minimize", "min", "MAX", "maximum", "subject", "such",
               "b", "bo", "bin", "g", "gen", "i", "int", "integ", "m", "infinity", "e1", "x.y", "a(1),b", "#$%&",
               "_obj", "OBJ", "end_2"]
REFUSED_LABELS = ["End", "end", "END", "Bounds", "bound", "binary", "BINARIES", "general", "Generals", "integer",
                  "integers", "semi", "semis", "SOS", "free", "inf", "Inf", "obj", ".x", "/a", "a/b", "a|b", "a[1]",
                  "a<b", "a=b", "a>b", "1x", "a b", "a:b", "a-b"]


def test_labels_every_lp_reader_takes_come_back_as_they_are(tmp_path):
    rows = [C.less_equal(x[k % 4] + x[(k + 1) % 4], 1, label=label) for k, label in enumerate(KEPT_LABELS)]
    model = ostrel.BinaryQuadraticModel(-1.0 * SUM, sum(rows[1:], rows[0]))
    path = tmp_path / "m.lp"
    ostrel.save_lp(model, str(path))
    for solve in (_glpsol, _cbc):
        solution = solve(path, tmp_path)
        assert solution.rows == KEPT_LABELS, solve.__name__
        assert solution.objective == pytest.approx(-2, abs=1e-6), solve.__name__
    assert _row_names(path.read_text()) == KEPT_LABELS
    loaded, _ = ostrel.load_lp(str(path))
    assert _labels(loaded) == KEPT_LABELS


@pytest.mark.parametrize("label", REFUSED_LABELS)
def test_labels_some_lp_reader_would_not_take_back_are_refused(tmp_path, label):
    model = ostrel.BinaryQuadraticModel(x[0], C.less_equal(x[0] + x[1], 1, label=label))
    out = tmp_path / "m.lp"
    with pytest.raises(ValueError, match=f"^Constraint label is (not an LP name|an LP keyword): {re.escape(label)}$"):
        ostrel.save_lp(model, str(out))
    assert not out.exists()


# ---- the numbering --------------------------------------------------------------------------
#
# Files number the model's logical variables (logical_mapping), in which a
# constraint's slack variables take their numbers when the model numbers the
# constraint: a constraint added to a model takes numbers after the slack of
# those before it.
@pytest.mark.parametrize("make, q2", [
    (lambda: ostrel.BinaryQuadraticModel(x[0], C.less_equal(2 * x[0] + 3 * x[1], 4) + C.one_hot(x[1] + x[2])), 2),
    (lambda: x[0] + C.less_equal(2 * x[0] + 3 * x[1], 4) + C.one_hot(x[1] + x[2]), 5),
])
def test_files_number_the_models_logical_variables(tmp_path, make, q2):
    model = make()
    assert model.logical_mapping == {0: 0, 1: 1, 2: q2}
    ostrel.save_lp(model, str(tmp_path / "m.lp"))
    assert _rows((tmp_path / "m.lp").read_text())[1] == f"x_1 + x_{q2} = 1"
    ostrel.save_qplib(model, str(tmp_path / "m.qplib"))
    loaded, names = ostrel.load_qplib(str(tmp_path / "m.qplib"))
    assert names[str(q2)] == q2
    assert str(loaded.input_constraints[1][0]) == f"q_1 + q_{q2} == 1"
    # The example the docstrings give.
    if q2 == 5:
        assert "``q0 + less_equal(2 q0 + 3 q1, 4) + one_hot(q1 + q2)`` writes q2 as ``x_5``" in ostrel.save_lp.__doc__
        assert "writes q2 as the variable 6" in ostrel.save_qplib.__doc__


# ---- every row on the lattice ----------------------------------------------------------------
#
# Every row's bound is a value of its left side (the constant moved to the
# right): the last one its condition holds, printed to read back exactly. A
# file read back holds the same assignments of the original variables (for
# a constraint written as its penalty, some assignment of the slack).

def _feasible_projection(model, loaded, index, n):
    """For each assignment of the n original variables: whether the model
    accepts it, and whether the loaded model accepts it with some values of
    the file's other variables (`index`: the file's variable numbers -> the
    loaded model's; an original variable the file does not name is free)."""
    originals = {i: j for i, j in index.items() if i < n}
    others = [j for i, j in index.items() if i >= n]
    out = []
    for bits in itertools.product((0, 1), repeat=n):
        point = dict(enumerate(bits))
        here = all(ok for _, ok in model.check_constraints(point))
        there = any(all(ok for _, ok in loaded.check_constraints({**{originals[i]: b for i, b in point.items()
                                                                      if i in originals},
                                                                   **dict(zip(others, more))}))
                    for more in itertools.product((0, 1), repeat=len(others)))
        out.append((bits, here, there))
    return out


def _reads_back_alike(tmp_path, model, n):
    """Writes the model in both formats and reads each file back, asserting
    that the loaded model accepts the same assignments of the n original
    variables (_feasible_projection); gives [(format, loaded model,
    projection)]."""
    out = []
    for fmt, (save, load) in FORMATS.items():
        save(model, str(tmp_path / f"m.{fmt}"))
        loaded, names = load(str(tmp_path / f"m.{fmt}"))
        projection = _feasible_projection(model, loaded, _original_indices(names), n)
        for bits, here, there in projection:
            assert here == there, (fmt, bits)
        out.append((fmt, loaded, projection))
    return out


LATTICE_ROWS = [
    (lambda: C.penalty(0.25 * x[0] + 0.3, eq=0.55), "0.25 x_0 = 0.25"),
    (lambda: C.penalty(0.01 * x[0] + 0.02 * x[1] + 1e7, gt=10000000.01), "0.01 x_0 + 0.02 x_1 >= 0.02"),
    (lambda: C.penalty(4000000 - 0.03 * x[0] - 0.03 * x[1], le=3999999.94), "- 0.03 x_0 - 0.03 x_1 <= -0.06"),
    (lambda: C.less_equal(0.25 * x[0] + 0.5 * x[1], 0.7), "0.25 x_0 + 0.5 x_1 <= 0.5"),
    (lambda: C.penalty(0.25 * x[0] + 0.5 * x[1], lt=0.75), "0.25 x_0 + 0.5 x_1 <= 0.5"),
    (lambda: C.greater_equal(0.1 * x[0] + 0.2 * x[1] + 0.3 * x[2], 0.25), "0.1 x_0 + 0.2 x_1 + 0.3 x_2 >= 0.3"),
    (lambda: C.greater_equal(0.7 * x[0] + 0.1 * x[1], 0.8), "0.7 x_0 + 0.1 x_1 = 0.8"),
    (lambda: C.equal_to(19.99 * x[0] + 5.67 * x[1], 25.66), "19.99 x_0 + 5.67 x_1 = 25.66"),
    (lambda: C.less_equal(123456789.5 - 0.25 * x[0] + 0.75 * x[1], 123456789.5), "- 0.25 x_0 + 0.75 x_1 <= 0"),
    # Whole values: the last multiple of the coefficients' greatest common
    # divisor that the row holds, strict rows too (GLPK and CBC, whose
    # tolerance is relative, took 1e9 x_0 <= 999999999 at x_0 = 1).
    (lambda: C.less_equal(x[0] + x[1] + x[2], 1.5), "x_0 + x_1 + x_2 <= 1"),
    (lambda: C.penalty(x[0] + x[1] + 1, lt=3), "x_0 + x_1 <= 1"),
    (lambda: C.less_equal(1e9 * x[0], 999999999), "1e+09 x_0 <= 0"),
    (lambda: C.penalty(1e9 * x[0], lt=1e9), "1e+09 x_0 <= 0"),
    (lambda: C.penalty(-1e9 * x[0], gt=-1e9), "- 1e+09 x_0 >= 0"),
    (lambda: C.greater_equal(1e9 * x[0], 1), "1e+09 x_0 >= 1e+09"),
    (lambda: C.penalty(1e5 * x[0], lt=1e5), "1e+05 x_0 <= 0"),
    (lambda: C.less_equal(3e12 * x[0] + 3e12 * x[1], 5e12), "3e+12 x_0 + 3e+12 x_1 <= 3e+12"),
    (lambda: C.greater_equal(3e12 * x[0] + 5e12 * x[1] + 7e12 * x[2] + 1e12, 9.5e12), "3e+12 x_0 + 5e+12 x_1 + 7e+12 x_2 >= 9e+12"),
    # Without a step, a strict bound moves by the margin 1e-5 max(1, |r|),
    # not past the extreme that meets the row: every value further inside is
    # kept (these rows were written at the extreme, keeping it alone). A
    # value the row rejects within the margin of the bound (0 here) is
    # written apart from it by half the gap to the nearest value kept, where
    # a margin's 1e-5 left a reader's squared penalty 1e-10 to see it by.
    (lambda: C.penalty(2.68933 * x[0] - 0.979962 * x[1], lt=0), "2.68933 x_0 - 0.979962 x_1 <= -0.489981"),
    (lambda: C.penalty(math.sqrt(2) * x[0] - 0.5 * x[1], lt=0.5), "1.4142135623730951 x_0 - 0.5 x_1 <= 0.49999"),
    (lambda: C.penalty(x[0] / 3 + x[1] / 3, gt=0.1), "0.3333333333333333 x_0 + 0.3333333333333333 x_1 >= 0.10001"),
    (lambda: C.penalty(np.float32(0.1) * x[0] + np.float32(0.2) * x[1], gt=0),
     "0.10000000149011612 x_0 + 0.20000000298023224 x_1 >= 0.05000000074505806"),
    (lambda: C.penalty(2.68933 * x[0] - 0.979962 * x[1], lt=-0.979962 + 5e-6), "2.68933 x_0 - 0.979962 x_1 <= -0.979962"),
    # Like terms that cancelled leave coefficients off their fractions
    # (-0.029999999998835847 and -0.10999999940395355 for x_0 here), which
    # no reader finds the step in: the row states them as their lattice
    # values, its bounds lattice values on them (load_lp and load_qplib read
    # the second row as a polynomial without a step and lost (1, 1, 0)).
    (lambda: C.less_equal(75805.88 * (1 - x[0]) - 75805.85 * (1 - x[0]) + 0.02 * x[1], 0),
     "- 0.03 x_0 + 0.02 x_1 = -0.03"),
    (lambda: C.less_equal((1e7 + 0.12) * (1 - x[0]) - (1e7 + 0.01) * (1 - x[0]) + 0.03 * x[1] - 0.02 * x[2], 0.03),
     "- 0.11 x_0 + 0.03 x_1 - 0.02 x_2 <= -0.08"),
    (lambda: C.equal_to((1e6 + 0.06) * (1 - x[0]) - (1e6 + 0.07) * (1 - x[0]) + 0.01 * x[1] + 0.02 * x[2], 0.01),
     "0.01 x_0 + 0.01 x_1 + 0.02 x_2 = 0.02"),
    (lambda: C.clamp((1e7 + 0.85) * (1 - x[0]) - (1e7 + 0.88) * (1 - x[0]) + 0.01 * x[1] + 0.02 * x[2], -0.02, 0.01),
     "0.03 x_0 + 0.01 x_1 + 0.02 x_2 >= 0.01\n0.03 x_0 + 0.01 x_1 + 0.02 x_2 <= 0.04"),
    # A term that cancelled to within that rounding (-3.7252903539730653e-10
    # x_0) is no step of the lattice: the row states no term for it.
    (lambda: C.less_equal((1e7 + 0.1) * x[0] - 1e7 * x[0] - 0.1 * x[0] + 0.02 * x[1], 0.01), "0.02 x_1 = 0"),
    # An equality that holds no value is written half a step from the values
    # beside it (GLPK and CBC took 1e9 x_0 = 999999999 at x_0 = 1).
    (lambda: C.penalty(1e9 * x[0], eq=999999999), "1e+09 x_0 = 5e+08"),
    (lambda: C.penalty(0.01 * x[0] + 0.02 * x[1], eq=0.0100000001), "0.01 x_0 + 0.02 x_1 = 0.015"),
    # A clamp is its range: p >= lo, then p <= hi, each on the lattice; a
    # label goes to both rows, the second under a name of its own.
    (lambda: C.clamp(0.1 * x[0] + 0.2 * x[1] + 0.3 * x[2], 0.25, 0.45),
     "0.1 x_0 + 0.2 x_1 + 0.3 x_2 >= 0.3\n0.1 x_0 + 0.2 x_1 + 0.3 x_2 <= 0.4"),
    (lambda: C.clamp(0.25 * x[0] + 0.5 * x[1] + 0.3, 0.5, 0.8), "0.25 x_0 + 0.5 x_1 >= 0.25\n0.25 x_0 + 0.5 x_1 <= 0.5"),
    (lambda: C.clamp(x[0] + x[1] + x[2], 1, 2, label="c"), "c: x_0 + x_1 + x_2 >= 1\nc_2: x_0 + x_1 + x_2 <= 2"),
    (lambda: C.clamp(math.sqrt(2) * x[0] + x[1] - x[2], 0.5, 1.5),
     "1.4142135623730951 x_0 + x_1 - x_2 >= 0.5\n1.4142135623730951 x_0 + x_1 - x_2 <= 1.5"),
    # A penalty without a condition is its penalty "= 0".
    (lambda: C.penalty(x[0] * x[1] + x[2] - 1), "x_2 + [ 1 x_0 * x_1 ] = 1"),
]


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("make, row", LATTICE_ROWS)
def test_rows_lie_on_the_lattice_and_read_back_with_the_same_feasible_set(tmp_path, make, row):
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), make())
    path = tmp_path / "m.lp"
    ostrel.save_lp(model, str(path))
    assert "\n".join(_rows(path.read_text())) == row
    _reads_back_alike(tmp_path, model, 3)


@pytest.mark.parametrize("make, lower, upper", [
    (lambda: C.penalty(0.25 * x[0] + 0.3, eq=0.55), "0.25", "0.25"),
    # A clamp is one row with both bounds.
    (lambda: C.clamp(0.1 * x[0] + 0.2 * x[1] + 0.3 * x[2] + 0.05, 0.3, 0.45), "0.3", "0.4"),
])
def test_a_qplib_row_states_its_lattice_values_as_its_bounds(tmp_path, make, lower, upper):
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), make())
    ostrel.save_qplib(model, str(tmp_path / "m.qplib"))
    text = (tmp_path / "m.qplib").read_text()
    assert f"# lower bounds\n-2.0e+20\n1\n1 {lower}\n" in text and f"# upper bounds\n2.0e+20\n1\n1 {upper}\n" in text


# Rows every reader must read with the model's feasible set: rows without a
# step, and bounds at the ends of a row's values that the rounding of value -
# constant puts just past them (22/3 - 21/3 is 0.33333333333333304, 17/3 -
# 16/3 is 0.3333333333333339); strict rows without a step, whose bound moves
# by the margin only (written at the extreme, they lost the points between);
# rows at an extreme of a left side whose like terms cancelled (load_lp
# refused them); whole rows of large steps (GLPK and CBC, reading with a
# relative tolerance, took points past their bounds).
READ_BACK_ROWS = [
    lambda: C.greater_equal(x[0] / 3 + x[1] / 3 + 1 / 3, 2 / 3),
    lambda: C.less_equal(x[0] / 3 + x[1] / 3 + 1 / 3, 2 / 3),
    lambda: C.clamp(x[0] / 3 + x[1] / 3 + x[2] / 3 + 1 / 3, 2 / 3, 1),
    lambda: C.greater_equal(math.sqrt(2) * x[0] + x[1] / 3 + 0.1, 0.5),
    lambda: C.penalty(22 / 3 * x[0] - 21 / 3 * x[0] + 16 / 3, ge=17 / 3),
    lambda: C.penalty(16 / 3 - 22 / 3 * x[0] + 21 / 3 * x[0], le=5),
    lambda: C.penalty(22 / 3 * x[0] - 21 / 3 * x[0] + 16 / 3 + x[1] / 3, ge=6),
    lambda: C.equal_to(22 / 3 * x[0] - 21 / 3 * x[0] + 16 / 3, 17 / 3),
    lambda: C.clamp(22 / 3 * x[0] - 21 / 3 * x[0] + 16 / 3 + x[1] / 3, 17 / 3, 6),
    # Strict rows without a step.
    lambda: C.penalty(x[0] / 3 + x[1] / 3, gt=0.1),
    lambda: C.penalty(-(x[0] / 3 + x[1] / 3), lt=-0.1),
    lambda: C.penalty(-(x[0] / 7 + x[1] / 7), lt=-0.01),
    lambda: C.penalty(2 / 7 * x[0] + 3 / 7 * x[1], gt=0),
    lambda: C.penalty(x[0] + 3 / 7 * x[1] - math.pi / 4 * x[2], lt=-0.30682673482601974),
    lambda: C.penalty(np.float32(0.1) * x[0] + np.float32(0.2) * x[1], gt=0),
    # Like terms that cancelled, at the least and greatest values; the last
    # leaves a coefficient 4e-9 off its fraction.
    lambda: C.less_equal(75805.88 * (1 - x[0]) - 75805.85 * (1 - x[0]) + 0.02 * x[1], 0),
    lambda: C.greater_equal(75805.85 * (1 - x[0]) - 75805.88 * (1 - x[0]) + 0.02 * x[1] + 0.01 * x[2], 0.03),
    lambda: C.penalty(75805.88 * (1 - x[0]) - 75805.85 * (1 - x[0]) + 0.02 * x[1], lt=0.01),
    lambda: C.clamp(75805.85 * (1 - x[0]) - 75805.88 * (1 - x[0]) + 0.02 * x[1] - 0.01 * x[2], 0.02, 0.02),
    lambda: C.less_equal(75805888.88 * (1 - x[0]) - 75805888.85 * (1 - x[0]) + 0.02 * x[1] + 0.01 * x[2], 0),
    # The same at 10^6 and 10^7, bounds and equalities between the extremes
    # (load_lp and load_qplib lost or gained the points on the bound).
    lambda: C.less_equal((1e7 + 0.12) * (1 - x[0]) - (1e7 + 0.01) * (1 - x[0]) + 0.03 * x[1] - 0.02 * x[2], 0.03),
    lambda: C.greater_equal((1e7 + 0.25) * (1 - x[0]) - (1e7 + 0.37) * (1 - x[0]) - 0.05 * x[1] + 0.07 * x[2], -0.05),
    lambda: C.equal_to((1e6 + 0.06) * (1 - x[0]) - (1e6 + 0.07) * (1 - x[0]) + 0.01 * x[1] + 0.02 * x[2], 0.01),
    lambda: C.penalty((1e7 + 0.01) * x[0] - (1e7 + 0.12) * x[0] + 0.04 * x[1] + 0.07 * x[2], lt=0.01),
    lambda: C.penalty((1e6 + 0.06) * x[0] - (1e6 + 0.07) * x[0] + 0.01 * x[1] - 0.02 * x[2], eq=-0.01),
    lambda: C.clamp((1e7 + 0.85) * (1 - x[0]) - (1e7 + 0.88) * (1 - x[0]) + 0.01 * x[1] + 0.02 * x[2], -0.02, 0.01),
    # Whole rows of large steps.
    lambda: C.less_equal(1e9 * x[0], 999999999),
    lambda: C.penalty(1e9 * x[0], lt=1e9),
    lambda: C.penalty(-1e9 * x[0], gt=-1e9),
    lambda: C.greater_equal(1e9 * x[0], 1),
    lambda: C.penalty(1e5 * x[0], lt=1e5),
    lambda: C.less_equal(3e12 * x[0] + 3e12 * x[1] + 3e12 * x[2], 5e12),
    lambda: C.clamp(3e12 * x[0] + 3e12 * x[1] + 3e12 * x[2], 1e12, 5e12),
]


def _qplib_accepts(text, bits):
    """Whether every row of a QPLIB text holds at `bits` (the values of the
    file's variables) under the tolerance with which solvers read rows,
    1e-6 max(1, |bound|)."""
    from fractions import Fraction

    def tolerance(b):
        return Fraction(1, 10 ** 6) * max(1, abs(b))
    return all(lower - tolerance(lower) <= value(bits) <= upper + tolerance(upper)
               for value, lower, upper in _qplib_rows(text))


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("make", READ_BACK_ROWS)
def test_rows_read_back_with_the_same_feasible_set_by_every_reader(tmp_path, make):
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), make())
    _reads_back_alike(tmp_path, model, 3)
    # The QPLIB rows as solvers read them.
    text = (tmp_path / "m.qplib").read_text()
    logical = model.logical_mapping
    for bits in itertools.product((0, 1), repeat=3):
        point = [0] * (1 + max(logical.values()))
        for i, k in logical.items():
            point[k] = bits[i]
        assert _qplib_accepts(text, point) == all(_feasible(model, dict(enumerate(bits)))), bits
    # GLPK and CBC find the model's optimum of either direction at a point
    # the model accepts.
    for sign in (1, -1):
        objective = sign * (x[0] + 2 * x[1] + 4 * x[2])
        directed = ostrel.BinaryQuadraticModel(objective, make())
        logical = {f"x_{k}": i for i, k in directed.logical_mapping.items()}
        path = tmp_path / "o.lp"
        ostrel.save_lp(directed, str(path))
        for solve in (_glpsol, _cbc):
            solution = solve(path, tmp_path)
            assert solution.objective == pytest.approx(_model_optimum(directed, objective, 3), abs=1e-6)
            assert _accepts(directed, solution.values, logical), solve.__name__


def _qplib_rows(text):
    """The constraint rows of a QPLIB text as a reader takes them, exactly:
    [(value, lower, upper)], value(bits) the row's left side at an assignment
    of the file's variables (Fractions of the written numbers)."""
    from fractions import Fraction

    lines = iter(text.split("! constraints\n")[1].splitlines())
    terms, bounds = {}, {}
    for line in lines:
        if line in ("# quadratic terms", "# linear terms"):
            for _ in range(int(next(lines))):
                *ix, v = next(lines).split()
                k, *vars_ = (int(i) for i in ix)
                # A listed pair states half its value.
                terms.setdefault(k, []).append((tuple(i - 1 for i in vars_), Fraction(v) / len(vars_)))
        elif line in ("# lower bounds", "# upper bounds"):
            default = Fraction(next(lines))
            side = bounds.setdefault(line, {})
            side[None] = default
            for _ in range(int(next(lines))):
                k, v = next(lines).split()
                side[int(k)] = Fraction(v)
    lower, upper = bounds["# lower bounds"], bounds["# upper bounds"]
    return [(lambda bits, t=t: sum(c * math.prod(bits[i] for i in ix) for ix, c in t),
             lower.get(k, lower[None]), upper.get(k, upper[None])) for k, t in sorted(terms.items())]


# A clamp reaches a QPLIB file as one row lo <= p <= hi on p's lattice. Read
# with a tolerance of 1e-6, as solvers read rows, it holds exactly the
# clamp's points (in exact fractions of the typed decimals); its squared
# penalty "= 0", which the file held before, costs about a step squared for
# a violation of one step, and held every point at steps of 0.001 and finer.
@pytest.mark.parametrize("coefficients, constant, lo, hi", [
    (["0.01"] * 4, "0", "0.01", "0.02"),
    (["0.001"] * 4, "0", "0.001", "0.002"),
    (["0.0001"] * 4, "0", "0.0001", "0.0002"),
    (["0.0001"] * 4, "0", "0.00015", "0.00035"),
    (["19.99", "5.01", "24.99", "0.01"], "0", "5.01", "30.01"),
    (["19.99", "5.01", "24.99", "0.01"], "1000000", "1000005.02", "1000025"),
    (["0.25", "-0.5", "0.75", "0.5"], "0.3", "0.3", "1.05"),
])
def test_qplib_clamp_rows_read_at_1e_6_hold_exactly_the_clamps_points(tmp_path, coefficients, constant, lo, hi):
    from fractions import Fraction

    p = sum((float(c) * x[i] for i, c in enumerate(coefficients)), ostrel.BinaryPoly()) + float(constant)
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), C.clamp(p, float(lo), float(hi)))
    ostrel.save_qplib(model, str(tmp_path / "m.qplib"))
    ((value, lower, upper),) = _qplib_rows((tmp_path / "m.qplib").read_text())
    tolerance = Fraction(1, 10 ** 6)
    for bits in itertools.product((0, 1), repeat=4):
        exact = Fraction(constant) + sum(Fraction(c) * b for c, b in zip(coefficients, bits))
        read = lower - tolerance <= value(bits) <= upper + tolerance
        assert read == (Fraction(lo) <= exact <= Fraction(hi)), bits


# A clamp's rows read back with its feasible set: two one-sided constraints
# from an LP file, a clamp from a QPLIB file; a clamp spanning a thousand
# steps too, whose squared penalty row the readers refused before.
@pytest.mark.parametrize("make", [
    lambda: C.clamp(1234.56 * x[0] + 0.01 * x[1] - 1234.55 * x[2], 0, 0.02),
    lambda: C.clamp(0.25 * x[0] + 0.5 * x[1] - 0.75 * x[2] + 1e6, 1e6 - 0.5, 1e6 + 0.25),
    lambda: C.clamp(0.1 * x[0] + 0.2 * x[1] + 0.3 * x[2], 0.3, 0.5),
    lambda: C.clamp(0.0001 * (x[0] + x[1] + x[2] + x[3]), 0.0001, 0.0002),
    lambda: C.clamp(19.99 * x[0] + 5.01 * x[1] + 24.99 * x[2] + 0.01 * x[3], 19.99, 30.01),
    lambda: C.clamp(math.sqrt(2) * x[0] + x[1] - x[2], 0.5, 1.5),
    lambda: C.clamp(x[0] * x[1] + 2 * x[2] - x[3], 0, 1),
])
def test_a_clamp_reads_back_with_the_same_feasible_set(tmp_path, make):
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), make())
    for fmt, loaded, projection in _reads_back_alike(tmp_path, model, 4):
        assert len(loaded.input_constraints) == 1, fmt
        assert any(here for _, here, _ in projection) and not all(here for _, here, _ in projection)


# Clamps that share a label, beside other rows of it, read back as their
# clamps through both readers: the LP rows of a second clamp labelled c are
# c_3 and c_4 (load_lp read them as two rows, where either alone spans 10^6
# and its penalty cannot see the violation 0.1 below the range).
def _wide_clamp(label, shift=0):
    return C.clamp(1e6 * x[shift] + x[shift + 1] / 3 + x[(shift + 2) % 4] / 7, 0.1, 0.5, label=label)


@pytest.mark.parametrize("make", [
    lambda: _wide_clamp("c") + _wide_clamp("c"),
    lambda: _wide_clamp("c") + _wide_clamp("c") + _wide_clamp("c"),
    lambda: _wide_clamp("c") + C.less_equal(x[0] + x[3], 1, label="c") + _wide_clamp("c", 1),
    lambda: C.less_equal(x[1] + x[3], 1, label="a_2") + _wide_clamp("a") + _wide_clamp("a_2", 1) + _wide_clamp("a"),
])
def test_clamps_that_share_a_label_read_back_as_clamps(tmp_path, make):
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), make())
    for fmt, loaded, projection in _reads_back_alike(tmp_path, model, 4):
        assert len(loaded.input_constraints) == len(model.input_constraints), fmt
        assert any(here for _, here, _ in projection)


# A clamp whose left side reaches 3e9 while its range spans 0.4 squares a gap
# of 3e9, whose penalty cannot tell its least violation (0.1 below the range
# at 0, costing 0.01) from the rounding of its terms (about 8000): it is
# refused when built, so no file states it (it was built, and its rows read
# back as a clamp by both readers).
@pytest.mark.parametrize("make", [
    lambda: C.clamp(3e9 * x[0] + x[1] / 3 + x[2] / 7, 0.1, 0.5),
    lambda: C.clamp(3e9 * x[0] + 0.25 * x[1] + 0.5 * x[2], 0.1, 0.6),
])
def test_a_clamp_its_penalty_cannot_resolve_is_refused(make):
    with pytest.raises(ValueError, match="squares a gap of 3000000000[0-9] steps of 0.1"):
        make()


# load_lp reads a row `p >= a` and the row `p <= b` after it as one clamp
# when they state one range: the same left side, a value of p between the
# bounds, named as the writer names a clamp's rows (the second unnamed after
# an unnamed first, or named as the first or as it with `_` and digits, or
# both one name with `_` and digits). Other pairs stay two constraints.
@pytest.mark.parametrize("rows, read", [
    ([" x + y >= 1", " x + y <= 1"], ["1 <= q_0 + q_1 <= 1"]),
    ([" c: x + y + z >= 1", " c_12: x + y + z <= 2"], ["c: 1 <= q_0 + q_1 + q_2 <= 2"]),
    ([" c_3: x + y + z >= 1", " c_4: x + y + z <= 2"], ["c_3: 1 <= q_0 + q_1 + q_2 <= 2"]),
    ([" c_3: x + y + z >= 1", " c_3_2: x + y + z <= 2"], ["c_3: 1 <= q_0 + q_1 + q_2 <= 2"]),
    ([" c_3: x + y + z >= 1", " d_4: x + y + z <= 2"], ["c_3: q_0 + q_1 + q_2 >= 1", "d_4: q_0 + q_1 + q_2 <= 2"]),
    ([" c_3: x + y + z >= 1", " c_x4: x + y + z <= 2"], ["c_3: q_0 + q_1 + q_2 >= 1", "c_x4: q_0 + q_1 + q_2 <= 2"]),
    ([" c_3: x + y + z >= 1", " c: x + y + z <= 2"], ["c_3: q_0 + q_1 + q_2 >= 1", "c: q_0 + q_1 + q_2 <= 2"]),
    ([" _3: x + y + z >= 1", " _4: x + y + z <= 2"], ["_3: q_0 + q_1 + q_2 >= 1", "_4: q_0 + q_1 + q_2 <= 2"]),
    ([" c: x + y >= 1", " c: x + y <= 1"], ["c: 1 <= q_0 + q_1 <= 1"]),
    ([" a: x + y >= 1", " b: x + y <= 1"], ["a: q_0 + q_1 >= 1", "b: q_0 + q_1 <= 1"]),
    ([" c: x + y >= 1", " c_x: x + y <= 1"], ["c: q_0 + q_1 >= 1", "c_x: q_0 + q_1 <= 1"]),
    ([" c: x + y >= 1", " x + y <= 1"], ["c: q_0 + q_1 >= 1", "q_0 + q_1 <= 1"]),
    ([" x + y <= 1", " x + y >= 1"], ["q_0 + q_1 <= 1", "q_0 + q_1 >= 1"]),
    ([" x + y >= 1", " x + 2 y <= 1"], ["q_0 + q_1 >= 1", "q_0 + 2 q_1 <= 1"]),
    # No value between the bounds: each row as it stands.
    ([" x + y >= 2", " x + y <= 1"], ["q_0 + q_1 >= 2", "q_0 + q_1 <= 1"]),
    ([" 0.25 x + 0.5 y >= 0.3", " 0.25 x + 0.5 y <= 0.4"], ["0.25 q_0 + 0.5 q_1 >= 0.3", "0.25 q_0 + 0.5 q_1 <= 0.4"]),
    # A whole number between the bounds, but no multiple of the coefficients' divisor.
    ([" 2 x + 2 y >= 2.5", " 2 x + 2 y <= 3.5"], ["2 q_0 + 2 q_1 >= 2.5", "2 q_0 + 2 q_1 <= 3.5"]),
])
def test_load_lp_reads_the_two_rows_of_a_range_as_a_clamp(tmp_path, rows, read):
    path = tmp_path / "m.lp"
    path.write_text("Minimize\n x\nSubject To\n" + "\n".join(rows) + "\nBinaries\n x y z\nEnd\n")
    loaded, _ = ostrel.load_lp(str(path))
    assert [str(t[0]) for t in loaded.input_constraints] == read


# A penalty's condition is not checked against its polynomial's values, so
# a model may hold a row that no value meets, which the writers write as it
# is (an equality a step past the nearer extreme). Both readers read it as a
# row that holds nowhere, as GLPK and CBC do (they find the file
# infeasible): no assignment meets it, and it writes the same row again.
NOWHERE_ROWS = [
    (lambda: C.penalty(x[0] + x[1], gt=2.0), "x_0 + x_1 >= 3"),
    (lambda: C.penalty(x[0] + x[1], ge=2.5), "x_0 + x_1 >= 3"),
    (lambda: C.penalty(x[0] + x[1], lt=0), "x_0 + x_1 <= -1"),
    (lambda: C.penalty(x[0] + x[1], eq=5), "x_0 + x_1 = 3"),
    (lambda: C.penalty(-x[0] - x[1], eq=-7), "- x_0 - x_1 = -3"),
    (lambda: C.penalty(x[0] / 3 + x[1] / 7 + 0.5, le=0.25), "0.3333333333333333 x_0 + 0.14285714285714285 x_1 <= -0.25"),
    (lambda: C.penalty(x[0] / 3 + x[1] / 7, ge=1), "0.3333333333333333 x_0 + 0.14285714285714285 x_1 >= 1"),
    (lambda: C.penalty(0.25 * x[0] + 0.5 * x[1], gt=0.75), "0.25 x_0 + 0.5 x_1 >= 1"),
    (lambda: C.penalty(0.25 * x[0] + 0.5 * x[1], eq=-1), "0.25 x_0 + 0.5 x_1 = -0.25"),
    (lambda: C.penalty(1e9 * x[0] + 2e9 * x[1], lt=0), "1e+09 x_0 + 2e+09 x_1 <= -1e+09"),
    # A row without terms is a whole 1 past 0, as with whole constants (GLPK
    # read 0 x_0 >= 1e-05 as holding and solved the file).
    (lambda: C.penalty(x[0] - x[0] + 0.5, gt=0.5), "0 x_0 >= 1"),
    (lambda: C.penalty(x[0] - x[0] + 0.5, ge=0.6), "0 x_0 >= 1"),
    (lambda: C.penalty(x[0] - x[0] + 0.5, lt=0.5), "0 x_0 <= -1"),
    (lambda: C.penalty(x[0] - x[0] + 0.5, le=0.4), "0 x_0 <= -1"),
    (lambda: C.penalty(x[0] - x[0] + 0.5, eq=0.5001), "0 x_0 = 1"),
    (lambda: C.penalty(x[0] - x[0] + 0.5, eq=0.4999), "0 x_0 = -1"),
]


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("make, row", NOWHERE_ROWS)
def test_rows_that_hold_no_value_read_as_rows_that_hold_nowhere(tmp_path, make, row):
    model = ostrel.BinaryQuadraticModel(x[0] + 2 * x[1], make() + C.less_equal(x[0] + x[2], 1))
    path = tmp_path / "m.lp"
    ostrel.save_lp(model, str(path))
    assert _rows(path.read_text())[0] == row
    for fmt, (save, load) in FORMATS.items():
        save(model, str(tmp_path / f"m.{fmt}"))
        loaded, names = load(str(tmp_path / f"m.{fmt}"))
        index = _original_indices(names)
        for bits in itertools.product((0, 1), repeat=3):
            assert _feasible(loaded, {index[i]: b for i, b in enumerate(bits)}) == [False, bits[0] + bits[2] <= 1]
        assert loaded.input_constraints[0][0].penalty == ostrel.BinaryPoly(1.0)
        # Written again, the same rows.
        save(loaded, str(tmp_path / f"again.{fmt}"))
        loaded_again, _ = load(str(tmp_path / f"again.{fmt}"))
        assert [str(t[0]) for t in loaded_again.input_constraints] == [str(t[0]) for t in loaded.input_constraints]
    ostrel.save_lp(loaded, str(tmp_path / "again.lp"))
    assert _rows((tmp_path / "again.lp").read_text())[0] == row
    report = _run_glpsol(path, tmp_path)
    assert re.search(r"^Status:\s+(INTEGER EMPTY|UNDEFINED)", report, re.M), report
    assert _run_cbc(path, tmp_path)[0].startswith("Infeasible"), path.read_text()


# A row without a step whose condition holds at an extreme of its left side
# states its bound at or past that extreme as the written numbers place it:
# read exactly (Fractions of the texts), every row holds at every assignment
# the model accepts, and at no other. Bounds at an extreme once lay inside it
# by the rounding of value - constant: clamp(16 - 4/3 x0 + 1/3 x1, 13.9,
# 17.3), which holds everywhere, was written <= 0.33333333333333215, below
# 1/3 x1 as written.
THIRDS = x[0] / 3 + x[1] / 7 + x[2] / 11
S = 1 / 3 + 1 / 7 + 1 / 11
# An extreme that a row pins beside a large constant: the bound less the
# constant lay 2.1e-10 inside the extreme's exact sum (2.7122584534808993),
# where load_lp and load_qplib found no point; beside none, 3e-11 inside it.
PINNED = x[0] / 7 + x[1] / 3 + 2.23606797749979 * x[2]
ROOTS = 1.4142135623730951 * x[0] + 0.7071067811865476 * x[1] + 0.2 * x[2]


def _at_ones(p):
    return p.decode([1, 1, 1])


def _lp_rows_exactly(text):
    """The linear rows of an LP text as exact Fractions of their numbers:
    [(terms {variable index: coefficient}, relation, bound)]."""
    from fractions import Fraction

    lines = text.split("Subject To\n")[1].split("Binaries\n")[0].splitlines()
    rows = []
    for line in lines:
        # A row starts one blank in; a longer one goes on at the start of the
        # next lines.
        if line.startswith(" "):
            rows.append(line[1:])
        else:
            rows[-1] += " " + line
    out = []
    for row in rows:
        row = " ".join(row.split(": ", 1)[-1].split())
        left, relation, bound = re.fullmatch(r"(.*) (<=|>=|=) (\S+)", row).groups()
        terms = {}
        for sign, coefficient, variable in re.findall(r"(-\s)?(?:([^\s+]\S*)\s)?x_(\d+)", left):
            value = Fraction(coefficient) if coefficient else Fraction(1)
            terms[int(variable)] = -value if sign else value
        out.append((terms, relation, Fraction(bound)))
    return out


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("make", [
    lambda: C.clamp(16 - 4 / 3 * x[0] + 1 / 3 * x[1], 13.9, 17.3),
    lambda: C.clamp(16 - 4 / 3 * x[0] + 1 / 3 * x[1] + 1 / 7 * x[2], 13.9, 17.3),
    lambda: C.clamp(16 - 4 / 3 * x[0] - 1 / 7 * x[1] + 1 / 3 * x[2], 10, 16.3),
    lambda: C.less_equal(THIRDS + 0.7, 0.7 + S),
    lambda: C.less_equal(0.7 - THIRDS, 0.7),
    lambda: C.penalty(THIRDS + 5, ge=5 + S),
    lambda: C.greater_equal(THIRDS - 0.3, -0.3),
    lambda: C.penalty(5 - THIRDS, le=5 - S),
    lambda: C.penalty(THIRDS, gt=S - 1e-6),
    lambda: C.penalty(-THIRDS, lt=-S + 1e-6),
    lambda: C.greater_equal(PINNED + 2645751.3110645907, _at_ones(PINNED + 2645751.3110645907)),
    lambda: C.equal_to(PINNED + 2645751.3110645907, _at_ones(PINNED + 2645751.3110645907)),
    lambda: C.less_equal(2645751.3110645907 - PINNED, _at_ones(2645751.3110645907 - PINNED)),
    lambda: C.greater_equal(PINNED + 123456.789, _at_ones(PINNED + 123456.789)),
    lambda: C.equal_to(ROOTS, _at_ones(ROOTS)),
    lambda: C.equal_to(-ROOTS + 1e6 + 0.1, _at_ones(-ROOTS + 1e6 + 0.1)),
])
def test_rows_at_an_extreme_hold_it_as_written(tmp_path, make):
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), make())
    _reads_back_alike(tmp_path, model, 3)
    text = (tmp_path / "m.lp").read_text()
    lp_rows = _lp_rows_exactly(text)
    qplib_rows = _qplib_rows((tmp_path / "m.qplib").read_text())
    relations = {"<=": lambda a, b: a <= b, ">=": lambda a, b: a >= b, "=": lambda a, b: a == b}
    logical = model.logical_mapping
    for bits in itertools.product((0, 1), repeat=3):
        values = {logical[i]: b for i, b in enumerate(bits) if i in logical}
        point = [values.get(k, 0) for k in range(1 + max(logical.values()))]
        accepted = all(_feasible(model, dict(enumerate(bits))))
        assert all(relations[relation](sum(c * values[k] for k, c in terms.items()), bound)
                   for terms, relation, bound in lp_rows) == accepted, (bits, text)
        assert all(lower <= value(point) <= upper for value, lower, upper in qplib_rows) == accepted, bits


# Rows without a step whose bounds the writers choose among the values: one
# bound or two (short decimals between the kept and the rejected values read
# exactly, or a kept value itself, its texts summed exactly), each row one
# its reader builds. Read exactly (Fractions of their texts), each file's
# rows keep the assignments whose values, as the typed numbers give them
# exactly, meet the condition within the allowance of the bound's rounding
# (2^-50 |r|, at least 1e-10), and both files read back with them. Before,
# in order: the QPLIB clamp at the typed bounds was one load_qplib refused
# (its squared penalty spanned 22719786 steps of 0.866); both writers
# refused the equality of three assignments, though ">= 1600000" and "<=
# 1918187.5" state it; the last four were written at their typed bounds,
# which a reader refused (the first of them holds at its bound only on its
# exact sum 3334099.9999999996666, and the next keeps no value), or refused
# though ">= -2" and "<= 3333326.99" state the clamp.
def _held_within(relation, bounds):
    from fractions import Fraction

    b = [Fraction(t) for t in bounds]
    allowed = [max(Fraction(1, 10 ** 10), abs(r) / 2 ** 50) for r in b]
    return {"clamp": lambda v: b[0] - allowed[0] <= v <= b[1] + allowed[1],
            "eq": lambda v: abs(v - b[0]) <= allowed[0],
            "le": lambda v: v <= b[0] + allowed[0]}[relation]


SEARCHED_ROWS = [
    (["1.7320508075688772", "6558637.16953"], "0", "clamp", ["0.8660254037844386", "6558637.16953"]),
    (["959093.6521", "959093.6521", "1234567.891", "959093.6521", "0.30000000000000004"], "-0.30000000000000004",
     "eq", ["1918187.0042"]),
    (["333.3333333333333", "333.3333333333333", "100", "3333333.333333333", "0.022360679774997897",
      "2718.2818284590453"], "0", "le", ["3334100"]),
    (["5.437303094456898", "19.79698768431118", "3.758425020611517"], "0", "eq", ["28.99271579927412"]),
    (["2236067.97749979", "0.666667", "2236067.97749979", "2236067.97749979", "1732.0508075688772"], "2718280",
     "le", ["7190416.620829506"]),
    (["-1.4285714285714284", "3333330", "-3.14159", "0.27182818284590454", "-300"], "0", "clamp",
     ["-1.4285714285714282", "3333326.85841"]),
]


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("coefficients, constant, relation, bounds", SEARCHED_ROWS)
def test_searched_rows_hold_the_kept_values_read_exactly_and_read_back(tmp_path, coefficients, constant, relation,
                                                                       bounds):
    from fractions import Fraction

    n = len(coefficients)
    q = ostrel.gen_symbols(ostrel.BinaryPoly, n)
    p = sum((float(c) * q[i] for i, c in enumerate(coefficients)), ostrel.BinaryPoly()) + float(constant)
    typed = [float(t) for t in bounds]
    make = {"clamp": lambda: C.clamp(p, *typed), "eq": lambda: C.penalty(p, eq=typed[0]),
            "le": lambda: C.penalty(p, le=typed[0])}[relation]
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), make())
    held = _held_within(relation, bounds)
    kept = {bits: held(Fraction(constant) + sum(Fraction(c) * b for c, b in zip(coefficients, bits)))
            for bits in itertools.product((0, 1), repeat=n)}
    assert {bits: all(_feasible(model, dict(enumerate(bits)))) for bits in kept} == kept
    _reads_back_alike(tmp_path, model, n)
    lp_rows = _lp_rows_exactly((tmp_path / "m.lp").read_text())
    qplib_rows = _qplib_rows((tmp_path / "m.qplib").read_text())
    relations = {"<=": lambda a, b: a <= b, ">=": lambda a, b: a >= b, "=": lambda a, b: a == b}
    logical = model.logical_mapping
    for bits, keeps in kept.items():
        values = {logical[i]: b for i, b in enumerate(bits)}
        point = [values.get(k, 0) for k in range(1 + max(logical.values()))]
        assert all(relations[relation](sum(c * values[k] for k, c in terms.items()), bound)
                   for terms, relation, bound in lp_rows) == keeps, bits
        assert all(lower <= value(point) <= upper for value, lower, upper in qplib_rows) == keeps, bits


# Rows of whole steps of 10^9 to 10^12 state their bounds as the exact
# decimal of the multiple of the step they hold: read exactly (Fractions of
# the texts), they hold where the typed numbers hold, and CBC finds the
# optimum over those points. They were written half a step of a
# hundredth past the multiple (-8000000000.025 for -8000000000.02, -2e+10 for
# -20000000000.01), or as the shortest text of the multiple's double
# (2000001010.3516846 for 2000001010.3516845703125, the sum of the
# coefficients as written).
G = "400.0001220703125"  # 400 + 1/8192
G7 = "2000000610.3515625"  # 5 10^6 G
WHOLE_STEP_ROWS = [
    # (coefficients, constant, relation, bound): the typed numbers.
    (["-8000000000.02"], "4000000000.02", "le", "0.01"),
    (["-20000000000.01"], "10000000000", "le", "0.01"),
    (["-2000000000000.5"], "1000000000000", "le", "0.01"),
    (["-2000000000000.5"], "1000000000000", "ge", "-1000000000000.5"),
    (["3000000000.03", "-5000000000.05", "1000000000.01"], "0.5", "lt", "-1000000000.01"),
    ([G, G7], "0", "eq", "2000001010.3516845703125"),
    ([G, G7], "0", "ge", "2000001010.3516845703125"),
    ([G, "-" + G7], "0", "ge", "-2000000210.3514404296875"),
]


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("coefficients, constant, relation, bound", WHOLE_STEP_ROWS)
def test_whole_step_rows_of_large_coefficients_hold_their_multiples_exactly(tmp_path, coefficients, constant,
                                                                            relation, bound):
    from fractions import Fraction

    p = sum((float(c) * x[i] for i, c in enumerate(coefficients)), ostrel.BinaryPoly()) + float(constant)
    builder = {"le": C.less_equal, "ge": C.greater_equal, "eq": C.equal_to}.get(relation)
    compare = {"le": lambda a, b: a <= b, "ge": lambda a, b: a >= b, "lt": lambda a, b: a < b,
               "eq": lambda a, b: a == b}[relation]
    n = len(coefficients)
    typed = {bits: compare(Fraction(constant) + sum(Fraction(c) * b for c, b in zip(coefficients, bits)),
                           Fraction(bound)) for bits in itertools.product((0, 1), repeat=n)}
    row = builder(p, float(bound)) if builder else C.penalty(p, **{relation: float(bound)})
    objective = x[0] + 2 * x[1] + 4 * x[2]
    model = ostrel.BinaryQuadraticModel(objective, row)
    for bits, holds in typed.items():
        assert all(_feasible(model, dict(enumerate(bits)))) == holds, bits
    _reads_back_alike(tmp_path, model, n)
    lp_rows = _lp_rows_exactly((tmp_path / "m.lp").read_text())
    qplib_rows = _qplib_rows((tmp_path / "m.qplib").read_text())
    relations = {"<=": lambda a, b: a <= b, ">=": lambda a, b: a >= b, "=": lambda a, b: a == b}
    logical = model.logical_mapping
    for bits, holds in typed.items():
        values = {logical[i]: b for i, b in enumerate(bits)}
        point = [values.get(k, 0) for k in range(1 + max(logical.values()))]
        assert all(relations[r](sum(c * values[k] for k, c in terms.items()), b)
                   for terms, r, b in lp_rows) == holds, (bits, (tmp_path / "m.lp").read_text())
        assert all(lower <= value(point) <= upper for value, lower, upper in qplib_rows) == holds, bits
    # Each bound is itself the multiple the row holds at: exactly a value of
    # its left side as written, in both files.
    points = [[values.get(k, 0) for k in range(1 + max(logical.values()))]
              for values in ({logical[i]: b for i, b in enumerate(bits)} for bits in typed)]
    for terms, _, b in lp_rows:
        assert b in {sum(c * point[k] for k, c in terms.items()) for point in points}, (b, terms)
    for value, lower, upper in qplib_rows:
        for b in (lower, upper):
            assert abs(b) >= 10**20 or b in {value(point) for point in points}, b
    path = tmp_path / "m.lp"
    optimum = min(objective.decode(list(bits) + [0] * (3 - n)) for bits, holds in typed.items() if holds)
    assert _cbc_optimum(path, tmp_path) == pytest.approx(optimum, abs=1e-6), path.read_text()


# Random models of cents, quarters and tenths beside constants from 0 to
# 10^9, each row stated by a builder or a penalty's condition, a bound on or
# between the left side's values: glpsol and cbc find the optimum over the
# assignments exact arithmetic (fractions.Fraction) accepts, which is also
# what check_constraints accepts, and the files read back with that feasible
# set.

def _random_model(rng):
    from fractions import Fraction

    unit, top = rng.choice([(Fraction("0.01"), 400), (Fraction("0.25"), 12), (Fraction("0.1"), 30)])
    constants = [Fraction(0), Fraction(1000000), Fraction("10000000.5"), Fraction(123456789), Fraction(-987654321)]
    rows, exact = [], []
    for _ in range(rng.randint(1, 3)):
        coefficients = {i: unit * rng.choice([k for k in range(-top, top + 1) if k]) for i in rng.sample(range(4), rng.randint(2, 4))}
        constant = rng.choice(constants)
        value = lambda bits, c=coefficients, k=constant: k + sum(v * bits[i] for i, v in c.items())
        some = value([rng.randint(0, 1) for _ in range(4)])
        bound = some + unit * rng.choice([0, 0, Fraction(1, 2), Fraction(-1, 2), 1, -1])
        rel = rng.choice(["le", "ge", "lt", "gt", "eq"]) if bound == some else rng.choice(["le", "ge", "lt", "gt"])
        poly = sum((float(v) * x[i] for i, v in coefficients.items()), ostrel.BinaryPoly()) + float(constant)
        try:
            builder = {"le": C.less_equal, "ge": C.greater_equal, "eq": C.equal_to}.get(rel)
            row = builder(poly, float(bound)) if builder and rng.random() < 0.5 else C.penalty(poly, **{rel: float(bound)})
        except ValueError:
            continue
        rows.append(row)
        test = {"le": lambda v, b=bound: v <= b, "ge": lambda v, b=bound: v >= b, "lt": lambda v, b=bound: v < b,
                "gt": lambda v, b=bound: v > b, "eq": lambda v, b=bound: v == b}[rel]
        exact.append(lambda bits, value=value, test=test: test(value(bits)))
    objective = sum((rng.choice([-3, -2, -1, 1, 2, 3]) * 0.5 * x[i] for i in range(4)), ostrel.BinaryPoly())
    return objective, rows, exact


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("seed", range(24))
def test_random_fractional_models_through_real_lp_readers(tmp_path, seed):
    import random

    rng = random.Random(seed)
    while True:
        objective, rows, exact = _random_model(rng)
        points = [bits for bits in itertools.product((0, 1), repeat=4) if all(t(bits) for t in exact)]
        if rows and points:
            break
    constraints = rows[0]
    for r in rows[1:]:
        constraints = constraints + r
    model = ostrel.BinaryQuadraticModel(objective, constraints)
    for bits in itertools.product((0, 1), repeat=4):
        assert all(ok for _, ok in model.check_constraints(dict(enumerate(bits)))) == (bits in points), bits
    optimum = min(objective.decode(list(bits)) for bits in points)
    path = tmp_path / "m.lp"
    ostrel.save_lp(model, str(path))
    assert _glpsol_optimum(path, tmp_path) == pytest.approx(optimum, abs=1e-6), path.read_text()
    assert _cbc_optimum(path, tmp_path) == pytest.approx(optimum, abs=1e-6), path.read_text()
    _reads_back_alike(tmp_path, model, 4)


# A row whose penalty doubles cannot resolve is refused on reading, named,
# though the model that wrote it was built: a penalty's own condition.
@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
def test_rows_doubles_cannot_resolve_are_refused_on_reading(tmp_path):
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(),
                                        C.penalty(9999999.99 * x[0] + 0.01 * x[1] + 0.03 * x[2], gt=10000000.01))
    for fmt, (save, load) in FORMATS.items():
        save(model, str(tmp_path / f"m.{fmt}"))
        with pytest.raises(ValueError, match=r"^(row 1|constraint 1) \(lines? .*\): the penalty of the constraint .* "
                                             r"squares a gap of \d+ steps"):
            load(str(tmp_path / f"m.{fmt}"))


# A builder's row whose file must state a bound its reader cannot build:
# the model keeps q2 = 1, 1e-10 past its bound, so the file's bound lies at 1
# or past it, where the reader's slack spares that value and its squared gap
# of 1e-4 to the next one lies below the rounding of coefficients of 1e8.
# The writer refuses it with the reader's reason, leaving the file as it was.
def test_a_row_whose_file_its_reader_would_refuse_is_refused_on_writing(tmp_path):
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 4)
    left = 10000 * q[0] + q[1] / 3 + q[2] + 0.0001 * q[3] + 1e6 + (99999999.99 * q[0] - 99999999.98 * q[0])
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), C.less_equal(left, 1000000.9999999999, label="c"))
    for fmt, (save, _) in FORMATS.items():
        path = tmp_path / f"m.{fmt}"
        path.write_text("before")
        with pytest.raises(ValueError, match=r"^Constraint 'c': no bound a file can state both holds the values the "
                                             r"constraint keeps and reads back as a constraint: the penalty of the "
                                             r"constraint .* squares a gap of \d+ steps"):
            save(model, str(path))
        assert path.read_text() == "before"


# ---- row names ---------------------------------------------------------------------------
#
# Every row of an LP file has a name of its own (GLPK refuses a name defined
# twice): a label shared by several rows is written as it is the first time,
# then with "_2", "_3", ... appended, skipping every name the model's labels
# or earlier rows hold. load_lp reads the names as the labels.

def _row_names(text):
    """The name of each row of an LP text, None for a row without one."""
    return [row.split(": ")[0] if ": " in row else None for row in _rows(text)]


def _labels(model):
    return [term[0].label for term in model.input_constraints]


@pytest.mark.parametrize("labels, names, read", [
    (["row", "row", "row"], ["row", "row_2", "row_3"], ["row", "row_2", "row_3"]),
    (["a", "a", "a_2"], ["a", "a_3", "a_2"], ["a", "a_3", "a_2"]),
    (["a_2", "a", "a", "a_2"], ["a_2", "a", "a_3", "a_2_2"], ["a_2", "a", "a_3", "a_2_2"]),
    (["a", "", "a", ""], ["a", None, "a_2", None], ["a", "", "a_2", ""]),
    # A clamp's two rows share its label, and so do their names; they read
    # back as the clamp, under the first.
    ([("clamp", "c"), "c", "c_2"], ["c", "c_3", "c_4", "c_2"], ["c", "c_4", "c_2"]),
    ([("clamp", "c"), ("clamp", "c"), "c"], ["c", "c_2", "c_3", "c_4", "c_5"], ["c", "c_3", "c_5"]),
    ([("clamp", "")], [None, None], [""]),
])
def test_rows_that_share_a_label_get_names_of_their_own(tmp_path, labels, names, read):
    def make(i, label):
        if isinstance(label, tuple):
            return C.clamp(x[i % 4] + x[(i + 1) % 4] + x[(i + 2) % 4], 1, 2, label=label[1])
        return C.less_equal(x[i % 4] + x[(i + 1) % 4], 1, label=label)

    constraints = [make(i, label) for i, label in enumerate(labels)]
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), sum(constraints[1:], constraints[0]))
    ostrel.save_lp(model, str(tmp_path / "m.lp"))
    assert _row_names((tmp_path / "m.lp").read_text()) == names
    loaded, _ = ostrel.load_lp(str(tmp_path / "m.lp"))
    assert _labels(loaded) == read


# A 3 x 3 assignment whose one-hot rows (one per row and per column of the
# assignment) all carry the label "row": both real readers solve its file to
# the brute-force optimum, and load_lp gives each row its name as its label.
def test_an_assignment_whose_rows_share_a_label_through_real_lp_readers(tmp_path):
    a = ostrel.gen_symbols(ostrel.BinaryPoly, 3, 3)
    costs = [[4, 1, 3], [2, 5, 1], [3, 2, 4]]
    objective = sum((costs[i][j] * a[i][j] for i in range(3) for j in range(3)), ostrel.BinaryPoly())
    rows = [C.one_hot(a[i][0] + a[i][1] + a[i][2], label="row") for i in range(3)]
    rows += [C.one_hot(a[0][j] + a[1][j] + a[2][j], label="row") for j in range(3)]
    model = ostrel.BinaryQuadraticModel(objective, sum(rows[1:], rows[0]))
    optimum = _model_optimum(model, objective, 9)
    assert optimum == 5
    path = tmp_path / "m.lp"
    ostrel.save_lp(model, str(path))
    names = ["row", "row_2", "row_3", "row_4", "row_5", "row_6"]
    assert _row_names(path.read_text()) == names
    assert _glpsol_optimum(path, tmp_path) == pytest.approx(optimum, abs=1e-6)
    assert _cbc_optimum(path, tmp_path) == pytest.approx(optimum, abs=1e-6)
    loaded, index = ostrel.load_lp(str(path))
    assert _labels(loaded) == names
    assert _model_optimum(loaded, objective, 9, _original_indices(index)) == optimum


# ---- the length of row names ------------------------------------------------------------------
#
# GLPK refuses a row name of 256 characters or more ("token too long") and CBC
# aborts on one of 452: a name of 255 characters, its suffix included, reads
# back through every reader, and a label that makes a longer one is refused,
# naming it, before the file is touched.
def test_row_names_of_255_characters_read_back_through_every_reader(tmp_path):
    long, shared = "r" * 255, "s" * 253
    rows = (C.less_equal(x[0] + x[1], 1, label=long) + C.less_equal(x[1] + x[2], 1, label=shared)
            + C.less_equal(x[2] + x[3], 1, label=shared))
    model = ostrel.BinaryQuadraticModel(-1.0 * SUM, rows)
    names = [long, shared, shared + "_2"]
    path = tmp_path / "m.lp"
    ostrel.save_lp(model, str(path))
    # A name longer than a line stands alone on its line.
    assert re.findall(r"^ (\S+):$", path.read_text(), re.M) == names
    solution = _glpsol(path, tmp_path)
    assert solution.rows == names
    assert solution.objective == pytest.approx(-2, abs=1e-6)
    # CBC reads the rows, naming them by its defaults (it does so for every
    # row of a file that holds a name of more than 100 characters).
    solution = _cbc(path, tmp_path)
    assert solution.rows == ["cons0", "cons1", "cons2"]
    assert solution.objective == pytest.approx(-2, abs=1e-6)
    assert _labels(ostrel.load_lp(str(path))[0]) == names
    ostrel.save_qplib(model, str(tmp_path / "m.qplib"))
    assert _labels(ostrel.load_qplib(str(tmp_path / "m.qplib"))[0]) == [long, shared, shared]


@pytest.mark.parametrize("fmt, constraints, label, length", [
    ("lp", lambda: C.less_equal(x[0] + x[1], 1, label="a" * 256), "a" * 256, 256),
    ("qplib", lambda: C.less_equal(x[0] + x[1], 1, label="a" * 256), "a" * 256, 256),
    ("lp", lambda: C.less_equal(x[0] + x[1], 1, label="a" * 500), "a" * 500, 500),
    # A label of 255 that a second row shares: that row's name gets "_2".
    ("lp", lambda: C.less_equal(x[0] + x[1], 1, label="b" * 255) + C.less_equal(x[2] + x[3], 1, label="b" * 255),
     "b" * 255, 257),
    # A clamp's second row shares its label too.
    ("lp", lambda: C.clamp(x[0] + x[1] + x[2], 1, 2, label="c" * 255) + C.one_hot(SUM), "c" * 255, 257),
])
def test_a_label_that_makes_a_row_name_beyond_255_characters_is_refused(tmp_path, fmt, constraints, label, length):
    model = ostrel.BinaryQuadraticModel(x[0], constraints())
    save, _ = FORMATS[fmt]
    out = tmp_path / f"m.{fmt}"
    with pytest.raises(ValueError, match=f"^Constraint label makes a row name of {length} characters, more than the "
                                         f"255 that readers take: {label}$"):
        save(model, str(out))
    assert not out.exists()


# ---- numbers beyond the double range -------------------------------------------------------
#
# No reader takes a number beyond the double range (GLPK refuses them all): a
# coefficient, constant or bound beyond it, and like terms that add up beyond
# it, are refused naming their line, never read as the largest double.
# QPLIB's infinity value, and bounds at or past it, keep their meaning.
def _lp_text(objective, rows):
    return f"Minimize\n {objective}\nSubject To\n{rows}\nBinaries\n x y\nEnd\n"


NINES = "9" * 5000


@pytest.mark.parametrize("objective, rows, message", [
    ("1e400 x", " x + y <= 1", "The coefficient 1e400 lies beyond the double range on line 2"),
    (f"{NINES} x", " x + y <= 1",
     "The coefficient 999999999999999999999999... (5000 characters) lies beyond the double range on line 2"),
    ("x - 1E+400 y", " x + y <= 1", "The coefficient 1E+400 lies beyond the double range on line 2"),
    ("x + [ 1e400 x * y ] / 2", " x + y <= 1", "The coefficient 1e400 lies beyond the double range on line 2"),
    ("x + [ 2 x * y - 1e400 y ^ 2 ] / 2", " x + y <= 1",
     "The coefficient 1e400 lies beyond the double range on line 2"),
    ("x + 1e400", " x + y <= 1", "The constant 1e400 lies beyond the double range on line 2"),
    ("x - 1e400", " x + y <= 1", "The constant 1e400 lies beyond the double range on line 2"),
    ("x", " c1: x + y <= 1\n c2: 2e999 x + y >= 1", "The coefficient 2e999 lies beyond the double range on line 5"),
    ("x", " x + [ 1e400 x * y ] <= 1", "The coefficient 1e400 lies beyond the double range on line 4"),
    ("x", " x + y <= 1e400", "The bound 1e400 lies beyond the double range on line 4"),
    ("x", " c: x + y >= - 1e400", "The bound 1e400 lies beyond the double range on line 4"),
    ("x", f" x + y = {NINES}.5",
     "The bound 999999999999999999999999... (5002 characters) lies beyond the double range on line 4"),
    # Like terms whose exact sum lies beyond the range: the line of the last
    # of them.
    ("1e308 x + 1e308 x", " x + y <= 1", "The coefficients of one term add up beyond the double range on line 2"),
    ("x", " c: 1.5e308 x + y\n + 1.5e308 x <= 1",
     "The coefficients of one term add up beyond the double range on line 5"),
    ("x + [ 1.5e308 x * y + 1.5e308 y * x\n + 1.5e308 x * y ] / 2", " x + y <= 1",
     "The coefficients of one term add up beyond the double range on line 3"),
    ("1.7e308 x - 1.7e308 x + 1.7e308 x\n + 1.7e308 x - 1e308 x", " x + y <= 1",
     "The coefficients of one term add up beyond the double range on line 3"),
])
def test_load_lp_refuses_numbers_beyond_the_double_range(tmp_path, objective, rows, message):
    path = _write(tmp_path, _lp_text(objective, rows))
    with pytest.raises(RuntimeError, match=f"^{re.escape(message)}$"):
        ostrel.load_lp(str(path))


def test_load_lp_reads_numbers_at_the_ends_of_the_double_range(tmp_path):
    path = _write(tmp_path, _lp_text("1.7976931348623157e308 x - 1.7976931348623157e308 y + 1e-400 x",
                                     " x + [ 1e308 x * y ] <= 1.7976931348623157e308"))
    model, _ = ostrel.load_lp(str(path))
    assert model.input_poly == ostrel.BinaryPoly({(0,): 1.7976931348623157e308, (1,): -1.7976931348623157e308})


def _qplib_text(quadratic=("1 2 1",), default="0", linear=("1 1",), constant="0", rows=("1 1 1",),
                infinity="1e20", lower="-1e20", upper="1", names=()):
    """A QPLIB file of two variables and one linear row; with the defaults,
    the quadratic entry is on line 7, the default linear coefficient on line
    8, the linear entry on line 10, the constant on line 11, the row's entry
    on line 13 and the first variable name on line 26."""
    lines = ["t", "QBL", "minimize", "2", "1", str(len(quadratic)), *quadratic, default, str(len(linear)), *linear,
             constant, str(len(rows)), *rows, infinity, lower, "0", upper, "0", "0", "0", "0", "0", "0", "0",
             str(len(names)), *names, "0"]
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("parts, message", [
    (dict(quadratic=("1 2 1e400",)), "The coefficient 1e400 lies beyond the double range on line 7"),
    (dict(quadratic=("1 2 1D400",)), "The coefficient 1e400 lies beyond the double range on line 7"),
    (dict(default="-1e400"), "The default linear coefficient -1e400 lies beyond the double range on line 8"),
    (dict(linear=(f"1 {NINES}",)),
     "The coefficient 999999999999999999999999... (5000 characters) lies beyond the double range on line 10"),
    (dict(constant="1e400"), "The objective constant 1e400 lies beyond the double range on line 11"),
    (dict(rows=("1 2 -1e400",)), "The coefficient -1e400 lies beyond the double range on line 13"),
    # Entries adding up beyond the range: a linear coefficient beside a
    # diagonal entry, a third quadratic entry of one pair, a row's second.
    (dict(quadratic=("1 1 1.7e308",), linear=("1 1.7e308",)),
     "The coefficients of one term add up beyond the double range on line 10"),
    (dict(quadratic=("1 2 1.7e308", "2 1 1.7e308", "1 2 1.7e308")),
     "The coefficients of one term add up beyond the double range on line 9"),
    (dict(rows=("1 1 1.7e308", "1 1 1.7e308")),
     "The coefficients of one term add up beyond the double range on line 14"),
    (dict(linear=("1 1.7e308", "1 1.7e308")), "The coefficients of one term add up beyond the double range on line 11"),
    # A lower bound at the infinity value stays refused.
    (dict(lower="1e400"), "Cannot set constraint bound to infinity on constraint 1"),
    (dict(infinity="1e400", lower="1.79769313486232E+308"), "Cannot set constraint bound to infinity on constraint 1"),
])
def test_load_qplib_refuses_numbers_beyond_the_double_range(tmp_path, parts, message):
    path = tmp_path / "m.qplib"
    path.write_text(_qplib_text(**parts))
    with pytest.raises(RuntimeError, match=f"^{re.escape(message)}$"):
        ostrel.load_qplib(str(path))


# Like terms whose magnitudes add up beyond the double range but that cancel
# (1e308 x - 1e308 x) are read as their exact sum, no term, in rows,
# equalities, objectives and quadratic terms: the file reads as the one
# without them (they raised an IndexError that named no line).
@pytest.mark.parametrize("fmt, text, reference", [
    ("lp", _lp_text("x", " c: 1e308 x - 1e308 x + y <= 0.5"), _lp_text("x", " c: 0 x + y <= 0.5")),
    ("lp", _lp_text("x", " c: 1e308 x - 1e308 x + y = 1"), _lp_text("x", " c: 0 x + y = 1")),
    ("lp", _lp_text("1e308 x - 1e308 x + y", " c: x + y <= 1"), _lp_text("0 x + y", " c: x + y <= 1")),
    ("lp", _lp_text("x + [ 1.7e308 x * y + 1.7e308 y * x - 1.7e308 x * y - 1.7e308 x * y ] / 2", " c: x + y <= 1"),
     _lp_text("x", " c: x + y <= 1")),
    ("lp", _lp_text("x", " c: [ 1e308 x * y - 1e308 y * x ] + y >= 1"), _lp_text("x", " c: 0 x + y >= 1")),
    ("lp", _lp_text("x", " c: 1.7976931348623157e308 x + y - 1.7976931348623157e308 x <= 0.5"),
     _lp_text("x", " c: 0 x + y <= 0.5")),
    ("qplib", _qplib_text(rows=("1 1 1e308", "1 1 -1e308", "1 2 1")), _qplib_text(rows=("1 2 1",))),
    ("qplib", _qplib_text(quadratic=("1 2 1.7e308", "2 1 1.7e308", "1 2 -1.7e308", "2 1 -1.7e308")),
     _qplib_text(quadratic=())),
    # Past the range a sum that leaves no term, then one that is in range,
    # then the other variables' coefficients.
    ("qplib", _qplib_text(quadratic=("1 1 1.7e308", "1 1 1.7e308", "1 1 -1.7e308")),
     _qplib_text(quadratic=("1 1 1.7e308",))),
    # Running sums that pass the range before the terms cancel.
    ("lp", _lp_text("x", " c: 1.7e308 x + 1.7e308 x - 1.7e308 x - 1.7e308 x + y <= 0.5"), _lp_text("x", " c: 0 x + y <= 0.5")),
    ("lp", _lp_text("1.7e308 x + 1.7e308 x - 1.7e308 x - 1.7e308 x + y", " c: x + y <= 1"),
     _lp_text("0 x + y", " c: x + y <= 1")),
    ("lp", _lp_text("x", " c: [ 1.7e308 x * y + 1.7e308 y * x - 1.7e308 x * y - 1.7e308 x * y ] + y >= 1"),
     _lp_text("x", " c: 0 x + y >= 1")),
    ("lp", _lp_text("y + [ 1.7e308 x ^ 2 + 1.7e308 x * x ] / 2 - 1.7e308 x", " c: x + y <= 1"),
     _lp_text("y", " c: x + y <= 1")),
    ("qplib", _qplib_text(rows=("1 1 1.7e308", "1 1 1.7e308", "1 1 -1.7e308", "1 1 -1.7e308", "1 2 1")),
     _qplib_text(rows=("1 2 1",))),
    ("qplib", _qplib_text(linear=("1 1.7e308", "1 1.7e308", "1 -1.7e308", "1 -1.7e308", "2 1")),
     _qplib_text(linear=("2 1",))),
    ("qplib", _qplib_text(quadratic=("1 1 1.7e308", "1 1 1.7e308"), linear=("1 -1.7e308",)),
     _qplib_text(quadratic=(), linear=())),
])
def test_like_terms_that_cancel_beyond_the_double_range_read_as_their_sum(tmp_path, fmt, text, reference):
    load = FORMATS[fmt][1]
    (tmp_path / f"m.{fmt}").write_text(text)
    (tmp_path / f"r.{fmt}").write_text(reference)
    model, names = load(str(tmp_path / f"m.{fmt}"))
    expected, expected_names = load(str(tmp_path / f"r.{fmt}"))
    assert names == expected_names and model.input_poly == expected.input_poly
    assert [(str(t[0]), t[0].penalty) for t in model.input_constraints] == \
        [(str(t[0]), t[0].penalty) for t in expected.input_constraints]


# Like terms are their exact sum rounded once, in any order: the running sum
# of 1e7 x + 6e-10 x + 6e-10 x stays at 1e7 (and of 3333333.3333333335 x +
# 1.5e-10 x + 1.5e-10 x at 3333333.3333333335, a coefficient without a step
# whose row states it in full). Repeated QPLIB entries add up
# wherever they stand: the linear entries of one variable (which replace the
# default coefficient together), quadratic and row entries, a diagonal entry
# beside its variable's linear coefficient.
EXACT = {(0,): 10000000.000000002}


@pytest.mark.parametrize("fmt, text, objective, row", [
    ("lp", _lp_text("1e7 x + 6e-10 x + 6e-10 x", " c: x + y <= 1"), EXACT, None),
    ("lp", _lp_text("6e-10 x + 1e7 x + 6e-10 x", " c: x + y <= 1"), EXACT, None),
    ("lp", _lp_text("x", " c: 1.5e-10 x + 3333333.3333333335 x + y + 1.5e-10 x <= 1"), None,
     "3333333.333333334 x_0 + x_1"),
    ("qplib", _qplib_text(quadratic=(), linear=("1 1e7", "1 6e-10", "1 6e-10")), EXACT, None),
    ("qplib", _qplib_text(quadratic=(), linear=("1 1", "1 2")), {(0,): 3.0}, None),
    ("qplib", _qplib_text(quadratic=(), default="5", linear=("1 1", "1 2")), {(0,): 3.0, (1,): 5.0}, None),
    ("qplib", _qplib_text(quadratic=("1 1 2e7",), linear=("1 6e-10", "1 6e-10")), EXACT, None),
    ("qplib", _qplib_text(quadratic=("1 2 1", "2 1 2"), linear=()), {(0, 1): 1.5}, None),
    ("qplib", _qplib_text(rows=("1 1 1.5e-10", "1 1 3333333.3333333335", "1 1 1.5e-10")), None, "3333333.333333334 x_0"),
])
def test_like_terms_read_as_their_exact_sum(tmp_path, fmt, text, objective, row):
    (tmp_path / f"m.{fmt}").write_text(text)
    model, _ = FORMATS[fmt][1](str(tmp_path / f"m.{fmt}"))
    if objective is not None:
        assert model.input_poly == ostrel.BinaryPoly(objective)
        assert model.input_poly.asdict() == ostrel.BinaryPoly(objective).asdict()
    if row is not None:
        # The row as written again: its left side's coefficients in full.
        ostrel.save_lp(model, str(tmp_path / "again.lp"))
        assert _rows((tmp_path / "again.lp").read_text())[0].startswith(("c: " if fmt == "lp" else "") + row + " ")


@pytest.mark.parametrize("parts, constraint", [
    # The infinity value as files write it, a little beyond the range, and
    # bounds at or past it: no bound.
    (dict(infinity="1.79769313486232E+308", lower="-1.79769313486232E+308", upper="1e400"),
     "-infinity <= q_0 <= infinity"),
    (dict(infinity="1e400", lower="-1e400", upper="1.79769313486232E+308"), "-infinity <= q_0 <= infinity"),
    # Past a finite infinity value.
    (dict(lower="-1e999", upper="1e20"), "-infinity <= q_0 <= infinity"),
    (dict(lower="1", upper="1e400"), "q_0 >= 1"),
    (dict(lower="-1e400", upper="0"), "q_0 <= 0"),
])
def test_load_qplib_keeps_the_infinity_value_and_bounds_past_it(tmp_path, parts, constraint):
    path = tmp_path / "m.qplib"
    path.write_text(_qplib_text(**parts))
    model, _ = ostrel.load_qplib(str(path))
    assert [str(term[0]) for term in model.input_constraints] == [constraint]


# Each variable has one name: its name line's (a later line replaces an
# earlier one) or else its number less one. Two variables of one name are
# refused, naming the name.
@pytest.mark.parametrize("names, result", [
    (("1 alpha", "2 alpha"), "Variable name alpha given to variables 1 and 2 on line 27"),
    (("2 alpha", "1 alpha"), "Variable name alpha given to variables 1 and 2 on line 27"),
    # Variable 1 keeps the name "0".
    (("2 0",), "Variable name 0 given to variables 1 and 2 on line 26"),
    (("1 1",), "Variable name 1 given to variables 1 and 2 on line 26"),
    (("1 b", "2 a", "1 a"), "Variable name a given to variables 1 and 2 on line 28"),
    # Names that exchange the defaults, and a name given again.
    (("1 1", "2 0"), {"1": 0, "0": 1}),
    (("1 a", "1 b"), {"b": 0, "1": 1}),
    (("1 a", "2 b", "1 b", "2 a"), {"b": 0, "a": 1}),
])
def test_load_qplib_gives_each_variable_one_name(tmp_path, names, result):
    path = tmp_path / "m.qplib"
    path.write_text(_qplib_text(names=names))
    if isinstance(result, str):
        with pytest.raises(RuntimeError, match=f"^{re.escape(result)}$"):
            ostrel.load_qplib(str(path))
    else:
        assert ostrel.load_qplib(str(path))[1] == result


@pytest.mark.parametrize("constraint, rows, qplib_bounds", [
    (lambda one: ostrel.constraint.less_equal(one, 2), [" 0 x_0 <= 0"], ("-2.0e+20\n0", "2.0e+20\n1\n1 0")),
    (lambda one: ostrel.constraint.greater_equal(one, 0), [" 0 x_0 >= 0"], ("-2.0e+20\n1\n1 0", "2.0e+20\n0")),
    (lambda one: ostrel.constraint.equal_to(one, 1), [" 0 x_0 = 0"], ("-2.0e+20\n1\n1 0", "2.0e+20\n1\n1 0")),
    (lambda one: ostrel.constraint.clamp(one, 0, 2), [" 0 x_0 >= 0", " 0 x_0 <= 0"],
     ("-2.0e+20\n1\n1 0", "2.0e+20\n1\n1 0")),
])
def test_a_constant_constraint_states_its_own_relation_with_zero(tmp_path, constraint, rows, qplib_bounds):
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    model = ostrel.BinaryQuadraticModel(q[1] + q[2], constraint(q[0] - q[0] + 1))
    ostrel.save_lp(model, str(tmp_path / "m.lp"))
    text = (tmp_path / "m.lp").read_text()
    assert text.split("Subject To\n")[1].split("Binaries\n")[0].splitlines() == rows
    ostrel.save_qplib(model, str(tmp_path / "m.qplib"))
    text = (tmp_path / "m.qplib").read_text()
    lower = text.split("# lower bounds\n")[1].split("\n\n")[0]
    upper = text.split("# upper bounds\n")[1].split("\n\n")[0]
    assert (lower, upper) == qplib_bounds
    for path, load in ((tmp_path / "m.lp", ostrel.load_lp), (tmp_path / "m.qplib", ostrel.load_qplib)):
        back, _ = load(str(path))
        assert all(t[0].is_satisfied(list(x)) for t in back.input_constraints
                   for x in itertools.product([0, 1], repeat=3))


def test_only_the_lower_side_of_a_wide_clamp_is_refused_alone():
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    p = 1e6 * x[0] + x[1] / 3 + x[2] / 7
    with pytest.raises(ValueError, match="squares a gap"):
        ostrel.constraint.greater_equal(p, 0.1)
    upper = ostrel.constraint.less_equal(p, 0.5)
    both = ostrel.constraint.clamp(p, 0.1, 0.5)
    points = [list(v) for v in itertools.product([0, 1], repeat=3)]
    assert [v for v in points if upper.is_satisfied(v)] == [[0, 0, 0], [0, 0, 1], [0, 1, 0], [0, 1, 1]]
    assert [v for v in points if both.is_satisfied(v)] == [[0, 0, 1], [0, 1, 0], [0, 1, 1]]
