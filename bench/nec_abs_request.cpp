// The request texts of the NEC vector annealing and ABS QUBO solver clients:
// the NEC document of a polynomial of 10^6 terms (real and integer
// coefficients, and the real one with five one-hot constraint terms sent as
// constraint sets), and the ABS matrix text of a 4096 x 4096 QUBO matrix
// (8.4 * 10^6 numbers; real, scaled to integers, and integer).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_util.hpp"
#include "client/abs/abs_client.hpp"
#include "client/nec/nec_client.hpp"
#include "core/constraint/formulation.hpp"

using tessel::Binary;
using tessel::Index;

int main(int argc, char **argv) {
  const std::size_t terms = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const std::size_t n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4096;

  // Quadratic terms over 8192 variables, linear ones filling up.
  tessel::Poly<Binary, double> p;
  tessel::Poly<Binary, int> pi;
  bench::FillQuadraticPolys(p, pi, terms);
  p.AddTerm(Binary(), 2.5);

  tessel::client::NECClient nec;
  nec.parameters.num_reads(10);
  nec.parameters.beta_range({0.1f, 10.0f, 100});
  std::size_t bytes = 0;
  double t = bench::Best(3, [&] { bytes = nec.ToJson(p).size(); });
  bench::Row("NEC request, real, " + std::to_string(p.size()) + " terms", t, std::to_string(bytes >> 20) + " MiB");
  t = bench::Best(3, [&] { bytes = nec.ToJson(pi).size(); });
  bench::Row("NEC request, integer, " + std::to_string(pi.size()) + " terms", t, std::to_string(bytes >> 20) + " MiB");

  tessel::ConstraintList<Binary, double, double> groups;
  for (Index g = 0; g < 5; ++g) {
    tessel::Poly<Binary, double> sum;
    for (Index v = 0; v < 64; ++v) sum.AddTerm(Binary::Single(g * 64 + v), 1.0);
    groups.push_back(tessel::ConstraintTerm<Binary, double, double>(tessel::constraint::EqualTo(sum, 1.0, ""), 2.0));
  }
  nec.set_onehot(true);
  t = bench::Best(3, [&] { bytes = nec.ToJson(p, groups).size(); });
  bench::Row("NEC request, real, with 5 one-hot sets", t, std::to_string(bytes >> 20) + " MiB");

  tessel::client::ABSClient abs;
  tessel::QuboMatrix<double> m(n);
  tessel::QuboMatrix<int> mi(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) {
      m.at_unchecked(i, j) = static_cast<double>((i * 7 + j) % 11) - 5.25;
      mi.at_unchecked(i, j) = static_cast<int>((i * 7 + j) % 11) - 5;
    }
  t = bench::Best(3, [&] { bytes = tessel::client::MakeAbsRequest(abs, m).text.size(); });
  bench::Row("ABS matrix text, real, " + std::to_string(n) + " x " + std::to_string(n), t,
             std::to_string(bytes >> 20) + " MiB");
  t = bench::Best(3, [&] { bytes = tessel::client::MakeAbsRequest(abs, mi).text.size(); });
  bench::Row("ABS matrix text, integer, " + std::to_string(n) + " x " + std::to_string(n), t,
             std::to_string(bytes >> 20) + " MiB");
  return 0;
}
