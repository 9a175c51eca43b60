// How the model-file readers and writers grow with their work: each is timed
// on a file (or a model) of some size and on one eight times as large along
// one axis, the others held, and the ratio of the two times printed. Axes:
// rows (of five terms), comment lines before the rows, the length of the
// rows' labels, and the terms of one row; the writers have no comments to
// write, so they take the other three. Work that costs its length takes
// about 8 times as long (a little more where the larger size leaves the
// caches); a step that costs the square of its length takes 64 times.
//
//   bench_loader_growth            sizes whose small ones take tens of ms
//   bench_loader_growth --quick    small ones of a few ms, a few seconds in
//                                  all; exits 1 when a ratio exceeds 16
//                                  (twice as fast as the work grows), which
//                                  CI runs (ctest: loader_growth)
//   bench_loader_growth --full|--quick load terms
//                                  the operations and axes whose names hold
//                                  these words (for a profile)
//
// Each time is the best of five runs, the two sizes in turns, and the
// growth that counts is the processor time's (all threads; the wall-clock
// time's is printed beside it); a growth over the limit is measured again
// before it counts, so that other work on a shared machine does not fail
// the check. load_lp and load_qplib read the text held in
// memory (ReadLp, ReadQplib) under the default formulation, a row of many
// terms under RelaxationLinear, whose penalty is the row itself (the
// squared penalty of the other formulations costs the square of the row's
// terms, whatever the reader does).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.hpp"
#include "loader/loader.hpp"

using F = InequalityFormulation;
using tessel::loader::Model;

namespace {

// What an LP text holds: `rows` rows of `terms` terms each (over
// `variables` variables), `comments` comment lines before the rows, labels
// of `label` characters (0: none). Rows are <=, >= and =, of whole
// coefficients, and one in four of sevenths (no step). With `pairs`, a row's
// terms are the products of distinct pairs of the variables, in order, so
// that a row's terms grow while its variables stay the same (the tables of
// the variables that the reader and the model keep would otherwise grow
// with it, and leave the caches).
struct Shape {
  std::size_t rows = 1, terms = 5, comments = 0, label = 8;
  unsigned variables = 1000;
  bool pairs = false;
};

std::string Label(std::size_t length, std::size_t r) {
  const std::string number = std::to_string(r);
  return "c" + std::string(length > number.size() + 1 ? length - number.size() - 1 : 0, 'r') + number;
}

std::string GenerateLp(const Shape &s) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<unsigned> var(0, s.variables - 1);
  std::uniform_int_distribution<int> coef(1, 3);
  std::string t = "Minimize\n obj: x0 + 2 x1\nSubject To\n";
  for (std::size_t c = 0; c < s.comments; ++c) t += "\\ a comment line before the rows, " + std::to_string(c) + "\n";
  for (std::size_t r = 0; r < s.rows; ++r) {
    t += ' ';
    if (s.label != 0) t += Label(s.label, r) + ": ";
    const bool sevenths = r % 4 == 3;
    int total = 0;
    if (s.pairs) t += "[ ";
    for (std::size_t k = 0, i = 0, j = 1; k < s.terms; ++k) {
      const int c = coef(rng);
      total += c;
      t += (k ? " + " : "") + (sevenths ? std::to_string(c) + ".142857142857143" : std::to_string(c));
      if (s.pairs) {
        t += " x" + std::to_string(i) + " * x" + std::to_string(j);
        if (++j == s.variables) ++i, j = i + 1;
      } else {
        t += " x" + std::to_string(var(rng));
      }
    }
    if (s.pairs) t += " ]";
    switch (r % 3) {
      case 0: t += " <= " + std::to_string(total / 2) + "\n"; break;
      case 1: t += " >= " + std::to_string(total / 3) + "\n"; break;
      default: t += (s.terms > 64 ? " <= " : " = ") + std::to_string(total / 2) + "\n"; break;
    }
  }
  t += "Binaries\n";
  for (unsigned i = 0; i < s.variables; ++i) t += " x" + std::to_string(i) + (i % 16 == 15 ? "\n" : "");
  t += "\nEnd\n";
  return t;
}

F FormulationOf(const Shape &s) { return s.terms > 64 ? F::RelaxationLinear : F::Default; }

Model Read(const Shape &s) { return tessel::loader::ReadLp(GenerateLp(s), "growth.lp", FormulationOf(s), 0).first; }

// The QPLIB text of the same model, with the comment lines before its
// constraints and the labels of the LP text as constraint names (written
// in after the writer, which refuses names of more than 255 characters).
std::string GenerateQplib(const Shape &s) {
  Shape labelled = s;
  labelled.label = std::min<std::size_t>(s.label, 8);
  Model m = Read(labelled);
  std::string t = tessel::loader::WriteQplib(m.LogicalPoly(), m.Constraints());
  std::string comments;
  for (std::size_t c = 0; c < s.comments; ++c) comments += "! a comment line before the constraints, " + std::to_string(c) + "\n";
  t.insert(t.find("! -----------\n! constraints"), comments);
  if (s.label > labelled.label) {
    const std::string header = "# constraint names\n";
    t.resize(t.find(header) + header.size());
    t += std::to_string(s.rows) + "\n";
    for (std::size_t r = 0; r < s.rows; ++r) t += std::to_string(r + 1) + " " + Label(s.label, r) + "\n";
  }
  return t;
}

struct Operation {
  const char *name;
  bool writer;
  // Returns the work to time for a file of this shape (prepared outside it).
  std::function<std::function<void()>(const Shape &)> prepare;
};

