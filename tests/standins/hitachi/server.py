#!/usr/bin/env python3
"""Loopback stand-in of the Hitachi CMOS annealing service, for tests.

Speaks the service's protocol: POST ".../solve" takes one JSON job
({"type": 4, "num_executions", "parameters", "outputs", "model"}, the model a
list of [row, column, row, column, coefficient] interactions on the 512 x 512
grid, a field written with the same spin twice) and answers in the same
exchange with {"job_id", "status", "result": {"energies", "spins", ...}}: the
posted Ising model's best spins (every assignment up to 22 spins, a seeded
local search above that), one output per execution, best first.

An empty body (the client's connection check) is answered 400. With --token,
a request without "Authorization: Bearer <token>" is answered 401.

Settings (POST /_control/state):
  "execution_time"  the nanoseconds reported when the job asks for them
  "fixed_spin"      answer every spin of the model with this value (+1 or -1)
                    instead of solving
Scripted answers, delays and closed connections come from the shared base
(tests/standins/common/standin_server.py).
"""

import os
import random
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))

import numpy as np  # noqa: E402

from standin_server import BearerService, Reply, main  # noqa: E402

SIDE = 512
EXHAUSTIVE_LIMIT = 22
CHUNK = 1 << 16


class Model:
    """An Ising model over the grid spins it mentions (held in numpy arrays)."""

    def __init__(self, entries):
        try:
            table = np.array(entries, dtype=float).reshape(-1, 5) if entries else np.zeros((0, 5))
            if not isinstance(entries, list) or table.shape[0] != len(entries):
                raise ValueError
        except (TypeError, ValueError):
            raise ValueError("an interaction is not [row, column, row, column, coefficient]") from None
        coords = table[:, :4]
        if not (np.all(coords == np.floor(coords)) and np.all(coords >= 0) and np.all(coords < SIDE)):
            raise ValueError("a spin lies outside the grid")
        if not np.all(np.isfinite(table[:, 4])):
            raise ValueError("a coefficient is not finite")
        c = coords.astype(np.int64)
        i, j = c[:, 0] * SIDE + c[:, 1], c[:, 2] * SIDE + c[:, 3]
        self.spins = np.unique(np.concatenate([i, j]))
        pi, pj = np.searchsorted(self.spins, i), np.searchsorted(self.spins, j)
        field = pi == pj
        self.h = np.zeros(len(self.spins))
        np.add.at(self.h, pi[field], table[field, 4])
        self.a, self.b, self.J = pi[~field], pj[~field], table[~field, 4]

    def energy(self, s):
        """s: spin per position."""
        s = np.asarray(s, dtype=float)
        return float(self.h @ s + np.sum(self.J * s[self.a] * s[self.b]))

    def local_fields(self, s):
        n = len(self.spins)
        return (self.h + np.bincount(self.a, self.J * s[self.b], n) + np.bincount(self.b, self.J * s[self.a], n))

    def best(self, count, rng):
        """Up to `count` distinct assignments, lowest energy first."""
        n = len(self.spins)
        if n == 0:
            return [[]]
        if n <= EXHAUSTIVE_LIMIT:
            return self._exhaustive(count)
        return self._local_search(count, rng)

    def _exhaustive(self, count):
        n = len(self.spins)
        bits = np.arange(n, dtype=np.int64)
        best_e, best_x = [], []
        for start in range(0, 1 << n, CHUNK):
            x = np.arange(start, min(start + CHUNK, 1 << n), dtype=np.int64)
            s = ((x[:, None] >> bits) & 1) * 2 - 1
            e = s @ self.h + (s[:, self.a] * s[:, self.b]) @ self.J
            keep = np.argsort(e, kind="stable")[:count]
            best_e.extend(e[keep].tolist())
            best_x.extend(x[keep].tolist())
        order = sorted(range(len(best_e)), key=lambda k: (best_e[k], best_x[k]))[:count]
        return [[((best_x[k] >> bit) & 1) * 2 - 1 for bit in range(n)] for k in order]

    def _local_search(self, count, rng):
        """Single-spin descent from seeded random starts. Spins of one colour
        class of the king's graph ((row, column) parities) share no coupling
        when every coupling joins king neighbours, so a class flips at once."""
        n = len(self.spins)
        rows, cols = self.spins // SIDE, self.spins % SIDE
        king = bool(np.all((np.abs(rows[self.a] - rows[self.b]) <= 1) & (np.abs(cols[self.a] - cols[self.b]) <= 1)))
        classes = [np.flatnonzero((rows % 2 == r) & (cols % 2 == c)) for r in (0, 1) for c in (0, 1)]
        if not king:
            classes = [np.array([k]) for k in range(n)]
        found = {}
        for _ in range(8 if n <= 4096 else 2):
            s = np.array([rng.choice((-1.0, 1.0)) for _ in range(n)])
            for _ in range(200):
                flipped = False
                for members in classes:
                    f = self.local_fields(s)[members] if king else self.local_fields(s)[members]
                    up = members[f * s[members] > 1e-12]  # flipping these lowers the energy
                    if len(up):
                        s[up] = -s[up]
                        flipped = True
                if not flipped:
                    break
            found[tuple(int(v) for v in s)] = self.energy(s)
        ranked = sorted(found.items(), key=lambda item: item[1])
        return [list(x) for x, _ in ranked[:count]]


class HitachiService(BearerService):
    name = "HitachiStandin"

    def handle(self, request):
        if request["method"] != "POST" or not request["route"].endswith("/solve"):
            return Reply(404, {"message": "no such path"})
        if not request["raw"]:
            return Reply(400, {"message": "The request body is empty."})
        if not self.authorised(request):
            return Reply(401, {"message": "The token is not valid."})
        job = request["json"]
        if not isinstance(job, dict) or job.get("type") != 4:
            return Reply(400, {"message": "The request is not a job of type 4."})
        try:
            model = Model(job.get("model", []))
        except ValueError as e:
            return Reply(400, {"message": str(e)})
        outputs = job.get("outputs", {})
        executions = int(job.get("num_executions", 1))
        with self.lock:
            settings = dict(self.settings)

        if "fixed_spin" in settings:
            answers = [[settings["fixed_spin"]] * len(model.spins)] * executions
        else:
            found = model.best(executions, random.Random(len(model.spins)))
            answers = [found[min(k, len(found) - 1)] for k in range(executions)]
        wanted = outputs.get("num_outputs", 0)
        if wanted:
            answers = answers[:wanted]
        energies = [float(model.energy(s)) for s in answers]

        result = {}
        if outputs.get("energies", True):
            result["energies"] = energies
        grid = [(g // SIDE, g % SIDE) for g in model.spins.tolist()]
        if outputs.get("spins", True):
            result["spins"] = [[[r, c, v] for (r, c), v in zip(grid, s)] for s in answers]
        if outputs.get("execution_time", False):
            result["execution_time"] = settings.get("execution_time", 1234567)
        if outputs.get("averaged_energy", False):
            result["averaged_energy"] = sum(energies) / len(energies)
        if outputs.get("averaged_spins", False):
            result["averaged_spins"] = [[r, c, sum(s[k] for s in answers) / len(answers)]
                                        for k, (r, c) in enumerate(grid)]
        return Reply(200, {"job_id": str(uuid.uuid4()), "status": 0, "result": result})


if __name__ == "__main__":
    main(HitachiService)
