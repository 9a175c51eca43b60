// Definition of EinsteinSum; included by the files that instantiate it.
#pragma once

#include <algorithm>
#include <stdexcept>

#include "core/array/einsum.hpp"
#include "core/interrupt.hpp"
#include "core/memory.hpp"
#include "core/parallel.hpp"
#include "core/poly_store.hpp"

namespace tessel {

// Products per unit of work handed to a thread.
inline constexpr std::size_t kEinsumChunk = std::size_t(1) << 16;

// One factor of a product whose factors have at most one term each: the
// monomial (null when the factor has no term) and the coefficient.
template <class K, class C>
struct SingleFactor {
  const K *monomial = nullptr;
  C coef = C(0);
};

// Adds the product of factor(0), factor(1), ... factor(n - 1) through `add`:
// the monomials multiplied, the coefficients left to right, a product of
// exactly zero left out (the sum of a key's products is zero-tested once it
// is complete, as the polynomial product does). Integer
// coefficients multiply in the wide type (WideCoef, exact for two factors,
// checked beyond), and the adder sums the wide products exactly.
template <class K, class C, class Factor, class Add>
void AddSingleTermProduct(std::size_t n, Factor &&factor, Add &add) {
  using W = WideCoef<C>;
  using T = CoefTraits<W>;
  const SingleFactor<K, C> f0 = factor(0);
  if (!f0.monomial) return;
  W c = f0.coef;
  const K *first = f0.monomial;
  K m;
  bool own = false;  // whether m holds the product so far (else *first does)
  for (std::size_t op = 1; op < n; ++op) {
    const SingleFactor<K, C> fi = factor(op);
    if (!fi.monomial) return;
    c = T::Mul(c, W(fi.coef));
    if (c == 0) return;
    if (fi.monomial->empty()) continue;
    const K &sofar = own ? m : *first;
    if (sofar.empty()) {
      first = fi.monomial;
      own = false;
    } else {
      m = MonomialProduct(sofar, *fi.monomial);
      own = true;
    }
  }
  if (own)
    add(std::move(m), c);
  else
    add(K(*first), c);
}

// A factor read from a table: the key's word and the coefficient, or
// kNoTermWord for an element without terms.
template <class C>
struct WordFactor {
  uint64_t word;
  C coef;
};
inline constexpr uint64_t kNoTermWord = poly_detail::kSameKey;  // no key has this word

// Adds the products of `run` combinations whose factors are
// start[op][k * inner[op]] for k = 0 .. run - 1, left to right as the
// polynomial product forms them (coefficients in the wide type as
// AddSingleTermProduct has them, a product of exactly zero left out). N is the
// number of factors when known at compile time (else 0, and `ops` tells).
template <class K, class C, std::size_t N, class Add>
void TableRun(const WordFactor<C> *const *start_of, const std::ptrdiff_t *inner_of, std::size_t ops, std::size_t run,
              Add &add) {
  using W = WideCoef<C>;
  using T = CoefTraits<W>;
  const std::size_t m = N ? N : ops;
  // Local copies: the compiler need not read them again after each term.
  constexpr std::size_t kLocal = N ? N : 8;
  const WordFactor<C> *local_start[kLocal];
  std::ptrdiff_t local_inner[kLocal];
  const WordFactor<C> *const *start = start_of;
  const std::ptrdiff_t *inner = inner_of;
  if (m <= kLocal) {
    for (std::size_t op = 0; op < m; ++op) {
      local_start[op] = start_of[op];
      local_inner[op] = inner_of[op];
    }
    start = local_start;
    inner = local_inner;
  }
  for (std::size_t k = 0; k < run; ++k) {
    const auto kk = static_cast<std::ptrdiff_t>(k);
    const WordFactor<C> &f0 = start[0][kk * inner[0]];
    if (f0.word == kNoTermWord) continue;
    W c = f0.coef;
    uint64_t w = f0.word;
    K big;  // the product once it has more than two indices
    bool is_big = false, keep = true;
    for (std::size_t op = 1; op < m; ++op) {
      const WordFactor<C> &f = start[op][kk * inner[op]];
      if (f.word == kNoTermWord) {
        keep = false;
        break;
      }
      c = T::Mul(c, W(f.coef));
      if (c == 0) {
        keep = false;
        break;
      }
      if (f.word == monomial_detail::kConstWord) continue;
      if (is_big) {
        big = MonomialProduct(big, K::AdoptWord(f.word));
      } else if (w == monomial_detail::kConstWord) {
        w = f.word;
      } else if (!poly_detail::ShortWordProduct<K>(w, f.word, w)) {
        big = MonomialProduct(K::AdoptWord(w), K::AdoptWord(f.word));
        is_big = true;
      }
    }
    if (keep) add.AddWord(is_big ? big.TakeWord() : w, c);
  }
}

// The factor of a polynomial with at most one term.
template <class K, class C>
SingleFactor<K, C> SingleFactorOf(const Poly<K, C> &p) {
  if (p.empty()) return {};
  return {&p.begin()->first, p.begin()->second};
}

// f(i, element) for the elements of a view in C order, i counting from 0.
template <class K, class C, class F>
void ForEachInOrder(const PolyArrayView<K, C> &view, F &&f) {
  const std::size_t nd = view.ndim();
  std::vector<std::size_t> index(nd, 0);
  for (std::size_t i = 0; i < view.size(); ++i) {
    f(i, view.At(index));
    for (std::size_t a = nd; a-- > 0;) {
      if (++index[a] < view.shape()[a]) break;
      index[a] = 0;
    }
  }
}

template <class K, class C>
PolyArray<K, C> EinsteinSum(std::string subscripts, const std::vector<PolyArrayView<K, C>> &operands) {
  using Value = Poly<K, C>;
  // Products are added in this coefficient type (64 bits for 32-bit
  // integers), and every output element is summed exactly from them.
  using Wide = WideCoef<C>;
  using WideValue = Poly<K, Wide>;

  // Input part and output part.
  std::string output;
  if (const auto arrow = subscripts.find("->"); arrow != std::string::npos) {
    output = subscripts.substr(arrow + 2);
    subscripts.resize(arrow);
  }
  const std::string &input = subscripts;

  {
    std::string sorted = output;
    std::sort(sorted.begin(), sorted.end(), [](char a, char b) {
      return static_cast<signed char>(a) < static_cast<signed char>(b);
    });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      if (sorted[i] == sorted[i - 1])
        throw std::invalid_argument(std::string("einstein sum subscripts string includes output subscript '") +
                                    sorted[i] + "' multiple times");
    }
  }
  // An output axis has no extent unless an operand has it.
  for (char ch : output) {
    if (input.find(ch) == std::string::npos)
      throw std::invalid_argument(std::string("einstein sum subscripts string included output subscript '") + ch +
                                  "' which never appeared in an input");
  }

