// The travelling-salesman formulation built in C++, stage by stage, without
// the Python layer: n*n binary variables q[t, i], the route length as the
// Einstein sum "ij,ti,tj->" of the distances, q and q rolled by one step, the
// 2n one-hot constraints (weighted), the quadratic model and the logical
// model with the penalties folded in; then the engine request's JSON text
// for the model (not posted), and the freeing of every object. The same QUBO
// built as sorted and merged pairs without the polynomial library
// (bench_tsp_sort_merge, in a process of its own) is the reference: every
// stage prints its ratio to that time. bench/tsp.py measures the same
// formulation through Python; this program isolates the native stages.
//
//     bench_tsp_stages [n ...]      (default 100)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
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

// The baseline, run as bench_tsp_sort_merge (next to this program) in a
// process of its own: its time and its own peak memory.
struct Baseline {
  double seconds = 0, peak_mib = 0;
  std::size_t terms = 0;
};
std::string program_dir = ".";
Baseline RunBaseline(int n) {
  Baseline b;
  const std::string command = program_dir + "/bench_tsp_sort_merge " + std::to_string(n);
  if (FILE *out = popen(command.c_str(), "r")) {
    if (std::fscanf(out, "%lf %zu %lf", &b.seconds, &b.terms, &b.peak_mib) != 3) b = {};
    pclose(out);
  }
  return b;
}

double baseline_seconds = 0;

std::string Ratio(double seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%6.2fx the baseline", baseline_seconds > 0 ? seconds / baseline_seconds : 0.0);
  return text;
}

template <class F>
auto Stage(const char *name, double &total, F &&f) {
  bench::Stopwatch w;
  auto r = f();
  const double t = w.Seconds();
  total += t;
  bench::Row(name, t, Ratio(t));
  return r;
}

// Frees the object and prints the time it took.
template <class T>
void Free(const char *name, std::optional<T> &object, double &total) {
  bench::Stopwatch w;
  object.reset();
  const double t = w.Seconds();
  total += t;
  bench::Row(std::string("free ") + name, t);
}

void Run(std::size_t n) {
  const Baseline base = RunBaseline(static_cast<int>(n));
  baseline_seconds = base.seconds;
  std::printf("n = %zu (%zu variables); baseline (sorted pairs, 1 thread): %.3f s, peak %.1f MiB, %zu terms\n", n,
              n * n, base.seconds, base.peak_mib, base.terms);
  std::mt19937 rng(static_cast<unsigned>(n));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = u(rng), y[i] = u(rng);
  std::optional<Array> d(Array(tessel::ArrayShape{n, n}));
  double dmax = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const double v = std::hypot(x[i] - x[j], y[i] - y[j]);
      (*d)[i * n + j] = BP(v);
      dmax = std::max(dmax, v);
    }

  double total = 0;
  std::optional<Array> q(
      Stage("variables", total, [&] { return tessel::SymbolGenerator2<Binary, double>().Array({n, n}); }));
  std::optional<Array> rolled(q->AsView().Roll(-1, 0));
  std::optional<BP> objective(Stage("objective (einsum)", total, [&] {
    Array s = tessel::EinsteinSum<Binary, double>("ij,ti,tj->", {d->AsView(), q->AsView(), rolled->AsView()});
    return BP(std::move(s[0]));
  }));
  std::optional<List> constraints(Stage("one-hot constraints", total, [&] {
    List c;
    for (std::size_t k = 0; k < n; ++k) {
      BP row, col;
      for (std::size_t j = 0; j < n; ++j) {
        row += (*q)[k * n + j];
        col += (*q)[j * n + k];
      }
      c.push_back(List::Term(tessel::constraint::EqualTo(row, 1.0, ""), 2.0 * dmax));
      c.push_back(List::Term(tessel::constraint::EqualTo(col, 1.0, ""), 2.0 * dmax));
    }
    return c;
  }));
  std::optional<Model> model(Stage("model", total, [&] { return Model(*objective, *constraints, 0); }));
  std::optional<BP> qubo(Stage("logical model (QUBO)", total, [&] { return model->LogicalModelPoly(); }));
  const std::size_t objective_terms = objective->size(), qubo_terms = qubo->size();
  bench::Row("formulation", total,
             Ratio(total) + "; " + std::to_string(objective_terms) + " objective terms, " +
                 std::to_string(qubo_terms) + " QUBO terms");
  const double formulation_peak = bench::PeakRssMiB();
  double unused = 0;
  {
    std::optional<std::string> json(Stage("request JSON (not in the formulation)", unused, [&] {
      return tessel::client::QuorvelClient().ToJson(model->LogicalPoly(), tessel::TermRange(model->Constraints()));
    }));
    Free("request JSON", json, unused);
  }
  double freeing = 0;
  Free("QUBO", qubo, freeing);
  Free("model", model, freeing);
  Free("constraints", constraints, freeing);
  Free("objective", objective, freeing);
  Free("variables", q, freeing);
  Free("rolled variables", rolled, freeing);
  Free("distances", d, freeing);
  bench::Row("freeing all of the formulation", freeing);
  std::printf("peak memory of the formulation %.1f MiB, %.2fx the baseline's\n\n", formulation_peak,
              base.peak_mib > 0 ? formulation_peak / base.peak_mib : 0.0);
}

}  // namespace

int main(int argc, char **argv) {
  const std::string self = argv[0];
  if (const auto slash = self.rfind('/'); slash != std::string::npos) program_dir = self.substr(0, slash);
  if (argc < 2) Run(100);
  for (int a = 1; a < argc; ++a) Run(std::strtoul(argv[a], nullptr, 10));
  return 0;
}
