"""Brute force over the penalties of small quadratic models, shared by the
constraint tests."""

import itertools

import numpy as np


def values(poly, x):
    """The values of `poly` at the rows of the 0/1 or -1/+1 matrix x."""
    out = np.zeros(len(x))
    for mono, coef in poly.asdict().items():
        out += coef * np.prod(x[:, list(mono)], axis=1)
    return out


def least_penalties(model, spin):
    """The model's penalty (its logical model less its objective) at every
    assignment of its logical variables, slack and ancillary ones included:
    returns the penalty's values and a dict from each assignment of the input
    variables (a dict from index to value) to the least penalty over the
    other variables, keyed by the tuple of the values in index order."""
    penalty = model.logical_model_poly - model.logical_poly
    n = model.num_logical_vars
    assert n <= 20, "keep the constraints small"
    levels = (-1, 1) if spin else (0, 1)
    x = np.array(list(itertools.product(levels, repeat=n)), dtype=float)
    pen = values(penalty, x)
    mapping = model.logical_mapping  # input index -> logical index
    inputs = sorted(mapping)
    least = {}
    for row, p in zip(x[:, [mapping[i] for i in inputs]], pen):
        key = tuple(int(v) for v in row)
        least[key] = min(least.get(key, np.inf), p)
    return pen, {key: (dict(zip(inputs, key)), p) for key, p in least.items()}
