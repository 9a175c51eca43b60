// The quadratic model `tessel::QuadraticModel<Kind, Coef, ConstraintCoef,
// MultiplierCoef>`: an objective (a polynomial, or a QUBO/Ising matrix with a
// constant) joined with an ordered list of weighted constraints, and the
// logical model derived from them, which solvers receive.
//
// Input variables are the indices the caller's polynomials and matrices use;
// logical variables are the dense indices 0 .. NumLogicalVars() - 1. A
// polynomial model numbers its input variables (objective and constraints
// together) in ascending order from 0; a matrix model of size n maps 0 .. n - 1
// to themselves. Ancillary and slack variables (quadratisation of terms of
// degree three or more, slack encodings of inequalities) take the following
// indices and have no input variable. One Quadratizer numbers everything, so
// the objective and every penalty share one index space and, under the
// substitution methods, one table of pair variables.
//
// Built eagerly: the numbering, the quadratised logical polynomial and each
// constraint's penalty (in logical variables) at construction or when the
// constraint is appended. Filled on first request and kept: the input and
// logical polynomials of a matrix model, the matrix of a polynomial model
// (grown as variables are added). Computed on every request: the weighted
// penalty sum and the logical model with penalties folded in, so a multiplier
// changed through a term reference counts at once.
//
// The coefficient types are separate build stages of one template: a model
// whose inputs have integer coefficients is built in them and then converted
// (every coefficient, constant and multiplier widened exactly) by the
// converting constructor, keeping its numbering and penalties.
//
// Integer models are exact: the reduction of the objective to degree two and
// the sums of multiplier times penalty (with the objective, or into the
// objective's matrix) are summed exactly (in 64 bits) and narrowed once, so
// a model whose coefficients fit is built as it is, and one with a
// coefficient outside the 32-bit range raises IntegerOverflow
// (OverflowError) naming the value, its term and where it arose.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/coef.hpp"
#include "core/constraint/quadratizer.hpp"
#include "core/constraint/record.hpp"
#include "core/constraint/terms.hpp"
#include "core/matrix.hpp"
#include "core/model/weighted_sum.hpp"
#include "core/parallel.hpp"
#include "core/poly.hpp"
#include "core/poly_matrix.hpp"

namespace tessel {

// How terms of degree three or more of binary polynomials are reduced (the
// Ising kinds have one reduction whatever the value). Any value other than 1,
// 2 and 4 selects the reduction of ISHIKAWA_KZFD.
enum class QuadratizationMethod : int32_t {
  ISHIKAWA_KZFD = 0,
  SUBSTITUTION = 1,
  SUBSTITUTION_KZFD = 2,
  ISHIKAWA = 3,
  SEQUENTIAL_SUBSTITUTION = 4,
  DEFAULT = 0,
};

namespace model_detail {

// A coefficient type that converts into another without loss: the same
// type, or int into double.
template <class From, class To>
inline constexpr bool kWidens = std::is_same_v<From, To> || (std::is_same_v<From, int> && std::is_same_v<To, double>);

// A polynomial in the coefficient type To: taken over when it has it already,
// else converted exactly (a converted polynomial has the kind's symbol).
template <class To, class K>
Poly<K, To> Widen(Poly<K, To> &&p) {
  return std::move(p);
}
template <class To, class K, class From>
Poly<K, To> Widen(const Poly<K, From> &p) {
  if constexpr (std::is_same_v<From, To>) {
    return p;
  } else {
    Poly<K, To> r = ConvertCoef<To>(p);
    r.symbol = K::DefaultSymbol();
    return r;
  }
}

}  // namespace model_detail

template <class K, class C, class CC = C, class M = C>
class QuadraticModel {
  template <class, class, class, class>
  friend class QuadraticModel;

 public:
  using Kind = K;
  using Coef = C;
  using ConstraintCoef = CC;
  using MultiplierCoef = M;
  using PolyType = Poly<K, C>;
  using MatrixType = MatrixOfT<K, C>;
  using ConstraintType = Constraint<K, CC>;
  using Term = ConstraintTerm<K, CC, M>;
  using TermList = ConstraintList<K, CC, M>;
  using TermRef = ConstraintTermRef<K, CC, M>;
  using Mapping = absl::flat_hash_map<Index, Index>;
  // The coefficient type of the penalty sum and of the logical model with the
  // penalties folded in: real as soon as any part is real.
  using ModelCoef = CommonCoef<C, CommonCoef<CC, M>>;
  // The type in which those are formed: 64 bits for integer models.
  using WideModelCoef = WideCoef<ModelCoef>;
  using ModelPoly = Poly<K, ModelCoef>;
  using ModelMatrix = MatrixOfT<K, ModelCoef>;
  using CheckResult = std::vector<std::pair<TermRef, bool>>;

