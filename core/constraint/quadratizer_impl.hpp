// Definitions of the Quadratizer's reductions (included by quadratizer.hpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <deque>
#include <type_traits>
#include <vector>

#include "core/constraint/quadratizer.hpp"

namespace tessel {

namespace quadratizer_detail {

// Weight of a substitution penalty: the multiplier times the larger of the
// positive sum and the magnitude of the negative sum. Integer coefficients
// truncate the weight toward zero and never go below 1 (with the default
// multiplier 1.01 the weight is at least that larger sum, which is what keeps
// a wrong ancillary value from paying off); a weight beyond the range of C
// raises IntegerOverflow.
template <class C>
C SubstitutionWeight(const Quadratizer::PairUse<C> &u) {
  const double m = std::max(static_cast<double>(u.positive), -static_cast<double>(u.negative));
  const double w = Quadratizer::substitution_multiplier * m;
  if constexpr (std::is_same_v<C, double>) {
    return w;
  } else {
    const double t = std::trunc(w);
    const double bound = std::ldexp(1.0, CoefTraits<C>::kBits - 1);
    if (!(t >= -bound && t < bound) && std::abs(t) < std::ldexp(1.0, 100))
      ThrowIntegerOverflow(static_cast<__int128>(t), CoefTraits<C>::kBits, "the substitution weight");
    const C v = CoefTraits<C>::FromDouble(w);  // NaN and infinities refused
    return v != 0 ? v : C(1);
  }
}

// reduce(std::type_identity<W>{}) reduces into a polynomial of coefficient
// type W, drawing from q. Integer coefficients are reduced in C first, where
// every sum that leaves C is refused (partial sums included); only then is
// the reduction run again from q's state before the first run (its new
// variables and pairs taken back) in the wide type, and narrowed once. So
// the common case costs nothing extra, and a result whose coefficients fit is
// never refused for a partial sum.
template <class C, class Reduce>
auto Exactly(Quadratizer &q, Reduce &&reduce) {
  if constexpr (std::is_same_v<WideCoef<C>, C>) {
    return reduce(std::type_identity<C>{});
  } else {
    const uint32_t before = q.num_vars;
    try {
      return reduce(std::type_identity<C>{});
    } catch (const IntegerOverflow &) {
      q.num_vars = before;
      absl::erase_if(q.pair_ancillary, [before](const auto &kv) { return kv.second >= before; });
      return NarrowFormed<C>(reduce(std::type_identity<WideCoef<C>>{}));
    }
  }
}

}  // namespace quadratizer_detail

// ---- dispatch -----------------------------------------------------------------

template <class C>
Poly<Binary, C> Quadratizer::Quadratize(const Poly<Binary, C> &p, Quadratizer &q) {
  return quadratizer_detail::Exactly<C>(q, [&p, &q]<class W>(std::type_identity<W>) -> Poly<Binary, W> {
    switch (q.method) {
      case 1: return Substitution<W>(p, q);
      case 2: return SubstitutionKzfd<W>(p, q);
      case 4: return SequentialSubstitution<W>(p, q);
      default: return Ishikawa<W>(p, q);
    }
  });
}

// ---- KZFD and Ishikawa --------------------------------------------------------

template <class W, class C>
Poly<Binary, W> Quadratizer::Ishikawa(const Poly<Binary, C> &p, Quadratizer &q) {
  Poly<Binary, W> result;
  utility::InterruptPoll poll;
  for (const auto &[m, c] : p) {
    poll.Step(ReductionWork(m));
    if (c < C(0)) {
      KzfdTerm(m, static_cast<W>(c), result, q);
    } else {
      IshikawaTerm(m, static_cast<W>(c), result, q);
    }
  }
  return result;
}

// c x1...xn (c < 0) = min over y of c y (x1 + ... + xn - (n - 1)).
template <class W>
void Quadratizer::KzfdTerm(const Binary &m, W c, Poly<Binary, W> &result, Quadratizer &q) {
  using T = CoefTraits<W>;
  const std::size_t n = m.size();
  if (n <= 2) {
    result.AddTerm(m, c);
    return;
  }
  const Index y = q.NewVariable();
  result.AddTerm(Binary::Single(y), T::Neg(T::Mul(static_cast<W>(n - 1), c)));
  for (Index x : m) result.AddTerm(Binary{x, y}, c);
}

// c x1...xn (c >= 0) = min over w of c (S2 + sum_i w_i (K_i (2i - S1) - 1)),
// with S1 the sum of the variables, S2 the sum of their pairwise products and
// K_i = 1 for the last ancillary variable of an odd degree, 2 otherwise.
template <class W>
void Quadratizer::IshikawaTerm(const Binary &m, W c, Poly<Binary, W> &result, Quadratizer &q) {
  using T = CoefTraits<W>;
  const std::size_t n = m.size();
  if (n <= 2) {
    result.AddTerm(m, c);
    return;
  }
  const std::size_t count = (n - 1) / 2;
  IndexList ancillary;
  for (std::size_t i = 0; i < count; ++i) ancillary.push_back(q.NewVariable());

  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t k = j + 1; k < n; ++k) result.AddTerm(Binary{m[j], m[k]}, c);

