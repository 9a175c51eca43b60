// Building constraints of real coefficients one by one, as programs build
// their rows: every relation on small rows whose values have a step (cents),
// whole values and values without a step, on binary variables and spins,
// and rows without a step of 10 and 20 variables, whose values the soundness
// check of their penalties lists. Prints the time per row.
//
//   bench_constraint_build [rows]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.hpp"
#include "core/constraint/formulation.hpp"

using tessel::Binary;
using tessel::Index;
using tessel::Ising;

namespace {

enum class Values { kCents, kWhole, kNoStep };

const char *NameOf(Values v) {
  switch (v) {
    case Values::kCents: return "cents";
    case Values::kWhole: return "whole";
    default: return "no step";
  }
}

// `count` rows of `terms` variables (numbered from 0 on), their coefficients
// drawn once from a fixed seed.
template <class K>
std::vector<tessel::Poly<K, double>> Rows(Values values, std::size_t count, Index terms) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> whole(1, 999);
  std::vector<tessel::Poly<K, double>> rows(count);
  for (auto &p : rows) {
    for (Index i = 0; i < terms; ++i) {
      const int n = whole(rng);
      const double c = values == Values::kCents ? n / 100.0 : values == Values::kWhole ? n : std::sqrt(n + 0.5);
      p.AddTerm(K::Single(i), c);
    }
  }
  return rows;
}

// The time per row of build(p, least, greatest) over the rows.
template <class K, class Build>
void Time(const std::string &name, const std::vector<tessel::Poly<K, double>> &rows, Build &&build) {
  std::size_t refused = 0;
  const double t = bench::Best(3, [&] {
    refused = 0;
    for (const auto &p : rows) {
      const auto [least, greatest] = tessel::constraint::ValueRange(p);
      try {
        auto c = build(p, least, greatest);
        (void)c;
      } catch (const std::invalid_argument &) {
        ++refused;
      }
    }
  });
  std::printf("%-58s %9.3f us per row  (%zu rows, %zu refused)\n", name.c_str(),
              t / static_cast<double>(rows.size()) * 1e6, rows.size(), refused);
}

template <class K>
void Relations(const char *kind, std::size_t count) {
  using tessel::constraint::Clamp;
  using tessel::constraint::EqualTo;
  using tessel::constraint::GreaterEqual;
  using tessel::constraint::LessEqual;
  constexpr auto kDefault = InequalityFormulation::Default;
  for (Values values : {Values::kCents, Values::kWhole, Values::kNoStep}) {
    const auto rows = Rows<K>(values, count, 4);
    const std::string prefix = std::string(kind) + ", 4 terms, " + NameOf(values) + ": ";
    // A bound a third of the way up the range, on whole numbers for the
    // whole values.
    const auto third = [values](double least, double greatest) {
      const double x = least + (greatest - least) / 3;
      return values == Values::kWhole ? std::round(x) : values == Values::kCents ? std::round(x * 100) / 100 : x;
    };
    Time<K>(prefix + "equal_to", rows, [&](const auto &p, double least, double greatest) {
      return EqualTo(p, third(least, greatest), "");
    });
    Time<K>(prefix + "less_equal", rows, [&](const auto &p, double least, double greatest) {
      return LessEqual(p, third(least, greatest), "", kDefault, 0.5);
    });
    Time<K>(prefix + "greater_equal", rows, [&](const auto &p, double least, double greatest) {
      return GreaterEqual(p, third(least, greatest), "", kDefault, 0.5);
    });
    Time<K>(prefix + "clamp", rows, [&](const auto &p, double least, double greatest) {
      return Clamp(p, third(least, greatest), third(least, greatest) + 2, "", kDefault);
    });
    if constexpr (std::is_same_v<K, Binary>) {
      Time<K>(prefix + "less_equal, quadratic relaxation", rows, [&](const auto &p, double least, double greatest) {
        return LessEqual(p, third(least, greatest), "", InequalityFormulation::RelaxationQuadra, 0.5);
      });
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  Relations<Binary>("binary", count);
  Relations<Ising>("spins", count);
  // Rows without a step whose values are listed: 2^10 and 2^20 assignments.
  for (Index terms : {10, 20}) {
    const std::size_t n = terms == 10 ? count / 10 : 4;
    const auto rows = Rows<Binary>(Values::kNoStep, n, terms);
    Time<Binary>("binary, " + std::to_string(terms) + " terms, no step: greater_equal", rows,
                 [](const auto &p, double least, double greatest) {
                   return tessel::constraint::GreaterEqual(p, least + (greatest - least) / 3, "",
                                                           InequalityFormulation::Default, 0.5);
                 });
  }
  return 0;
}