  // ---- construction -----------------------------------------------------------------
  // The empty model: an empty objective, no constraints, method 0.
  QuadraticModel() : input_poly_(std::make_shared<const PolyType>()) { MakeLogicalPoly(VariableScan{}); }

  // An objective polynomial with constraint terms.
  QuadraticModel(PolyType objective, TermList terms, int method)
      : input_poly_(std::make_shared<const PolyType>(std::move(objective))),
        constraints_(std::move(terms)),
        quadratizer_(method) {
    MakeLogicalPoly(MakeLogicalMapping());
    BuildPenalties(0);
  }
  // An objective with one constraint (multiplier 1) or one term (converted to
  // this model's constraint and multiplier types when they differ).
  template <ConstraintItem T>
  QuadraticModel(PolyType objective, const T &item, int method)
      : QuadraticModel(std::move(objective), OneTerm(item), method) {}

  // Constraints alone, over an empty objective.
  QuadraticModel(TermList terms, int method) : QuadraticModel(PolyType(), std::move(terms), method) {}
  template <ConstraintItem T>
  QuadraticModel(const T &item, int method) : QuadraticModel(PolyType(), OneTerm(item), method) {}

  // A matrix with its constant: every index of the matrix is a logical
  // variable (used or not), mapped to itself; constraint variables beyond the
  // matrix are numbered as their penalties are built.
  QuadraticModel(MatrixType matrix, C constant, TermList terms, int method)
      : matrix_(std::move(matrix)),
        constant_(constant),
        constraints_(std::move(terms)),
        quadratizer_(method),
        from_matrix_(true) {
    const std::size_t n = matrix_->size();
    quadratizer_.var_mapping.reserve(n);
    for (std::size_t b = 0; b < n; ++b) quadratizer_.var_mapping.emplace(static_cast<Index>(b), static_cast<Index>(b));
    quadratizer_.num_vars = static_cast<uint32_t>(n);
    BuildPenalties(0);
  }
  template <ConstraintItem T>
  QuadraticModel(MatrixType matrix, C constant, const T &item, int method)
      : QuadraticModel(std::move(matrix), constant, OneTerm(item), method) {}

  QuadraticModel(const QuadraticModel &) = default;
  QuadraticModel(QuadraticModel &&) noexcept = default;
  QuadraticModel &operator=(const QuadraticModel &) = default;
  QuadraticModel &operator=(QuadraticModel &&) noexcept = default;

  // A model of other coefficient types whose every type widens into this
  // one's: fields converted (int to double exactly) or taken over, the
  // numbering, pair table, penalties and caches kept, nothing recomputed.
  template <class C2, class CC2, class M2>
    requires(!(std::is_same_v<C, C2> && std::is_same_v<CC, CC2> && std::is_same_v<M, M2>) &&
             model_detail::kWidens<C2, C> && model_detail::kWidens<CC2, CC> && model_detail::kWidens<M2, M>)
  explicit QuadraticModel(const QuadraticModel<K, C2, CC2, M2> &src) : QuadraticModel(ConvertTag{}, src) {}
  template <class C2, class CC2, class M2>
    requires(!(std::is_same_v<C, C2> && std::is_same_v<CC, CC2> && std::is_same_v<M, M2>) &&
             model_detail::kWidens<C2, C> && model_detail::kWidens<CC2, CC> && model_detail::kWidens<M2, M>)
  explicit QuadraticModel(QuadraticModel<K, C2, CC2, M2> &&src) : QuadraticModel(ConvertTag{}, std::move(src)) {}

