// Element-wise operations on polynomial arrays of the four kinds (Binary,
// BinaryInt, Ising, IsingInt): sums and products with a polynomial, an array
// of the same shape and a broadcast row, writes through strided views (also
// overlapping ones), in-place forms beside the operators that make a new
// array, division, comparison and, for the binary kinds, the logical
// operators and folds.
//
// First the operations every kind is held to, array + polynomial, array +
// array and (x * 3 + x) * 3 - x on 10^6 elements, timed in rounds that visit
// the four kinds in turn (so drift of a shared machine affects them alike),
// each kind's best time set against the Binary kind's and each real kind's
// against its integer kind's (the rounding a real polynomial carries must not
// make its arrays dearer), with the bytes of an element; then the full set
// per kind. Prints the best time of a few runs and the peak memory.
//
// A shared virtual machine can run at two speeds for seconds at a time, so
// that kinds whose best times fell at different speeds compare badly. A
// real kind and its integer kind are timed one right after the other in each
// round, so the median over the rounds of the ratio of those two times is
// also printed; the real kinds are judged by it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_util.hpp"
#include "core/array/array_ops.hpp"
#include "core/array/poly_array.hpp"
#include "core/array/symbols.hpp"
#include "core/poly_reduce.hpp"

using namespace tessel;

