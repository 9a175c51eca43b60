// The constraint record `tessel::Constraint<Kind, Coef>`.
//
// A record holds the constrained polynomial by value, a penalty generator
// (run late, by whoever needs the penalty, with its own Quadratizer), the
// text and the test of the condition, two caches that a quadratic model fills,
// a label and, when the condition is one relation with a value, that relation
// (or, for a range lo <= p <= hi that neither of its sides alone states, the
// range), which the row writers state in place of the penalty. A constraint
// that every assignment meets records neither, but keeps the bounds its rows
// state.
// The callables own copies of what they capture, so records copy freely and
// never refer to anything outside themselves.
#pragma once

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "core/constraint/condition.hpp"
#include "core/constraint/exact.hpp"
#include "core/constraint/kind.hpp"
#include "core/constraint/lattice.hpp"
#include "core/constraint/nearest.hpp"
#include "core/constraint/quadratizer.hpp"
#include "core/poly.hpp"
#include "core/poly_text.hpp"

namespace tessel {

// The variable kind and coefficient type of a polynomial type.
template <class P>
struct QuboTypeDetector;
template <class K, class C>
struct QuboTypeDetector<Poly<K, C>> {
  using VariableType = K;
  using CoefficientType = C;
};

template <class K, class C>
class Constraint {
 public:
  using Kind = K;
  using Coef = C;
  using PolyType = Poly<K, C>;
  using PenaltyFunc = std::function<PolyType(const PolyType &, Quadratizer &)>;
  using TextFunc = std::function<std::string(const PolyType &)>;
  // The test takes the polynomial's value in the wide type (WideCoef).
  using Value = WideCoef<C>;
  using EvalFunc = std::function<bool(Value)>;

  PolyType poly;
  PenaltyFunc penalty_func;
  TextFunc text_func;
  EvalFunc eval_func;
  std::optional<PolyType> penalty_cache;
  std::optional<PolyType> logical_poly_cache;
  std::string label;
  std::optional<Condition<C>> condition;
  // The bounds of a two-sided condition lower <= p <= upper (lower < upper),
  // which has no single relation; absent beside a condition.
  std::optional<std::pair<C, C>> range;
  // A constraint that every assignment meets (its bounds at or beyond the
  // polynomial's reach) has no condition or range, so that nothing tests,
  // encodes or sends it; its rows state these instead: on each side its
  // builder bounds, that end of the polynomial's range (the builder's: a
  // lattice's extreme point, else counted term by term).
  std::optional<Value> always_lower, always_upper;
  // The values of the polynomial nearest the edges of what the test holds,
  // where the builder searched them (at most 20 variables; nearest.hpp),
  // for the rows written of the constraint; shared by copies.
  std::shared_ptr<const constraint::NearestValues> nearest;

  // The empty polynomial with the condition "== 0" and no penalty generator.
  Constraint() : text_func(DefaultText()), eval_func(DefaultEval()) {}

  // ---- the four shapes the builders use -------------------------------------
  // No condition: text "<p> == 0", test "value is 0" (TestOf).
  template <class G>
  static Constraint Unconditioned(PolyType &&p, G &&gen, std::string label) {
    Constraint r(std::move(p), std::forward<G>(gen), std::move(label));
    r.text_func = DefaultText();
    r.eval_func = TestOf(r.poly, Condition<C>(Condition<C>::EQ, C(0)));
    return r;
  }
  // The condition's own text and test (TestOf); the condition is stored.
  template <class G>
  static Constraint WithCondition(PolyType &&p, G &&gen, const Condition<C> &cond, std::string label) {
    Constraint r(std::move(p), std::forward<G>(gen), std::move(label));
    r.text_func = cond.template StrFuncDetector<PolyType>();
    r.eval_func = TestOf(r.poly, cond);
    r.condition = cond;
    return r;
  }
  // The caller's text with the condition's test (TestOf); the condition is
  // stored.
  template <class G, class T>
  static Constraint WithTextAndCondition(PolyType &&p, G &&gen, T &&text, const Condition<C> &cond,
                                         std::string label) {
    Constraint r(std::move(p), std::forward<G>(gen), std::move(label));
    r.text_func = std::forward<T>(text);
    r.eval_func = TestOf(r.poly, cond);
    r.condition = cond;
    return r;
  }
  // The caller's text and test; no condition is stored.
  template <class G, class E, class T>
  static Constraint WithTextAndTest(PolyType &&p, G &&gen, E &&test, T &&text, std::string label) {
    Constraint r(std::move(p), std::forward<G>(gen), std::move(label));
    r.text_func = std::forward<T>(text);
    r.eval_func = std::forward<E>(test);
    return r;
  }
  // The same for the range lower <= p <= upper that the test tells; the
  // range is stored.
  template <class G, class E, class T>
  static Constraint WithTextTestAndRange(PolyType &&p, G &&gen, E &&test, T &&text, C lower, C upper,
                                         std::string label) {
    Constraint r = WithTextAndTest(std::move(p), std::forward<G>(gen), std::forward<E>(test), std::forward<T>(text),
                                   std::move(label));
    r.range = std::pair<C, C>(lower, upper);
    return r;
  }

