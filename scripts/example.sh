#!/usr/bin/env bash
# Installs what is needed, builds the Python module (and nothing else: the
# tests, the stand-in libraries and the benchmarks are left to
# scripts/test.sh), and runs the travelling-salesman example: a small model
# solved on the annealing engine client against the local stand-in of the
# service, which the example starts itself.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
TARGETS=ostrel ./scripts/build.sh
PYTHONPATH="${BUILD_DIR:-build}/python" exec /usr/bin/python3 examples/tsp.py "$@"
