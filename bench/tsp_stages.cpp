// The travelling-salesman formulation built in C++, stage by stage, without
// the Python layer: n*n binary variables q[t, i], the route length as the
// Einstein sum "ij,ti,tj->" of the distances, q and q rolled by one step, the
// 2n one-hot constraints (weighted), the quadratic model and the logical
// model with the penalties folded in; then the engine request's JSON text
// for the model (not posted). bench/tsp.py measures the same
// formulation through Python; this program isolates the native stages.
//
//     bench_tsp_stages [n ...]      (default 100)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.hpp"
#include "client/quorvel/quorvel_client.hpp"
#include "core/array/einsum.hpp"
#include "core/array/symbols.hpp"
#include "core/constraint/formulation.hpp"
#include "core/model/quadratic_model.hpp"
#include "solver/stage.hpp"

using tessel::Binary;
using BP = tessel::Poly<Binary, double>;
using Array = tessel::PolyArray<Binary, double>;
using Model = tessel::QuadraticModel<Binary, double>;
using List = tessel::ConstraintList<Binary, double, double>;

namespace {

template <class F>
auto Stage(const char *name, double &total, F &&f) {
  bench::Stopwatch w;
  auto r = f();
  const double t = w.Seconds();
  total += t;
  bench::Row(name, t);
  return r;
}

void Run(std::size_t n) {
  std::printf("n = %zu (%zu variables)\n", n, n * n);
  std::mt19937 rng(static_cast<unsigned>(n));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = u(rng), y[i] = u(rng);
  Array d(tessel::ArrayShape{n, n});
  double dmax = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const double v = std::hypot(x[i] - x[j], y[i] - y[j]);
      d[i * n + j] = BP(v);
      dmax = std::max(dmax, v);
    }

  double total = 0;
  Array q = Stage("variables", total, [&] { return tessel::SymbolGenerator2<Binary, double>().Array({n, n}); });
  Array rolled = q.AsView().Roll(-1, 0);
  BP objective = Stage("objective (einsum)", total, [&] {
    Array s = tessel::EinsteinSum<Binary, double>("ij,ti,tj->", {d.AsView(), q.AsView(), rolled.AsView()});
    return BP(std::move(s[0]));
  });
  List constraints = Stage("one-hot constraints", total, [&] {
    List c;
    for (std::size_t k = 0; k < n; ++k) {
      BP row, col;
      for (std::size_t j = 0; j < n; ++j) {
        row += q[k * n + j];
        col += q[j * n + k];
      }
      c.push_back(List::Term(tessel::constraint::EqualTo(row, 1.0, ""), 2.0 * dmax));
      c.push_back(List::Term(tessel::constraint::EqualTo(col, 1.0, ""), 2.0 * dmax));
    }
    return c;
  });
  Model model = Stage("model", total, [&] { return Model(objective, constraints, 0); });
  BP qubo = Stage("logical model (QUBO)", total, [&] { return model.LogicalModelPoly(); });
  double unused = 0;
  const std::string json = Stage("request JSON (not timed in the total)", unused, [&] {
    return tessel::client::QuorvelClient().ToJson(model.LogicalPoly(), tessel::TermRange(model.Constraints()));
  });
  bench::Row("formulation", total, std::to_string(objective.size()) + " objective terms, " +
                                       std::to_string(qubo.size()) + " QUBO terms");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) Run(100);
  for (int a = 1; a < argc; ++a) Run(std::strtoul(argv[a], nullptr, 10));
  return 0;
}
