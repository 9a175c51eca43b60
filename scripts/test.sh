#!/usr/bin/env bash
# Fresh machine to passing tests: installs the packages, builds, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh "$@"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure
# The model-file readers under libFuzzer, a minute each, in build-fuzz/.
./scripts/fuzz.sh
