// Quadratic models at scale: building from a cubic objective under each
// quadratisation method, appending constraints one by one, and the logical
// model with penalties as polynomial and as matrix.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/bench_util.hpp"
#include "core/constraint/formulation.hpp"
#include "core/model/quadratic_model.hpp"

using tessel::Binary;
using tessel::Index;
using BP = tessel::Poly<Binary, double>;
using Model = tessel::QuadraticModel<Binary, double>;
using List = tessel::ConstraintList<Binary, double, double>;

// Times the penalty generator of build(sum of n variables) for real and for
// integer coefficients.
template <class Build>
void PenaltyOfBoth(Index n, const std::string &name, Build &&build) {
  auto time = [&](auto coef, const char *kind) {
    using C = decltype(coef);
    tessel::Poly<Binary, C> p;
    for (Index i = 0; i < n; ++i) p.AddTerm(Binary::Single(i), C(1));
    const auto c = build(p);
    std::size_t size = 0;
    const double t = bench::Best(3, [&] {
      tessel::Quadratizer q(0, n);
      size = c.penalty_func(p, q).size();
    });
    bench::Row(name + " penalty of " + std::to_string(n) + " variables, " + kind, t, std::to_string(size) + " terms");
  };
  time(0.0, "real");
  time(0, "integer");
}

int main(int argc, char **argv) {
  const Index n = argc > 1 ? static_cast<Index>(std::strtoul(argv[1], nullptr, 10)) : 2000;
  const std::size_t terms = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 3000;
  const std::size_t constraints = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 2000;

  std::mt19937 rng(1);
  std::uniform_int_distribution<Index> var(0, n - 1);
  std::uniform_int_distribution<int> coef(-5, 5);
  BP objective;
  for (std::size_t t = 0; t < terms; ++t) objective.AddTerm(Binary{var(rng), var(rng), var(rng)}, coef(rng));

  for (int method : {0, 1, 2, 4}) {
    Model m;
    const double t = bench::Best(3, [&] { m = Model(objective, List(), method); });
    bench::Row("build, method " + std::to_string(method), t,
               std::to_string(objective.size()) + " terms, " + std::to_string(m.NumLogicalVars()) + " logical vars");
  }

  Model model(objective, List(), 0);
  const double append = bench::Best(1, [&] {
    for (std::size_t c = 0; c < constraints; ++c) {
      BP p;
      for (int k = 0; k < 4; ++k) p.AddTerm(Binary::Single(var(rng)), 1.0);
      model += tessel::constraint::LessEqual<Binary, double>(p, 2.0, "", InequalityFormulation::Default, 0.5);
    }
  });
  bench::Row("append " + std::to_string(constraints) + " constraints one by one", append,
             std::to_string(model.NumLogicalVars()) + " logical vars");

  std::size_t size = 0;
  double t = bench::Best(3, [&] { size = model.LogicalModelPoly().size(); });
  bench::Row("logical model polynomial", t, std::to_string(size) + " terms");
  t = bench::Best(3, [&] { size = model.LogicalModelMatrix().first.size(); });
  bench::Row("logical model matrix", t, "size " + std::to_string(size));

  // The penalty of one large constraint, real and 32-bit integer coefficients
  // (the integer one computed in 64 bits and narrowed back): a one-hot group
  // and a less-or-equal with a binary slack over the same variables.
  const Index group = 3000;
  PenaltyOfBoth(group, "one-hot", [](const auto &p) { return tessel::constraint::EqualTo(p, 1, ""); });
  PenaltyOfBoth(group, "less-or-equal", [](const auto &p) {
    return tessel::constraint::LessEqual(p, 1000, "", InequalityFormulation::Binary, 0.5);
  });
  return 0;
}