  // ---- value semantics --------------------------------------------------------
  Constraint(const Constraint &) = default;
  Constraint &operator=(const Constraint &) = default;
  // Moving leaves the source with an empty polynomial, empty callables, no
  // caches, an empty label and no condition, range or bounds.
  Constraint(Constraint &&o) noexcept
      : poly(std::move(o.poly)),
        penalty_func(std::move(o.penalty_func)),
        text_func(std::move(o.text_func)),
        eval_func(std::move(o.eval_func)),
        penalty_cache(std::move(o.penalty_cache)),
        logical_poly_cache(std::move(o.logical_poly_cache)),
        label(std::move(o.label)),
        condition(o.condition),
        range(o.range),
        always_lower(o.always_lower),
        always_upper(o.always_upper),
        nearest(std::move(o.nearest)) {
    o.Clear();
  }
  Constraint &operator=(Constraint &&o) noexcept {
    if (this != &o) {
      poly = std::move(o.poly);
      penalty_func = std::move(o.penalty_func);
      text_func = std::move(o.text_func);
      eval_func = std::move(o.eval_func);
      penalty_cache = std::move(o.penalty_cache);
      logical_poly_cache = std::move(o.logical_poly_cache);
      label = std::move(o.label);
      condition = o.condition;
      range = o.range;
      always_lower = o.always_lower;
      always_upper = o.always_upper;
      nearest = std::move(o.nearest);
      o.Clear();
    }
    return *this;
  }

  // From integer coefficients: the polynomial widened; the generator, text and
  // test wrapped so that they serve real polynomials and values (a real value
  // reaches the integer test truncated toward zero); no caches; the label,
  // the condition, the range and the bounds of a constraint always met
  // carried over.
  template <class C2, std::enable_if_t<std::is_same_v<C, double> && std::is_same_v<C2, int>, int> = 0>
  explicit Constraint(const Constraint<K, C2> &src)
      : poly(ConvertCoef<double>(src.poly)), label(src.label) {
    penalty_func = [g = src.penalty_func](const PolyType &p, Quadratizer &q) {
      return ConvertCoef<double>(g(Narrow(p), q));
    };
    text_func = [t = src.text_func](const PolyType &p) { return t(Narrow(p)); };
    if (src.eval_func) {
      eval_func = [e = src.eval_func](double v) {
        if (std::isnan(v)) return false;
        const double t = std::trunc(v);
        const int64_t iv = t <= -9223372036854775808.0 ? INT64_MIN
                           : t >= 9223372036854775808.0 ? INT64_MAX
                                                        : static_cast<int64_t>(t);
        return e(iv);
      };
    }
    if (src.condition) condition = Condition<double>(static_cast<typename Condition<double>::Kind>(src.condition->kind),
                                                     static_cast<double>(src.condition->value));
    if (src.range)
      range = std::pair<double, double>(static_cast<double>(src.range->first), static_cast<double>(src.range->second));
    if (src.always_lower) always_lower = static_cast<double>(*src.always_lower);
    if (src.always_upper) always_upper = static_cast<double>(*src.always_upper);
  }

  // ---- reading ------------------------------------------------------------------
  bool Test(Value value) const { return eval_func(value); }
  // The polynomial's value at an assignment, in the wide type: for integer
  // coefficients the true value, not the one wrapped to 32 bits. A list or a
  // map of values (Poly::Decode), or value_of(i) for variable i.
  template <class F>
    requires std::is_invocable_v<F &, Index>
  Value ValueAt(F &&value_of) const {
    return poly.template Evaluate<Value>(std::forward<F>(value_of));
  }
  Value ValueAt(const std::vector<int> &values) const { return poly.template Decode<Value>(values); }
  Value ValueAt(const std::unordered_map<Index, int> &values) const { return poly.template Decode<Value>(values); }
  std::string ConditionText() const { return text_func(poly); }
  // The label and ": " (when there is a label), then the condition's text.
  std::string Text() const {
    std::string s;
    if (!label.empty()) s = label + ": ";
    return s + text_func(poly);
  }
  bool IsSatisfied(const std::vector<int> &values) const { return eval_func(ValueAt(values)); }
  bool IsSatisfied(const std::unordered_map<Index, int> &values) const { return eval_func(ValueAt(values)); }

