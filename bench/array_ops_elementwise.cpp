// Element-wise operations on polynomial arrays: sums and products with a
// polynomial, an array of the same shape and a broadcast row, writes through
// strided views (also overlapping ones), comparison and the logical folds.
// Prints the best time of a few runs and the peak memory.
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_util.hpp"
#include "core/array/array_ops.hpp"
#include "core/array/poly_array.hpp"
#include "core/array/symbols.hpp"
#include "core/poly_reduce.hpp"

using namespace tessel;
using Arr = PolyArray<Binary, double>;
using BP = Poly<Binary, double>;
using View = PolyArrayView<Binary, double>;

int main() {
  constexpr std::size_t n = 1000;
  constexpr int repeat = 3;

  const Arr x = SymbolGenerator2<Binary, double>().Array({n, n});
  const Arr y = SymbolGenerator2<Binary, double>(n * n).Array({n, n});
  const Arr row = SymbolGenerator2<Binary, double>(2 * n * n).Array({n});
  const BP p = BP(Binary{0}) + 2.5;

  std::size_t terms = 0;
  auto count = [&](const Arr &r) { terms = r.size() > 0 ? r[r.size() - 1].size() : 0; };
  bench::Row("10^6 elements + a polynomial", bench::Best(repeat, [&] { count(Combine(x.AsView(), ScalarRef(p), AddOp{})); }));
  bench::Row("10^6 elements + 10^6 elements", bench::Best(repeat, [&] { count(Combine(x.AsView(), RefOf(y.AsView()), AddOp{})); }));
  bench::Row("10^6 elements * 10^6 elements", bench::Best(repeat, [&] { count(Combine(x.AsView(), RefOf(y.AsView()), MulOp{})); }));
  bench::Row("10^6 elements | a broadcast row", bench::Best(repeat, [&] { count(Combine(x.AsView(), RefOf(row.AsView()), OrOp{})); }));
  bench::Row("transposed view + 10^6 elements",
             bench::Best(repeat, [&] { count(Combine(x.AsView().Transposed(), RefOf(y.AsView()), AddOp{})); }));

  Arr target = x;
  const View every_second = target.AsView().Sliced({SliceItem::All(), SliceItem::Range(std::nullopt, std::nullopt, 2)});
  bench::Row("every second column += a half row", bench::Best(repeat, [&] {
               CombineInto(every_second, RefOf(row.AsView().Sliced({SliceItem::Range(0, n / 2, 1)})), AddOp{});
             }));
  const View shifted = target.AsView().Sliced({SliceItem::Range(1, std::nullopt, 1)});
  const View window = target.AsView().Sliced({SliceItem::Range(std::nullopt, -1, 1)});
  bench::Row("rows 1.. -= rows ..-1 (overlapping)", bench::Best(repeat, [&] { CombineInto(shifted, RefOf(window), SubOp{}); }));
  bench::Row("array += a polynomial, in place", bench::Best(repeat, [&] { CombineInPlace(target, ScalarRef(p), AddOp{}); }));

  std::unique_ptr<bool[]> out(new bool[n * n]);
  bench::Row("10^6 elements == 10^6 elements", bench::Best(repeat, [&] {
               CompareInto(RefOf(x.AsView()), RefOf(y.AsView()), x.shape(), true, out.get());
             }));

  const Arr small = SymbolGenerator2<Binary, double>().Array({16});
  BP folded;
  double t = bench::Best(repeat, [&] { folded = Fold<UnionReducer>(small.AsView()); });
  bench::Row("union of 16 variables", t, std::to_string(folded.size()) + " terms");
  t = bench::Best(repeat, [&] { count(Map(x.AsView(), [](const BP &e) { return BP::Pow(e + 1.0, 2); })); });
  bench::Row("squares of 10^6 elements", t, std::to_string(terms) + " terms in the last");
  return 0;
}
