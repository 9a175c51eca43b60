// The physical problem of a clique-embedded model and the way back.
//
// Given the logical problem P (a quadratic polynomial over the logical
// variables 0..n-1) and an Embedding:
//   SpreadTerms        places every term of P on the chains and the couplers
//                      between them, so that with every chain intact the
//                      physical polynomial takes P's value;
//   AddChainCouplings  adds along each chain's tree a coupling that costs
//                      energy when the chain breaks, its strength growing with
//                      the variable's own couplings;
//   ChainVote          reads a variable's value from its chain by majority.
// Integer forms split terms into whole shares that add up to the term.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/coef.hpp"
#include "core/poly.hpp"
#include "embedding/embedding.hpp"
#include "embedding/physical_model.hpp"

namespace tessel::minor_embedding {

// P with its embedding: the physical polynomial before chain couplings, and
// the coupling norm of every logical variable (from P's quadratic terms).
template <class K, class C>
struct EmbeddedModel {
  Embedding embedding;
  Poly<K, C> physical_poly;
  std::vector<double> norms;

  // Refuses a P with a term of degree three or more.
  EmbeddedModel(const Poly<K, C> &p, uint64_t n) : embedding(n) {
    for (const auto &[mono, coef] : p)
      if (mono.size() > 2) throw std::invalid_argument("argument poly must be quadratic equation");
    norms = CouplingNorms(p, static_cast<std::size_t>(n));
  }
};

namespace chains_detail {

// c split into k shares: c/k each for real coefficients; for integer ones the
// truncated quotient, the first |remainder| shares one unit further from zero,
// so that the shares add up to c exactly.
template <class C>
struct Shares {
  C quotient;
  C step = C(0);
  std::size_t extra = 0;
  Shares(C c, std::size_t k) {
    if constexpr (CoefTraits<C>::kIsInteger) {
      quotient = CoefTraits<C>::Div(c, static_cast<C>(k));
      const C r = c - quotient * static_cast<C>(k);
      step = r < 0 ? -1 : 1;
      extra = static_cast<std::size_t>(r < 0 ? -r : r);
    } else {
      quotient = c / static_cast<double>(k);
    }
  }
  C operator[](std::size_t index) const { return index < extra ? quotient + step : quotient; }
};

// The couplers a term of P lands on; an embedding without them is not a
// clique embedding of P's variables.
inline const std::vector<QubitPair> &Couplers(const Embedding &e, std::size_t i, std::size_t j) {
  if (i >= e.couplers.size() || j >= e.couplers.size() || e.couplers[i][j].empty())
    throw std::runtime_error("Complete embedding not found.");
  return e.couplers[i][j];
}

// Adds c to the term `key` of `out`, in out's coefficient type (a 64-bit
// sum for integer shares).
template <class K, class W, class C>
void Put(Poly<K, W> &out, K key, C c) {
  out.AddTerm(std::move(key), static_cast<W>(c));
}

template <class K, class W, class C>
void AddShares(Poly<K, W> &out, const std::vector<uint32_t> &nodes, C total) {
  const Shares<C> shares(total, nodes.size());
  for (std::size_t k = 0; k < nodes.size(); ++k) Put(out, K::Single(nodes[k]), shares[k]);
}

// Whether node q lies on chain v.
inline bool OnChain(const Embedding &e, uint32_t q, std::size_t v) {
  return q < e.qubit_table.size() && e.qubit_table[q] == v;
}

// The body of SpreadTerms, into `out` (see there).
template <class K, class W, class C>
void SpreadInto(Poly<K, W> &out, const Embedding &e, const Poly<K, C> &p) {
  using T = CoefTraits<C>;
  for (const auto &[mono, c] : p) {
    if (mono.size() == 0) {
      Put(out, K(), c);
    } else if (mono.size() == 1) {
      const auto &nodes = Couplers(e, mono[0], mono[0]);
      const Shares<C> shares(c, nodes.size());
      for (std::size_t k = 0; k < nodes.size(); ++k) Put(out, K::Single(nodes[k].first), shares[k]);
    } else {
      const std::size_t i = mono[0], j = mono[1];
      const auto &pairs = Couplers(e, i, j);
      const Shares<C> w(c, pairs.size());
      // What the coupler ends on chain i and on chain j give up; each chain
      // gets exactly that back over its nodes.
      C back_i = C(0), back_j = C(0);
      for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto [u, v] = pairs[k];
        Put(out, K{u, v}, w[k]);
        if constexpr (K::kIsBinary) {
          const C at_u = T::Div(w[k], C(2)), at_v = w[k] - at_u;
          Put(out, K::Single(u), -at_u);
          Put(out, K::Single(v), -at_v);
          const bool u_on_j = OnChain(e, u, j);
          back_i += u_on_j ? at_v : at_u;
          back_j += u_on_j ? at_u : at_v;
        }
      }
      if constexpr (K::kIsBinary) {
        AddShares(out, e.chains[i], back_i);
        AddShares(out, e.chains[j], back_j);
      }
    }
  }
}

}  // namespace chains_detail

