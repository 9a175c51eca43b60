"""The operations the interrupt sweep (test_interrupt_sweep.py) stops at each
check they pass, and the child that sweeps one of them.

Run as a program, `interrupt_sweep_cases.py CASE FAULT` (FAULT: interrupt or
memory) in a module built with OSTREL_FAULT_INJECTION: counts the checks of
that kind the operation passes, then runs it once for each of them (every
one of the first FIRST, about SPACED more spread over the rest) with that
check failing. After each failure the operands must be what they were and
the operation run again must give its first result. Prints one line of JSON:
the checks counted, the runs made, how many of them ended with the fault,
and the first fault seen in what they left (null when none)."""
import json
import os
import sys
import tempfile

import ostrel
from ostrel import BinaryIntPoly, BinaryPoly, IsingIntPoly, IsingPoly

FIRST = 200
SPACED = 100

KINDS = {"Binary": BinaryPoly, "Ising": IsingPoly, "BinaryInt": BinaryIntPoly, "IsingInt": IsingIntPoly}
ARRAYS = {"Binary": ostrel.BinaryPolyArray, "Ising": ostrel.IsingPolyArray, "BinaryInt": ostrel.BinaryIntPolyArray,
          "IsingInt": ostrel.IsingIntPolyArray}
MODELS = {"Binary": ostrel.BinaryQuadraticModel, "Ising": ostrel.IsingQuadraticModel,
          "BinaryInt": ostrel.BinaryIntQuadraticModel, "IsingInt": ostrel.IsingIntQuadraticModel}


def value(obj):
    """What a result or an operand holds, as plain Python values made apart
    from it (so that a later fault in the object cannot change them)."""
    if hasattr(obj, "asdict"):
        return ("poly", obj.asdict())
    if hasattr(obj, "tolist") and hasattr(obj, "shape"):
        return ("array", tuple(obj.shape), value(obj.tolist()))
    if hasattr(obj, "logical_model_poly"):
        return ("model", value(obj.logical_model_poly), value(obj.logical_poly))
    if type(obj).__name__.endswith("Constraint"):
        # The penalty of a constraint with slack variables is not handed
        # out; its text shows the whole condition.
        return ("constraint", str(obj))
    if isinstance(obj, (list, tuple)):
        return [value(v) for v in obj]
    if isinstance(obj, dict):
        return {k: value(v) for k, v in obj.items()}
    return obj


def big(kind, n=16, first=0):
    """The product of (1 + x_i) over n variables from x_first: 2^n terms,
    nearly all of degree three or more (keys held out of line)."""
    x = ostrel.gen_symbols(KINDS[kind], 64)
    return ostrel.product([1 + x[i] for i in range(first, first + n)])


def sum_of(kind, n):
    return ostrel.sum_poly(ostrel.gen_symbols(KINDS[kind], n))


def grid(kind, rows, columns, elements):
    return ARRAYS[kind]([[elements[(i + j) % len(elements)] for j in range(columns)] for i in range(rows)])


def copied(p):
    """A polynomial of its own with p's terms, for the in-place forms."""
    return type(p)(p)


def in_place(op):
    def run(a, b):
        a = copied(a)
        if op == "+=":
            a += b
        elif op == "-=":
            a -= b
        elif op == "*=":
            a *= b
        return a
    return run


class Case:
    """make() gives the operands (a tuple); run(*operands) the result."""

    def __init__(self, make, run):
        self.make, self.run = make, run


def power_cases():
    cases = {}
    for kind in KINDS:
        cases["power %s" % kind] = Case(lambda k=kind: (sum_of(k, 32),), lambda s: s ** 4)
        cases["square %s" % kind] = Case(lambda k=kind: (sum_of(k, 400),), lambda s: s ** 2)
        cases["product %s" % kind] = Case(lambda k=kind: (big(k), big(k, 2, 20) + big(k, 1, 30)),
                                          lambda a, b: a * b)
        cases["product with a term %s" % kind] = Case(
            lambda k=kind: (big(k), ostrel.gen_symbols(KINDS[k], 64)[40]), lambda a, b: a * b)
    return cases


def sum_cases():
    cases = {}
    for kind in ("Binary", "BinaryInt", "Ising"):
        two = lambda k=kind: (big(k), 2 * big(k, 16, 4))
        cases["sum %s" % kind] = Case(two, lambda a, b: a + b)
        cases["difference %s" % kind] = Case(two, lambda a, b: a - b)
        cases["in-place sum %s" % kind] = Case(two, in_place("+="))
        cases["in-place difference %s" % kind] = Case(two, in_place("-="))
        cases["in-place product %s" % kind] = Case(
            lambda k=kind: (big(k), ostrel.gen_symbols(KINDS[k], 64)[40] + 1), in_place("*="))
        cases["in-place number %s" % kind] = Case(lambda k=kind: (big(k), 3), in_place("*="))
        cases["negation %s" % kind] = Case(lambda k=kind: (big(k),), lambda a: -a)
        cases["number times %s" % kind] = Case(lambda k=kind: (big(k),), lambda a: 3 * a)
        cases["plus a number %s" % kind] = Case(lambda k=kind: (big(k),), lambda a: a + 7)
    cases["over a number"] = Case(lambda: (big("Binary"),), lambda a: a / 4)
    cases["difference BinaryInt 2^20"] = Case(lambda: (big("BinaryInt", 20), 2 * big("BinaryInt", 20, 4)),
                                              lambda a, b: a - b)
    return cases


