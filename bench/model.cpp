// Quadratic models at scale, of real and of integer coefficients: building
// from a cubic objective under each quadratisation method, appending
// constraints one by one, and the logical model with penalties as polynomial
// and as matrix.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/bench_util.hpp"
#include "core/constraint/formulation.hpp"
#include "core/model/quadratic_model.hpp"

using tessel::Binary;
using tessel::Index;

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

// Builds a model of a cubic objective under each quadratisation method,
// appends constraints one by one and forms the logical model with penalties,
// for coefficients of type C (the integer kind computes in 64 bits and
// narrows once).
template <class C>
void ModelsOf(const char *kind, Index n, std::size_t terms, std::size_t constraints) {
  using P = tessel::Poly<Binary, C>;
  using M = tessel::QuadraticModel<Binary, C>;
  using L = tessel::ConstraintList<Binary, C, C>;
  const std::string suffix = std::string(", ") + kind;
  std::mt19937 rng(1);
  std::uniform_int_distribution<Index> var(0, n - 1);
  std::uniform_int_distribution<int> coef(-5, 5);
  P objective;
  for (std::size_t t = 0; t < terms; ++t) objective.AddTerm(Binary{var(rng), var(rng), var(rng)}, C(coef(rng)));

  for (int method : {0, 1, 2, 4}) {
    M m;
    const double t = bench::Best(3, [&] { m = M(objective, L(), method); });
    bench::Row("build, method " + std::to_string(method) + suffix, t,
               std::to_string(objective.size()) + " terms, " + std::to_string(m.NumLogicalVars()) + " logical vars");
  }

  M model(objective, L(), 0);
  const double append = bench::Best(1, [&] {
    for (std::size_t c = 0; c < constraints; ++c) {
      P p;
      for (int k = 0; k < 4; ++k) p.AddTerm(Binary::Single(var(rng)), C(1));
      model += tessel::constraint::LessEqual<Binary, C>(p, C(2), "", InequalityFormulation::Default, 0.5);
    }
  });
  bench::Row("append " + std::to_string(constraints) + " constraints one by one" + suffix, append,
             std::to_string(model.NumLogicalVars()) + " logical vars");

  std::size_t size = 0;
  double t = bench::Best(3, [&] { size = model.LogicalModelPoly().size(); });
  bench::Row("logical model polynomial" + suffix, t, std::to_string(size) + " terms");
  // The matrix has a cell per pair of logical variables.
  if (model.NumLogicalVars() > 20000) return;
  t = bench::Best(3, [&] { size = model.LogicalModelMatrix().first.size(); });
  bench::Row("logical model matrix" + suffix, t, "size " + std::to_string(size));
}

int main(int argc, char **argv) {
  const Index n = argc > 1 ? static_cast<Index>(std::strtoul(argv[1], nullptr, 10)) : 2000;
  const std::size_t terms = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 3000;
  const std::size_t constraints = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 2000;

  ModelsOf<double>("real", n, terms, constraints);
  ModelsOf<int>("integer", n, terms, constraints);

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
