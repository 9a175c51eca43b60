#!/usr/bin/env python3
"""Loopback stand-in of the NEC vector annealing service, for tests.

Speaks the service's protocol: POST ".../solve" takes one JSON document,
{"qubo_param": [["i", "j", c], ...], "solve_param": {"offset", "num_reads",
"num_results", ..., and the constraint sets}}, and answers in the same
exchange with

  {"result": [{"spin": {"i": 0 or 1, ...}, "energy", "constraint", "time",
               "memory_usage"}, ...],
   "timing": {"execution_time", "total_time"}}

The solutions are the posted QUBO's best assignments (every assignment up to
16 variables, a seeded local search above that), with the constraint sets
("onehot", "andzero", "orone", "maxone", "minmaxone") as hard constraints:
feasible assignments rank first. "num_results" (1 when absent) of them come
back, best first; each "spin" object names every variable from 0 to the
largest index the request mentions, and "energy" includes the offset.

With --token, a request without "Authorization: Bearer <token>" is answered
401 with {"code": "E401", "message": "invalid token"}.

Settings (POST /_control/state):
  "execution_time"  the milliseconds reported (default 12.5)
  "fixed_bit"       answer every variable with this value instead of solving
Scripted answers, delays and closed connections come from the shared base
(tests/standins/common/standin_server.py).
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))

from brute import Problem  # noqa: E402
from standin_server import BearerService, Reply, main  # noqa: E402


def parse_index(text):
    if not isinstance(text, str) or not text.isdigit():
        raise ValueError("a variable index is not a string of digits: %r" % (text,))
    return int(text)


def read_terms(qubo):
    if not isinstance(qubo, list):
        raise ValueError('"qubo_param" is not a list')
    terms = []
    for entry in qubo:
        if not (isinstance(entry, list) and len(entry) == 3):
            raise ValueError("a term is not [i, j, coefficient]")
        i, j = parse_index(entry[0]), parse_index(entry[1])
        c = entry[2]
        if isinstance(c, bool) or not isinstance(c, (int, float)):
            raise ValueError("a coefficient is not a number")
        terms.append(((i,) if i == j else (i, j), c))
    return terms


def read_sets(param):
    """The constraint sets as hard constraints (left terms, operator, right)."""
    constraints = []

    def variables(names):
        if not isinstance(names, list) or not names:
            raise ValueError("a constraint set is not a list of variables")
        return [((parse_index(v),), 1) for v in names]

    for names in param.get("onehot", []):
        constraints.append((variables(names), "==", 1))
    for names in param.get("andzero", []):
        left = variables(names)
        constraints.append((left, "<=", len(left) - 1))
    for names in param.get("orone", []):
        constraints.append((variables(names), ">=", 1))
    for k, names in param.get("maxone", []):
        constraints.append((variables(names), "<=", k))
    for low, high, names in param.get("minmaxone", []):
        left = variables(names)
        constraints.append((left, ">=", low))
        constraints.append((left, "<=", high))
    return constraints


class NECService(BearerService):
    name = "NECStandin"

    def handle(self, request):
        if request["method"] != "POST" or not request["route"].endswith("/solve"):
            return Reply(404, {"code": "E404", "message": "no such path"})
        if not self.authorised(request):
            return Reply(401, {"code": "E401", "message": "invalid token"})
        document = request["json"]
        if not isinstance(document, dict) or set(document) != {"qubo_param", "solve_param"}:
            return Reply(400, {"code": "E400", "message": "the request is not {qubo_param, solve_param}"})
        param = document["solve_param"]
        try:
            terms = read_terms(document["qubo_param"])
            constraints = read_sets(param)
            offset = param["offset"]
        except (ValueError, TypeError, KeyError) as e:
            return Reply(400, {"code": "E400", "message": str(e)})
        with self.lock:
            settings = dict(self.settings)

        problem = Problem(terms, constraints=constraints)
        count = int(param.get("num_results", 1))
        if "fixed_bit" in settings:
            answers = [[settings["fixed_bit"]] * problem.n]
        else:
            answers = problem.solutions(count)
        result = []
        for k, x in enumerate(answers):
            result.append({"spin": {str(i): v for i, v in enumerate(x)},
                           "energy": problem.energy(x) + offset,
                           "constraint": problem.feasible(x),
                           "time": 0.25 + k,
                           "memory_usage": 1.5})
        execution_time = settings.get("execution_time", 12.5)
        return Reply(200, {"result": result,
                           "timing": {"execution_time": execution_time, "total_time": execution_time + 100.0}})


if __name__ == "__main__":
    main(NECService)
