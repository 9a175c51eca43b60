#!/usr/bin/env bash
# Builds the libFuzzer targets of the model-file readers with clang into their
# own build directory and runs each for a bounded time from its seeds. Any
# crash, sanitizer report or failed check stops the script with an error.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
FUZZ_TIME=${FUZZ_TIME:-60}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B "$FUZZ_DIR" -G Ninja -DPython_EXECUTABLE=/usr/bin/python3 \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DOSTREL_FUZZ=ON -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF "$@" >/dev/null
# Unless JOBS says otherwise, as many compile jobs as the cores and the free
# memory allow.
. scripts/jobs.sh
cmake --build "$FUZZ_DIR" -j "$JOBS" --target fuzz_lp fuzz_qplib
for target in lp qplib; do
  corpus=$(mktemp -d)
  echo "fuzzing the ${target} reader for ${FUZZ_TIME} s"
  "$FUZZ_DIR/tests/fuzz/fuzz_${target}" -max_total_time="$FUZZ_TIME" -timeout=20 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 "$corpus" "tests/fuzz/seeds/${target}" 2>"$FUZZ_DIR/fuzz_${target}.log" || {
    tail -n 60 "$FUZZ_DIR/fuzz_${target}.log"
    rm -rf "$corpus"
    exit 1
  }
  grep -E "^stat::number_of_executed_units|^Done" "$FUZZ_DIR/fuzz_${target}.log" || true
  rm -rf "$corpus"
done
