// The constrained request of the Fujitsu Digital Annealer v3/v4 clients: a
// polynomial of 10^6 terms with 10^4 one-hot constraints (groups of 10
// consecutive variables), with the one-way group search, the inequalities
// and the separate penalty polynomial on (and, for v4, the folding of the
// declared groups); and the same objective with 10^4 inequalities of cents
// on 10 variables each beside a constant of 10^6, whose bounds are decided
// in whole steps.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.hpp"
#include "client/fujitsu/da_client.hpp"
#include "core/constraint/formulation.hpp"

using tessel::Binary;
using tessel::Index;
using Term = tessel::ConstraintTerm<Binary, double, double>;

int main(int argc, char **argv) {
  const std::size_t terms = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const std::size_t groups = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
  const Index width = 10;
  const Index vars = static_cast<Index>(groups) * width;

  tessel::Poly<Binary, double> objective;
  for (std::size_t k = 0; objective.size() < terms; ++k) {
    const Index i = static_cast<Index>(k % vars), j = static_cast<Index>((k / vars + 1 + k) % vars);
    objective.AddTerm(i == j ? Binary::Single(i) : Binary{i, j}, 0.25 + static_cast<double>(k % 89) * 0.01);
  }
  std::vector<Term> constraints;
  constraints.reserve(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    tessel::Poly<Binary, double> row;
    for (Index v = 0; v < width; ++v) row.AddTerm(Binary::Single(static_cast<Index>(g) * width + v), 1.0);
    constraints.emplace_back(tessel::constraint::EqualTo(row, 1.0, ""), 2.0);
  }
  double t = bench::Best(1, [&] {
    for (auto &c : constraints) c.first.UpdatePenalty();
  });
  bench::Row("penalties of " + std::to_string(groups) + " one-hot constraints", t);

  tessel::client::fujitsu::DA3SolverClient da3;
  da3.set_one_way_one_hot_groups(true);
  std::size_t bytes = 0;
  t = bench::Best(3, [&] { bytes = da3.BuildConstrainedRequest(objective, constraints).text.size(); });
  bench::Row("v3 request, " + std::to_string(objective.size()) + " terms", t,
             std::to_string(bytes >> 20) + " MiB of text");
  tessel::client::fujitsu::DA4SolverClient da4;
  da4.set_one_way_one_hot_groups(true);
  da4.parameters.internal_penalty(1);
  t = bench::Best(3, [&] { bytes = da4.BuildConstrainedRequest(objective, constraints).text.size(); });
  bench::Row("v4 request, folded groups, zero linear terms", t, std::to_string(bytes >> 20) + " MiB of text");

  std::vector<Term> rows;
  rows.reserve(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    tessel::Poly<Binary, double> row;
    for (Index v = 0; v < width; ++v)
      row.AddTerm(Binary::Single(static_cast<Index>(g) * width + v), 0.01 * static_cast<double>((g + v) % 97 + 1));
    row += 1e6;
    using Cond = tessel::Condition<double>;
    rows.emplace_back(tessel::constraint::Penalty(row, Cond(g % 2 ? Cond::LT : Cond::GE, 1e6 + 0.25), ""), 2.0);
    rows.back().first.UpdatePenalty();
  }
  tessel::client::fujitsu::DA3SolverClient plain;
  t = bench::Best(3, [&] { bytes = plain.BuildConstrainedRequest(objective, rows).text.size(); });
  bench::Row("v3 request, " + std::to_string(groups) + " inequalities of cents", t,
             std::to_string(bytes >> 20) + " MiB of text");
  return 0;
}
