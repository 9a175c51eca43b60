// The annealed king's-graph placement at different embedding time limits:
// rings of 600 and 1,000 variables, a 25 x 25 grid, a random model of 1,000
// variables and 600 couplings and one of 2,000 variables and 2,000
// couplings, each embedded at 100 ms, 1 s and 3 s, ten runs each from
// different seeds of the embedding's generator. Every row prints how many of
// the runs placed every coupling and how long the embedding took (mean,
// least and most over all runs, and the mean of the runs that failed).
//
//   bench_king_embedding_limits [runs] [model-name-part] [limit-ms,...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_util.hpp"
#include "bench/king_models.hpp"
#include "embedding/king_embedder.hpp"
#include "embedding/king_random.hpp"

namespace me = tessel::minor_embedding;
using tessel::Binary;
using tessel::Poly;

namespace {

Poly<Binary, double> Ring(uint32_t n) {
  Poly<Binary, double> p;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t j = (i + 1) % n;
    p.AddTerm(Binary{std::min(i, j), std::max(i, j)}, 1.0);
    p.AddTerm(Binary::Single(i), -1.0);
  }
  return p;
}

Poly<Binary, double> Grid(uint32_t side) {
  Poly<Binary, double> p;
  for (uint32_t r = 0; r < side; ++r)
    for (uint32_t c = 0; c < side; ++c) {
      const uint32_t v = r * side + c;
      if (c + 1 < side) p.AddTerm(Binary{v, v + 1}, 1.0);
      if (r + 1 < side) p.AddTerm(Binary{v, v + side}, -1.0);
      p.AddTerm(Binary::Single(v), 0.5);
    }
  return p;
}


struct Model {
  std::string name;
  uint32_t n;
  std::function<Poly<Binary, double>()> make;
};

}  // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string only = argc > 2 ? argv[2] : "";
  std::vector<int64_t> limits = {100, 1000, 3000};
  if (argc > 3) {
    limits.clear();
    for (const char *p = argv[3]; *p;) {
      char *end;
      limits.push_back(std::strtoll(p, &end, 10));
      p = *end == ',' ? end + 1 : end + std::strlen(end);
    }
  }
  const std::vector<Model> models = {
      {"ring 600", 600, [] { return Ring(600); }},
      {"ring 1000", 1000, [] { return Ring(1000); }},
      {"grid 25x25", 625, [] { return Grid(25); }},
      {"random 1000/600", 1000, [] { return bench::SparseModel(1000, 600, 11); }},
      {"random 2000/2000", 2000, [] { return bench::SparseModel(2000, 2000, 12); }},
  };
  std::printf("%-18s %8s %9s %9s %9s %9s %12s\n", "model", "limit", "embedded", "mean s", "min s", "max s",
              "failed mean");
  for (const Model &m : models) {
    if (m.name.find(only) == std::string::npos) continue;
    const Poly<Binary, double> p = m.make();
    for (const int64_t limit_ms : limits) {
      int embedded = 0;
      double sum = 0, least = 1e300, most = 0, failed_sum = 0;
      for (int r = 0; r < runs; ++r) {
        me::EmbeddingRandom::SetState(0x853c49e6748fea9bULL + 2 * static_cast<uint64_t>(r));
        bench::Stopwatch w;
        bool ok = true;
        try {
          const me::AnnealedEmbedder<Binary, double> e(p, m.n, limit_ms);
        } catch (const std::runtime_error &) {
          ok = false;
        }
        const double s = w.Seconds();
        embedded += ok;
        sum += s;
        least = std::min(least, s);
        most = std::max(most, s);
        if (!ok) failed_sum += s;
      }
      const int failed = runs - embedded;
      char failed_mean[32] = "-";
      if (failed) std::snprintf(failed_mean, sizeof failed_mean, "%.3f", failed_sum / failed);
      std::printf("%-18s %6lld ms %6d/%-2d %9.3f %9.3f %9.3f %12s\n", m.name.c_str(), static_cast<long long>(limit_ms),
                  embedded, runs, sum / runs, least, most, failed_mean);
      std::fflush(stdout);
    }
  }
  return 0;
}
