"""Benchmark of the travelling-salesman formulation, stage by stage.

For n cities (n*n binary variables q[t, i]): the variables, the route length
as an Einstein sum, the 2n one-hot constraints, the quadratic model, the
logical model with the penalties folded in (the QUBO an annealer receives),
and the engine request (JSON written and posted to a local sink that answers
at once), then the freeing of every object. Each n runs in a process of its
own; each stage reports its wall time and the peak resident memory reached
during it. The reference is the same QUBO built as sorted and merged
(key, coefficient) pairs on one thread without the polynomial library
(bench_tsp_sort_merge, run next to each size): every stage prints its ratio
to that time, and the peak memory its ratio to the reference's.

    PYTHONPATH=build/python /usr/bin/python3 bench/tsp.py [n ...]

The reference program is looked for in $OSTREL_BUILD_DIR/bench, else next to
the module (build/python/../bench).
"""

import json
import os
import socket
import subprocess
import sys
import threading
import time

import numpy as np

SIZES = (20, 50, 100, 200)


# ---------------------------------------------------------------------------
# A sink that speaks just enough HTTP: it answers GET .../health and reads
# and drops every POST body, answering an empty solution list.

def sink_main():
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print("PORT %d" % server.getsockname()[1], flush=True)

    def serve(conn):
        buf = bytearray()
        with conn:
            while True:
                while b"\r\n\r\n" not in buf:
                    chunk = conn.recv(1 << 20)
                    if not chunk:
                        return
                    buf += chunk
                head, buf = buf.split(b"\r\n\r\n", 1)
                lines = head.decode("latin-1").split("\r\n")
                length = 0
                for line in lines[1:]:
                    k, _, v = line.partition(":")
                    if k.strip().lower() == "content-length":
                        length = int(v)
                while len(buf) < length:
                    chunk = conn.recv(1 << 20)
                    if not chunk:
                        return
                    buf += chunk
                del buf[:length]
                path = lines[0].split(" ")[1]
                body = json.dumps({"status": "ok", "version": "sink"} if path.endswith("/health")
                                  else {"spins": [], "energies": []}).encode()
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
                             % (len(body), body))

    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


# ---------------------------------------------------------------------------
# One size, in this process.

def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def peak_mib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def run_size(n, url):
    import ostrel
    from ostrel.client import QuorvelClient

    rng = np.random.default_rng(n)
    points = rng.random((n, 2))
    d = np.sqrt(((points[:, None, :] - points[None, :, :]) ** 2).sum(axis=-1))
    stages = []
    keep = {}

    def stage(name, f):
        reset_peak()
        start = time.perf_counter()
        value = f()
        stages.append((name, time.perf_counter() - start, peak_mib()))
        return value

    q = stage("variables", lambda: ostrel.gen_symbols("BinaryPoly", n, n))
    objective = stage("objective (einsum)", lambda: ostrel.einsum("ij,ti,tj->", d, q, q.roll(-1, axis=0)))

    def one_hots():
        c = ostrel.BinaryConstraints()
        for k in range(n):
            c += ostrel.constraint.one_hot(q[k])
            c += ostrel.constraint.one_hot(q[:, k])
        return c

    constraints = stage("one-hot constraints", one_hots)
    weight = 2.0 * float(d.max())
    model = stage("model", lambda: ostrel.BinaryQuadraticModel(objective, constraints * weight))
    keep["qubo"] = stage("logical model (QUBO)", lambda: model.logical_model_poly)
    formulation = sum(t for _, t, _ in stages)

    client = QuorvelClient(token="bench", url=url)
    client.compression = False
    solver = ostrel.Solver(client)
    stage("request (JSON written and posted)", lambda: solver.solve(model))
    objective_terms, qubo_terms = objective.count(), keep["qubo"].count()
    del solver, client

    frees = []

    def timed_free(name, drop):
        start = time.perf_counter()
        drop()
        frees.append((name, time.perf_counter() - start))

    timed_free("free QUBO", lambda: keep.pop("qubo"))
    keep["model"] = model
    del model
    timed_free("free model", lambda: keep.pop("model"))
    keep["constraints"] = constraints
    del constraints
    timed_free("free constraints", lambda: keep.pop("constraints"))
    keep["objective"] = objective
    del objective
    timed_free("free objective", lambda: keep.pop("objective"))
    keep["q"] = q
    del q
    timed_free("free variables", lambda: keep.pop("q"))
    return {"n": n, "variables": n * n, "objective_terms": objective_terms,
            "qubo_terms": qubo_terms, "stages": stages, "frees": frees, "formulation": formulation,
            "formulation_peak": max(p for _, _, p in stages[:-1])}