def conversion_cases():
    return {
        # A term of degree d becomes 2^d terms: 3^12 of them from 2^12 terms.
        "to_Ising": Case(lambda: (big("Binary", 12),), lambda a: a.to_Ising()),
        "to_Binary": Case(lambda: (big("Ising", 12),), lambda a: a.to_Binary()),
        "integer to_Ising": Case(lambda: (big("BinaryInt", 12),), lambda a: a.to_Ising()),
        "to real": Case(lambda: (big("BinaryInt"),), lambda a: a * 0.5),
        "replace_all": Case(lambda: (big("Binary"),), lambda a: a.replace_all({i: 1 - i % 2 for i in range(16)})),
    }


def einsum_cases():
    x = lambda k, n: ostrel.gen_symbols(KINDS[k], n)
    cubes = lambda v: [v[n] * v[(n + 1) % 4] * v[(n + 2) % 4] for n in range(4)]
    full = lambda v: [ostrel.product([1 + t for t in v])]
    return {
        "einsum of two": Case(lambda: (grid("Binary", 20, 50, full(x("Binary", 3))),
                                       grid("Binary", 50, 20, full(x("Binary", 3)))),
                              lambda a, b: ostrel.einsum("ij,jk->ik", a, b)),
        "einsum of three": Case(lambda: (grid("BinaryInt", 30, 60, x("BinaryInt", 4)),
                                         grid("BinaryInt", 60, 60, x("BinaryInt", 4)),
                                         grid("BinaryInt", 60, 30, cubes(x("BinaryInt", 4)))),
                                lambda a, b, c: ostrel.einsum("ij,jk,kl->il", a, b, c)),
        "einsum of four": Case(lambda: (grid("IsingInt", 20, 10, x("IsingInt", 4)),
                                        grid("IsingInt", 10, 12, x("IsingInt", 4)),
                                        grid("IsingInt", 12, 60, x("IsingInt", 4)),
                                        grid("IsingInt", 60, 20, cubes(x("IsingInt", 4)))),
                               lambda a, b, c, d: ostrel.sum_poly("ij,jk,kl,lm->im", a, b, c, d)),
        "einsum to a number": Case(lambda: (grid("Ising", 8, 60, full(x("Ising", 5))),
                                            grid("Ising", 60, 8, full(x("Ising", 5)))),
                                   lambda a, b: ostrel.einsum("ij,ji->", a, b)),
    }


