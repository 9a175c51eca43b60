// The travelling-salesman formulation built in C++, stage by stage, without
// the Python layer: n*n binary variables q[t, i], the route length as the
// Einstein sum "ij,ti,tj->" of the distances, q and q rolled by one step, the
// 2n one-hot constraints (weighted), the quadratic model and the logical
// model with the penalties folded in; then the engine request's JSON text
// for the model (not posted; left out when it would not fit in a third of
// the available memory), and the freeing of every object. Every stage prints
// its wall time, its processor time on all threads and its time per term.
//
// Two reference programs build the same QUBO without the polynomial library,
// each in a process of its own, next to every size: bench_tsp_sort_merge
// (sorted and merged pairs on one thread; every stage prints its ratio to
// that time) and bench_tsp_radix_parallel (all threads, one radix partition;
// the machine's practical limit). Each size runs in a process of its own, so
// that its peak resident memory is its own. A table of all sizes ends the
// run.
// bench/tsp.py measures the same formulation through Python; this program
// isolates the native stages.
//
//     bench_tsp_stages [n ...]      (default 100 200 210 211 300 400)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.hpp"
#include "client/quorvel/quorvel_client.hpp"
#include "core/array/einsum.hpp"
#include "core/array/symbols.hpp"
#include "core/constraint/formulation.hpp"
#include "core/memory.hpp"
#include "core/model/quadratic_model.hpp"
#include "solver/stage.hpp"

using tessel::Binary;
using BP = tessel::Poly<Binary, double>;
using Array = tessel::PolyArray<Binary, double>;
using Model = tessel::QuadraticModel<Binary, double>;
using List = tessel::ConstraintList<Binary, double, double>;

namespace {

std::string program_dir = ".";

// The output of `command` (empty when it could not run).
std::string Output(const std::string &command) {
  std::string text;
  if (FILE *out = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, got);
    pclose(out);
  }
  return text;
}