  // ---- the objective's forms ------------------------------------------------------------
  // The objective in input variables. A matrix model builds it on the first
  // request: the logical polynomial when that exists (one shared object),
  // else the matrix as a polynomial plus the constant.
  const PolyType &InputPoly() {
    if (!input_poly_) input_poly_ = logical_poly_ ? logical_poly_ : std::make_shared<const PolyType>(MatrixPoly());
    return *input_poly_;
  }
  // The objective in logical variables, at most quadratic, without penalties.
  // A matrix model builds it on the first request, as InputPoly mirrored.
  const PolyType &LogicalPoly() {
    if (!logical_poly_) logical_poly_ = input_poly_ ? input_poly_ : std::make_shared<const PolyType>(MatrixPoly());
    return *logical_poly_;
  }
  // The objective as a matrix of size NumLogicalVars() (the model's own
  // matrix: a matrix model's input matrix, grown with zero cells when
  // constraints added variables; for a polynomial model built from the
  // logical polynomial on the first request, whose constant term then becomes
  // Constant()). The reference stays valid as long as the model.
  MatrixType &LogicalMatrix() {
    if (matrix_) {
      if (matrix_->size() < quadratizer_.num_vars) matrix_->resize(quadratizer_.num_vars);
    } else {
      auto [m, c] = ConvertToMatrix(LogicalPoly(), quadratizer_.num_vars, MatrixType());
      matrix_ = std::move(m);
      constant_ = c;
    }
    return *matrix_;
  }
  // The constant that goes with the matrix (0 for a polynomial model until
  // LogicalMatrix has run).
  C Constant() const { return constant_; }

  // ---- penalties and the logical model ---------------------------------------------------
  // The sum of multiplier times penalty over the constraint terms, in logical
  // variables; a new polynomial.
  ModelPoly PenaltyPoly() {
    return WithOverflowContext(InPenaltySum("the sum of the constraints' multipliers times penalties"),
                               [&] { return PenaltySum<ModelCoef>(nullptr); });
  }
  // The logical polynomial plus the penalty sum; a new polynomial, built in
  // one pass over the penalties in term order, then the logical polynomial.
  ModelPoly LogicalModelPoly() {
    const PolyType &logical = LogicalPoly();
    return WithOverflowContext(
        InPenaltySum("the logical model (the objective plus every constraint's multiplier times penalty)"),
        [&] { return PenaltySum<ModelCoef>(&logical); });
  }
  // The same formed in WideModelCoef (64 bits for integer models) and not
  // narrowed, for the solve pipeline: a client narrows what its request
  // carries as 32-bit integers, and no more. A coefficient beyond 64 bits is
  // refused.
  Poly<K, WideModelCoef> WideLogicalModelPoly() {
    const PolyType &logical = LogicalPoly();
    return WithOverflowContext(
        InPenaltySum("the logical model (the objective plus every constraint's multiplier times penalty)"),
        [&] { return PenaltySum<WideModelCoef>(&logical); });
  }
  // A copy of LogicalMatrix() with the penalty sum added into its cells, and
  // Constant() plus the penalties' constant term. The model's own matrix is
  // not changed. For integer models each cell and the constant are one exact
  // sum, narrowed once (a cell that does not fit is named).
  std::pair<ModelMatrix, ModelCoef> LogicalModelMatrix() {
    std::pair<ModelMatrix, WideModelCoef> wide = WideLogicalModelMatrix();
    const WideModelCoef constant = wide.second;
    return {std::move(wide.first), WithOverflowContext(InPenaltySum(kModelMatrix), [&] {
              return NarrowConstant<ModelCoef>(constant);
            })};
  }
  // The same with the constant kept in WideModelCoef, for the solve
  // pipeline: only the cells, which the matrix holds in ModelCoef, are
  // narrowed.
  std::pair<ModelMatrix, WideModelCoef> WideLogicalModelMatrix() {
    Poly<K, WideModelCoef> penalty = PenaltySum<WideModelCoef>(nullptr);
    ModelMatrix copy(LogicalMatrix());
    WideModelCoef constant = static_cast<WideModelCoef>(constant_);
    if (penalty.empty()) return {std::move(copy), constant};
    const std::size_t n = std::max<std::size_t>(quadratizer_.num_vars, copy.size());
    return WithOverflowContext(InPenaltySum(kModelMatrix), [&]() -> std::pair<ModelMatrix, WideModelCoef> {
      constant = CoefTraits<WideModelCoef>::Add(constant, penalty.constant());
      penalty.Erase(K());
      return {ConvertToMatrix(penalty, n, std::move(copy)).first, constant};
    });
  }