struct Axis {
  const char *name;
  Shape small;
  std::size_t Shape::*grows;
  bool readers, writers;  // who takes this axis
};

// The best wall-clock and processor times (all threads) of runs of a work.
struct Times {
  double wall = 1e300, cpu = 1e300;
};

// Runs the small and the large work `repeat` times each, in turns, so that a
// burst of other work on the machine falls on both.
void Measure(const std::function<void()> &small, const std::function<void()> &large, int repeat, Times &s, Times &l) {
  for (int i = 0; i < repeat; ++i) {
    for (const auto &[work, times] : {std::pair{&small, &s}, std::pair{&large, &l}}) {
      const double cpu = bench::CpuSeconds();
      const bench::Stopwatch wall;
      (*work)();
      times->wall = std::min(times->wall, wall.Seconds());
      times->cpu = std::min(times->cpu, bench::CpuSeconds() - cpu);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  // The operations and the axes to time alone (parts of their names: "load",
  // "terms"), for a profile.
  const std::string only_operation = argc > 2 ? argv[2] : "", only_axis = argc > 3 ? argv[3] : "";
  const int repeat = 5;
  const double limit = 16.0;
  // Quick sizes: the small ones take a few ms, and the large ones keep
  // about as close to the processor as they (reading a row of 160,000 terms
  // takes 12 times what one of 20,000 takes, its tables out of the caches,
  // and more on a busy machine).
  const std::size_t scale = quick ? 1 : 8;

  Shape rows;
  rows.rows = 1500 * scale;
  Shape comments;
  comments.rows = 200;
  comments.comments = 15000 * scale;
  Shape labels;
  labels.rows = 200;
  labels.label = 2000 * scale;
  Shape names;  // the writers refuse row names beyond 255 characters
  names.rows = 2000 * scale;
  names.terms = 1;
  names.label = 30;
  Shape terms;
  terms.terms = 4000 * scale;
  terms.pairs = true;
  // Pairs enough for the larger row.
  while (std::size_t(terms.variables) * (terms.variables - 1) / 2 < 8 * terms.terms) terms.variables += 100;
  const Axis axes[] = {
      {"rows", rows, &Shape::rows, true, true},
      {"comment lines", comments, &Shape::comments, true, false},
      {"label length", labels, &Shape::label, true, false},
      {"label length", names, &Shape::label, false, true},
      {"terms in a row", terms, &Shape::terms, true, true},
  };

  // Each operation's work on a prepared text or model, kept alive in the
  // closure it returns.
  const Operation operations[] = {
      {"load_lp", false,
       [](const Shape &s) -> std::function<void()> {
         auto text = std::make_shared<std::string>(GenerateLp(s));
         return [text, f = FormulationOf(s)] { (void)tessel::loader::ReadLp(*text, "growth.lp", f, 0); };
       }},
      {"load_qplib", false,
       [](const Shape &s) -> std::function<void()> {
         auto text = std::make_shared<std::string>(GenerateQplib(s));
         return [text, f = FormulationOf(s)] {
           std::istringstream in(*text);
           (void)tessel::loader::ReadQplib(in, f, 0);
         };
       }},
      {"save_lp", true,
       [](const Shape &s) -> std::function<void()> {
         auto model = std::make_shared<Model>(Read(s));
         (void)tessel::loader::WriteLp(*model);  // fills the caches
         return [model] { (void)tessel::loader::WriteLp(*model); };
       }},
      {"save_qplib", true,
       [](const Shape &s) -> std::function<void()> {
         auto model = std::make_shared<Model>(Read(s));
         return [model] { (void)tessel::loader::WriteQplib(model->LogicalPoly(), model->Constraints()); };
       }},
  };

  std::printf("%-12s %-16s %10s %10s %7s %7s\n", "operation", "axis", "small (s)", "8x (s)", "wall", "cpu");
  bool failed = false;
  for (const Axis &axis : axes) {
    Shape large = axis.small;
    large.*axis.grows *= 8;
    for (const Operation &op : operations) {
      if (op.writer ? !axis.writers : !axis.readers) continue;
      if (std::string(op.name).find(only_operation) == std::string::npos) continue;
      if (std::string(axis.name).find(only_axis) == std::string::npos) continue;
      const auto small_work = op.prepare(axis.small);
      const auto large_work = op.prepare(large);
      // The growth is the processor time's, on all threads: waiting for a
      // processor on a busy machine lengthens the wall-clock time alone, and
      // rows read on many threads hide in it a step that costs the square of
      // the rows. A growth over the limit is measured again (the best times
      // kept over all runs), three times at most.
      Times small, large_times;
      double wall_ratio = 0, cpu_ratio = 0;
      for (int attempt = 0; attempt < 4; ++attempt) {
        Measure(small_work, large_work, repeat, small, large_times);
        wall_ratio = large_times.wall / small.wall;
        cpu_ratio = large_times.cpu / std::max(small.cpu, 1e-6);
        if (cpu_ratio <= limit) break;
      }
      const bool over = cpu_ratio > limit;
      failed = failed || over;
      std::printf("%-12s %-16s %10.4f %10.4f %7.1f %7.1f%s\n", op.name, axis.name, small.wall, large_times.wall,
                  wall_ratio, cpu_ratio, over ? "  OVER 16: grows more than twice as fast as its work" : "");
      std::fflush(stdout);
    }
  }
  if (failed) std::printf("A cost grew more than twice as fast as its work.\n");
  return quick && failed ? 1 : 0;
}
