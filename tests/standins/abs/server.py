#!/usr/bin/env python3
"""Loopback stand-in of the ABS QUBO solver service, for tests.

Speaks the service's protocol:
  GET  .../v1                  200 with {"version": "v1"} (the reachability check)
  POST .../solver/upload.cgi   a multipart form: "filename" (the matrix text,
                               file name qubo.csv), "precision", "runtime",
                               "target". The text is a header line "n,W", then
                               n rows of the upper triangle (row i holds the
                               n - i elements from the diagonal on), integers.
                               Answers an HTML page whose script has the line
                                   xmlhttp.open("GET", "../result/<id>.txt");
  GET  .../result/<id>.txt     empty while the job runs (the first
                               "pending_polls" polls), then the result file:
                                 [ABS QUBO Solver Terminated]
                                 RunTime: Actual=<s>s Specified=<runtime>s
                                 Result: Energy=<e>/<e> TimeToSolution=<s>s
                                 ---Final Solution---
                                 <one 0 or 1 per variable>
The solution is the uploaded QUBO's optimum: variables without any term are
0; the others are solved exhaustively (up to 16 of them) or by a seeded local
search. The energy is the uploaded integers' own (unscaled).

With --user and --password, the upload and the polls need that HTTP basic
authentication (401 otherwise); the reachability check never does.

Settings (POST /_control/state):
  "pending_polls"  polls answered with an empty file first (default 1)
  "busy"           the job never finishes
  "file_error"     the result file's text (a "FILE ERROR ..." report)
  "one_hot_row"    the file reports row-by-row one-hot constraints
  "spins"          answer this spins line instead of solving
  "line_end"       the result file's line end (default "\n"; "\r\n" for a
                   file written with CRLF line ends)
Scripted answers, delays and closed connections come from the shared base
(tests/standins/common/standin_server.py).
"""

import base64
import os
import re
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))

from brute import Problem  # noqa: E402
from standin_server import Reply, Service, main  # noqa: E402

RESULT = re.compile(r"/result/([0-9a-zA-Z]+)\.txt$")


def read_matrix(text):
    """The matrix text as {(i, j): value} (i <= j, non-zero only) and its size."""
    lines = text.split("\n")
    header = lines[0].split(",")
    if len(header) != 2:
        raise ValueError("the header is not n,W")
    n, word = int(header[0]), int(header[1])
    if word not in (16, 32, 64):
        raise ValueError("the word size is not 16, 32 or 64")
    if len(lines) < n + 1 or any(lines[n + 1:]) :
        raise ValueError("the matrix does not have n rows")
    cells = {}
    for i in range(n):
        row = lines[1 + i].split(",")
        if len(row) != n - i:
            raise ValueError("row %d does not have %d elements" % (i, n - i))
        for k, item in enumerate(row):
            if not re.fullmatch(r"-?[0-9]+", item):
                raise ValueError("an element is not an integer: %r" % item)
            v = int(item)
            if v:
                cells[(i, i + k)] = v
    return n, cells


def solve(n, cells):
    """The optimum bits (a list of n) and its energy."""
    active = sorted({i for key in cells for i in key})
    position = {v: k for k, v in enumerate(active)}
    terms = [((position[i],) if i == j else (position[i], position[j]), c) for (i, j), c in cells.items()]
    problem = Problem(terms, n=len(active))
    best = problem.best() if active else []
    bits = [0] * n
    for v, b in zip(active, best):
        bits[v] = b
    return bits, problem.energy(best) if active else 0


class ABSService(Service):
    name = "ABSStandin"

    @staticmethod
    def add_arguments(parser):
        parser.add_argument("--user", default="")
        parser.add_argument("--password", default="")

    def __init__(self, args):
        super().__init__(args)
        self.jobs = {}

    def reset(self):
        self.settings.clear()
        self.jobs.clear()

    def authorised(self, request):
        if not self.args.user:
            return True
        expected = base64.b64encode(("%s:%s" % (self.args.user, self.args.password)).encode()).decode()
        return request["headers"].get("Authorization") == "Basic " + expected

    def handle(self, request):
        route = request["route"]
        if request["method"] == "GET" and route.endswith("/v1"):
            return Reply(200, {"version": "v1"})
        if request["method"] == "POST" and route.endswith("/solver/upload.cgi"):
            if not self.authorised(request):
                return Reply(401, "Unauthorized", content_type="text/plain")
            return self.upload(request)
        found = RESULT.search(route)
        if request["method"] == "GET" and found:
            if not self.authorised(request):
                return Reply(401, "Unauthorized", content_type="text/plain")
            return self.poll(found.group(1))
        return Reply(404, "Not Found", content_type="text/plain")

    def upload(self, request):
        form = {part["name"]: part for part in request.get("form") or []}
        if set(form) != {"filename", "precision", "runtime", "target"}:
            return Reply(400, "the form is not filename, precision, runtime, target", content_type="text/plain")
        upload = form["filename"]
        if upload["filename"] != "qubo.csv" or not (upload["content_type"] or "").startswith("text/plain"):
            return Reply(400, "the matrix is not a text/plain qubo.csv", content_type="text/plain")
        try:
            n, cells = read_matrix(upload["content"])
            precision, runtime, target = (int(form[k]["content"]) for k in ("precision", "runtime", "target"))
        except ValueError as e:
            return Reply(400, str(e), content_type="text/plain")
        if precision not in (32, 64):
            return Reply(400, "the precision is not 32 or 64", content_type="text/plain")
        with self.lock:
            settings = dict(self.settings)
        if "spins" in settings:
            bits = [int(c) for c in settings["spins"]]
            energy = sum(c * bits[i] * bits[j] for (i, j), c in cells.items())
        else:
            bits, energy = solve(n, cells)
        job = uuid.uuid4().hex
        lines = ["[ABS QUBO Solver Terminated]",
                 "RunTime: Actual=0.125s Specified=%ds" % runtime,
                 "Result: Energy=%d/%d TimeToSolution=0.0625s " % (energy, energy)]
        if settings.get("one_hot_row"):
            lines.append("---One-Hot(Row-by-Row)---")
        lines += ["---Final Solution---", settings.get("spins", "".join(str(b) for b in bits)), ""]
        text = settings.get("file_error", settings.get("line_end", "\n").join(lines))
        with self.lock:
            self.jobs[job] = {"polls": 0, "text": text, "target": target}
        page = ("<html>\n<head>\n<script type=\"text/javascript\">\n"
                "    var xmlhttp = new XMLHttpRequest();\n"
                "    xmlhttp.open(\"GET\", \"../result/%s.txt\");\n"
                "    xmlhttp.send();\n</script>\n</head>\n<body>submitted</body>\n</html>\n" % job)
        return Reply(200, page, content_type="text/html")

    def poll(self, job_id):
        with self.lock:
            job = self.jobs.get(job_id)
            if job is None:
                return Reply(404, "Not Found", content_type="text/plain")
            job["polls"] += 1
            pending = self.settings.get("pending_polls", 1)
            if self.settings.get("busy") or job["polls"] <= pending:
                return Reply(200, "", content_type="text/plain")
            return Reply(200, job["text"], content_type="text/plain")


if __name__ == "__main__":
    main(ABSService)