  // ---- numbering ---------------------------------------------------------------------------
  std::size_t NumInputVars() const { return quadratizer_.var_mapping.size(); }
  uint32_t NumLogicalVars() const { return quadratizer_.num_vars; }
  // Input variable index -> logical variable index (ancillary variables have
  // no entry). Iteration order carries no meaning.
  const Mapping &LogicalMapping() const { return quadratizer_.var_mapping; }
  // The input assignment of a logical one: input variable i takes the value
  // of its logical variable (logical values beyond the list are absent);
  // ancillary variables are dropped.
  std::unordered_map<Index, int> InputValues(const std::vector<int> &logical) const {
    std::unordered_map<Index, int> r;
    r.reserve(quadratizer_.var_mapping.size());
    for (const auto &[input, l] : quadratizer_.var_mapping)
      if (l < logical.size()) r.emplace(input, logical[l]);
    return r;
  }

  // ---- constraints -------------------------------------------------------------------------
  // The terms in order, each with its constraint, multiplier and caches
  // (penalty_cache in logical variables; logical_poly_cache, the constraint
  // polynomial in logical variables, present only when it is at most
  // quadratic).
  const TermList &Constraints() const { return constraints_; }
  // References to the terms (read-only constraint, writable multiplier); each
  // shares its term's slot, so it stays valid whatever happens to the model.
  std::vector<TermRef> InputConstraints() const {
    std::vector<TermRef> r;
    r.reserve(constraints_.size());
    for (std::size_t i = 0; i < constraints_.size(); ++i) r.push_back(constraints_.Ref(i));
    return r;
  }
  // For every term in order: the reference and whether its constraint holds
  // at the given input values (the constraint's own polynomial evaluated).
  // List: value of variable i at position i ("list size is too small" when a
  // variable has none); map: by index ("unordered_map::at").
  CheckResult CheckConstraints(const std::vector<int> &values) const {
    return Check([&values](const ConstraintType &c) { return c.IsSatisfied(values); });
  }
  CheckResult CheckConstraints(const std::unordered_map<Index, int> &values) const {
    return Check([&values](const ConstraintType &c) { return c.IsSatisfied(values); });
  }
  // value_of(i) gives variable i's value; it is asked once per occurrence.
  template <class F>
  CheckResult CheckConstraintsWith(F &&value_of) const {
    return Check([&value_of](const ConstraintType &c) { return c.Test(c.ValueAt(value_of)); });
  }
  // Whether every constraint holds at the given input values.
  bool AllSatisfied(const std::unordered_map<Index, int> &values) const {
    for (std::size_t i = 0; i < constraints_.size(); ++i)
      if (!constraints_[i].first.IsSatisfied(values)) return false;
    return true;
  }

  // ---- appending ---------------------------------------------------------------------------
  // Appends a constraint (multiplier 1), a term or every term of a list, as
  // copies converted to this model's types, and builds their penalties; new
  // variables take the next logical indices. Nothing else is rebuilt. When a
  // penalty cannot be built the model is left as it was before the call.
  template <ConstraintItem T>
  QuadraticModel &operator+=(const T &item) {
    return Append([&] { constraints_.push_back(AsTerm<CC, M>(item)); });
  }
  template <class CC2, class M2>
  QuadraticModel &operator+=(const ConstraintList<K, CC2, M2> &list) {
    return Append([&] {
      const std::size_t n = list.size();
      constraints_.reserve(constraints_.size() + n);
      for (std::size_t i = 0; i < n; ++i) constraints_.push_back(AsTerm<CC, M>(list[i]));
    });
  }

  // ---- what the solve pipeline reads ---------------------------------------------------------
  bool FromMatrix() const { return from_matrix_; }
  int Method() const { return quadratizer_.method; }
  const Quadratizer &GetQuadratizer() const { return quadratizer_; }
  bool HasInputPoly() const { return input_poly_ != nullptr; }
  bool HasLogicalPoly() const { return logical_poly_ != nullptr; }
  bool HasMatrix() const { return matrix_.has_value(); }

 private:
  struct ConvertTag {};

