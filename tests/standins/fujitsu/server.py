#!/usr/bin/env python3
"""Loopback stand-in of the Fujitsu Digital Annealer web API, for tests.

Under any path prefix (the client's url path, "/da" by default) it serves:
  GET    <prefix>/v1/healthcheck             {"status": "ok"}
  POST   <prefix>/v1/qubo/solve              the QuboResponse of the posted problem
  POST   <prefix>/vN/async/qubo/solve        a new job: {"job_id": ...}      (N = 2, 3, 4)
  GET    <prefix>/vN/async/jobs              {"job_status_list": [...]}
  DELETE <prefix>/vN/async/jobs/result/<id>  the job's state; once the job is
                                             done, its result with "status":
                                             "Deleted" (and the job is gone)

Every request must carry the API key ("X-API-Key" / "X-Api-Key") when the
server was started with --token; a wrong one gets 401 with an error object.

A posted problem is "binary_polynomial" terms or "qubo_matrix" rows (v1/v2),
with, for v3/v4, an optional "penalty_binary_polynomial", "inequalities" and
the one-hot groups of the "fujitsuDA3" parameters. It is solved for real:
every assignment when it has at most 16 variables, a greedy descent from all
zeros otherwise. The answer lists the best distinct assignments (those
meeting every inequality and one-hot group first).

Settings (POST /_control/state):
  polls_to_finish   result polls a job answers "Waiting"/"Running" before it
                    is done (default 2)
  max_jobs          submissions are refused with the request-limit answer
                    while this many jobs are stored (default: no limit)
  request_limit     v1 solves are refused with the request-limit answer:
                    this many of them, or every one when true
  seed_jobs         jobs to store before the next request: a list of
                    {"job_id", "job_status", "start_time"} (their results
                    are empty)
  job_id_prefix     the text new job ids start with (default "job-")
  solutions         how many distinct assignments an answer lists (default 3)
"""

import itertools
import json
import os
import re
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))

from brute import evaluate  # noqa: E402
from standin_server import Reply, Service, main  # noqa: E402

LIMIT_BODY = {"message": [{"message": "Exceed limit of number of request.", "method": "POST",
                           "detail": "too many jobs", "time": "2024-01-01T00:00:00Z"}]}
EXHAUSTIVE = 16


def terms_of(body):
    """v1/v2 terms [{"coefficient": c, "polynomials": [i, j]}] and v3/v4 terms
    [{"c": c, "p": [i, j]}] -> [((i, j), c)]."""
    terms = []
    for t in (body or {}).get("terms", []):
        if "c" in t:
            terms.append((tuple(int(i) for i in t.get("p", [])), t["c"]))
        else:
            terms.append((tuple(int(i) for i in t.get("polynomials", [])), t["coefficient"]))
    return terms


def matrix_terms(rows):
    terms = []
    for i, row in enumerate(rows):
        values = row["qubo_row"]
        if len(values) != len(rows):
            raise ValueError("row %d has %d elements for %d rows" % (i, len(values), len(rows)))
        for j, c in enumerate(values):
            if c != 0:
                if j < i:
                    raise ValueError("a value below the diagonal")
                terms.append(((i,) if i == j else (i, j), c))
    return terms


