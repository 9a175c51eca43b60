// Model files at scale: a generated LP file of 10^5 constraints over 10^4
// variables (five terms a row; <=, >= and = rows) is read under one
// formulation, then written back as LP and as QPLIB text, and the QPLIB text
// read again. Peak memory is the process's, so run one formulation per
// process:  bench_loader [default|unary|binary|linear] [constraints] [variables]
//
// Target: "read LP" of the default file (6 MB) under the default formulation
// in at most 0.5 s; it takes 0.25-0.35 s on a shared 32-core machine (peak
// about 150 MiB). The largest part left is the parse on one thread (about a
// third), then numbering the variables and gathering the rows; the rows and
// their penalties are built on all threads. Worker threads make their
// allocator heaps with room to grow, so building many small penalties no
// longer waits on the memory-map lock (MALLOC_TOP_PAD_ in the environment
// changes little now).
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "bench/bench_util.hpp"
#include "loader/loader.hpp"

using F = InequalityFormulation;

namespace {

std::string GenerateLp(std::size_t rows, unsigned n) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<unsigned> var(0, n - 1);
  std::uniform_int_distribution<int> coef(1, 3);
  std::string s = "Minimize\n obj:";
  for (unsigned i = 0; i < n; ++i) s += (i ? " + " : " ") + std::to_string(coef(rng)) + " x" + std::to_string(i);
  s += " + [";
  for (unsigned i = 0; i + 1 < n; i += 2) s += (i ? " + " : " ") + std::to_string(2 * coef(rng)) + " x" + std::to_string(i) + " * x" + std::to_string(i + 1);
  s += " ] / 2\nSubject To\n";
  for (std::size_t r = 0; r < rows; ++r) {
    int total = 0;
    s += " c" + std::to_string(r) + ":";
    for (int t = 0; t < 5; ++t) {
      const int c = coef(rng);
      total += c;
      s += (t ? " + " : " ") + std::to_string(c) + " x" + std::to_string(var(rng));
    }
    switch (r % 10) {
      case 0: s += " = " + std::to_string(total / 2) + "\n"; break;  // may be unreachable, never out of range
      case 1:
      case 2:
      case 3: s += " >= " + std::to_string(total / 3) + "\n"; break;
      default: s += " <= " + std::to_string(total / 2) + "\n"; break;
    }
  }
  s += "Binaries\n";
  for (unsigned i = 0; i < n; ++i) s += " x" + std::to_string(i) + (i % 16 == 15 ? "\n" : "");
  s += "\nEnd\n";
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string which = argc > 1 ? argv[1] : "default";
  const std::size_t rows = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
  const unsigned n = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 10000;
  const F f = which == "unary" ? F::Unary : which == "binary" ? F::Binary : which == "linear" ? F::Linear : F::Default;

  const std::string text = GenerateLp(rows, n);
  std::printf("LP text: %zu rows, %u variables, %.1f MiB; formulation %s\n", rows, n, text.size() / 1048576.0,
              which.c_str());

  tessel::loader::LoadResult loaded;
  bench::Stopwatch read;
  loaded = tessel::loader::ReadLp(text, "bench.lp", f, 0);
  bench::Row("read LP", read.Seconds(), std::to_string(loaded.first.NumLogicalVars()) + " logical vars");

  bench::Stopwatch write;
  const std::string lp = tessel::loader::WriteLp(loaded.first);
  bench::Row("write LP", write.Seconds(), std::to_string(lp.size() / 1048576) + " MiB");

  bench::Stopwatch qwrite;
  const std::string qplib = tessel::loader::WriteQplib(loaded.first.LogicalPoly(), loaded.first.Constraints());
  bench::Row("write QPLIB", qwrite.Seconds(), std::to_string(qplib.size() / 1048576) + " MiB");

  bench::Stopwatch qread;
  std::istringstream in(qplib);
  const auto again = tessel::loader::ReadQplib(in, f, 0);
  bench::Row("read QPLIB", qread.Seconds(), std::to_string(again.first.NumLogicalVars()) + " logical vars");
  return 0;
}