  // The converting constructors' body: moves from an rvalue source, copies
  // from an lvalue one.
  template <class Src>
  QuadraticModel(ConvertTag, Src &&src) : constant_(static_cast<C>(src.constant_)), from_matrix_(src.from_matrix_) {
    constexpr bool kMove = !std::is_lvalue_reference_v<Src>;
    if (src.input_poly_) input_poly_ = WidenShared(src.input_poly_);
    if (src.logical_poly_)
      logical_poly_ = src.logical_poly_ == src.input_poly_ ? input_poly_ : WidenShared(src.logical_poly_);
    if (src.matrix_) {
      using SrcMatrix = std::remove_cvref_t<decltype(*src.matrix_)>;
      if constexpr (std::is_same_v<SrcMatrix, MatrixType>) {
        matrix_ = Take<kMove>(*src.matrix_);
      } else {
        matrix_ = MatrixType(*src.matrix_);
      }
    }
    using SrcModel = std::remove_cvref_t<Src>;
    if constexpr (std::is_same_v<typename SrcModel::TermList, TermList>) {
      constraints_ = Take<kMove>(src.constraints_);
    } else {
      constraints_.reserve(src.constraints_.size());
      for (std::size_t i = 0; i < src.constraints_.size(); ++i) constraints_.push_back(ConvertTerm(src.constraints_[i]));
    }
    quadratizer_ = Take<kMove>(src.quadratizer_);
  }

  // A shared polynomial in this model's coefficient type: the same one when
  // it has that type already (the polynomials never change once built).
  template <class C2>
  static std::shared_ptr<const PolyType> WidenShared(const std::shared_ptr<const Poly<K, C2>> &p) {
    if constexpr (std::is_same_v<C2, C>)
      return p;
    else
      return std::make_shared<const PolyType>(model_detail::Widen<C>(*p));
  }

  template <bool kMove, class T>
  static decltype(auto) Take(T &x) {
    if constexpr (kMove)
      return std::move(x);
    else
      return static_cast<const T &>(x);
  }

  // A term of another constraint or multiplier type, widened: the constraint
  // converted (or copied) with its penalty and logical caches widened too.
  template <class CC2, class M2>
  static Term ConvertTerm(const ConstraintTerm<K, CC2, M2> &t) {
    if constexpr (std::is_same_v<CC2, CC>) {
      return Term(t.first, static_cast<M>(t.second));
    } else {
      ConstraintType c(t.first);
      if (t.first.penalty_cache) c.penalty_cache = ConvertCoef<CC>(*t.first.penalty_cache);
      if (t.first.logical_poly_cache) c.logical_poly_cache = ConvertCoef<CC>(*t.first.logical_poly_cache);
      return Term(std::move(c), static_cast<M>(t.second));
    }
  }

  static constexpr const char *kModelMatrix =
      "the logical model matrix (the objective plus every constraint's multiplier times penalty)";

  // Where a sum of penalties that does not fit arose, and what helps.
  static std::string InPenaltySum(const char *sum) {
    return std::string("in ") + sum + ": smaller multipliers or a model with real coefficients avoid it";
  }

  // Multiplier times penalty of every term, term by term in order (a penalty
  // built first where it is missing), then the terms of `logical` when given,
  // by AddTerm's rule: one merge of the sorted polynomials into coefficients
  // R (ModelCoef, or WideModelCoef for sums that go on). A term whose
  // multiplier passes the zero test adds nothing.
  template <class R>
  Poly<K, R> PenaltySum(const PolyType *logical) {
    for (std::size_t i = 0; i < constraints_.size(); ++i) {
      Term &t = constraints_[i];
      if (!t.first.penalty_cache) t.first.BuildPenalty(quadratizer_);
    }
    std::vector<ScaledRun<K, CC, M>> runs;
    runs.reserve(constraints_.size());
    for (std::size_t i = 0; i < constraints_.size(); ++i) {
      const Term &t = constraints_[i];
      if constexpr (std::is_same_v<M, double>) {
        if (!(std::abs(t.second) > CoefTraits<double>::kTolerance)) continue;
      } else {
        if (t.second == 0) continue;
      }
      runs.push_back({&*t.first.penalty_cache, t.second});
    }
    return WeightedSum<R>(runs, logical);
  }

  template <class T>
  static TermList OneTerm(const T &item) {
    TermList l;
    l.push_back(AsTerm<CC, M>(item));
    return l;
  }

  template <class Pred>
  CheckResult Check(Pred &&satisfied) const {
    CheckResult r;
    r.reserve(constraints_.size());
    for (std::size_t i = 0; i < constraints_.size(); ++i)
      r.emplace_back(constraints_.Ref(i), satisfied(constraints_[i].first));
    return r;
  }

  // What one pass over the objective tells: its degree, and whether the
  // numbering maps every variable to itself.
  struct VariableScan {
    int objective_degree = -1;
    bool identity = true;
  };

