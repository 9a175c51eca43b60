"""Exact lowest states of small problems over bits (0/1) or spins (-1/+1).

A problem is a dict of terms {tuple of variable labels: coefficient} (the
empty tuple is the constant). Up to BRUTE_LIMIT variables every state is
scored (numpy, in chunks); larger problems of degree at most two are solved by
min-sum variable elimination, which gives the optimum of the sparse physical
problems of embedded models (treewidth about the number of logical variables).

`lowest(terms, spin, count, groups)` returns up to `count` distinct
(state dict, energy) pairs, lowest energy first; `groups` (lists of labels)
restrict the states to those where exactly one variable of each group is "on"
(bit 1, or spin -1).
"""

import itertools

import numpy as np

BRUTE_LIMIT = 20
CHUNK = 1 << 16


def _labels(terms, extra=()):
    seen = []
    found = set()
    for t in terms:
        for v in t:
            if v not in found:
                found.add(v)
                seen.append(v)
    for v in extra:
        if v not in found:
            found.add(v)
            seen.append(v)
    return sorted(seen)


def _energies(terms, index, states):
    e = np.zeros(states.shape[0])
    for t, c in terms.items():
        if not t:
            e += c
            continue
        prod = np.ones(states.shape[0])
        for v in t:
            prod = prod * states[:, index[v]]
        e += c * prod
    return e


def _brute(terms, labels, spin, count, groups):
    n = len(labels)
    index = {v: i for i, v in enumerate(labels)}
    group_idx = [[index[v] for v in g] for g in groups]
    best_states = []
    best_energies = []
    total = 1 << n
    weights = 1 << np.arange(n, dtype=np.int64)
    for start in range(0, total, CHUNK):
        codes = np.arange(start, min(total, start + CHUNK), dtype=np.int64)
        bits = ((codes[:, None] & weights[None, :]) != 0).astype(np.int8)
        on = bits == 1
        states = (1 - 2 * bits) if spin else bits
        if spin:
            on = states == -1
        keep = np.ones(len(codes), dtype=bool)
        for g in group_idx:
            keep &= on[:, g].sum(axis=1) == 1
        states = states[keep]
        if not len(states):
            continue
        e = _energies(terms, index, states.astype(np.float64))
        k = min(count, len(e))
        pick = np.argpartition(e, k - 1)[:k]
        best_states.append(states[pick])
        best_energies.append(e[pick])
    if not best_states:
        return []
    states = np.concatenate(best_states)
    energies = np.concatenate(best_energies)
    order = np.argsort(energies, kind="stable")[:count]
    return [({v: int(states[o, i]) for i, v in enumerate(labels)}, float(energies[o])) for o in order]


def _eliminate(terms, labels, spin):
    values = (-1, 1) if spin else (0, 1)
    constant = terms.get((), 0)
    factors = []
    for t, c in terms.items():
        if len(t) == 1:
            factors.append(((t[0],), np.array([c * values[0], c * values[1]], dtype=float)))
        elif len(t) == 2:
            table = np.array([[c * a * b for b in values] for a in values], dtype=float)
            factors.append((tuple(t), table))
        elif len(t) > 2:
            raise ValueError("elimination takes problems of degree at most two")
    for v in labels:
        factors.append(((v,), np.zeros(2)))
    remaining = set(labels)
    trace = []
    while remaining:
        # The variable whose elimination makes the smallest scope.
        def scope_of(v):
            s = set()
            for vars_, _ in factors:
                if v in vars_:
                    s.update(vars_)
            return s - {v}

        v = min(sorted(remaining), key=lambda u: len(scope_of(u)))
        scope = sorted(scope_of(v))
        if len(scope) > 22:
            raise ValueError("problem too wide to eliminate")
        axes = scope + [v]
        pos = {u: i for i, u in enumerate(axes)}
        total = np.zeros((2,) * len(axes))
        keep = []
        for vars_, table in factors:
            if v not in vars_:
                keep.append((vars_, table))
                continue
            # Broadcast the factor's table into the joint table.
            perm = sorted(range(len(vars_)), key=lambda i: pos[vars_[i]])
            t = np.transpose(table, perm)
            shape = [1] * len(axes)
            for i in perm:
                shape[pos[vars_[i]]] = 2
            total = total + t.reshape(shape)
        argmin = np.argmin(total, axis=-1)
        reduced = np.min(total, axis=-1)
        trace.append((v, scope, argmin))
        keep.append((tuple(scope), reduced) if scope else ((), reduced))
        factors = keep
        remaining.discard(v)
    energy = constant + sum(float(t) for vars_, t in factors if not vars_)
    choice = {}
    for v, scope, argmin in reversed(trace):
        idx = tuple(choice[u] for u in scope)
        choice[v] = int(argmin[idx]) if scope else int(argmin)
    return [({v: values[choice[v]] for v in labels}, float(energy))]


def lowest(terms, spin, count=1, groups=(), variables=()):
    """Up to `count` lowest distinct states of the problem (the optimum only
    for problems beyond BRUTE_LIMIT)."""
    terms = {tuple(t): c for t, c in terms.items()}
    labels = _labels(terms, list(variables) + [v for g in groups for v in g])
    if len(labels) <= BRUTE_LIMIT:
        return _brute(terms, labels, spin, count, [list(g) for g in groups])
    if groups:
        raise ValueError("groups are only handled for small problems")
    return _eliminate(terms, labels, spin)


def energy(terms, state):
    total = 0.0
    for t, c in terms.items():
        p = c
        for v in t:
            p *= state[v]
        total += p
    return total


def all_states(n, spin):
    """Every state of n variables, as tuples (for brute-force references)."""
    return list(itertools.product((-1, 1) if spin else (0, 1), repeat=n))