  // Records: the output subscripts in the order written, then the summed
  // ones in order of first appearance, each bound to the extent of the first
  // axis that uses it (0 included).
  std::string labels = output;
  const std::size_t n_out = output.size();
  for (char ch : input)
    if (ch != ',' && labels.find(ch) == std::string::npos) labels += ch;
  const std::size_t n_rec = labels.size();
  std::vector<std::size_t> extent(n_rec, 0);
  std::vector<bool> bound(n_rec, false);

  // Bind every axis of every operand to its record.
  struct Axis {
    std::size_t record;
    std::ptrdiff_t stride;
  };
  std::vector<std::vector<Axis>> axes(operands.size());
  auto dimension_error = [] {
    throw std::invalid_argument("dimension of array does not match the number of indices in equation");
  };
  std::size_t k = 0, l = 0, p = 0;
  for (;;) {
    if (k == operands.size()) {
      if (input.find_first_not_of(',', p) != std::string::npos)
        throw std::invalid_argument(
            "fewer operands provided to einstein sum function than specified in the subscripts string");
      break;
    }
    const auto &op = operands[k];
    if (p == input.size()) {
      if (op.ndim() != l) dimension_error();
      break;
    }
    const char ch = input[p++];
    if (ch == ',') {
      if (op.ndim() != l) dimension_error();
      ++k;
      l = 0;
      continue;
    }
    if (l >= op.ndim()) dimension_error();
    const std::size_t r = labels.find(ch);
    const std::size_t n = op.shape()[l];
    if (bound[r] && extent[r] != n)
      throw std::invalid_argument("operands could not be broadcast together with remapped shapes");
    extent[r] = n;
    bound[r] = true;
    axes[k].push_back({r, op.strides()[l]});
    ++l;
  }
  if (k + 1 < operands.size())
    throw std::invalid_argument(
        "more operands provided to einstein sum function than specified in the subscripts string");

  ArrayShape out_shape(extent.begin(), extent.begin() + static_cast<std::ptrdiff_t>(n_out));
  std::size_t elements = 1, iterations = 1;
  for (std::size_t r = 0; r < n_out; ++r) elements = utility::SaturatingMul(elements, extent[r]);
  for (std::size_t r = n_out; r < n_rec; ++r) iterations = utility::SaturatingMul(iterations, extent[r]);
  utility::RequireMemoryFor(utility::SaturatingMul(elements, sizeof(Value)), [&] {
    return "an Einstein sum of " + std::to_string(elements) + " elements";
  });
  PolyArray<K, C> result(out_shape);
  // No element, or a summed subscript of extent 0: no products, and every
  // element is the empty sum, 0.
  if (result.size() == 0 || iterations == 0) return result;
  const std::size_t n_ops = operands.size();