def reduction_cases():
    v = lambda k, n: ostrel.gen_symbols(KINDS[k], n).tolist()
    return {
        "sum_poly of terms": Case(lambda: (v("Binary", 300),),
                                  lambda x: ostrel.sum_poly(range(300), lambda i: x[i] * x[(i * 7) % 300] * x[i // 2])),
        "pair_sum": Case(lambda: (v("BinaryInt", 400),), lambda x: ostrel.pair_sum(x)),
        "product of sums": Case(lambda: (v("Ising", 48),),
                                lambda x: ostrel.product([x[i] + x[i + 24] for i in range(17)])),
        "product of terms": Case(lambda: (v("IsingInt", 3000),),
                                 lambda x: ostrel.product([-x[(i * 7) % 3000] for i in range(30000)] + [x[0] + 1])),
        "product of variables": Case(lambda: (), lambda: ostrel.product(2000000, ostrel.BinaryPoly)),
        "union": Case(lambda: (v("Binary", 17),), lambda x: ostrel.union(x)),
        "symmetric_difference": Case(lambda: (v("Binary", 16),), lambda x: ostrel.symmetric_difference(x)),
        "array sum": Case(lambda: (ostrel.gen_symbols(BinaryPoly, 300, 300),), lambda a: a.sum()),
        "array sum on an axis": Case(lambda: (grid("Binary", 150, 150, [big("Binary", 6)]),), lambda a: a.sum(0)),
    }


def stated(kind, constrain):
    """The constraint made of the operand, stated in a model of no objective:
    a constraint builds its penalty (slack variables included) only then."""
    return lambda p: MODELS[kind](KINDS[kind](0), constrain(p))


def constraint_cases():
    c = ostrel.constraint
    s = lambda k, n: sum_of(k, n)
    return {
        "one_hot": Case(lambda: (s("Binary", 400),), stated("Binary", c.one_hot)),
        "equal_to": Case(lambda: (s("BinaryInt", 400),), stated("BinaryInt", lambda p: c.equal_to(p, 5))),
        "less_equal": Case(lambda: (s("Binary", 300),), stated("Binary", lambda p: c.less_equal(p, 20))),
        "greater_equal spins": Case(lambda: (s("Ising", 300),), stated("Ising", lambda p: c.greater_equal(p, 10))),
        "penalty": Case(lambda: (s("Binary", 400),), stated("Binary", lambda p: c.penalty(p * p, le=30))),
    }


def model_cases():
    c = ostrel.constraint
    return {
        "model": Case(lambda: (sum_of("Binary", 300) ** 2,), lambda p: ostrel.BinaryQuadraticModel(p)),
        "model with constraints": Case(
            lambda: (sum_of("BinaryInt", 300) ** 2, c.one_hot(sum_of("BinaryInt", 300))),
            lambda p, k: ostrel.BinaryIntQuadraticModel(p, k)),
        "quadratisation": Case(lambda: (sum_of("Binary", 40) ** 3,),
                               lambda p: ostrel.BinaryQuadraticModel(p).logical_model_poly),
        "spin quadratisation": Case(lambda: (sum_of("Ising", 36) ** 3,),
                                    lambda p: ostrel.IsingQuadraticModel(p).logical_model_poly),
    }


def file_cases():
    directory = tempfile.mkdtemp(prefix="sweep")
    dense = lambda: ostrel.BinaryQuadraticModel(sum_of("Binary", 300) ** 2)

    def save(writer):
        def run(model):
            path = os.path.join(directory, "saved")
            if os.path.exists(path):
                os.remove(path)
            writer(model, path)
            with open(path) as f:
                return f.read()
        return run

    def saved(writer):
        def make():
            path = os.path.join(directory, writer.__name__)
            writer(dense(), path)
            return (path,)
        return make

    def load(reader):
        return lambda path: value(reader(path)[0].logical_poly)

    return {
        "save_lp": Case(lambda: (dense(),), save(ostrel.save_lp)),
        "save_qplib": Case(lambda: (dense(),), save(ostrel.save_qplib)),
        "load_lp": Case(saved(ostrel.save_lp), load(ostrel.load_lp)),
        "load_qplib": Case(saved(ostrel.save_qplib), load(ostrel.load_qplib)),
    }


def output_cases():
    return {
        "text": Case(lambda: (big("Binary"),), str),
        "text of integers": Case(lambda: (big("IsingInt"),), str),
        "asdict": Case(lambda: (big("BinaryInt"),), lambda a: a.asdict()),
        "tolist": Case(lambda: (ostrel.gen_symbols(IsingPoly, 300, 300),), lambda a: a.tolist()),
        "numpy": Case(lambda: (ostrel.BinaryPolyArray([[float(i * j) for j in range(400)] for i in range(400)]),),
                      lambda a: a.numpy().tolist()),
    }


def array_cases():
    a = lambda k: ostrel.gen_symbols(KINDS[k], 300, 300)
    return {
        "array arithmetic": Case(lambda: (a("Binary"),), lambda x: (x * 2 + 1) * x),
        "array of integers arithmetic": Case(lambda: (a("IsingInt"),), lambda x: x * x - 3),
        "array transpose copy": Case(lambda: (a("Binary"),), lambda x: x.T.copy()),
        "array reshape": Case(lambda: (a("Ising"),), lambda x: x.T.reshape(900, 100)),
        "array from a list": Case(lambda: (a("Binary").tolist(),), lambda rows: ostrel.BinaryPolyArray(rows)),
        "array of big polynomials": Case(lambda: (grid("Binary", 3, 3, [big("Binary", 11)]), big("Binary", 4, 20)),
                                         lambda x, y: x * y),
    }


CASES = {}
for group in (power_cases, sum_cases, conversion_cases, einsum_cases, reduction_cases, constraint_cases,
              model_cases, file_cases, output_cases, array_cases):
    CASES.update(group())


def schedule(count):
    """The checks to fail: every one of the first FIRST, then about SPACED
    spread evenly over the rest."""
    checks = list(range(1, min(count, FIRST) + 1))
    if count > FIRST:
        step = max(1, (count - FIRST) // SPACED)
        checks += list(range(FIRST + step, count + 1, step))
    return checks


def sweep(name, fault):
    testing = ostrel._testing
    arm, seen = {"interrupt": (testing.fail_interrupt_check, testing.interrupt_checks),
                 "memory": (testing.fail_memory_check, testing.memory_checks)}[fault]
    stopped_by = ostrel.KeyboardInterruptError if fault == "interrupt" else MemoryError
    case = CASES[name]
    operands = case.make()
    before = value(operands)
    arm(0)
    expected = value(case.run(*operands))
    count = seen()
    runs = stops = 0
    problem = None
    for n in schedule(count):
        arm(n)
        try:
            got = value(case.run(*operands))
            arm(0)
            outcome = "finished"
        except stopped_by:
            arm(0)
            outcome = "stopped"
            stops += 1
            got = None
        runs += 1
        if got is not None and got != expected:
            problem = "check %d: the run that went on gave another result" % n
        elif value(operands) != before:
            problem = "check %d (%s): the operands changed" % (n, outcome)
        elif value(case.run(*operands)) != expected:
            problem = "check %d (%s): the operation run again gave another result" % (n, outcome)
        if problem:
            break
    arm(0)
    return {"case": name, "fault": fault, "checks": count, "runs": runs, "stops": stops, "problem": problem}


if __name__ == "__main__":
    print(json.dumps(sweep(sys.argv[1], sys.argv[2])), flush=True)
