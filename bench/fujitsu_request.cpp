// The request texts of the Fujitsu Digital Annealer v1/v2 clients: a
// polynomial of 10^6 terms (real and integer coefficients) and a 2000 x 2000
// QUBO matrix (4 * 10^6 numbers), as the solve entries write them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_util.hpp"
#include "client/fujitsu/fujitsu_client.hpp"

using tessel::Binary;

int main(int argc, char **argv) {
  const std::size_t terms = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const std::size_t n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000;
  tessel::client::fujitsu::DA2SolverClient client;
  client.parameters.number_runs(16);

  // Quadratic terms over 8192 variables, linear ones filling up.
  tessel::Poly<Binary, double> p;
  tessel::Poly<Binary, int> pi;
  bench::FillQuadraticPolys(p, pi, terms);
  std::size_t bytes = 0;
  double t = bench::Best(3, [&] { bytes = client.BuildRequest(p).size(); });
  bench::Row("polynomial request, real, " + std::to_string(p.size()) + " terms", t,
             std::to_string(bytes >> 20) + " MiB of text");
  t = bench::Best(3, [&] { bytes = client.BuildRequest(pi).size(); });
  bench::Row("polynomial request, integer, " + std::to_string(pi.size()) + " terms", t,
             std::to_string(bytes >> 20) + " MiB of text");

  tessel::QuboMatrix<double> m(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) m.at_unchecked(i, j) = static_cast<double>((i * 7 + j) % 11) - 5.25;
  t = bench::Best(3, [&] { bytes = client.BuildRequest(m).size(); });
  bench::Row("matrix request, real, " + std::to_string(n) + " x " + std::to_string(n), t,
             std::to_string(bytes >> 20) + " MiB of text");
  return 0;
}