namespace {

constexpr std::size_t n = 1000;
constexpr int kRepeat = 3;
constexpr int kRounds = 7;
constexpr double kAllowedRatio = 1.25;
constexpr double kRealToIntRatio = 1.10;

template <class K, class C>
const char *KindName() {
  if constexpr (std::is_same_v<K, Binary>)
    return std::is_same_v<C, int> ? "BinaryInt" : "Binary";
  else
    return std::is_same_v<C, int> ? "IsingInt" : "Ising";
}

// The operands of one kind: two arrays of 10^6 distinct variables, a row of
// 1000 further ones and the polynomial x_0 + 2.
template <class K, class C>
struct Operands {
  using Arr = PolyArray<K, C>;
  using P = Poly<K, C>;
  Arr x = SymbolGenerator2<K, C>().Array({n, n});
  Arr y = SymbolGenerator2<K, C>(n * n).Array({n, n});
  Arr row = SymbolGenerator2<K, C>(2 * n * n).Array({n});
  P p = P(K::Single(0)) + P(2);
};

// Terms of the last element of a result, so no work is optimised away.
template <class K, class C>
std::size_t LastTerms(const PolyArray<K, C> &r) {
  return r.size() > 0 ? r[r.size() - 1].size() : 0;
}

template <class K, class C>
double PlusPolynomial(const Operands<K, C> &o) {
  std::size_t terms = 0;
  const double t = bench::Best(1, [&] { terms = LastTerms(Combine(o.x.AsView(), ScalarRef(o.p), AddOp{})); });
  return terms > 0 ? t : -1.0;
}

template <class K, class C>
double PlusArray(const Operands<K, C> &o) {
  std::size_t terms = 0;
  const double t = bench::Best(1, [&] { terms = LastTerms(Combine(o.x.AsView(), RefOf(o.y.AsView()), AddOp{})); });
  return terms > 0 ? t : -1.0;
}

// (x * 3 + x) * 3 - x, each step an array of its own.
template <class K, class C>
double Chain(const Operands<K, C> &o) {
  using P = Poly<K, C>;
  const P three(C(3));
  std::size_t terms = 0;
  const double t = bench::Best(1, [&] {
    const auto x = RefOf(o.x.AsView());
    auto a = Combine(o.x.AsView(), ScalarRef(three), MulOp{});
    a = Combine(a.AsView(), x, AddOp{});
    a = Combine(a.AsView(), ScalarRef(three), MulOp{});
    terms = LastTerms(Combine(a.AsView(), x, SubOp{}));
  });
  return terms > 0 ? t : -1.0;
}

// Every row of the full set for one kind.
template <class K, class C>
void FullSet() {
  using Arr = PolyArray<K, C>;
  using P = Poly<K, C>;
  using View = PolyArrayView<K, C>;
  const std::string kind = KindName<K, C>();
  auto row = [&](const std::string &name, double t, const std::string &extra = "") {
    bench::Row(kind + ": " + name, t, extra);
  };
  const Operands<K, C> o;
  std::size_t terms = 0;
  auto count = [&](const Arr &r) { terms = LastTerms(r); };

  row("10^6 elements + a polynomial", bench::Best(kRepeat, [&] { count(Combine(o.x.AsView(), ScalarRef(o.p), AddOp{})); }));
  row("10^6 elements + 10^6 elements",
      bench::Best(kRepeat, [&] { count(Combine(o.x.AsView(), RefOf(o.y.AsView()), AddOp{})); }));
  row("10^6 elements * 10^6 elements",
      bench::Best(kRepeat, [&] { count(Combine(o.x.AsView(), RefOf(o.y.AsView()), MulOp{})); }));
  row("10^6 elements * a broadcast row",
      bench::Best(kRepeat, [&] { count(Combine(o.x.AsView(), RefOf(o.row.AsView()), MulOp{})); }));
  if constexpr (K::kHasLogic)
    row("10^6 elements | a broadcast row",
        bench::Best(kRepeat, [&] { count(Combine(o.x.AsView(), RefOf(o.row.AsView()), OrOp{})); }));
  row("transposed view + 10^6 elements",
      bench::Best(kRepeat, [&] { count(Combine(o.x.AsView().Transposed(), RefOf(o.y.AsView()), AddOp{})); }));
  const Arr twice = Combine(o.x.AsView(), ScalarRef(P(2)), MulOp{});
  const double three = 3.0;
  row("(2 * 10^6 elements) / 3.0",
      bench::Best(kRepeat, [&] { count(Combine(twice.AsView(), ScalarRef(three), DivideOp{})); }));

  Arr target = o.x;
  const View every_second = target.AsView().Sliced({SliceItem::All(), SliceItem::Range(std::nullopt, std::nullopt, 2)});
  row("every second column += a half row", bench::Best(kRepeat, [&] {
        CombineInto(every_second, RefOf(o.row.AsView().Sliced({SliceItem::Range(0, n / 2, 1)})), AddOp{});
      }));
  const View shifted = target.AsView().Sliced({SliceItem::Range(1, std::nullopt, 1)});
  const View window = target.AsView().Sliced({SliceItem::Range(std::nullopt, -1, 1)});
  row("row k -= row k-1 (overlapping)", bench::Best(kRepeat, [&] { CombineInto(shifted, RefOf(window), SubOp{}); }));
  row("array += a polynomial, in place", bench::Best(kRepeat, [&] { CombineInPlace(target, ScalarRef(o.p), AddOp{}); }));
  // The in-place forms beside the operators that make a new array, on 10^6
  // variables of their own. The product allocates no term storage, so the
  // cost of the in-place form's own steps shows (the integer kinds work out
  // every element before they write one).
  Arr own = SymbolGenerator2<K, C>().Array({n, n});
  const P two(C(2));
  row("10^6 elements * 2", bench::Best(kRepeat, [&] { count(Combine(o.x.AsView(), ScalarRef(two), MulOp{})); }));
  row("10^6 elements *= 2", bench::Best(kRepeat, [&] { CombineInPlace(own, ScalarRef(two), MulOp{}); }));
  row("10^6 elements += a polynomial",
      bench::Best(kRepeat, [&] { CombineInPlace(own, ScalarRef(o.p), AddOp{}); }));

  std::unique_ptr<bool[]> out(new bool[n * n]);
  row("10^6 elements == 10^6 elements", bench::Best(kRepeat, [&] {
        CompareInto(RefOf(o.x.AsView()), RefOf(o.y.AsView()), o.x.shape(), true, out.get());
      }));

  if constexpr (K::kHasLogic) {
    const Arr small = SymbolGenerator2<K, C>().Array({16});
    P folded;
    const double t = bench::Best(kRepeat, [&] { folded = Fold<UnionReducer>(small.AsView()); });
    row("union of 16 variables", t, std::to_string(folded.size()) + " terms");
  }
  const double t = bench::Best(kRepeat, [&] { count(Map(o.x.AsView(), [](const P &e) { return P::Pow(e + P(1), 2); })); });
  row("squares of 10^6 elements", t, std::to_string(terms) + " terms in the last");
}

}  // namespace