// Spreads every term of P into `model.physical_poly`:
//   constant     stays the constant;
//   c x_i        c/k on each of the k nodes of chain i;
//   c x_i x_j    Ising: c/k on each of the k couplers between the chains;
//                binary: w = c/k on each coupler, -w/2 on each of its two
//                ends, and over the nodes of each chain what that chain's
//                coupler ends gave up (about c/2 each). With every chain
//                intact the linear parts cancel and c x_i x_j remains.
// Integer coefficients are split into whole shares that add up exactly (a
// truncated c/k on every share would let small terms vanish from the
// physical problem): remainders go one unit each to the first shares, and a
// coupler's -w splits into -(w/2 truncated) on its first end and the rest on
// its second. A chain's total is the sum of its own coupler ends' shares,
// whichever end of a pair lies on it, so with every chain intact the physical
// problem is P exactly (real ones: up to rounding). A node's shares, of either
// sign, are summed in 64 bits and the physical coefficient narrowed once, so
// only a coefficient that does not fit 32 bits is refused (OverflowError
// naming its node), never a partial sum.
template <class K, class C>
void SpreadTerms(EmbeddedModel<K, C> &model, const Poly<K, C> &p) {
  if constexpr (CoefTraits<C>::kIsInteger) {
    Poly<K, WideCoef<C>> wide;
    chains_detail::SpreadInto(wide, model.embedding, p);
    model.physical_poly += ConvertCoef<C>(wide);
  } else {
    chains_detail::SpreadInto(model.physical_poly, model.embedding, p);
  }
}

// The physical model: a copy of the spread polynomial with a coupling on each
// tree edge of every chain of more than one node, of strength
// ratio x max(norm, floor) (AddChainCoupling). Refuses a negative ratio or
// floor; an integer strength beyond 32 bits is refused by ChainStrength.
template <class K, class C>
PhysicalModel<K, C> AddChainCouplings(const EmbeddedModel<K, C> &model, double ratio, double floor) {
  CheckChainStrengthArguments(ratio, floor);
  const Embedding &e = model.embedding;
  Poly<K, C> poly(model.physical_poly);
  std::vector<std::vector<uint32_t>> chains;
  chains.reserve(e.chains.size());
  for (std::size_t v = 0; v < e.chains.size(); ++v) {
    chains.push_back(e.chains[v]);
    if (e.chain_trees[v].empty()) continue;
    const C s = ChainStrength<C>(ratio, floor, model.norms[v]);
    for (const auto &[p, q] : e.chain_trees[v]) AddChainCoupling(poly, p, q, s);
  }
  return PhysicalModel<K, C>(e.qubit_table, std::move(chains), std::move(poly));
}

// The value of variable i from a sample over nodes: 1 when more nodes of its
// chain read 1 than read 0 or -1, else the kind's lower value (ties, empty
// chains included). Any other value, and a node beyond the sample's values,
// counts for neither side.
template <class K>
int ChainVote(const std::vector<uint32_t> &chain, const std::vector<int> &values) {
  std::size_t high = 0, low = 0;
  for (uint32_t q : chain) {
    if (q >= values.size()) continue;
    const int x = values[q];
    if (x == 1)
      ++high;
    else if (x == 0 || x == -1)
      ++low;
  }
  if (high > low) return 1;
  return K::kIsBinary ? 0 : -1;
}

}  // namespace tessel::minor_embedding