class Problem:
    def __init__(self, request):
        if "binary_polynomial" in request:
            self.objective = terms_of(request["binary_polynomial"])
        elif "qubo_matrix" in request:
            self.objective = matrix_terms(request["qubo_matrix"]["qubo"])
        else:
            raise ValueError("no binary_polynomial or qubo_matrix")
        self.penalty = terms_of(request.get("penalty_binary_polynomial"))
        # Each inequality states L <= 0.
        self.inequalities = [(terms_of(q), q["lambda"]) for q in request.get("inequalities", [])]
        params = next((v for k, v in request.items() if k.startswith("fujitsuDA")), {}) or {}
        self.groups = []
        one_way = params.get("one_way_one_hot_groups")
        if one_way:
            self.groups += self._groups(one_way["numbers"])
        two_way = params.get("two_way_one_hot_groups")
        if two_way:
            self.groups += self._two_way(two_way["numbers"])
        indices = [i for t, _ in self.objective + self.penalty for i in t]
        for terms, _ in self.inequalities:
            indices += [i for t, _ in terms for i in t]
        for g in self.groups:
            indices += g
        self.n = max(indices) + 1 if indices else 0

    @staticmethod
    def _groups(numbers):
        groups, start = [], 0
        for k in numbers:
            groups.append(list(range(start, start + k)))
            start += k
        return groups

    @staticmethod
    def _two_way(numbers):
        # One block of W x W consecutive variables per entry W * W: every row
        # and every column of a block is one-hot.
        groups, start = [], 0
        for size in numbers:
            w = int(round(size ** 0.5))
            if w * w != size:
                raise ValueError("a two-way block of %d variables is not square" % size)
            block = [[start + r * w + c for c in range(w)] for r in range(w)]
            groups += block + [list(col) for col in zip(*block)]
            start += size
        return groups

    def feasible(self, x):
        if any(evaluate(terms, x) > 1e-9 for terms, _ in self.inequalities):
            return False
        return all(sum(x[i] for i in g) == 1 for g in self.groups)

    def energy(self, x):
        return evaluate(self.objective, x)

    def penalty_energy(self, x):
        return evaluate(self.penalty, x)

    def rank(self, x):
        # Assignments that meet the inequalities and one-hot groups first,
        # then by objective plus penalties.
        return (0 if self.feasible(x) else 1, self.energy(x) + self.penalty_energy(x))

    def candidates(self):
        if self.n <= EXHAUSTIVE:
            return [list(x) for x in itertools.product((0, 1), repeat=self.n)]
        return [self._descend()]

    def _descend(self):
        # Greedy flips from all zeros, each costing the terms of its variable.
        terms = self.objective + self.penalty
        touching = [[] for _ in range(self.n)]
        for k, (indices, _) in enumerate(terms):
            for i in set(indices):
                touching[i].append(k)
        x = [0] * self.n

        def delta(i):
            before = sum(evaluate([terms[k]], x) for k in touching[i])
            x[i] ^= 1
            after = sum(evaluate([terms[k]], x) for k in touching[i])
            x[i] ^= 1
            return after - before

        improved = True
        while improved:
            improved = False
            for i in range(self.n):
                if delta(i) < -1e-12:
                    x[i] ^= 1
                    improved = True
        return x


def qubo_response(problem, count, status, timing_extra=None, progress=False):
    found = problem.candidates()
    found.sort(key=problem.rank)
    best = []
    for x in found:
        if x not in best:
            best.append(x)
        if len(best) == count:
            break
    solutions = []
    for x in best:
        s = {"energy": problem.energy(x), "frequency": 1 + len(solutions),
             "configuration": {str(i): bool(v) for i, v in enumerate(x)}}
        if problem.penalty or problem.inequalities:
            s["penalty_energy"] = problem.penalty_energy(x)
        solutions.append(s)
    timing = {"cpu_time": "7", "queue_time": 2, "solve_time": "12", "total_elapsed_time": 30,
              "detailed": {"anneal_time": "5"}}
    timing.update(timing_extra or {})
    answer = {"qubo_solution": {"result_status": True, "solutions": solutions, "timing": timing}, "status": status}
    if progress:
        answer["qubo_solution"]["progress"] = [{"energy": s["energy"], "time": 1.5 * (k + 1)}
                                               for k, s in enumerate(solutions)]
    return answer