int main() {
  // The two operations every kind is held to, in interleaved rounds.
  {
    const Operands<Binary, double> binary;
    const Operands<Binary, int> binary_int;
    const Operands<Ising, double> ising;
    const Operands<Ising, int> ising_int;
    constexpr std::size_t kOps = 3;
    std::array<std::array<double, kOps>, 4> best{};
    for (auto &b : best) b.fill(1e300);
    std::array<std::array<std::array<double, kRounds>, kOps>, 4> times{};
    for (int round = 0; round < kRounds; ++round) {
      auto take = [&](std::size_t k, const auto &o) {
        const double t[kOps] = {PlusPolynomial(o), PlusArray(o), Chain(o)};
        for (std::size_t i = 0; i < kOps; ++i) {
          best[k][i] = std::min(best[k][i], t[i]);
          times[k][i][round] = t[i];
        }
      };
      // Each real kind beside its integer kind, which goes first in every
      // other round.
      if (round % 2 == 0) {
        take(0, binary), take(1, binary_int), take(2, ising), take(3, ising_int);
      } else {
        take(1, binary_int), take(0, binary), take(3, ising_int), take(2, ising);
      }
    }
    const char *names[] = {"Binary", "BinaryInt", "Ising", "IsingInt"};
    const std::size_t element[] = {sizeof(Poly<Binary, double>), sizeof(Poly<Binary, int>), sizeof(Poly<Ising, double>),
                                   sizeof(Poly<Ising, int>)};
    std::printf("%-10s %8s %20s %8s %16s %8s %20s %8s\n", "kind", "element", "10^6 + polynomial (s)", "/Binary",
                "10^6 + 10^6 (s)", "/Binary", "(x*3 + x)*3 - x (s)", "/Binary");
    bool within = true;
    for (std::size_t k = 0; k < 4; ++k) {
      std::printf("%-10s %6zu B", names[k], element[k]);
      const int width[] = {20, 16, 20};
      for (std::size_t i = 0; i < kOps; ++i) {
        const double r = best[k][i] / best[0][i];
        within = within && r <= kAllowedRatio;
        std::printf(" %*.3f %8.2f", width[i], best[k][i], r);
      }
      std::printf("\n");
    }
    std::printf("every kind within %.2fx of Binary: %s   (best of %d interleaved rounds, peak RSS %.1f MiB)\n",
                kAllowedRatio, within ? "yes" : "NO", kRounds, bench::PeakRssMiB());
    std::printf("real / integer    best  (+ poly, + array, chain)     median of the rounds' ratios\n");
    bool real_within = true;
    for (std::size_t k : {0, 2}) {
      std::printf("%-9s / %-9s", names[k], names[k + 1]);
      for (std::size_t i = 0; i < kOps; ++i) std::printf("  %.2f", best[k][i] / best[k + 1][i]);
      std::printf("       ");
      for (std::size_t i = 0; i < kOps; ++i) {
        std::array<double, kRounds> ratio;
        for (int r = 0; r < kRounds; ++r) ratio[r] = times[k][i][r] / times[k + 1][i][r];
        std::nth_element(ratio.begin(), ratio.begin() + kRounds / 2, ratio.end());
        const double median = ratio[kRounds / 2];
        real_within = real_within && median <= kRealToIntRatio;
        std::printf("  %.2f", median);
      }
      std::printf("   element %+d B\n", static_cast<int>(element[k]) - static_cast<int>(element[k + 1]));
    }
    std::printf("every real kind within %.2fx of its integer kind (median of the rounds): %s\n\n", kRealToIntRatio,
                real_within ? "yes" : "NO");
  }
  FullSet<Binary, double>();
  FullSet<Binary, int>();
  FullSet<Ising, double>();
  FullSet<Ising, int>();
  return 0;
}
