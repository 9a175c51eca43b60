"""help() of the module's public objects names the Python classes a user can
import, never a C++ type: every class exists before the functions and methods
that take or return it are defined, and the signatures pybind11 writes then
name the class (`ostrel.IsingPoly`, `ostrel.client.QuorvelClient`)."""

import builtins
import importlib
import inspect
import pydoc
import re
import typing

import pytest

import ostrel

MODULES = ("ostrel", "ostrel.constraint", "ostrel.client", "ostrel.client.ocean")

# A qualified C++ name of the module's own code, the standard library or the
# binding library, as a signature would show a type that no class stands for.
CPP_NAME = re.compile(r"\b(?:tessel|ostrel|std|pybind11)::\w|\(anonymous namespace\)")

# A signature line of help(): "name(arg: type, ...) -> type", possibly
# numbered as one overload of several.
SIGNATURE = re.compile(r"^\s*(?:\d+\. )?\w+\((.*)\)(?: -> (.*))?$")


def public_objects():
    """(qualified name, object) of every public class and function of the
    modules, aliases included."""
    for module_name in MODULES:
        module = importlib.import_module(module_name)
        for name in sorted(vars(module)):
            obj = getattr(module, name)
            if name.startswith("_") or inspect.ismodule(obj):
                continue
            if inspect.isclass(obj) or callable(obj):
                yield f"{module_name}.{name}", obj


def help_text(obj):
    return pydoc.render_doc(obj, renderer=pydoc.plaintext)


def split_top_level(text):
    """The parts of text between the commas outside brackets."""
    parts, depth, part = [], 0, ""
    for char in text:
        depth += (char in "[(<") - (char in "])>")
        if char == "," and depth == 0:
            parts.append(part)
            part = ""
        else:
            part += char
    return parts + [part]


def signature_types(text):
    """Every type name the signature lines of a help() text give a parameter
    or a result ("List[ostrel.BinaryPoly]" gives List and ostrel.BinaryPoly)."""
    for line in text.splitlines():
        match = SIGNATURE.match(line.lstrip(" |"))
        if not match:
            continue
        parameters, result = match.groups()
        annotations = [p.split(": ", 1)[1].split(" = ")[0] for p in split_top_level(parameters) if ": " in p]
        for annotation in annotations + ([result] if result else []):
            yield from re.findall(r"[A-Za-z_][\w.]*", annotation)


@pytest.fixture(scope="module")
def helps():
    texts = {name: help_text(obj) for name, obj in public_objects()}
    # The walk reaches the polynomial, solver and client classes at least.
    assert {"ostrel.BinaryPoly", "ostrel.Solver", "ostrel.client.QuorvelClient"} <= texts.keys()
    return texts


def test_no_help_names_a_cpp_type(helps):
    offenders = [
        f"{name}: {line.strip()}"
        for name, text in helps.items()
        for line in text.splitlines()
        if CPP_NAME.search(line)
    ]
    assert not offenders, f"{len(offenders)} lines of help() name C++ types:\n" + "\n".join(offenders)


def python_type(name):
    """Whether name is one Python knows: a class of the module or of NumPy, a
    built-in type, a typing name, or "function"."""
    root, _, path = name.partition(".")
    if root in ("ostrel", "numpy") and path:
        obj = importlib.import_module(root)
        for part in path.split("."):
            obj = getattr(obj, part, None)
        return inspect.isclass(obj)
    if name in ("None", "function"):
        return True
    return isinstance(getattr(builtins, name, None), type) or hasattr(typing, name)


def test_every_type_a_signature_names_is_a_python_type(helps):
    unknown = sorted(
        {f"{name}: {t}" for name, text in helps.items() for t in signature_types(text) if not python_type(t)}
    )
    assert not unknown, "signatures name types that Python does not know:\n" + "\n".join(unknown)


# A class registered after the one whose method names it, in one
# registration pass, showed as its C++ name in these places.
NAMED_CLASSES = [
    ("ostrel.BinaryPoly", "to_Ising(self: ostrel.BinaryPoly, ascending: bool = True) -> ostrel.IsingPoly"),
    (
        "ostrel.BinaryPoly",
        "__add__(self: ostrel.BinaryPoly, arg0: ostrel.BinaryConstraint) -> ostrel.BinaryQuadraticModel",
    ),
    ("ostrel.IsingIntPoly", "to_Matrix(self: ostrel.IsingIntPoly) -> Tuple[ostrel.IsingIntMatrix, int]"),
    (
        "ostrel.BinaryConstraint",
        "__add__(self: ostrel.BinaryConstraint, arg0: ostrel.BinaryIntConstraint) -> ostrel.BinaryConstraints",
    ),
    ("ostrel.SolverResult", "__getitem__(self: ostrel.SolverResult, arg0: int) -> ostrel.SolverSolution"),
    (
        "ostrel.client.QuorvelClientResult",
        "__getitem__(self: ostrel.client.QuorvelClientResult, arg0: int) -> ostrel.client.ClientSolution",
    ),
    (
        "ostrel.client.QiskitClient",
        "solve(self: ostrel.client.QiskitClient, arg0: ostrel.BinaryPoly) -> ostrel.client.QiskitClientResult",
    ),
]


@pytest.mark.parametrize(("name", "expected"), NAMED_CLASSES)
def test_help_names_the_python_class(helps, name, expected):
    assert expected in helps[name]


def test_a_refused_call_lists_the_client_classes():
    # Solver's constructors carry no signature lines in help(); the error of
    # a call that no overload takes lists them.
    with pytest.raises(TypeError) as refused:
        ostrel.Solver(1)
    message = str(refused.value)
    assert "Solver(client: ostrel.client.QuorvelClient)" in message
    assert "Solver(client: ostrel.client.ocean.DWaveSamplerClient)" in message
    assert not CPP_NAME.search(message), message