  using Digits = std::vector<std::size_t>;
  auto element = [&](const Digits &value, std::size_t op) -> const Value & {
    std::ptrdiff_t pos = operands[op].offset();
    for (const Axis &ax : axes[op]) pos += static_cast<std::ptrdiff_t>(value[ax.record]) * ax.stride;
    return (*operands[op].storage())[static_cast<std::size_t>(pos)];
  };
  // Steps the summed records (the last one fastest).
  auto advance = [&](Digits &value) {
    for (std::size_t r = n_rec; r-- > n_out;) {
      if (++value[r] < extent[r]) return;
      value[r] = 0;
    }
  };
  // Sets records [from, to) to the digits of `linear` (the last one fastest).
  auto set_digits = [&](Digits &value, std::size_t from, std::size_t to, std::size_t linear) {
    for (std::size_t r = to; r-- > from;) {
      value[r] = linear % extent[r];
      linear /= extent[r];
    }
  };

  // When every element of every operand has at most one term, with a key of
  // degree two or less, and the operands hold no more elements than there
  // are products, the operands are first copied into flat tables of (key
  // word, coefficient), each laid out over the subscripts its operand uses in
  // the order they are visited: the products then read them from contiguous
  // memory, a position moving by a fixed step with each subscript.
  using Factor = WordFactor<C>;
  std::vector<std::vector<Factor>> tables;
  std::vector<std::ptrdiff_t> step;  // step[op * n_rec + r]: the move of op's position per step of record r
  std::size_t table_degree = 0;      // the sum of the operands' highest degrees
  {
    std::size_t total = 0;
    bool all_single = n_ops > 1;
    for (std::size_t op = 0; op < n_ops && all_single; ++op) total += operands[op].size();
    if (all_single && total <= iterations * result.size()) {
      for (std::size_t op = 0; op < n_ops && all_single; ++op)
        ForEachInOrder(operands[op], [&](std::size_t, const Value &v) {
          all_single = all_single && (v.empty() || (v.size() == 1 && !v.begin()->first.IsLong()));
        });
    } else {
      all_single = false;
    }
    if (all_single) {
      tables.resize(n_ops);
      step.assign(n_ops * n_rec, 0);
      for (std::size_t op = 0; op < n_ops; ++op) {
        std::vector<std::size_t> recs;  // the records the operand's axes use, in visiting order
        for (const Axis &ax : axes[op]) recs.push_back(ax.record);
        std::sort(recs.begin(), recs.end());
        recs.erase(std::unique(recs.begin(), recs.end()), recs.end());
        std::size_t size = 1;
        for (std::size_t k = recs.size(); k-- > 0;) {
          step[op * n_rec + recs[k]] = static_cast<std::ptrdiff_t>(size);
          size *= extent[recs[k]];
        }
        tables[op].resize(size);
        Digits value(n_rec, 0);
        std::size_t degree = 0;
        for (std::size_t i = 0; i < size; ++i) {
          const Value &v = element(value, op);
          tables[op][i] = v.empty() ? Factor{kNoTermWord, C(0)} : Factor{v.begin()->first.Word(), v.begin()->second};
          if (!v.empty()) degree = std::max(degree, v.begin()->first.size());
          for (std::size_t k = recs.size(); k-- > 0;) {
            if (++value[recs[k]] < extent[recs[k]]) break;
            value[recs[k]] = 0;
          }
        }
        table_degree += degree;
      }
    }
  }

