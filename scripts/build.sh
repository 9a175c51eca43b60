#!/usr/bin/env bash
# Configures and builds into build/ with Ninja (and ccache): every target, or
# only the ones TARGETS names (for example TARGETS=ostrel, the Python module).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# Let ccache share objects between checkouts: paths below the checkout are
# hashed relative to it.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B "$BUILD_DIR" -G Ninja -DPython_EXECUTABLE=/usr/bin/python3 "$@" >/dev/null
# Unless JOBS says otherwise, as many compile jobs as the cores and the free
# memory allow.
. scripts/jobs.sh
# shellcheck disable=SC2086  # TARGETS is a list of target names
cmake --build "$BUILD_DIR" -j "$JOBS" ${TARGETS:+--target $TARGETS}
