#!/usr/bin/env python3
"""Loopback stand-in of the Toshiba SBM and SQBM+ servers, for tests.

Speaks both servers' protocol:
  GET  .../version         {"version": <--version>}; no token needed
  GET  .../healthcheck     {} (200)
  POST .../solver/<name>?<query>
       ising, autoising    (SBM) a MatrixMarket body
       qubo                (SQBM+) a MatrixMarket body or an HDF5 QUBO file
       qplib               (SQBM+) an HDF5 QPLIB file: "/qubo" (doubled),
                           "/linear" and the rows "/constraints/{coeff,lower,
                           upper}", which bind as hard constraints
                           (each row's float32 sum against its float32 bounds)
       tsp, qap            (SBM) the stand-in's own problem texts: "n" and an
                           n x n distance matrix (tsp); "n", the flow matrix
                           and the distance matrix (qap)
       shift               (SBM) a JSON object; the answer echoes its "NAME"
The posted problem is solved exactly (every assignment; at most 16
variables) and answered in the server's JSON: "result" and "value" (the
objective of what was posted, without any constant), "others" (with
maxout > 1, the next best assignments), "wait", "time", "id", "runs",
"message" and, per server, the parameter echoes ("dt", "C", "steps", "algo";
SQBM+: "count" and "param") and "stats" when the query asks for them.

With --token, the health check and every solve request must carry
"Authorization: Bearer <token>" (401 otherwise), except the two requests the
SBM client sends without one: the empty probe of "/solver/ising" (answered
200 {}) and the shift request.

Settings (POST /_control/state):
  "no_result"   answer solves with 400 "no result"
  "time"        the calculation time reported (seconds)
  "message"     the "message" reported
Scripted answers, delays, closed connections and endless answers come from
the shared base (tests/standins/common/standin_server.py).
"""

import io
import itertools
import json
import math
import os
import sys
import uuid

_here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_here, "..", "common"))

from brute import Problem, evaluate, holds  # noqa: E402
from standin_server import BearerService, Reply, json_reply, main  # noqa: E402

MAX_VARIABLES = 16
SBM_SOLVERS = ("ising", "autoising", "tsp", "qap", "shift")
SQBM_SOLVERS = ("qubo", "qplib")


class BadRequest(Exception):
    pass


def float32_sum(left, x):
    """A row's value at x as a single-precision service forms it: the float32
    coefficients added in float32, in the file's order."""
    import numpy as np
    total = np.float32(0)
    for (i,), c in left:
        if x[i]:
            total = np.float32(total + np.float32(c))
    return total


class RowProblem(Problem):
    """A problem whose rows bind as the file states them: each row's float32
    sum compared with its float32 bound, without tolerance."""

    def feasible(self, x):
        import numpy as np
        return all(holds(op, float32_sum(left, x), np.float32(right), 0.0) for left, op, right in self.constraints)


def matrix_market(text):
    """The (n, terms) of a MatrixMarket coordinate text."""
    lines = text.split("\n")
    if lines[0] != "%%MatrixMarket matrix coordinate real symmetric":
        raise BadRequest("not a MatrixMarket coordinate real symmetric text")
    rows, columns, entries = (int(x) for x in lines[1].split())
    if rows != columns or len(lines) - 2 != entries:
        raise BadRequest("the size line does not match the entries")
    terms = []
    for line in lines[2:]:
        r, c, v = line.split(" ")
        r, c = int(r), int(c)
        if not (1 <= c <= r <= rows):
            raise BadRequest("an entry outside the lower triangle: %s" % line)
        terms.append(((c - 1,) if r == c else (c - 1, r - 1), float(v)))
    return rows, terms


def read_matrix(group):
    import numpy as np
    data = group["data"]
    form = data.attrs["format"]
    if form == "dense":
        return np.asarray(data[()], dtype=np.float64)
    if form != "csr":
        raise BadRequest("unknown format %r" % form)
    indptr, indices, values = group["indptr"][()], group["indices"][()], data[()]
    return indptr, indices, np.asarray(values, dtype=np.float64)


def matrix_terms(matrix, scale=1.0):
    """The terms of "/qubo" (dense or CSR, upper triangle)."""
    terms = []
    if isinstance(matrix, tuple):
        indptr, indices, values = matrix
        n = len(indptr) - 1
        for i in range(n):
            for k in range(indptr[i], indptr[i + 1]):
                j = int(indices[k])
                terms.append(((i,) if i == j else (i, j), float(values[k]) * scale))
        return n, terms
    n = matrix.shape[0]
    for i in range(n):
        for j in range(i, n):
            if matrix[i, j] != 0:
                terms.append(((i,) if i == j else (i, j), float(matrix[i, j]) * scale))
    return n, terms


def hdf5_problem(raw):
    """(n, objective terms, constraints, whether it is a QPLIB file) of an
    HDF5 request file."""
    import h5py
    with h5py.File(io.BytesIO(raw), "r") as f:
        if "constraints" not in f:
            n, terms = matrix_terms(read_matrix(f["qubo"]))
            return n, terms, [], False
        n, terms = matrix_terms(read_matrix(f["qubo"]), 0.5)
        linear = f["linear"]["data"][()]
        terms += [((i,), float(c)) for i, c in enumerate(linear) if c != 0]
        indptr, indices, values = read_matrix(f["constraints"]["coeff"])
        lower, upper = f["constraints"]["lower"]["data"][()], f["constraints"]["upper"]["data"][()]
        constraints = []
        for k in range(len(indptr) - 1):
            left = [((int(indices[p]),), float(values[p])) for p in range(indptr[k], indptr[k + 1])]
            if math.isfinite(lower[k]):
                constraints.append((left, ">=", float(lower[k])))
            if math.isfinite(upper[k]):
                constraints.append((left, "<=", float(upper[k])))
        return n, terms, constraints, True