// The number after `key` in `text` (0 when it is missing).
double NumberAfter(const std::string &text, const std::string &key) {
  const auto at = text.find(key);
  return at == std::string::npos ? 0.0 : std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The references, each run in a process of its own next to the size.
struct References {
  double sort_merge_seconds = 0, sort_merge_peak = 0;
  std::size_t terms = 0;
  double radix_cold = 0, radix_warm = 0, radix_peak = 0;
};
References RunReferences(std::size_t n) {
  References r;
  const std::string sort_merge = Output(program_dir + "/bench_tsp_sort_merge " + std::to_string(n));
  if (std::sscanf(sort_merge.c_str(), "%lf %zu %lf", &r.sort_merge_seconds, &r.terms, &r.sort_merge_peak) != 3)
    r = {};
  const std::string radix = Output(program_dir + "/bench_tsp_radix_parallel " + std::to_string(n) + " " +
                                   std::to_string(std::max(1u, std::thread::hardware_concurrency())) + " 5");
  r.radix_cold = NumberAfter(radix, "included): median ");
  r.radix_warm = NumberAfter(radix, "reused): median ");
  r.radix_peak = NumberAfter(radix, "\npeak ");
  return r;
}

// What one size measured, for the closing table.
struct Result {
  std::size_t n = 0, objective_terms = 0, qubo_terms = 0;
  double objective_seconds = 0, formulation_seconds = 0, formulation_cpu = 0, formulation_peak = 0;
  References refs;
};

double sort_merge_seconds = 0;

std::string Ratio(double seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%6.2fx the sorted pairs'", sort_merge_seconds > 0 ? seconds / sort_merge_seconds : 0.0);
  return text;
}

// Runs one stage: wall time, processor time and the ratio to the sorted
// pairs' time; `seconds` and `cpu` collect the totals.
template <class F>
auto Stage(const char *name, double &seconds, double &cpu, F &&f) {
  const double cpu0 = bench::CpuSeconds();
  bench::Stopwatch w;
  auto r = f();
  const double t = w.Seconds(), c = bench::CpuSeconds() - cpu0;
  seconds += t;
  cpu += c;
  char extra[96];
  std::snprintf(extra, sizeof extra, "cpu %7.3f s  %s", c, Ratio(t).c_str());
  bench::Row(name, t, extra);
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

Result Run(std::size_t n) {
  Result result;
  result.n = n;
  result.refs = RunReferences(n);
  const References &refs = result.refs;
  sort_merge_seconds = refs.sort_merge_seconds;
  std::printf("n = %zu (%zu variables); sorted pairs (1 thread): %.3f s, peak %.1f MiB, %zu terms; "
              "radix partition (all threads): cold %.3f s, warm %.3f s, peak %.1f MiB\n",
              n, n * n, refs.sort_merge_seconds, refs.sort_merge_peak, refs.terms, refs.radix_cold, refs.radix_warm,
              refs.radix_peak);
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

  double total = 0, cpu = 0;
  std::optional<Array> q(
      Stage("variables", total, cpu, [&] { return tessel::SymbolGenerator2<Binary, double>().Array({n, n}); }));
  std::optional<Array> rolled(q->AsView().Roll(-1, 0));
  const double before_objective = total;
  std::optional<BP> objective(Stage("objective (einsum)", total, cpu, [&] {
    Array s = tessel::EinsteinSum<Binary, double>("ij,ti,tj->", {d->AsView(), q->AsView(), rolled->AsView()});
    return BP(std::move(s[0]));
  }));
  result.objective_seconds = total - before_objective;
  std::optional<List> constraints(Stage("one-hot constraints", total, cpu, [&] {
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
  std::optional<Model> model(Stage("model", total, cpu, [&] { return Model(*objective, *constraints, 0); }));
  std::optional<BP> qubo(Stage("logical model (QUBO)", total, cpu, [&] { return model->LogicalModelPoly(); }));
  result.objective_terms = objective->size();
  result.qubo_terms = qubo->size();
  result.formulation_seconds = total;
  result.formulation_cpu = cpu;
  result.formulation_peak = bench::PeakRssMiB();
  char extra[160];
  std::snprintf(extra, sizeof extra, "cpu %7.3f s  %s; %zu objective terms, %zu QUBO terms", cpu,
                Ratio(total).c_str(), result.objective_terms, result.qubo_terms);
  bench::Row("formulation", total, extra);
  // The request text takes some 65 bytes a term.
  const std::size_t json_bytes = tessel::utility::SaturatingMul(result.qubo_terms, 65);
  if (json_bytes < tessel::utility::AvailableMemory() / 3) {
    double unused = 0, unused_cpu = 0;
    std::optional<std::string> json(Stage("request JSON (not in the formulation)", unused, unused_cpu, [&] {
      return tessel::client::QuorvelClient().ToJson(model->LogicalPoly(), tessel::TermRange(model->Constraints()));
    }));
    Free("request JSON", json, unused);
  } else {
    std::printf("request JSON left out: some %.1f GB would not fit in a third of the available memory\n",
                static_cast<double>(json_bytes) / 1e9);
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
  std::printf("peak memory of the formulation %.1f MiB, %.2fx the sorted pairs'\n\n", result.formulation_peak,
              refs.sort_merge_peak > 0 ? result.formulation_peak / refs.sort_merge_peak : 0.0);
  return result;
}

double Share(double x, double y) { return y > 0 ? x / y : 0.0; }

void Summary(const std::vector<Result> &results) {
  std::printf("%5s %10s %9s %8s %9s %8s %8s %7s %9s %7s %9s %7s %9s %7s\n", "n", "QUBO", "formul.", "ns/term",
              "einsum", "ns/term", "cpu", "/pairs", "peak MiB", "/pairs", "radix", "/radix", "pairs", "");
  std::printf("%5s %10s %9s %8s %9s %8s %8s %7s %9s %7s %9s %7s %9s\n", "", "terms", "s", "", "s", "", "s", "", "",
              "", "cold s", "", "1 thr. s");
  for (const Result &r : results)
    std::printf("%5zu %10zu %9.3f %8.1f %9.3f %8.1f %8.3f %6.2fx %9.1f %6.2fx %9.3f %6.2fx %9.3f\n", r.n,
                r.qubo_terms, r.formulation_seconds, 1e9 * Share(r.formulation_seconds, double(r.qubo_terms)),
                r.objective_seconds, 1e9 * Share(r.objective_seconds, double(r.objective_terms)), r.formulation_cpu,
                Share(r.formulation_cpu, r.refs.sort_merge_seconds), r.formulation_peak,
                Share(r.formulation_peak, r.refs.sort_merge_peak), r.refs.radix_cold,
                Share(r.formulation_seconds, r.refs.radix_cold), r.refs.sort_merge_seconds);
}

// The line a process of one size ends with, and its reading.
constexpr const char *kResultFormat = "result %zu %zu %zu %lf %lf %lf %lf %lf %zu %lf %lf %lf %lf %lf\n";
void PrintResult(const Result &r) {
  const References &f = r.refs;
  std::printf(kResultFormat, r.n, r.objective_terms, r.qubo_terms, r.objective_seconds, r.formulation_seconds,
              r.formulation_cpu, r.formulation_peak, f.sort_merge_seconds, f.terms, f.sort_merge_peak, f.radix_cold,
              f.radix_warm, f.radix_peak, 0.0);
}
bool ReadResult(const std::string &line, Result &r) {
  References &f = r.refs;
  double unused = 0;
  return std::sscanf(line.c_str(), kResultFormat, &r.n, &r.objective_terms, &r.qubo_terms, &r.objective_seconds,
                     &r.formulation_seconds, &r.formulation_cpu, &r.formulation_peak, &f.sort_merge_seconds,
                     &f.terms, &f.sort_merge_peak, &f.radix_cold, &f.radix_warm, &f.radix_peak, &unused) == 14;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string self = argv[0];
  if (const auto slash = self.rfind('/'); slash != std::string::npos) program_dir = self.substr(0, slash);
  if (argc == 3 && std::strcmp(argv[1], "--one") == 0) {
    PrintResult(Run(std::strtoul(argv[2], nullptr, 10)));
    return 0;
  }
  std::vector<std::size_t> sizes;
  for (int a = 1; a < argc; ++a) sizes.push_back(std::strtoul(argv[a], nullptr, 10));
  if (sizes.empty()) sizes = {100, 200, 210, 211, 300, 400};
  std::vector<Result> results;
  for (std::size_t n : sizes) {
    std::fflush(stdout);
    FILE *out = popen((self + " --one " + std::to_string(n)).c_str(), "r");
    if (!out) continue;
    char line[1024];
    Result r;
    bool got = false;
    while (std::fgets(line, sizeof line, out)) {
      if (std::strncmp(line, "result ", 7) == 0)
        got = ReadResult(line, r);
      else
        std::fputs(line, stdout);
    }
    pclose(out);
    if (got) results.push_back(r);
  }
  Summary(results);
  return 0;
}