  for (std::size_t i = 1; i <= count; ++i) {
    const int weight = (i == count && n % 2 == 1) ? 1 : 2;
    const Index w = ancillary[i - 1];
    result.AddTerm(Binary::Single(w), T::Mul(static_cast<W>(2 * weight * static_cast<int>(i) - 1), c));
    const W pair_coef = T::Neg(T::Mul(static_cast<W>(weight), c));
    for (Index x : m) result.AddTerm(Binary{x, w}, pair_coef);
  }
}

// ---- substitution ---------------------------------------------------------------

namespace quadratizer_detail {

// The frame of the substitution methods: every term of p, in W, through
// `reduce` (which adds into the result and records the pairs it uses), then
// the penalties of the pairs used.
template <class W, class C, class Reduce>
Poly<Binary, W> SubstitutionFrame(const Poly<Binary, C> &p, Quadratizer &q, Reduce &&reduce) {
  Poly<Binary, W> result;
  Quadratizer::PairUseMap<W> use;
  utility::InterruptPoll poll;
  for (const auto &[m, c] : p) {
    poll.Step(Quadratizer::ReductionWork(m));
    reduce(m, static_cast<W>(c), use, result);
  }
  Quadratizer::AddSubstitutionPenalties(q, use, result);
  return result;
}

}  // namespace quadratizer_detail

template <class W, class C>
Poly<Binary, W> Quadratizer::Substitution(const Poly<Binary, C> &p, Quadratizer &q) {
  return quadratizer_detail::SubstitutionFrame<W>(
      p, q, [&q](const Binary &m, W c, auto &use, auto &r) { r += SubstitutionTerm(m, c, use, q); });
}

template <class W, class C>
Poly<Binary, W> Quadratizer::SubstitutionKzfd(const Poly<Binary, C> &p, Quadratizer &q) {
  return quadratizer_detail::SubstitutionFrame<W>(p, q, [&q](const Binary &m, W c, auto &use, auto &r) {
    if (c < W(0))
      KzfdTerm(m, c, r, q);
    else
      r += SubstitutionTerm(m, c, use, q);
  });
}

template <class W, class C>
Poly<Binary, W> Quadratizer::SequentialSubstitution(const Poly<Binary, C> &p, Quadratizer &q) {
  return quadratizer_detail::SubstitutionFrame<W>(
      p, q, [&q](const Binary &m, W c, auto &use, auto &r) { r += SequentialSubstitutionTerm(m, c, use, q); });
}

template <class W, class List>
void Quadratizer::RecordPairUse(Index ancillary, List &work, const Pair &pair, PairUseMap<W> &use, W c) {
  work.push_back(ancillary);
  auto [it, inserted] = use.try_emplace(pair);
  if (inserted) {
    it->second.negative = std::min(c, W(0));
    it->second.positive = std::max(c, W(0));
  } else if (c > W(0)) {
    it->second.positive = CoefTraits<W>::Add(it->second.positive, c);
  } else if (c < W(0)) {
    it->second.negative = CoefTraits<W>::Add(it->second.negative, c);
  }
}

