#!/usr/bin/env bash
# Installs what is needed, builds, and runs the travelling-salesman example:
# a small model solved on the annealing engine client against a local
# stand-in of the service, which the example starts itself.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
PYTHONPATH="${BUILD_DIR:-build}/python" exec /usr/bin/python3 examples/tsp.py "$@"
