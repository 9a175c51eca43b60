"""Helpers of the array tests: the four polynomial kinds with their array
classes, arrays and views of constants laid out with gaps, the operand forms,
and numpy's values of results."""
import numpy as np

import ostrel

KIND_NAMES = ("Binary", "BinaryInt", "Ising", "IsingInt")
BINARY_KIND_NAMES = ("Binary", "BinaryInt")

# The operand forms of the arithmetic and comparison operators, and those of
# them that stand for a single value.
OPERAND_FORMS = ("poly", "array", "view1", "view2", "view3", "float", "int", "list", "numpy")
SCALAR_FORMS = ("poly", "float", "int")


class Kind:
    """One polynomial kind: its polynomial and array classes, and how numbers
    become its elements (integer kinds truncate reals toward zero)."""

    def __init__(self, name):
        self.name = name
        self.P = getattr(ostrel, name + "Poly")
        self.A = getattr(ostrel, name + "PolyArray")
        self.classes = (self.A,) + tuple(getattr(ostrel, f"{name}PolyArrayView{d}") for d in (1, 2, 3))
        self.is_int = name.endswith("Int")
        self.is_binary = name.startswith("Binary")
        self.has_logic = self.is_binary
        self.dtype = np.int32 if self.is_int else np.float64
        self.symbol = "q" if self.is_binary else "s"

    def __repr__(self):
        return self.name

    # ---- numbers ----------------------------------------------------------------------------

    def const(self, x):
        """The values numbers take as elements of this kind, as a numpy array."""
        x = np.asarray(x, dtype=float)
        return np.trunc(x) if self.is_int else x

    def divide(self, x, y):
        """numpy's value of x / y as this kind's arrays compute it: integer
        kinds truncate every quotient toward zero."""
        q = np.asarray(x, dtype=float) / np.asarray(y, dtype=float)
        return np.trunc(q) if self.is_int else q

    def poly(self, y):
        """The constant polynomial of a number."""
        return self.P(int(y)) if self.is_int else self.P(float(y))

    def number(self, p):
        """The number a constant polynomial stands for."""
        return float(self.A([p]).numpy()[()])

    # ---- arrays and views of constants ---------------------------------------------------------

    def array_of(self, values):
        """An array of the constants of a numpy value, zero-dimensional ones
        included."""
        x = np.asarray(values, dtype=float)
        return self.A([float(x)]).reshape() if x.ndim == 0 else self.A(x)

    def receiver(self, values, depth):
        """An object of class classes[depth] showing `values` (at least one
        axis). Views read every second element of their storage along the
        last axis, so their strides are not those of a fresh array."""
        x = np.asarray(values, dtype=float)
        if depth == 0:
            return self.array_of(x)
        wide = np.full(x.shape[:-1] + (2 * x.shape[-1],), 99.0)
        wide[..., ::2] = x
        v = self.A(wide)[(slice(None),) * (x.ndim - 1) + (slice(None, None, 2),)]
        for _ in range(depth - 1):
            v = v[(slice(None),) * x.ndim]
        assert type(v) is self.classes[depth]
        return v

    def operand(self, form, y):
        """The value y (a number, or a numpy array for the forms with axes) in
        one of the operand forms."""
        if form == "poly":
            return self.poly(y)
        if form == "array":
            return self.array_of(y)
        if form.startswith("view"):
            return self.receiver(y, int(form[-1]))
        if form == "float":
            return float(y)
        if form == "int":
            return int(y)
        if form == "list":
            return np.asarray(y).tolist()
        if form == "numpy":
            return np.asarray(y)
        raise AssertionError(form)

    def values(self, x):
        """numpy's form of an array or view of constants, of this kind's dtype."""
        assert isinstance(x, self.classes)
        n = x.numpy()
        assert n.dtype == self.dtype
        return n

    def as_numpy(self, x):
        """numpy's form of a read result: the array of a view, or a scalar."""
        if isinstance(x, self.classes):
            return x.numpy()
        assert isinstance(x, self.P)
        return np.float64(self.number(x))

    def variables(self, *shape, start=0):
        """An array of distinct variables."""
        a = ostrel.gen_symbols(self.name + "Poly", start + int(np.prod(shape)))
        return self.A(a.tolist()[start:]).reshape(*shape)


def same(a, b):
    """Whether two arrays of polynomials are equal element by element."""
    r = a == b
    return r.shape == tuple(np.broadcast_shapes(a.shape, b.shape)) and bool(np.all(r))
