#!/usr/bin/env python3
"""Loopback stand-in of the maker's annealing engine, for tests.

Speaks the engine's protocol: GET ".../health" answers {"version", "status"},
POST ".../solve" takes the JSON body of a solve request (gzip-compressed when
the request says "Content-Encoding: gzip"), checks the bearer token when the
server was started with one, and answers with real solutions of the posted
problem: every assignment for small problems, a local search otherwise.

Scripted answers ("path": "health" or "solve"), delays, closed connections,
endless answers and the recorded requests come from the shared base
(tests/standins/common/standin_server.py).
"""

import itertools
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))

from brute import TOLERANCE, Problem  # noqa: E402
from standin_server import BearerService, Reply, main  # noqa: E402

EXHAUSTIVE_LIMIT = 12


# ---------------------------------------------------------------------------
# The problem of a solve request.

def poly_terms(array):
    """[[i,j,c] | [i,c] | c, ...] -> [(indices, c)]."""
    terms = []
    for item in array:
        if isinstance(item, list):
            *indices, c = item
            terms.append((tuple(int(i) for i in indices), float(c)))
        else:
            terms.append(((), float(item)))
    return terms


def matrix_terms(rows):
    terms = []
    for i, row in enumerate(rows):
        for k, c in enumerate(row):
            j = i + k
            terms.append(((i,) if i == j else (i, j), float(c)))
    return terms


class EngineProblem(Problem):
    """The posted objective, its constraints' penalties with their multipliers
    and the constraints themselves. The engine searches on objective plus
    penalties and reports feasibility beside."""

    def __init__(self, request):
        if "polynomial" in request:
            objective = poly_terms(request["polynomial"])
        else:
            objective = matrix_terms(request.get("matrix", []))
            objective.append(((), float(request.get("constant", 0))))
        penalties, constraints = [], []
        for term in request.get("constraints", []):
            cond = term["condition"]
            penalties.append((float(term["multiplier"]), poly_terms(term["penalty"])))
            constraints.append((poly_terms(cond["left"]), cond["op"], float(cond["right"])))
        super().__init__(objective, penalties=penalties, constraints=constraints)

    def search_energy(self, x):
        return self.energy(x) + self.penalty(x)

    def candidates(self):
        """The assignments to rank and the iterations it took."""
        if self.n <= EXHAUSTIVE_LIMIT:
            return [list(x) for x in itertools.product((0, 1), repeat=self.n)], 2 ** self.n
        rng = random.Random(self.n)
        found = []
        iterations = 0
        for _ in range(16):
            x = [rng.randint(0, 1) for _ in range(self.n)]
            best = self.search_energy(x)
            improved = True
            while improved:
                improved = False
                for i in range(self.n):
                    iterations += 1
                    x[i] ^= 1
                    e = self.search_energy(x)
                    if e < best - TOLERANCE:
                        best, improved = e, True
                    else:
                        x[i] ^= 1
            found.append(list(x))
        return found, iterations


def solve(request, version):
    started = time.monotonic()
    problem = EngineProblem(request)
    outputs = request.get("outputs", {})
    found, iterations = problem.candidates()
    if not outputs.get("duplicate", False):
        unique = []
        for x in found:
            if x not in unique:
                unique.append(x)
        found = unique
    if outputs.get("sort", True):
        found.sort(key=problem.search_energy)
    num_outputs = outputs.get("num_outputs", 1)
    if num_outputs:
        found = found[:num_outputs]
    elapsed = (time.monotonic() - started) * 1000.0
    answer = {}
    if outputs.get("spins", True):
        answer["spins"] = found
    if outputs.get("energies", True):
        answer["energies"] = [problem.energy(x) for x in found]
    if outputs.get("feasibilities", True):
        answer["feasibilities"] = [problem.feasible(x) for x in found]
    answer["execution_time"] = {"annealing_time": elapsed, "queue_time": 0.25, "cpu_time": elapsed + 0.5,
                                "time_stamps": [elapsed]}
    answer["execution_parameters"] = {
        "timeout": request.get("timeout", 10000), "num_gpus": request.get("num_gpus", 1),
        "num_iterations": iterations, "penalty_calibration": request.get("penalty_calibration", False),
        "penalty_multipliers": [m for m, _ in problem.penalties], "version": version}
    return answer


# ---------------------------------------------------------------------------
# The service.

class EngineService(BearerService):
    name = "QuorvelStandin"

    @staticmethod
    def add_arguments(parser):
        BearerService.add_arguments(parser)
        parser.add_argument("--version", default="1.2.3-standin")

    def handle(self, request):
        route = request["route"]
        if request["method"] == "GET" and route.endswith("/health"):
            kind = "health"
        elif request["method"] == "POST" and route.endswith("/solve"):
            kind = "solve"
        else:
            return Reply(404, {"error": "no such path"})
        if not self.authorised(request):
            return Reply(401, {"status": "unauthorized", "error": "invalid token"})
        if kind == "health":
            return Reply(200, {"status": "ok", "version": self.args.version})
        if request["json"] is None:
            return Reply(400, {"error": "the request body is not JSON"})
        try:
            return Reply(200, solve(request["json"], self.args.version))
        except (KeyError, TypeError, ValueError, IndexError) as e:
            return Reply(400, {"error": "malformed problem: %s" % e})


if __name__ == "__main__":
    main(EngineService)
