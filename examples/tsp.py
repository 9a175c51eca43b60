"""A small travelling-salesman problem, solved on the annealing engine client.

The route visits every city once and returns to the start. Variable q[t, i]
is 1 when city i is visited at step t; the length of the route is a sum of
distances over consecutive steps (an Einstein sum), and two families of
one-hot constraints say that each step visits one city and each city is
visited at one step.

The engine here is the loopback stand-in used by the tests, started by this
script on 127.0.0.1 and a free port. To use the real service, set
OSTREL_ENGINE_URL and OSTREL_ENGINE_TOKEN instead.

Run with /usr/bin/python3 and PYTHONPATH=build/python (scripts/example.sh does).
"""

import math
import os
import sys

import numpy as np

import ostrel
from ostrel.client import QuorvelClient

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CITIES = {
    "Amber": (0.0, 0.0),
    "Birch": (3.0, 0.5),
    "Cedar": (3.5, 3.0),
    "Delta": (1.0, 4.0),
    "Elm": (-1.0, 2.0),
}


def distances(points):
    p = np.array(points)
    return np.sqrt(((p[:, None, :] - p[None, :, :]) ** 2).sum(axis=-1))


def build_model(d):
    n = len(d)
    q = ostrel.gen_symbols("BinaryPoly", n, n)  # q[t, i]: city i at step t
    following = q.roll(-1, axis=0)  # q[t + 1, j], the step after t (wrapping round)
    length = ostrel.einsum("ij,ti,tj->", d, q, following)
    one_hot = ostrel.constraint.one_hot
    constraints = ostrel.BinaryConstraints()
    for k in range(n):
        constraints += one_hot(q[k])  # one city at step k
        constraints += one_hot(q[:, k])  # city k at one step
    # Breaking a one-hot group must cost more than any saving in length.
    weight = 2.0 * d.max()
    return q, ostrel.BinaryQuadraticModel(length, constraints * weight)


def route_of(q, values):
    x = q.decode(values)  # x[t, i] in {0, 1}
    return [int(np.argmax(x[t])) for t in range(x.shape[0])]


def solve(url, token):
    names = list(CITIES)
    d = distances([CITIES[c] for c in names])
    q, model = build_model(d)
    print("%d cities: %d variables, %d logical variables, %d constraints"
          % (len(names), model.num_input_vars, model.num_logical_vars, len(model.input_constraints)))

    client = QuorvelClient(token=token, url=url)
    client.parameters.timeout = 1000
    client.parameters.outputs.num_outputs = 0  # every solution the engine found
    solver = ostrel.Solver(client)
    result = solver.solve(model)
    print("the engine returned %d solutions, %d of them feasible and distinct"
          % (len(solver.client_result), len(result)))
    if len(result) == 0:
        print("no feasible route found")
        return 1
    best = result[0]
    order = route_of(q, best.values)
    tour = [names[i] for i in order]
    length = sum(d[order[k], order[(k + 1) % len(order)]] for k in range(len(order)))
    print("best route: " + " -> ".join(tour + tour[:1]))
    print("length %.3f (energy %.3f), found %d time(s), in %s ms"
          % (length, best.energy, best.frequency, solver.execution_time))
    assert math.isclose(length, best.energy)
    return 0


def main():
    url = os.environ.get("OSTREL_ENGINE_URL")
    if url:
        return solve(url, os.environ.get("OSTREL_ENGINE_TOKEN", ""))
    sys.path.insert(0, os.path.join(ROOT, "tests", "standins", "quorvel"))
    from standin import Standin

    token = "example-token"
    with Standin(token=token) as engine:
        print("engine stand-in listening on " + engine.url)
        return solve(engine.url, token)


if __name__ == "__main__":
    sys.exit(main())
