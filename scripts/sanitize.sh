#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs every test there (C++ and Python), with the faults
# tests inject (OSTREL_FAULT_INJECTION) compiled in, for the interrupt sweep.
#
# A sanitized compile job needs over 1 GB: 6 jobs fit a 24 GB machine (12 ran
# out of memory); JOBS overrides. Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${BUILD_DIR:-build-asan}
export JOBS=${JOBS:-6}
./scripts/build.sh -DOSTREL_SANITIZE=ON -DOSTREL_FAULT_INJECTION=ON "$@"

# The interpreter is not instrumented, so the runtimes are preloaded into
# every process the tests start (the interpreter, the stand-in servers):
# libasan first, and libstdc++ with it, without which the first C++ exception
# thrown in the module fails. Leaks are still checked; the interpreter's own
# allocations that live until exit are suppressed (scripts/lsan.supp).
LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)${LD_PRELOAD:+ $LD_PRELOAD}"
export LD_PRELOAD
# intercept_tls_get_addr=0: up to GCC 13 the runtime's __tls_get_addr hook
# takes a dynamic TLS block that happens to start 16 bytes into a page for a
# pre-2.25 glibc one and reads a bogus range from before it; the leak check
# at exit then crashes ("Tracer caught signal 11") depending on where the
# module's blocks land.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_init_order=1:intercept_tls_get_addr=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD_DIR" --output-on-failure