class Fujitsu(Service):
    name = "FujitsuStandin"

    ROUTES = [
        ("GET", re.compile(r"^(.*)/v1/healthcheck$"), "health"),
        ("POST", re.compile(r"^(.*)/v1/qubo/solve$"), "solve"),
        ("POST", re.compile(r"^(.*)/v([234])/async/qubo/solve$"), "submit"),
        ("GET", re.compile(r"^(.*)/v([234])/async/jobs$"), "jobs"),
        ("DELETE", re.compile(r"^(.*)/v([234])/async/jobs/result/(.*)$"), "result"),
    ]

    def __init__(self, args):
        super().__init__(args)
        self.reset()

    @staticmethod
    def add_arguments(parser):
        parser.add_argument("--token", default=None)

    def reset(self):
        self.jobs = {}  # id -> job, in submission order
        self.counter = 0
        self.settings = {}

    def _new_id(self):
        self.counter += 1
        return "%s%d" % (self.settings.get("job_id_prefix", "job-"), self.counter)

    def _start_time(self):
        return "2024-01-01T00:%02d:%02d" % (self.counter // 60, self.counter % 60)

    def _seed(self):
        for job in self.settings.pop("seed_jobs", []):
            self.jobs[job["job_id"]] = {"status": job["job_status"], "start_time": job["start_time"],
                                        "polls": 0, "result": None}

    def handle(self, request):
        with self.lock:
            self._seed()
            if self.args.token is not None:
                key = {k.lower(): v for k, v in request["headers"].items()}.get("x-api-key")
                if key != self.args.token:
                    return Reply(401, {"error": {"code": "401", "title": "Unauthorized",
                                                 "message": "The API key is not valid."}})
            for method, pattern, kind in self.ROUTES:
                m = pattern.match(request["route"])
                if m and method == request["method"]:
                    return getattr(self, "_" + kind)(request, *m.groups()[1:])
            return Reply(404, {"message": [{"message": "No such path.", "method": request["method"],
                                            "detail": request["route"], "time": ""}]})

    def _health(self, request):
        return Reply(200, {"status": "ok"})

    def _solve(self, request):
        refused = self.settings.get("request_limit", 0)
        if refused is True:
            return Reply(429, LIMIT_BODY)
        if refused:
            self.settings["request_limit"] = refused - 1
            return Reply(429, LIMIT_BODY)
        problem = Problem(request["json"])
        answer = qubo_response(problem, self.settings.get("solutions", 3), "Done")
        answer["solver_input_parameters"] = self._parameters(request["json"])
        return Reply(200, answer)

    @staticmethod
    def _parameters(body):
        params = next((v for k, v in body.items() if k.startswith("fujitsuDA")), {}) or {}
        return {k: json.dumps(v) if not isinstance(v, str) else v for k, v in params.items()}

    def _submit(self, request, version):
        limit = self.settings.get("max_jobs")
        if limit is not None and len(self.jobs) >= limit:
            return Reply(429, LIMIT_BODY)
        problem = Problem(request["json"])
        answer = qubo_response(problem, self.settings.get("solutions", 3), "Deleted", progress=version != "2")
        if version == "2":
            answer["solver_input_parameters"] = self._parameters(request["json"])
        job_id = self._new_id()
        self.jobs[job_id] = {"status": "Waiting", "start_time": self._start_time(), "polls": 0, "result": answer}
        return Reply(200, {"job_id": job_id})

    def _jobs(self, request, version):
        return Reply(200, {"job_status_list": [{"job_id": k, "job_status": j["status"], "start_time": j["start_time"]}
                                               for k, j in self.jobs.items()]})

    def _result(self, request, version, quoted_id):
        job_id = urllib.parse.unquote(quoted_id)
        job = self.jobs.get(job_id)
        if job is None:
            return Reply(404, {"message": [{"message": "Invalid job ID. No job " + job_id, "method": "DELETE",
                                            "detail": "", "time": ""}]})
        if job["status"] in ("Waiting", "Running"):
            if job["polls"] < self.settings.get("polls_to_finish", 2):
                job["polls"] += 1
                job["status"] = "Running"
                return Reply(200, {"status": job["status"]})
            job["status"] = "Done"
        del self.jobs[job_id]
        if job["result"] is None:
            return Reply(200, {"qubo_solution": {"result_status": False}, "status": "Deleted"})
        return Reply(200, job["result"])


if __name__ == "__main__":
    main(Fujitsu)