def numbers(text):
    return [float(x) for x in text.split()]


def square(values, n, at):
    return [values[at + i * n: at + (i + 1) * n] for i in range(n)]


class Toshiba(BearerService):
    name = "ToshibaStandin"

    @staticmethod
    def add_arguments(parser):
        BearerService.add_arguments(parser)
        parser.add_argument("--version", default="1.4.0-standin")

    def handle(self, request):
        route = request["route"]
        method = request["method"]
        if method == "GET" and route.endswith("/version"):
            return json_reply({"version": self.args.version})
        solver = route.rsplit("/solver/", 1)[1] if "/solver/" in route else None
        probe = method == "POST" and solver == "ising" and not request["raw"]
        if not (probe or solver == "shift") and not self.authorised(request):
            return Reply(401, {"detail": "invalid token"})
        if method == "GET" and route.endswith("/healthcheck"):
            return json_reply({})
        if method != "POST" or solver is None:
            return Reply(404, {"detail": "no such path"})
        if probe:
            return json_reply({})
        if solver not in SBM_SOLVERS + SQBM_SOLVERS:
            return Reply(404, {"detail": "no such solver"})
        if self.settings.get("no_result"):
            return Reply(400, "no result")
        try:
            answer = self.solve(solver, request["raw"], request["query"])
        except BadRequest as e:
            return Reply(400, {"detail": str(e)})
        return json_reply(answer)

    # -- problems ------------------------------------------------------------------

    def solve(self, solver, raw, query):
        maxout = int(query.get("maxout", 1))
        if solver == "tsp":
            return self.answer_sbm(self.tsp(raw.decode()), query)
        if solver == "qap":
            return self.answer_sbm(self.qap(raw.decode()), query)
        if solver == "shift":
            data = json.loads(raw)
            answer = self.answer_sbm([([], 0.0)], query)
            answer["NAME"] = data.get("NAME", "")
            return answer
        if raw[:4] == b"\x89HDF":
            if solver not in SQBM_SOLVERS:
                raise BadRequest("HDF5 is for the SQBM+ solvers")
            n, terms, constraints, qplib = hdf5_problem(raw)
            if qplib != (solver == "qplib"):
                raise BadRequest("the file does not fit the solver %s" % solver)
        else:
            if solver == "qplib":
                raise BadRequest("qplib takes HDF5")
            n, terms = matrix_market(raw.decode())
            constraints = []
        if n > MAX_VARIABLES:
            raise BadRequest("the stand-in solves at most %d variables" % MAX_VARIABLES)
        problem = RowProblem(terms, constraints=constraints, n=n)
        found = problem.solutions(max(1, maxout))
        ranked = [(x, problem.energy(x)) for x in found]
        if solver in SQBM_SOLVERS:
            return self.answer_sqbm(ranked, query)
        return self.answer_sbm(ranked, query)

    def tsp(self, text):
        values = numbers(text)
        n = int(values[0])
        distance = square(values, n, 1)
        tours = []
        for rest in itertools.permutations(range(1, n)):
            tour = [0, *rest]
            length = sum(distance[tour[k]][tour[(k + 1) % n]] for k in range(n))
            tours.append((tour, length))
        tours.sort(key=lambda t: t[1])
        return tours

    def qap(self, text):
        values = numbers(text)
        n = int(values[0])
        flow, distance = square(values, n, 1), square(values, n, 1 + n * n)
        found = []
        for p in itertools.permutations(range(n)):
            cost = sum(flow[i][j] * distance[p[i]][p[j]] for i in range(n) for j in range(n))
            found.append((list(p), cost))
        found.sort(key=lambda t: t[1])
        return found

    # -- answers -------------------------------------------------------------------

    def common(self, query):
        return {"id": str(uuid.uuid4()), "wait": 0.25, "time": self.settings.get("time", 0.0125), "runs": 3,
                "message": self.settings.get("message", "finished")}

    def answer_sbm(self, ranked, query):
        maxout = int(query.get("maxout", 1))
        best, value = ranked[0]
        answer = dict(self.common(query), result=best, value=value)
        if maxout > 1:
            answer["others"] = [{"result": x, "value": v} for x, v in ranked[1:maxout]]
        answer["dt"] = float(query.get("dt", 1.0))
        answer["C"] = float(query.get("C", 0)) or 0.00123
        answer["steps"] = int(query.get("steps", 0)) or 1000
        answer["algo"] = 1 if query.get("algo") == "1.5" else 0
        if "deeper" in query:
            answer["deeper"] = int(query["deeper"])
        stats = query.get("stats", "none")
        if stats != "none":
            energies = [v for _, v in ranked]
            mean = sum(energies) / len(energies)
            answer["stats"] = {"avg": mean, "stddev": 0.0, "hits": 1.0}
            if stats == "full":
                answer["stats"]["histogram_width"] = 1
                answer["stats"]["histogram"] = [[int(math.floor(v)), 1] for v in energies]
        return answer

    def answer_sqbm(self, ranked, query):
        maxout = int(query.get("maxout", 1))
        best, value = ranked[0]
        param = {"algo": int(query.get("algo", "20")), "C": float(query.get("C", 0)) or 0.00123,
                 "dt": float(query.get("dt", 0)) or 0.8, "steps": int(query.get("steps", 0)) or 1000}
        answer = dict(self.common(query), result=best, value=value, count=1, param=param)
        if maxout > 1:
            answer["others"] = [{"result": x, "value": v, "count": 1, "param": param} for x, v in ranked[1:maxout]]
        return answer


if __name__ == "__main__":
    main(Toshiba)