// Variables are paired off from the front of a queue; each pair's ancillary
// variable joins the back, until at most `bound` items remain.
template <class W>
Poly<Binary, W> Quadratizer::SequentialSubstitutionTerm(const Binary &m, W c, PairUseMap<W> &use, Quadratizer &q,
                                                        std::size_t bound) {
  Poly<Binary, W> out;
  if (m.size() <= bound) {
    out.AddTerm(m, c);
    return out;
  }
  std::deque<Index> queue(m.begin(), m.end());
  while (queue.size() > bound) {
    const Pair pair{queue[0], queue[1]};
    Index y;
    auto it = q.pair_ancillary.find(pair);
    if (it == q.pair_ancillary.end()) {
      y = q.NewVariable();
      q.pair_ancillary.emplace(pair, y);
    } else {
      y = it->second;
    }
    RecordPairUse(y, queue, pair, use, c);
    queue.pop_front();
    queue.pop_front();
  }
  out.AddTerm(Binary(queue.begin(), queue.end()), c);
  return out;
}

// Pairs that already stand for an ancillary variable are replaced first, pass
// after pass (the ancillary variables found can pair up in turn); what is
// left is sorted and paired off in ascending order with new ancillary
// variables until at most `bound` items remain.
template <class W>
Poly<Binary, W> Quadratizer::SubstitutionTerm(const Binary &m, W c, PairUseMap<W> &use, Quadratizer &q,
                                              std::size_t bound) {
  Poly<Binary, W> out;
  std::vector<Index> pending(m.begin(), m.end());
  std::vector<Index> unmatched;
  std::vector<Index> found;
  std::vector<char> removed;

  while (!pending.empty()) {
    removed.assign(pending.size(), 0);
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (removed[i]) continue;
      const Index d = pending[i];
      bool matched = false;
      for (std::size_t j = i + 1; j < pending.size() && !matched; ++j) {
        if (removed[j]) continue;
        const Pair pair{d, pending[j]};
        auto it = q.pair_ancillary.find(pair);
        if (it != q.pair_ancillary.end()) {
          RecordPairUse(it->second, found, pair, use, c);
          removed[i] = removed[j] = 1;
          matched = true;
        }
      }
      for (std::size_t u = 0; u < unmatched.size() && !matched; ++u) {
        const Index f = unmatched[u];
        const Pair pair{std::min(d, f), std::max(d, f)};
        auto it = q.pair_ancillary.find(pair);
        if (it != q.pair_ancillary.end()) {
          RecordPairUse(it->second, found, pair, use, c);
          unmatched.erase(unmatched.begin() + static_cast<std::ptrdiff_t>(u));
          removed[i] = 1;
          matched = true;
        }
      }
    }
    for (std::size_t i = 0; i < pending.size(); ++i)
      if (!removed[i]) unmatched.push_back(pending[i]);
    pending.swap(found);
    found.clear();
    std::sort(pending.begin(), pending.end());
  }

  std::sort(unmatched.begin(), unmatched.end());
  std::size_t front = 0;
  while (unmatched.size() - front > bound) {
    const Pair pair{unmatched[front], unmatched[front + 1]};
    const Index y = q.NewVariable();
    q.pair_ancillary.emplace(pair, y);
    RecordPairUse(y, unmatched, pair, use, c);
    front += 2;
  }
  out.AddTerm(Binary(unmatched.begin() + static_cast<std::ptrdiff_t>(front), unmatched.end()), c);
  return out;
}

// For each pair (i, j) with ancillary y used in this call:
//   w (x_i x_j - 2 x_i y - 2 x_j y + 3 y),
// which is 0 when y = x_i x_j and at least w otherwise.
template <class W>
void Quadratizer::AddSubstitutionPenalties(const Quadratizer &q, const PairUseMap<W> &use, Poly<Binary, W> &result) {
  using T = CoefTraits<W>;
  utility::InterruptPoll poll;
  for (const auto &[pair, sums] : use) {
    poll.Step(4);
    const Index y = q.pair_ancillary.at(pair);
    const W w = quadratizer_detail::SubstitutionWeight(sums);
    if (T::IsZero(w)) continue;
    result.AddTerm(Binary{pair.first, pair.second}, w);
    result.AddTerm(Binary{pair.first, y}, T::Mul(W(-2), w));
    result.AddTerm(Binary{pair.second, y}, T::Mul(W(-2), w));
    result.AddTerm(Binary::Single(y), T::Mul(W(3), w));
  }
}

}  // namespace tessel