def baseline_program():
    import ostrel
    build = os.environ.get("OSTREL_BUILD_DIR") or os.path.join(os.path.dirname(ostrel.__file__), "..")
    return os.path.join(build, "bench", "bench_tsp_sort_merge")


def run_baseline(n):
    out = subprocess.run([baseline_program(), str(n)], check=True, stdout=subprocess.PIPE, text=True).stdout
    seconds, terms, peak = out.split()
    return {"seconds": float(seconds), "terms": int(terms), "peak": float(peak)}


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--one":
        print(json.dumps(run_size(int(sys.argv[2]), sys.argv[3])))
        return 0
    if len(sys.argv) >= 2 and sys.argv[1] == "--sink":
        sink_main()
        return 0
    sizes = [int(a) for a in sys.argv[1:]] or list(SIZES)
    sink = subprocess.Popen([sys.executable, __file__, "--sink"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
    try:
        url = "http://127.0.0.1:%d" % int(sink.stdout.readline().split()[1])
        rows = []
        for n in sizes:
            base = run_baseline(n)
            out = subprocess.run([sys.executable, __file__, "--one", str(n), url], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
            row = json.loads(out.strip().splitlines()[-1])
            row["baseline"] = base
            rows.append(row)
    finally:
        sink.stdin.close()
        sink.wait(timeout=10)

    names = [name for name, _, _ in rows[0]["stages"]]
    print("Travelling-salesman formulation: time in seconds, peak resident memory during the stage in MiB,")
    print("and the time as a multiple of the reference's (sorted pairs, 1 thread, no polynomial library)")
    header = "%-36s" % "stage" + "".join("%30s" % ("n = %d" % r["n"]) for r in rows)
    print(header)
    print("-" * len(header))

    def ratio(seconds, r):
        return seconds / r["baseline"]["seconds"] if r["baseline"]["seconds"] > 0 else float("nan")

    for k, name in enumerate(names):
        print("%-36s" % name + "".join("%10.3f s %6.0f MiB %6.2fx" % (r["stages"][k][1], r["stages"][k][2],
                                                                      ratio(r["stages"][k][1], r))
                                       for r in rows))
    print("-" * len(header))
    print("%-36s" % "formulation (all but the request)" +
          "".join("%10.3f s %10s %6.2fx" % (r["formulation"], "", ratio(r["formulation"], r)) for r in rows))
    print("%-36s" % "reference (sorted pairs)" +
          "".join("%10.3f s %6.0f MiB %7s" % (r["baseline"]["seconds"], r["baseline"]["peak"], "") for r in rows))
    print("%-36s" % "peak memory of the formulation" +
          "".join("%17.0f MiB %6.2fx" % (r["formulation_peak"], r["formulation_peak"] / r["baseline"]["peak"])
                  for r in rows))
    print("-" * len(header))
    free_names = [name for name, _ in rows[0]["frees"]]
    for k, name in enumerate(free_names):
        print("%-36s" % name + "".join("%10.3f s %18s" % (r["frees"][k][1], "") for r in rows))
    print("%-36s" % "freeing everything" + "".join("%10.3f s %18s" % (sum(t for _, t in r["frees"]), "")
                                                   for r in rows))
    print("-" * len(header))
    print("%-36s" % "variables" + "".join("%30d" % r["variables"] for r in rows))
    print("%-36s" % "objective terms" + "".join("%30d" % r["objective_terms"] for r in rows))
    print("%-36s" % "QUBO terms" + "".join("%30d" % r["qubo_terms"] for r in rows))
    print("%-36s" % "reference terms" + "".join("%30d" % r["baseline"]["terms"] for r in rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