  // What a sum of products of single terms holds at once: the result, each
  // element of which has no more terms than it has products nor than the
  // keys those can have; and, on each thread that sums elements, the
  // records of the element it sums (handed on in blocks of at most
  // kFlushRecords, which are merged) and the room they are sorted in. The
  // bound of the keys (a walk over the operands' terms) is worked out only
  // when the products alone would not fit. (The products of polynomials
  // repeat their keys too much for such a bound to be of use; their records
  // and builds are checked as they are made.)
  const bool by_elements = elements >= 64 && iterations < 4 * kEinsumChunk;
  const std::size_t runs =
      by_elements ? std::max<std::size_t>(1, std::min(elements, elements * iterations / kEinsumChunk)) : 1;
  if (!tables.empty()) {
    const std::size_t collected = 2 * std::min(iterations, Value::kFlushRecords) * sizeof(typename Value::value_type);
    const std::size_t in_flight = utility::SaturatingMul(by_elements ? ThreadsFor(runs, 1) : 1, collected);
    auto held = [&](std::size_t terms) {
      return utility::SaturatingAdd(utility::SaturatingMul(elements, Value::MemoryFor(terms, table_degree)),
                                    in_flight);
    };
    std::size_t terms = iterations;
    if (const std::size_t bytes = held(terms);
        bytes >= utility::kMemoryCheckThreshold && bytes > utility::AvailableMemory()) {
      ProductKeyBound<K> keys;
      for (std::size_t op = 0; op < n_ops; ++op) {
        keys.NextGroup();
        ForEachInOrder(operands[op], [&](std::size_t, const Value &v) { keys.Add(v); });
      }
      terms = std::min(terms, keys.Count());
      const std::size_t all = utility::SaturatingMul(elements, terms);
      utility::RequireMemoryFor(held(terms), [all] { return "an Einstein sum of up to " + std::to_string(all) + " terms"; });
    }
  }

  // The products from the tables: the positions of the first combination,
  // then the runs of the fastest summed subscript.
  auto table_products = [&](std::size_t e, std::size_t lo, std::size_t hi, auto &add, utility::InterruptPoll &poll) {
    Digits value(n_rec, 0);
    set_digits(value, 0, n_out, e);
    set_digits(value, n_out, n_rec, lo);
    std::vector<std::ptrdiff_t> pos(n_ops, 0), inner(n_ops, 0);
    std::vector<const Factor *> start(n_ops);
    for (std::size_t op = 0; op < n_ops; ++op)
      for (std::size_t r = 0; r < n_rec; ++r) pos[op] += static_cast<std::ptrdiff_t>(value[r]) * step[op * n_rec + r];
    const bool summed = n_rec > n_out;
    const std::size_t fast = n_rec - 1;
    if (summed)
      for (std::size_t op = 0; op < n_ops; ++op) inner[op] = step[op * n_rec + fast];
    for (std::size_t it = lo; it < hi;) {
      const std::size_t run = summed ? std::min(hi - it, extent[fast] - value[fast]) : 1;
      poll.Step(run);
      for (std::size_t op = 0; op < n_ops; ++op) start[op] = tables[op].data() + pos[op];
      switch (n_ops) {
        case 2: TableRun<K, C, 2>(start.data(), inner.data(), n_ops, run, add); break;
        case 3: TableRun<K, C, 3>(start.data(), inner.data(), n_ops, run, add); break;
        default: TableRun<K, C, 0>(start.data(), inner.data(), n_ops, run, add);
      }
      it += run;
      if (!summed) break;
      value[fast] += run;
      for (std::size_t op = 0; op < n_ops; ++op) pos[op] += static_cast<std::ptrdiff_t>(run) * inner[op];
      for (std::size_t r = fast; r > n_out && value[r] == extent[r]; --r) {
        value[r] = 0;
        ++value[r - 1];
        for (std::size_t op = 0; op < n_ops; ++op)
          pos[op] += step[op * n_rec + r - 1] - static_cast<std::ptrdiff_t>(extent[r]) * step[op * n_rec + r];
      }
    }
  };

  // Adds the products of output element e for the combinations lo .. hi - 1
  // of the summed subscripts, in order, through add(monomial, coefficient).
  auto products = [&](std::size_t e, std::size_t lo, std::size_t hi, auto &add, utility::InterruptPoll &poll) {
    if (!tables.empty()) {
      table_products(e, lo, hi, add, poll);
      return;
    }
    Digits value(n_rec, 0);
    set_digits(value, 0, n_out, e);
    set_digits(value, n_out, n_rec, lo);
    std::vector<const Value *> elems(n_ops);
    for (std::size_t it = lo; it < hi; ++it, advance(value)) {
      // The work of a combination: the products of terms it forms.
      bool single = true;
      std::size_t work = 1;
      for (std::size_t op = 0; op < n_ops; ++op) {
        elems[op] = &element(value, op);
        single = single && elems[op]->size() <= 1;
        work = utility::SaturatingMul(work, std::max<std::size_t>(1, elems[op]->size()));
      }
      poll.Step(work);
      if (single && n_ops > 1) {
        AddSingleTermProduct<K, C>(n_ops, [&](std::size_t op) { return SingleFactorOf(*elems[op]); }, add);
      } else if (n_ops == 0) {
        add(K(), C(1));
      } else if (n_ops == 1) {
        for (const auto &[m, c] : *elems[0]) add(m, c);
      } else {
        // The factors before the last multiplied (integers in the wide
        // type, exact in any order; reals as partial products, which keep
        // every sum but those of exactly zero), and each of their terms
        // times each of the last factor's added as it is: no product is
        // narrowed or zero-tested on the way, and the result's sums per key
        // are zero-tested only once complete.
        const Value &last = *elems[n_ops - 1];
        auto add_times_last = [&](const auto &p) {
          for (const auto &[ma, ca] : p)
            for (const auto &[mb, cb] : last) add(MonomialProduct(ma, mb), CoefTraits<Wide>::Mul(Wide(ca), Wide(cb)));
        };
        if (n_ops == 2) {
          add_times_last(*elems[0]);
        } else if constexpr (CoefTraits<C>::kIsInteger) {
          WideValue product = ConvertCoef<Wide>(*elems[0]);
          for (std::size_t op = 1; op + 1 < n_ops; ++op)
            product = WideValue::Multiply(product, ConvertCoef<Wide>(*elems[op]));
          add_times_last(product);
        } else {
          Value product = Value::template Multiply<Value::ZeroTest::kPartial>(*elems[0], *elems[1]);
          for (std::size_t op = 2; op + 1 < n_ops; ++op)
            product = Value::template Multiply<Value::ZeroTest::kPartial>(product, *elems[op]);
          add_times_last(product);
        }
      }
    }
  };

