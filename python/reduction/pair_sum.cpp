// pair_sum over a callable.
#include "python/reduction/frame.hpp"

#include <optional>
#include <type_traits>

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
  // Results of the real and the integer class of one kind mix into a real
  // sum: from the first real result on, the running sum is converted.
  return WithKind<true>(kind, [&]<class K, class C>() {
    using P = tessel::Poly<K, C>;
    using R = tessel::Poly<K, double>;
    // Integer pair products are formed exactly and summed exactly (see
    // SumReducer::JoinProduct); the sum is narrowed once, checked, at the end.
    auto acc = tessel::SumReducer::Begin<K, C>();
    std::optional<R> real;
    if constexpr (std::is_same_v<C, double>) real.emplace();
    const auto add = [&](py::object x, py::object y) {
      if (!real && (py::isinstance<R>(x) || (y && py::isinstance<R>(y)))) real.emplace(tessel::AsCoef<double>(acc));
      if (real) {
        *real += y ? TakeReal<R>(std::move(x)) * TakeReal<R>(std::move(y)) : TakeReal<R>(std::move(x));
      } else {
        if (y)
          tessel::SumReducer::JoinProduct(acc, TakePoly<P>(std::move(x)), TakePoly<P>(std::move(y)));
        else
          tessel::SumReducer::Join(acc, TakePoly<P>(std::move(x)));
      }
    };
    for (std::size_t a = 0; a + 1 < e.size(); ++a) {
      for (std::size_t b = a + 1; b < e.size(); ++b) {
        if (params == 1) {
          py::object x = Call(func, e.Value(a));
          add(std::move(x), Call(func, e.Value(b)));
        } else {
          add(Call(func, e.Value(a), e.Value(b)), py::object());
        }
      }
    }
    if (real) return Hand(std::move(*real));
    return Hand(tessel::SumReducer::Finish<C>(std::move(acc)));
  });
}

}  // namespace ostrel::reduction
