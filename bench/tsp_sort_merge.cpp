// The travelling-salesman QUBO built as sorted and merged (key, coefficient)
// pairs without the polynomial library (bench/sort_merge_baseline.hpp), in a
// process of its own so that its peak memory is its own. bench/tsp.py runs it
// next to every size it measures.
//
//     bench_tsp_sort_merge n      prints "seconds terms peak_MiB"
#include <cstdio>
#include <cstdlib>

#include "bench/bench_util.hpp"
#include "bench/sort_merge_baseline.hpp"

int main(int argc, char **argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100;
  const bench::BaselineRun run = bench::SortMergeTspQubo(n);
  std::printf("%.6f %zu %.1f\n", run.seconds, run.terms, bench::PeakRssMiB());
  return 0;
}