  // What one pass over some terms finds: the highest degree, the number of
  // index occurrences and the largest index.
  struct TermScan {
    int degree = -1;
    std::size_t occurrences = 0;
    Index max_index = 0;
    void Add(const TermScan &o) {
      degree = std::max(degree, o.degree);
      occurrences += o.occurrences;
      max_index = std::max(max_index, o.max_index);
    }
  };
  template <class T>
  static TermScan ScanTerms(const T *first, const T *last) {
    TermScan r;
    for (const T *t = first; t != last; ++t) {
      const std::size_t d = t->first.size();
      r.degree = std::max(r.degree, static_cast<int>(d));
      r.occurrences += d;
      if (d) r.max_index = std::max(r.max_index, t->first.back());
    }
    return r;
  }
  // The polynomials whose variables the model numbers: the objective, then
  // every constraint's.
  template <class F>
  void ForEachNumberedPoly(F &&f) const {
    if (input_poly_) f(*input_poly_);
    for (std::size_t i = 0; i < constraints_.size(); ++i) f(constraints_[i].first.poly);
  }

  // Numbers the variables of the objective and of every constraint in
  // ascending order of their input index; mapped variables keep their index.
  // Dense indices are marked in a bit set (one per thread, then joined),
  // sparse ones sorted. Large objectives are scanned on several threads.
  VariableScan MakeLogicalMapping() {
    constexpr std::size_t kPiece = std::size_t(1) << 18;
    VariableScan scan;
    TermScan all;
    bool objective = input_poly_ != nullptr;  // the first polynomial is the objective
    ForEachNumberedPoly([&](const auto &p) {
      const auto *b = p.begin();
      const std::size_t n = p.size(), pieces = (n + kPiece - 1) / kPiece;
      std::vector<TermScan> parts(pieces);
      ForEachIndex(pieces, ThreadsFor(pieces, 1), [&](std::size_t k) {
        parts[k] = ScanTerms(b + k * kPiece, b + std::min(n, (k + 1) * kPiece));
      });
      TermScan here;
      for (const TermScan &t : parts) here.Add(t);
      if (std::exchange(objective, false)) scan.objective_degree = here.degree;
      all.Add(here);
    });
    if (all.occurrences == 0) return scan;
    std::vector<Index> vars;
    const std::size_t words = static_cast<std::size_t>(all.max_index) / 64 + 1;
    const std::size_t threads = ThreadsFor(all.occurrences, kPiece);
    if (static_cast<std::size_t>(all.max_index) < 8 * all.occurrences + 4096 && words * threads <= (std::size_t(1) << 23)) {
      std::vector<std::vector<uint64_t>> sets(threads, std::vector<uint64_t>(words, 0));
      RunThreads(threads, [&](std::size_t t) {
        std::vector<uint64_t> &set = sets[t];
        ForEachNumberedPoly([&](const auto &p) {
          const auto [lo, hi] = PartRange(p.size(), threads, t);
          for (const auto *term = p.begin() + lo; term != p.begin() + hi; ++term)
            for (Index v : term->first) set[v / 64] |= uint64_t(1) << (v % 64);
        });
      });
      for (std::size_t t = 1; t < threads; ++t)
        for (std::size_t w = 0; w < words; ++w) sets[0][w] |= sets[t][w];
      for (std::size_t w = 0; w < words; ++w)
        for (uint64_t bits = sets[0][w]; bits; bits &= bits - 1)
          vars.push_back(static_cast<Index>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
    } else {
      vars.reserve(all.occurrences);
      ForEachNumberedPoly([&](const auto &p) {
        for (const auto &[m, c] : p) vars.insert(vars.end(), m.begin(), m.end());
      });
      std::sort(vars.begin(), vars.end());
      vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
    }
    quadratizer_.var_mapping.reserve(vars.size());
    for (Index v : vars) scan.identity = quadratizer_.LogicalIndex(v) == v && scan.identity;
    return scan;
  }

  // The objective renumbered and quadratised with the model's Quadratizer.
  // When neither step changes anything and the symbol is the kind's own, the
  // logical polynomial is the input polynomial itself.
  void MakeLogicalPoly(const VariableScan &scan) {
    const PolyType &input = *input_poly_;
    if (scan.identity && quadratizer_.KeepsTermsOfDegree(scan.objective_degree)) {
      if (input.symbol == K::DefaultSymbol()) {
        logical_poly_ = input_poly_;
      } else {
        PolyType copy(input);
        copy.symbol = K::DefaultSymbol();
        logical_poly_ = std::make_shared<const PolyType>(std::move(copy));
      }
      return;
    }
    PolyType logical = ChangeVariables(input, [this](Index v) { return quadratizer_.LogicalIndex(v); });
    logical_poly_ = std::make_shared<const PolyType>(
        WithOverflowContext("in the objective reduced to degree two: a model with real coefficients avoids it",
                            [&] { return Quadratizer::Quadratize(std::move(logical), quadratizer_); }));
  }

  // Builds the penalties of the terms from `from` on, in order.
  void BuildPenalties(std::size_t from) {
    from = BuildPenaltiesInParallel(from);
    for (std::size_t i = from; i < constraints_.size(); ++i) constraints_[i].first.BuildPenalty(quadratizer_);
  }

  // Builds, on several threads, the penalties of the leading run of terms
  // from `from` on whose variables are all numbered and whose generators
  // draw no variable pair. Each generator runs against a probe Quadratizer
  // with the model's next free index and no pairs, and its penalty counts
  // when the probe's pair table and mapping are still empty afterwards. The
  // fresh variables it drew are then moved up by the number that the terms
  // before it drew, which gives them the indices the serial order gives
  // them: fresh indices all lie above the numbered ones and a generator's
  // result depends on them only through their order, which the move keeps.
  // The terms go in waves, so that a run that ends early (at a term with a
  // variable not numbered yet, a pair drawn or a failure, built again in
  // order where the failure is reported) wastes little; an interrupt ends
  // the build. Returns the first term not built.
  std::size_t BuildPenaltiesInParallel(std::size_t from) {
    constexpr std::size_t kMinTerms = 8;
    if (constraints_.size() < from + 2 * kMinTerms || !quadratizer_.pair_ancillary.empty()) return from;
    const int32_t method = quadratizer_.method;
    for (std::size_t wave = std::size_t(1) << 12; from < constraints_.size(); wave *= 2) {
      const std::size_t n = std::min(wave, constraints_.size() - from);
      std::vector<std::optional<Poly<K, CC>>> logical(n), penalty(n);
      std::vector<uint32_t> drawn(n, 0);
      const uint32_t base = quadratizer_.num_vars;
      ParallelFor(n, kMinTerms, [&](std::size_t k) {
        try {
          logical[k] = constraints_[from + k].first.MappedPoly(quadratizer_.var_mapping);
          if (!logical[k]) return;
          Quadratizer probe(method, base);
          Poly<K, CC> p = constraints_[from + k].first.penalty_func(*logical[k], probe);
          if (!probe.pair_ancillary.empty() || !probe.var_mapping.empty()) return;
          drawn[k] = probe.num_vars - base;
          penalty[k] = std::move(p);
        } catch (const utility::KeyboardInterrupt &) {
          throw;  // Ctrl-C, or the stop of this split work, ends the whole build
        } catch (...) {
          // Left to the build one by one, which raises the error itself;
          // unless it stopped this split work (the interrupt hook's own error).
          if (utility::SplitStopRequested()) throw;
        }
      });
      // The leading run of built penalties, and how far each one's fresh
      // variables move.
      std::size_t run = 0;
      std::vector<uint32_t> shift(n, 0);
      for (uint64_t next = base; run < n && penalty[run] && next + drawn[run] <= UINT32_MAX; ++run) {
        shift[run] = static_cast<uint32_t>(next - base);
        next += drawn[run];
      }
      ParallelFor(run, kMinTerms, [&](std::size_t k) {
        if (drawn[k] != 0 && shift[k] != 0) *penalty[k] = MoveFreshVariables(*penalty[k], base, shift[k]);
      });
      for (std::size_t k = 0; k < run; ++k) {
        constraints_[from + k].first.SetPenalty(std::move(*logical[k]), std::move(*penalty[k]));
        quadratizer_.num_vars += drawn[k];
      }
      from += run;
      if (run < n) break;
    }
    return from;
  }

  // p with every index from `first` on moved up by `by`. The order of all
  // indices is kept, so each key stays sorted and the terms keep their order.
  static Poly<K, CC> MoveFreshVariables(const Poly<K, CC> &p, Index first, uint32_t by) {
    Poly<K, CC> moved(p);
    moved.MapIndicesInOrder([first, by](Index i) { return i >= first ? i + by : i; });
    return moved;
  }

  // Runs `push`, then builds the new terms' penalties. On failure the new
  // terms and every variable numbered since are removed again.
  template <class Push>
  QuadraticModel &Append(Push &&push) {
    const std::size_t first = constraints_.size();
    const uint32_t num_vars = quadratizer_.num_vars;
    try {
      push();
      BuildPenalties(first);
    } catch (...) {
      constraints_.truncate(first);
      absl::erase_if(quadratizer_.var_mapping, [num_vars](const auto &kv) { return kv.second >= num_vars; });
      absl::erase_if(quadratizer_.pair_ancillary, [num_vars](const auto &kv) { return kv.second >= num_vars; });
      quadratizer_.num_vars = num_vars;
      throw;
    }
    return *this;
  }

  PolyType MatrixPoly() const {
    PolyType p = matrix_.value().ToPoly();
    p += constant_;
    return p;
  }

  // The objective's polynomial forms; one object when they are equal. Never
  // changed once built, so model copies share them.
  std::shared_ptr<const PolyType> input_poly_;
  std::shared_ptr<const PolyType> logical_poly_;
  std::optional<MatrixType> matrix_;
  C constant_ = C(0);
  TermList constraints_;
  Quadratizer quadratizer_;
  bool from_matrix_ = false;
};

// model + x and x + model: a copy of the model with x appended (after the
// model's own terms in both orders).
template <class K, class C, class CC, class M, class X>
  requires(ConstraintItem<X> || requires(QuadraticModel<K, C, CC, M> &m, const X &x) { m += x; })
QuadraticModel<K, C, CC, M> operator+(QuadraticModel<K, C, CC, M> model, const X &x) {
  model += x;
  return model;
}
template <class K, class C, class CC, class M, class X>
  requires(ConstraintItem<X> || requires(QuadraticModel<K, C, CC, M> &m, const X &x) { m += x; })
QuadraticModel<K, C, CC, M> operator+(const X &x, QuadraticModel<K, C, CC, M> model) {
  model += x;
  return model;
}

// A matrix objective has the variable kind and coefficient type of its cells.
template <class K, class C>
struct QuboTypeDetector<QuboMatrixBase<K, C>> {
  using VariableType = K;
  using CoefficientType = C;
};

namespace model_detail {

template <class T>
inline constexpr bool kIsList = false;
template <class K, class C, class M>
inline constexpr bool kIsList<ConstraintList<K, C, M>> = true;

// An objective in the coefficient type R (a reference when it has it).
template <class R, class K, class C>
decltype(auto) WidenObjective(const Poly<K, C> &p) {
  if constexpr (std::is_same_v<C, R>)
    return p;
  else
    return ConvertCoef<R>(p);
}
template <class R, class K, class C>
decltype(auto) WidenObjective(const QuboMatrixBase<K, C> &m) {
  if constexpr (std::is_same_v<C, R>)
    return m;
  else
    return MatrixOfT<K, R>(m);
}

template <class Model, class Objective, class Items>
Model Build(const Objective &objective, const Items &items, int method) {
  if constexpr (std::is_same_v<Objective, typename Model::PolyType>)
    return Model(objective, items, method);
  else
    return Model(objective, typename Model::Coef(0), items, method);
}

}  // namespace model_detail

// The model of an objective (a polynomial, or a matrix with the constant 0)
// and a constraint, term or term list of the same variable kind, in the
// coefficient type common to the two: the integer side is converted first
// (the objective widened exactly, a constraint by its converting
// constructor, a list term by term, integer multipliers widened).
template <class Objective, class Item>
auto ModelOf(const Objective &objective, const Item &item, int method = 0) {
  using Info = QuboTypeDetector<Objective>;
  using K = typename Info::VariableType;
  static_assert(std::is_same_v<K, typename ConstraintItemInfo<Item>::Kind>, "constraints of another variable kind");
  using R = CommonCoef<typename Info::CoefficientType, typename ConstraintItemInfo<Item>::Coef>;
  using Model = QuadraticModel<K, R>;
  decltype(auto) widened = model_detail::WidenObjective<R>(objective);
  if constexpr (model_detail::kIsList<Item> && !std::is_same_v<Item, typename Model::TermList>)
    return model_detail::Build<Model>(widened, typename Model::TermList(item), method);
  else
    return model_detail::Build<Model>(widened, item, method);
}

}  // namespace tessel
