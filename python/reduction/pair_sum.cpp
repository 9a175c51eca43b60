// pair_sum over a callable.
#include "python/reduction/frame.hpp"

namespace ostrel::reduction {

py::object PairSum(const Elements &e, const py::function &func) {
  const auto index_at = [&e](std::size_t k) { return e.IndexAt(k); };
  if (auto kind = KindFromName(func, true)) {
    return WithKind<true>(*kind, [&]<class K, class C>() {
      return Hand(tessel::PairSumOfVariables<K, C>(e.size(), index_at));
    });
  }
  // The parameter count chooses between the product of two calls and one
  // call with both values.
  const std::size_t params = ParameterCount(func);
  if (params != 1 && params != 2) throw std::invalid_argument("Invalid argument");
  // Too few values for a probe inside the range: no pair, and func is not
  // called with values the range does not hold.
  if (e.size() < params) return Hand(tessel::Poly<tessel::Binary, double>());
  const KindId kind = KindFromResult(params == 1 ? Call(func, e.Value(0)) : Call(func, e.Value(0), e.Value(1)), true);
  return WithKind<true>(kind, [&]<class K, class C>() {
    using P = tessel::Poly<K, C>;
    P acc;
    for (std::size_t a = 0; a + 1 < e.size(); ++a) {
      for (std::size_t b = a + 1; b < e.size(); ++b) {
        if (params == 1) {
          const P x = TakePoly<P>(Call(func, e.Value(a)));
          const P y = TakePoly<P>(Call(func, e.Value(b)));
          acc += x * y;
        } else {
          acc += TakePoly<P>(Call(func, e.Value(a), e.Value(b)));
        }
      }
    }
    return Hand(std::move(acc));
  });
}

}  // namespace ostrel::reduction
