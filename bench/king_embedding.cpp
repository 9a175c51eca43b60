// The king's-graph embedding of the Hitachi CMOS annealing machine:
//   - the direct clique layout with its physical model for fully connected
//     models of 100, 300 and 512 variables;
//   - the annealed placement of sparse models (10,000 variables; 20,000
//     variables at a 200 ms limit), with the placed share of the couplings;
//   - how soon a dense model that cannot be placed fails at a 1 ms limit;
//   - the request text of a whole-grid binary physical model.
// Every row prints its time and the process's peak memory so far.
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "bench/bench_util.hpp"
#include "bench/king_models.hpp"
#include "client/hitachi/hitachi_client.hpp"
#include "embedding/king_embedder.hpp"
#include "embedding/king_random.hpp"

namespace me = tessel::minor_embedding;
using tessel::Binary;
using tessel::Poly;

namespace {

Poly<Binary, double> Clique(uint32_t n) {
  Poly<Binary, double> p;
  for (uint32_t i = 0; i < n; ++i) {
    p.AddTerm(Binary::Single(i), 1.0 + i % 7);
    for (uint32_t j = i + 1; j < n; ++j) p.AddTerm(Binary{i, j}, (i * 31 + j * 17) % 11 - 5.0 + 0.5);
  }
  return p;
}


void Annealed(const std::string &name, const Poly<Binary, double> &p, uint32_t n, int64_t limit_ms) {
  me::EmbeddingRandom::SetState(0x853c49e6748fea9bULL);
  bench::Stopwatch w;
  try {
    me::AnnealedEmbedder<Binary, double> e(p, n, limit_ms);
    const auto model = e.ToPhysicalModel(1.0, 1.0);
    bench::Row(name, w.Seconds(),
               "every coupling placed; " + std::to_string(model.physical_poly.size()) + " physical terms");
  } catch (const std::runtime_error &err) {
    bench::Row(name, w.Seconds(), std::string("failed: ") + err.what());
  }
}

}  // namespace

int main() {
  for (uint32_t n : {100u, 300u, 512u}) {
    const Poly<Binary, double> p = Clique(n);
    std::size_t terms = 0;
    const double t = bench::Best(3, [&] {
      const me::DirectEmbedder<Binary, double> e(p, n);
      terms = e.ToPhysicalModel(1.0, 1.0).physical_poly.size();
    });
    bench::Row("direct layout + physical model, clique n=" + std::to_string(n), t,
               std::to_string(terms) + " physical terms");
  }
  Annealed("annealed, n=10000, 1000 couplings, 1000 ms", bench::SparseModel(10000, 1000, 1), 10000, 1000);
  Annealed("annealed, n=10000, 1000 couplings, 200 ms", bench::SparseModel(10000, 1000, 1), 10000, 200);
  Annealed("annealed, n=10000, 5000 couplings, 1000 ms", bench::SparseModel(10000, 5000, 2), 10000, 1000);
  Annealed("annealed, n=20000, 1500 couplings, 200 ms", bench::SparseModel(20000, 1500, 3), 20000, 200);
  Annealed("annealed, n=600 fully connected, 1 ms", Clique(600), 600, 1);

  {
    const me::DirectEmbedder<Binary, double> e(Clique(512), 512);
    const auto model = e.ToPhysicalModel(1.0, 1.0);
    const tessel::client::HitachiClient client;
    std::size_t bytes = 0;
    const double t = bench::Best(3, [&] { bytes = client.ToJson(model.physical_poly).first.size(); });
    bench::Row("request text of the n=512 clique's physical model", t, std::to_string(bytes) + " bytes");
  }
  return 0;
}
