// Polynomial arrays: creation of variables, reductions, copies through
// strided views, broadcasting assignment, Einstein summation and the text form
// of a large array. Prints the best time of a few runs and the peak memory.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_util.hpp"
#include "core/array/einsum.hpp"
#include "core/array/poly_array.hpp"
#include "core/array/symbols.hpp"

using namespace tessel;
using Arr = PolyArray<Binary, double>;

int main() {
  constexpr std::size_t n = 1000;
  constexpr int repeat = 3;

  Arr x;
  bench::Row("1000 x 1000 variables", bench::Best(repeat, [&] { x = SymbolGenerator2<Binary, double>().Array({n, n}); }));

  std::size_t terms = 0;
  double t = bench::Best(repeat, [&] { terms = x.AsView().Sum().size(); });
  bench::Row("sum of all 10^6 elements", t, std::to_string(terms) + " terms");
  bench::Row("sum over axis 0", bench::Best(repeat, [&] { terms = x.AsView().SumAxis(0).size(); }));
  bench::Row("sum over axis 1", bench::Best(repeat, [&] { terms = x.AsView().SumAxis(1).size(); }));
  bench::Row("sum over the transposed view, axis 1",
             bench::Best(repeat, [&] { terms = x.AsView().Transposed().SumAxis(1).size(); }));
  bench::Row("copy of the transposed view", bench::Best(repeat, [&] { terms = x.AsView().Transposed().Copy().size(); }));

  Arr row = SymbolGenerator2<Binary, double>(5000000).Array({n});
  bench::Row("broadcast a row into every row", bench::Best(repeat, [&] { x.AsView().Assign(row.AsView()); }));
  bench::Row("fill every second column",
             bench::Best(repeat, [&] {
               x.AsView().Sliced({SliceItem::All(), SliceItem::Range(std::nullopt, std::nullopt, 2)}).Fill(Poly<Binary, double>(1.0));
             }));

  Arr a = SymbolGenerator2<Binary, double>().Array({60, 60});
  Arr b = SymbolGenerator2<Binary, double>(3600).Array({60, 60});
  t = bench::Best(repeat, [&] {
    terms = EinsteinSum<Binary, double>("ij,jk->ik", {a.AsView(), b.AsView()})[0].size();
  });
  bench::Row("einsum ij,jk->ik on 60 x 60 variables", t, std::to_string(terms) + " terms per element");
  Arr v = SymbolGenerator2<Binary, double>().Array({n});
  bench::Row("einsum ij,j->i on 1000 x 1000", bench::Best(repeat, [&] {
               terms = EinsteinSum<Binary, double>("ij,j->i", {x.AsView(), v.AsView()})[0].size();
             }));

  std::size_t chars = 0;
  t = bench::Best(repeat, [&] { chars = x.AsView().ToString().size(); });
  bench::Row("text of 10^6 elements (summarised)", t, std::to_string(chars) + " characters");
  return 0;
}
