// The reduction of Ising polynomials to degree two (included by
// quadratizer.hpp).
//
// A term c s_1...s_n (n >= 3) is sorted by its value with every spin -1,
// c (-1)^n: "low" when that value is negative (n odd and c > 0, n even and
// c < 0), "high" otherwise. It takes k ancillary spins y_0..y_(k-1) of its
// own, k = floor(n/2) when low and floor((n-1)/2) when high, and becomes,
// with a = |c| and S the sum of its spins,
//
//   a [ K + e S + sum_{i<j} s_i s_j - 2 S (y_0 + ... + y_(k-1)) + sum_j w_j y_j ]
//
// with e = sign(c) for odd n (0 for even n), w_j = 8j + 4 - 2n (low) or
// 8j + 8 - 2n (high), and K = n(n-1)/2 for odd n, n(n+1)/2 - 1 (low) or
// (n-1)(n-2)/2 (high) for even n. Each ancillary spin occurs only in its own
// terms, so the minimum over them is a [(S^2 - n)/2 + e S + K - sum_j
// |w_j - 2S|], which equals the term at every assignment of its spins; every
// non-minimising ancillary setting lies at least 8a higher.
#pragma once

#include <cstddef>

#include "core/constraint/quadratizer.hpp"

namespace tessel {

// Exact for integer coefficients (quadratizer_detail::Exactly).
template <class C>
Poly<Ising, C> Quadratizer::Quadratize(const Poly<Ising, C> &p, Quadratizer &q) {
  return quadratizer_detail::Exactly<C>(q, [&p, &q]<class W>(std::type_identity<W>) {
    Poly<Ising, W> result;
    utility::InterruptPoll poll;
    for (const auto &[m, c] : p) {
      poll.Step(ReductionWork(m));
      ReduceSpinTerm(m, static_cast<W>(c), result, q);
    }
    return result;
  });
}

template <class W>
void Quadratizer::ReduceSpinTerm(const Ising &m, W c, Poly<Ising, W> &result, Quadratizer &q) {
  using T = CoefTraits<W>;
  const std::size_t n = m.size();
  if (n <= 2) {
    result.AddTerm(m, c);
    return;
  }
  const bool odd = n % 2 == 1;
  const bool low = odd ? c > W(0) : c < W(0);
  const std::size_t k = low ? n / 2 : (n - 1) / 2;
  const W a = T::Abs(c);
  const auto times_a = [&a](long v) { return T::Mul(static_cast<W>(v), a); };

  IndexList ancillary;
  for (std::size_t j = 0; j < k; ++j) ancillary.push_back(q.NewVariable());

  const long nn = static_cast<long>(n);
  const long constant = odd ? nn * (nn - 1) / 2 : (low ? nn * (nn + 1) / 2 - 1 : (nn - 1) * (nn - 2) / 2);
  result.AddTerm(Ising(), times_a(constant));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) result.AddTerm(Ising{m[i], m[j]}, a);
  if (odd)
    for (Index x : m) result.AddTerm(Ising::Single(x), c);
  const W coupling = times_a(-2);
  for (std::size_t j = 0; j < k; ++j) {
    const Index y = ancillary[j];
    for (Index x : m) result.AddTerm(Ising{x, y}, coupling);
    const long w = 8 * static_cast<long>(j) + (low ? 4 : 8) - 2 * nn;
    if (w != 0) result.AddTerm(Ising::Single(y), times_a(w));
  }
}

}  // namespace tessel
