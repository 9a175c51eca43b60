// Helpers of the quadratic-model tests: brute-force minimisation of a
// polynomial over some of its variables, for binary (0/1) and Ising (+-1)
// variables alike.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/poly.hpp"

namespace model_test {

using tessel::Index;

// The two values of a variable of kind K, low first.
template <class K>
constexpr int LowValue() {
  return K::kIsBinary ? 0 : -1;
}

// A polynomial as a flat list of (indices, coefficient), evaluated over a
// dense value vector.
class Dense {
 public:
  template <class K, class C>
  explicit Dense(const tessel::Poly<K, C> &p) {
    for (const auto &[m, c] : p) terms_.push_back({std::vector<Index>(m.begin(), m.end()), static_cast<double>(c)});
  }
  double operator()(const std::vector<int> &v) const {
    double s = 0;
    for (const auto &[idx, c] : terms_) {
      long prod = 1;
      for (Index i : idx) prod *= v[i];
      s += c * static_cast<double>(prod);
    }
    return s;
  }

 private:
  std::vector<std::pair<std::vector<Index>, double>> terms_;
};

// The minimum of p over the variables `free` (each taking both values of the
// kind), with every other variable as in `values` (a dense vector wide
// enough for every index of p, changed during the call and restored).
template <class K>
double MinOver(const Dense &p, std::vector<int> &values, const std::vector<Index> &free) {
  double best = std::numeric_limits<double>::infinity();
  const uint64_t count = uint64_t(1) << free.size();
  for (uint64_t a = 0; a < count; ++a) {
    for (std::size_t k = 0; k < free.size(); ++k) values[free[k]] = ((a >> k) & 1u) ? 1 : LowValue<K>();
    best = std::min(best, p(values));
  }
  return best;
}

// Every assignment of the variables `vars` (as a map), in turn.
template <class K, class F>
void ForEachAssignment(const std::vector<Index> &vars, F &&f) {
  const uint64_t count = uint64_t(1) << vars.size();
  for (uint64_t a = 0; a < count; ++a) {
    std::unordered_map<Index, int> x;
    for (std::size_t k = 0; k < vars.size(); ++k) x[vars[k]] = ((a >> k) & 1u) ? 1 : LowValue<K>();
    f(x);
  }
}

}  // namespace model_test