  // Many small elements are built in runs of consecutive elements, one run
  // per task; the products of a large one are cut into chunks built on
  // several threads. Every task asks the interrupt hook as it goes, counting
  // the products of terms it forms (a long sum stops on Ctrl-C, and the
  // result's elements made so far are freed after the interrupt is
  // reported: see ~PolyArray).
  if (by_elements) {
    ForEachIndex(runs, ThreadsFor(runs, 1), [&](std::size_t k) {
      const auto [first, last] = PartRange(elements, runs, k);
      utility::InterruptPoll poll;
      for (std::size_t e = first; e < last; ++e) {
        NamingElement(out_shape, [e] { return e; }, [&] {
          typename Value::BatchAdder add(result[e], Value::ZeroTest::kTotal);
          products(e, 0, iterations, add, poll);
          add.Flush();
        });
      }
    });
  } else {
    const std::size_t chunks = std::max<std::size_t>(1, iterations / kEinsumChunk);
    for (std::size_t e = 0; e < elements; ++e) {
      // One term per product of single-term factors (more otherwise).
      auto bound = [&](std::size_t k) {
        const auto [lo, hi] = PartRange(iterations, chunks, k);
        return hi - lo;
      };
      auto chunk = [&](std::size_t k, auto &add) {
        const auto [lo, hi] = PartRange(iterations, chunks, k);
        utility::InterruptPoll poll;
        products(e, lo, hi, add, poll);
      };
      // Products read from the tables cost less than storing their terms:
      // the chunks are run again rather than their terms collected.
      NamingElement(out_shape, [e] { return e; }, [&] {
        if (!tables.empty())
          result[e].AddReplaying(chunks, bound, chunk, table_degree > 2, Value::ZeroTest::kTotal);
        else
          result[e].AddInParallel(chunks, bound, chunk, true, Value::ZeroTest::kTotal);
      });
    }
  }
  // An interrupt that came after the last look (while the last elements
  // were built) ends the sum too; what it made is freed after the interrupt
  // is reported.
  utility::CheckInterrupt();
  if constexpr (!CoefTraits<C>::kIsInteger) {
    // The rounding every element carries, bounded from the operands' most:
    // `iterations` products of one element of each operand (their rounding,
    // and that of the products of their terms), summed.
    CarriedRounding product{0, 1};
    double records = 1;
    for (std::size_t op = 0; op < n_ops; ++op) {
      CarriedRounding most;
      double terms = 0;
      ForEachInOrder(operands[op], [&](std::size_t, const Value &v) {
        const CarriedRounding c = v.FactorRounding();
        most.error = std::max(most.error, c.error);
        most.magnitude = std::max(most.magnitude, c.magnitude);
        terms = std::max(terms, static_cast<double>(v.size()));
      });
      product = op == 0 ? most : product.Times(most, records * terms);
      records *= terms;
    }
    const double n = static_cast<double>(iterations), all = n * records;
    for (std::size_t e = 0; e < elements; ++e) {
      Value &r = result[e];
      const double magnitude = n * product.magnitude;
      r.SetCarried({n * product.error + MergeRounding(static_cast<std::size_t>(std::min(all, 1e19)), r.size(), all, magnitude),
                    magnitude});
    }
  }
  return result;
}

}  // namespace tessel
