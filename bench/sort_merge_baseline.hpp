// The reference point of the travelling-salesman benchmarks: the same QUBO
// (n cities, variable t*n + i = city i at step t; route length over the
// distances plus A times the one-hot penalties of every step and every city)
// written as (key, coefficient) pairs into one vector, sorted by key and
// merged, on one thread, without any polynomial library. Its distances are
// pseudo-random values of its own: the coefficients differ from the
// benchmarks' own, the term count and the work are the same.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench_util.hpp"

namespace bench {

struct BaselineRun {
  double seconds = 0;
  std::size_t terms = 0;
};

// Builds the QUBO of n cities and returns the time it took and its term
// count; the pairs are freed before it returns.
inline BaselineRun SortMergeTspQubo(int n) {
  std::mt19937_64 gen(0);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> m(static_cast<std::size_t>(n) * n), d(m.size());
  for (auto &x : m) x = u(gen);
  double a = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      d[i * n + j] = i == j ? 0 : (m[i * n + j] + m[j * n + i]) / 2;
      a = std::max(a, d[i * n + j]);
    }

  Stopwatch watch;
  struct Pair {
    uint64_t key;
    double coef;
  };
  std::vector<Pair> e;
  e.reserve(static_cast<std::size_t>(n) * n * n * 2 + 2 * static_cast<std::size_t>(n) * n);
  auto var = [n](int t, int i) { return static_cast<uint32_t>(t * n + i); };
  auto add = [&e](uint32_t x, uint32_t y, double c) {
    if (x > y) std::swap(x, y);
    e.push_back({(uint64_t(x) << 32) | y, c});
  };
  for (int t = 0; t < n; ++t) {
    const int next = (t + 1) % n;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (d[i * n + j] != 0) add(var(t, i), var(next, j), d[i * n + j]);
  }
  for (int t = 0; t < n; ++t)
    for (int i = 0; i < n; ++i) {
      add(var(t, i), var(t, i), -a);
      for (int j = i + 1; j < n; ++j) add(var(t, i), var(t, j), 2 * a);
    }
  for (int i = 0; i < n; ++i)
    for (int t = 0; t < n; ++t) {
      add(var(t, i), var(t, i), -a);
      for (int s = t + 1; s < n; ++s) add(var(t, i), var(s, i), 2 * a);
    }
  std::sort(e.begin(), e.end(), [](const Pair &x, const Pair &y) { return x.key < y.key; });
  std::size_t w = 0;
  for (std::size_t r = 0; r < e.size();) {
    Pair x = e[r++];
    while (r < e.size() && e[r].key == x.key) x.coef += e[r++].coef;
    e[w++] = x;
  }
  e.resize(w);
  BaselineRun run{watch.Seconds(), w};
  return run;
}

}  // namespace bench