  // The penalty outside any model, for publishing: refused when the
  // polynomial has a term of degree three or more, or when generating the
  // penalty needs ancillary variables (they would be meaningless outside a
  // model). The fresh Quadratizer starts above every variable of the
  // polynomial, so nothing it draws can collide with them.
  void UpdatePenalty() {
    for (const auto &t : poly)
      if (t.first.size() > 2) throw std::runtime_error("Publishing ancillary variables is prohibited.");
    if (!penalty_func) throw std::bad_function_call();
    Quadratizer q(0, poly.empty() ? 0u : poly.max_index() + 1u);
    const uint32_t before = q.num_vars;
    PolyType penalty = RunGenerator(poly, q);
    if (q.num_vars != before)
      throw std::runtime_error("Publishing ancillary variables is prohibited.");
    logical_poly_cache = poly;
    penalty_cache = std::move(penalty);
  }

  // The penalty inside a quadratic model: the polynomial over the model's
  // logical variables is kept while it is at most quadratic. A variable the
  // model has not numbered yet takes the next free logical index.
  void BuildPenalty(Quadratizer &q) {
    PolyType logical = ChangeVariables(poly, [&q](Index i) { return q.LogicalIndex(i); });
    logical.symbol = poly.symbol;
    PolyType penalty = RunGenerator(logical, q);
    SetPenalty(std::move(logical), std::move(penalty));
  }

  // The penalty generator's result for p; a penalty that needs an integer
  // coefficient beyond 32 bits is an overflow error that names this
  // constraint.
  PolyType RunGenerator(const PolyType &p, Quadratizer &q) const {
    try {
      return penalty_func(p, q);
    } catch (const PenaltyOverflow &e) {
      throw std::overflow_error(OverflowMessage(Text(), e.what()));
    }
  }

  // The parts of BuildPenalty for a caller that runs the generator itself:
  // the polynomial over logical variables when the mapping numbers all of
  // its variables already (nothing otherwise), and the storing of both.
  std::optional<PolyType> MappedPoly(const absl::flat_hash_map<Index, Index> &mapping) const {
    bool all_mapped = true;
    PolyType logical = ChangeVariables(poly, [&](Index i) {
      const auto it = mapping.find(i);
      if (it != mapping.end()) return it->second;
      all_mapped = false;
      return i;
    });
    if (!all_mapped) return std::nullopt;
    logical.symbol = poly.symbol;
    return logical;
  }
  void SetPenalty(PolyType logical, PolyType penalty) {
    penalty_cache = std::move(penalty);
    logical_poly_cache = std::move(logical);
    for (const auto &t : *logical_poly_cache) {
      if (t.first.size() > 2) {
        logical_poly_cache.reset();
        break;
      }
    }
  }

  static TextFunc DefaultText() {
    return [](const PolyType &p) { return WrittenText([&](std::ostream &os) { os << p << " == 0"; }); };
  }
  static EvalFunc DefaultEval() {
    return [](Value v) { return ConditionTraits<C>::Eq(v, C(0)); };
  }

  // The test of a condition on the values of p: integer coefficients
  // compare exactly; real ones on p's value lattice (lattice.hpp), whole
  // numbers with the tolerance 1e-10, a step by the value's nearest point,
  // no step with the tolerance of the value's rounding.
  static EvalFunc TestOf(const PolyType &p, const Condition<C> &cond) {
    if constexpr (CoefTraits<C>::kIsInteger) {
      return cond.EvalFuncDetector();
    } else {
      return LatticeTest(constraint::LatticeOf(p), cond.kind, cond.value);
    }
  }

 private:
  template <class G>
  Constraint(PolyType &&p, G &&gen, std::string &&l)
      : poly(std::move(p)), penalty_func(std::forward<G>(gen)), label(std::move(l)) {}

  void Clear() {
    poly.Clear();
    penalty_func = nullptr;
    text_func = nullptr;
    eval_func = nullptr;
    penalty_cache.reset();
    logical_poly_cache.reset();
    label.clear();
    condition.reset();
    range.reset();
    always_lower.reset();
    always_upper.reset();
    nearest.reset();
  }

  // Real to integer coefficients: each coefficient truncated toward zero,
  // zero results left out.
  static Poly<K, int> Narrow(const Poly<K, double> &p) {
    Poly<K, int> r;
    r.Reserve(p.size());
    utility::InterruptPoll poll;
    for (const auto &[m, c] : p) {
      poll.Step();
      r.AddTerm(m, CoefTraits<int>::FromDouble(c));
    }
    return r;
  }
};

template <class K, class C>
std::ostream &operator<<(std::ostream &os, const Constraint<K, C> &c) {
  if (!c.label.empty()) os << c.label << ": ";
  return os << c.text_func(c.poly);
}

}  // namespace tessel
