// Polynomial arrays: creation of variables, reductions, copies through
// strided views, broadcasting assignment, Einstein summation, evaluation at a
// solution and the text form of a large array, for the Binary kind and the
// two integer kinds (whose reductions accumulate in 64 bits). Prints the best
// time of a few runs and the peak memory.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_util.hpp"
#include "core/array/einsum.hpp"
#include "core/array/poly_array.hpp"
#include "core/array/symbols.hpp"

using namespace tessel;

namespace {

// Runs the rows for one kind in an order that matters, with x as the shared operand: the
// reductions and the copy only read it, the assignment and the fill overwrite it, and it is built
// again before the evaluation and the later einsum rows.
template <class K, class C>
void Set(const std::string &kind) {
  using Arr = PolyArray<K, C>;
  constexpr std::size_t n = 1000;
  constexpr int repeat = 3;
  auto row = [&](const std::string &name, double t, const std::string &extra = "") {
    bench::Row(kind + ": " + name, t, extra);
  };

  Arr x;
  row("1000 x 1000 variables", bench::Best(repeat, [&] { x = SymbolGenerator2<K, C>().Array({n, n}); }));

  std::size_t terms = 0;
  // Timed in a statement of its own, because C++ leaves the order of argument evaluation open:
  // inside one row call the text could be made from terms before the runs had set it.
  double t = bench::Best(repeat, [&] { terms = x.AsView().Sum().size(); });
  row("sum of all 10^6 elements", t, std::to_string(terms) + " terms");
  row("sum over axis 0", bench::Best(repeat, [&] { terms = x.AsView().SumAxis(0).size(); }));
  row("sum over axis 1", bench::Best(repeat, [&] { terms = x.AsView().SumAxis(1).size(); }));
  row("sum over the transposed view, axis 1",
      bench::Best(repeat, [&] { terms = x.AsView().Transposed().SumAxis(1).size(); }));
  row("copy of the transposed view", bench::Best(repeat, [&] { terms = x.AsView().Transposed().Copy().size(); }));

  // Elements of 20 terms each, summed over the axis of 1000 of them.
  const Arr wide = SymbolGenerator2<K, C>().Array({20, 1000});
  Arr blocks;
  {
    std::vector<Poly<K, C>> elems;
    for (std::size_t i = 0; i < 1000; ++i) {
      Poly<K, C> e;
      // Element i is 3x_i + 3x_(1000+i) + ... + 3x_(19000+i). Different i share no variable, so
      // summing over axis 0 keeps 1000 * 20 = 20000 terms, while the 50 equal elements along axis
      // 1 merge into 20 terms of coefficient 150.
      for (std::size_t j = 0; j < 20; ++j) e += Poly<K, C>(K::Single(static_cast<Index>(j * 1000 + i)), C(3));
      for (std::size_t j = 0; j < 50; ++j) elems.push_back(e);
    }
    blocks = Arr(ArrayShape{1000, 50}, std::move(elems));
  }
  row("sum over axis 0 of 1000 x 50 elements of 20 terms",
      bench::Best(repeat, [&] { terms = blocks.AsView().SumAxis(0).size(); }));
  row("sum over axis 1 of 1000 x 50 elements of 20 terms",
      bench::Best(repeat, [&] { terms = blocks.AsView().SumAxis(1).size(); }));

  Arr line = SymbolGenerator2<K, C>(5000000).Array({n});
  row("broadcast a row into every row", bench::Best(repeat, [&] { x.AsView().Assign(line.AsView()); }));
  row("fill every second column", bench::Best(repeat, [&] {
        x.AsView().Sliced({SliceItem::All(), SliceItem::Range(std::nullopt, std::nullopt, 2)}).Fill(Poly<K, C>(1));
      }));

  // The two rows above wrote through views into x itself, so it needs its 10^6 separate variables
  // back.
  x = SymbolGenerator2<K, C>().Array({n, n});
  std::vector<int> solution(2 * n * n);
  for (std::size_t i = 0; i < solution.size(); ++i) solution[i] = i % 3 == 0 ? 0 : 1;
  std::size_t count = 0;
  row("evaluate 10^6 elements at a solution",
      bench::Best(repeat, [&] { count = x.AsView().Evaluate(solution, 1).size(); }));

  Arr a = SymbolGenerator2<K, C>().Array({60, 60});
  // Starting at 3600 = 60 * 60 keeps the variables of b apart from those of a, so the 60 products
  // summed into an element stay 60 separate terms.
  Arr b = SymbolGenerator2<K, C>(3600).Array({60, 60});
  t = bench::Best(repeat, [&] { terms = EinsteinSum<K, C>("ij,jk->ik", {a.AsView(), b.AsView()})[0].size(); });
  row("einsum ij,jk->ik on 60 x 60 variables", t, std::to_string(terms) + " terms per element");
  Arr v = SymbolGenerator2<K, C>().Array({n});
  row("einsum ij,j->i on 1000 x 1000", bench::Best(repeat, [&] {
        terms = EinsteinSum<K, C>("ij,j->i", {x.AsView(), v.AsView()})[0].size();
      }));
  row("einsum ij->i on 1000 x 1000 (one operand)",
      bench::Best(repeat, [&] { terms = EinsteinSum<K, C>("ij->i", {x.AsView()})[0].size(); }));
  // The result is 20 x 50, and each element gathers 1000 * 20 = 20000 term products before equal
  // ones merge.
  row("einsum ij,jk->ik, 20 x 1000 variables by 1000 x 50 elements of 20 terms", bench::Best(repeat, [&] {
        terms = EinsteinSum<K, C>("ij,jk->ik", {wide.AsView(), blocks.AsView()})[0].size();
      }));

  std::size_t chars = 0;
  t = bench::Best(repeat, [&] { chars = x.AsView().ToString().size(); });
  row("text of 10^6 elements (summarised)", t, std::to_string(chars) + " characters");
}

}  // namespace

int main() {
  // The peak memory belongs to the whole process and does not fall between calls, so the later
  // kinds' rows also carry the peak of the earlier ones.
  Set<Binary, double>("Binary");
  Set<Binary, int>("BinaryInt");
  Set<Ising, int>("IsingInt");
  return 0;
}
