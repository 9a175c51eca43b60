"""Helpers of the array tests: arrays and views of constants laid out with
gaps, the operand kinds, and numpy's values of results."""
import numpy as np

import ostrel

A = ostrel.BinaryPolyArray
P = ostrel.BinaryPoly
CLASSES = (A, ostrel.BinaryPolyArrayView1, ostrel.BinaryPolyArrayView2, ostrel.BinaryPolyArrayView3)


def array_of(values):
    """A BinaryPolyArray of the constants of a numpy value, zero-dimensional
    ones included."""
    x = np.asarray(values, dtype=float)
    return A([float(x)]).reshape() if x.ndim == 0 else A(x)


def receiver(values, depth):
    """An object of class CLASSES[depth] showing `values` (at least one axis).
    Views read every second element of their storage along the last axis, so
    their strides are not those of a fresh array."""
    x = np.asarray(values, dtype=float)
    if depth == 0:
        return array_of(x)
    wide = np.full(x.shape[:-1] + (2 * x.shape[-1],), 99.0)
    wide[..., ::2] = x
    v = A(wide)[(slice(None),) * (x.ndim - 1) + (slice(None, None, 2),)]
    for _ in range(depth - 1):
        v = v[(slice(None),) * x.ndim]
    assert type(v) is CLASSES[depth]
    return v


# The operand kinds, each made from numpy values (a scalar for the
# single-value kinds).
OPERANDS = {
    "poly": lambda y: P(float(y)),
    "array": array_of,
    "view1": lambda y: receiver(y, 1),
    "view2": lambda y: receiver(y, 2),
    "view3": lambda y: receiver(y, 3),
    "float": float,
    "int": int,
    "list": lambda y: np.asarray(y).tolist(),
    "numpy": np.asarray,
}
SCALAR_KINDS = ("poly", "float", "int")


def number(p):
    """The number a constant polynomial stands for."""
    return float(A([p]).numpy()[0])


def as_numpy(x):
    """numpy's form of a read result: the array of a view, or a scalar."""
    if isinstance(x, CLASSES):
        return x.numpy()
    return np.float64(number(x))


def values(x):
    """numpy's form of an array or view of constants."""
    assert isinstance(x, CLASSES)
    return x.numpy()


def variables(*shape, start=0):
    """An array of distinct variables."""
    a = ostrel.gen_symbols("BinaryPoly", start + int(np.prod(shape)))
    return A(a.tolist()[start:]).reshape(*shape)


def same(a, b):
    """Whether two arrays of polynomials are equal element by element."""
    r = a == b
    return r.shape == tuple(np.broadcast_shapes(a.shape, b.shape)) and bool(np.all(r))
