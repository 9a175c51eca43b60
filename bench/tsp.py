"""Benchmark of the travelling-salesman formulation, stage by stage.

For n cities (n*n binary variables q[t, i]): the variables, the route length
as an Einstein sum, the 2n one-hot constraints, the quadratic model, the
logical model with the penalties folded in (the QUBO an annealer receives),
and the engine request (JSON written and posted to a local sink that answers
at once; left out when its text would not fit in a third of the available
memory), then the freeing of every object. Each n runs in a process of its
own; each stage reports its wall time, its processor time on all threads and
the peak resident memory reached during it.

Two reference programs build the same QUBO without the polynomial library,
each in a process of its own next to every size: bench_tsp_sort_merge (sorted
and merged (key, coefficient) pairs on one thread: every stage prints its
ratio to that time, the peak memory and the processor time theirs to its) and
bench_tsp_radix_parallel (all threads, one radix partition: the machine's
practical limit; its median over fresh buffers, page faults included, is the
one compared). A table of all sizes ends the run: the formulation's time, its
time per QUBO term and the objective's per objective term, the processor
time and the peak memory, each next to the references'.

    PYTHONPATH=build/python /usr/bin/python3 bench/tsp.py [n ...]

With --int the formulation is the integer kind's: BinaryIntPoly variables,
whole distances (1000 times the real ones, rounded) and a whole weight, the
model a BinaryIntQuadraticModel (its arithmetic is checked: every coefficient
exact or refused). The references build the real QUBO of the same shape.

    PYTHONPATH=build/python /usr/bin/python3 bench/tsp.py --int [n ...]

The reference programs are looked for in $OSTREL_BUILD_DIR/bench, else next to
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

SIZES = (100, 200, 210, 211, 300, 400)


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


def run_size(n, url, integer):
    import ostrel
    from ostrel.client import QuorvelClient

    rng = np.random.default_rng(n)
    points = rng.random((n, 2))
    d = np.sqrt(((points[:, None, :] - points[None, :, :]) ** 2).sum(axis=-1))
    kind = "BinaryInt" if integer else "Binary"
    if integer:
        d = np.rint(1000 * d).astype(np.int64)
    stages = []
    keep = {}

    def stage(name, f):
        reset_peak()
        cpu = time.process_time()
        start = time.perf_counter()
        value = f()
        stages.append((name, time.perf_counter() - start, peak_mib(), time.process_time() - cpu))
        return value

    q = stage("variables", lambda: ostrel.gen_symbols(kind + "Poly", n, n))
    objective = stage("objective (einsum)", lambda: ostrel.einsum("ij,ti,tj->", d, q, q.roll(-1, axis=0)))

    def one_hots():
        c = getattr(ostrel, kind + "Constraints")()
        for k in range(n):
            c += ostrel.constraint.one_hot(q[k])
            c += ostrel.constraint.one_hot(q[:, k])
        return c

    constraints = stage("one-hot constraints", one_hots)
    weight = 2 * int(d.max()) if integer else 2.0 * float(d.max())
    model_class = getattr(ostrel, kind + "QuadraticModel")
    model = stage("model", lambda: model_class(objective, constraints * weight))
    keep["qubo"] = stage("logical model (QUBO)", lambda: model.logical_model_poly)
    formulation = sum(t for _, t, _, _ in stages)
    formulation_cpu = sum(c for _, _, _, c in stages)
    formulation_peak = max(p for _, _, p, _ in stages)
    objective_seconds = stages[1][1]
    objective_terms, qubo_terms = objective.count(), keep["qubo"].count()

    # The request text takes some 65 bytes a term, and the sink keeps a copy.
    if 2 * 65 * qubo_terms < available_bytes() / 3:
        client = QuorvelClient(token="bench", url=url)
        client.compression = False
        solver = ostrel.Solver(client)
        stage("request (JSON written and posted)", lambda: solver.solve(model))
        del solver, client
    else:
        stages.append(("request (JSON written and posted)", float("nan"), float("nan"), float("nan")))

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
            "formulation_cpu": formulation_cpu, "formulation_peak": formulation_peak,
            "objective": objective_seconds}


def available_bytes():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return float("inf")


def reference_program(name):
    import ostrel
    build = os.environ.get("OSTREL_BUILD_DIR") or os.path.join(os.path.dirname(ostrel.__file__), "..")
    return os.path.join(build, "bench", name)


def run_baseline(n):
    out = subprocess.run([reference_program("bench_tsp_sort_merge"), str(n)], check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    seconds, terms, peak = out.split()
    return {"seconds": float(seconds), "terms": int(terms), "peak": float(peak)}


def run_radix(n):
    """The parallel reference's medians over fresh and reused buffers, and its peak memory (NaN without it)."""
    program = reference_program("bench_tsp_radix_parallel")
    result = {"cold": float("nan"), "warm": float("nan"), "peak": float("nan")}
    if not os.path.exists(program):
        return result
    out = subprocess.run([program, str(n), str(os.cpu_count() or 1), "5"], check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    for line in out.splitlines():
        if line.startswith("cold") and "median" in line:
            result["cold"] = float(line.split("median")[1].split()[0])
        elif line.startswith("warm") and "median" in line:
            result["warm"] = float(line.split("median")[1].split()[0])
        elif line.startswith("peak "):
            result["peak"] = float(line.split()[1])
    return result


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--one":
        print(json.dumps(run_size(int(sys.argv[2]), sys.argv[3], sys.argv[4:] == ["--int"])))
        return 0
    if len(sys.argv) >= 2 and sys.argv[1] == "--sink":
        sink_main()
        return 0
    args = sys.argv[1:]
    integer = "--int" in args
    sizes = [int(a) for a in args if a != "--int"] or list(SIZES)
    sink = subprocess.Popen([sys.executable, __file__, "--sink"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
    try:
        url = "http://127.0.0.1:%d" % int(sink.stdout.readline().split()[1])
        rows = []
        for n in sizes:
            base = run_baseline(n)
            radix = run_radix(n)
            out = subprocess.run([sys.executable, __file__, "--one", str(n), url] + (["--int"] if integer else []),
                                 check=True, stdout=subprocess.PIPE, text=True).stdout
            row = json.loads(out.strip().splitlines()[-1])
            row["baseline"] = base
            row["radix"] = radix
            rows.append(row)
    finally:
        sink.stdin.close()
        sink.wait(timeout=10)

    names = [name for name, _, _, _ in rows[0]["stages"]]
    print("Travelling-salesman formulation%s: time in seconds, processor time on all threads, peak resident memory"
          % (" (integer kind: BinaryIntPoly, whole distances)" if integer else ""))
    print("during the stage in MiB, and the time as a multiple of the sorted pairs' (1 thread, no polynomial library)")
    width = 42
    header = "%-36s" % "stage" + "".join("%*s" % (width, "n = %d" % r["n"]) for r in rows)
    print(header)
    print("-" * len(header))

    def ratio(x, y):
        return x / y if y > 0 else float("nan")

    for k, name in enumerate(names):
        print("%-36s" % name + "".join("%9.3f s cpu %7.3f s %6.0f MiB %6.2fx"
                                       % (r["stages"][k][1], r["stages"][k][3], r["stages"][k][2],
                                          ratio(r["stages"][k][1], r["baseline"]["seconds"])) for r in rows))
    print("-" * len(header))
    print("%-36s" % "formulation (all but the request)" +
          "".join("%9.3f s cpu %7.3f s %6.0f MiB %6.2fx" % (r["formulation"], r["formulation_cpu"],
                                                           r["formulation_peak"],
                                                           ratio(r["formulation"], r["baseline"]["seconds"]))
                  for r in rows))
    print("-" * len(header))
    free_names = [name for name, _ in rows[0]["frees"]]
    for k, name in enumerate(free_names):
        print("%-36s" % name + "".join("%9.3f s %*s" % (r["frees"][k][1], width - 11, "") for r in rows))
    print("%-36s" % "freeing everything" + "".join("%9.3f s %*s" % (sum(t for _, t in r["frees"]), width - 11, "")
                                                   for r in rows))
    print()
    print("%5s %10s %9s %8s %9s %8s %8s %7s %9s %7s %9s %7s %9s %9s" %
          ("n", "QUBO", "formul.", "ns/term", "objective", "ns/term", "cpu", "/pairs", "peak MiB", "/pairs",
           "radix", "/radix", "pairs", "terms"))
    print("%5s %10s %9s %8s %9s %8s %8s %7s %9s %7s %9s %7s %9s %9s" %
          ("", "terms", "s", "", "s", "", "s", "", "", "", "cold s", "", "1 thr. s", "match"))
    for r in rows:
        base, radix = r["baseline"], r["radix"]
        print("%5d %10d %9.3f %8.1f %9.3f %8.1f %8.3f %6.2fx %9.1f %6.2fx %9.3f %6.2fx %9.3f %9s" %
              (r["n"], r["qubo_terms"], r["formulation"], 1e9 * ratio(r["formulation"], r["qubo_terms"]),
               r["objective"], 1e9 * ratio(r["objective"], r["objective_terms"]), r["formulation_cpu"],
               ratio(r["formulation_cpu"], base["seconds"]), r["formulation_peak"],
               ratio(r["formulation_peak"], base["peak"]), radix["cold"], ratio(r["formulation"], radix["cold"]),
               base["seconds"], "yes" if base["terms"] + 1 == r["qubo_terms"] else "no"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
