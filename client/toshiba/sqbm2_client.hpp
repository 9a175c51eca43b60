// The client of the Toshiba SQBM+ server.
//
// A solve posts its problem to "/solver/<name>?<parameters>" after a health
// check: a QUBO problem to the solver "qubo" as an HDF5 file or a MatrixMarket
// text (the client's request_data_type), or, from the solve pipeline, a
// quadratic objective with linear constraint rows to the solver "qplib" as an
// HDF5 QPLIB file (hdf5_request.hpp). The JSON answer is read leniently into
// a ClientResult with the problem's constant added to every energy; the
// answer 400 "no result" is a result without solutions. Ising problems travel
// in binary form (s = 2q - 1) and their solutions (not the separate list of
// other solutions) come back as spins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ranges>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/common/constraint_term.hpp"
#include "client/common/finite.hpp"
#include "client/common/integer_forms.hpp"
#include "client/common/json_reader.hpp"
#include "client/common/property.hpp"
#include "client/common/received.hpp"
#include "client/common/result.hpp"
#include "client/toshiba/hdf5_request.hpp"
#include "client/toshiba/toshiba_common.hpp"
#include "core/coef.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"
#include "core/poly_convert.hpp"
#include "core/poly_matrix.hpp"

namespace tessel::client {

class ToshibaSqbm2Client;

namespace toshiba {

enum class RequestDataType : int32_t { HDF5 = 0, MatrixMarket = 1 };
enum class SolverType : int32_t { Auto = 0, Qubo = 1, Qplib = 2 };
enum class ResultMessage : int32_t { Finished = 0, Timeout = 1, Reached = 2, MaxResults = 3, Saturated = 4 };

}  // namespace toshiba

template <>
struct Timing<ToshibaSqbm2Client, std::nullptr_t> : toshiba::SecondsTiming<Timing<ToshibaSqbm2Client, std::nullptr_t>> {};

template <>
struct ClientResult<ToshibaSqbm2Client, std::nullptr_t> : ClientResultBase<ToshibaSqbm2Client> {
  // The parameters that gave a solution.
  struct ToshibaSqbm2ResultParameters {
    int32_t algo = 0;
    double C = 0.0;
    double dt = 0.0;
    int32_t steps = 0;
  };
  struct ToshibaSqbm2ClientSolution : ClientSolution<double> {
    ToshibaSqbm2ResultParameters parameters;
  };

  Timing<ToshibaSqbm2Client, std::nullptr_t> timing;
  std::string id;
  int32_t runs = 0;
  toshiba::ResultMessage message = toshiba::ResultMessage::Finished;
  double value = 0.0;  // the server's best value, without the constant
  ToshibaSqbm2ResultParameters parameters;
  std::optional<std::vector<ToshibaSqbm2ClientSolution>> others;
};

class ToshibaSqbm2Client : public IClient<ToshibaSqbm2Client>, public toshiba::Connection {
 public:
  using Result = ClientResult<ToshibaSqbm2Client, std::nullptr_t>;
  using TimingType = Timing<ToshibaSqbm2Client, std::nullptr_t>;
  using RequestDataType = toshiba::RequestDataType;
  using SolverType = toshiba::SolverType;
  using ResultMessage = toshiba::ResultMessage;

  static constexpr int kNumBits = 100000;
  // What a problem reaches the client in (client/common/received.hpp): the server takes binary problems.
  static constexpr Receives kReceives = Receives::kBits;
  // Tokens of the maker's proxy service: this many characters, this prefix.
  static constexpr std::size_t kProxyTokenLength = 39;
  static constexpr const char *kProxyTokenPrefix = "qvsqbm-";
  // The algorithm numbers the server knows; "0" lets it try several.
  static constexpr const char *kAlgorithms[] = {"0", "15", "151", "154", "155", "20", "201", "204", "205"};

  struct KnownAlgorithm {
    void operator()(const std::string &algo) const;
  };

  // The calculation parameters, sent as the query of every solve; every one
  // starts unset and an unset one is not sent.
  class Parameters {
   private:
    std::optional<int32_t> steps_, loops_;
    std::optional<double> timeout_, maxwait_;
    std::optional<int32_t> target_, maxout_;
    std::optional<float> dt_, C_;
    std::optional<std::string> algo_, algos_;

   public:
    Parameters() = default;
    Parameters(const Parameters &other) : Parameters() { *this = other; }
    Parameters &operator=(const Parameters &other);

    Property<std::optional<int32_t>, int32_t> steps = BindOptionalProperty(steps_);
    Property<std::optional<int32_t>, int32_t> loops = BindOptionalProperty(loops_);
    Property<std::optional<double>, double> timeout =
        BindOptionalProperty(timeout_, FiniteNonNegative{"timeout must be >= 0"});
    Property<std::optional<double>, double> maxwait =
        BindOptionalProperty(maxwait_, toshiba::kMaxwaitCheck);
    Property<std::optional<int32_t>, int32_t> target = BindOptionalProperty(target_);
    Property<std::optional<int32_t>, int32_t> maxout = BindOptionalProperty(maxout_);
    Property<std::optional<float>, float> dt = BindOptionalProperty(dt_, toshiba::kDtCheck);
    Property<std::optional<float>, float> C = BindOptionalProperty(C_, toshiba::kCCheck);
    Property<std::optional<std::string>, std::string> algo = BindOptionalProperty(algo_, KnownAlgorithm{});
    Property<std::optional<std::string>, std::string> algos = BindOptionalProperty(algos_);
  };

  // What one solve posts: the body, the solver it goes to, the constant that
  // the body cannot carry, the number of variables the body holds, whether
  // the problem is over spins, and whether the body holds one more variable
  // than that (an empty QPLIB objective), which the answer then drops.
  struct Request {
    std::string body;
    std::string solver;
    double offset = 0.0;
    std::size_t variables = 0;
    bool spins = false;
    bool padded = false;
  };

  Parameters parameters;

 private:
  RequestDataType request_data_type_ = RequestDataType::HDF5;
  SolverType solver_type_ = SolverType::Auto;

 public:
  ToshibaSqbm2Client() : Connection(kProxyTokenLength, kProxyTokenPrefix) {}
  ToshibaSqbm2Client(const ToshibaSqbm2Client &other) : ToshibaSqbm2Client() { *this = other; }
  ToshibaSqbm2Client &operator=(const ToshibaSqbm2Client &other);

  Property<RequestDataType> request_data_type = BindProperty(request_data_type_);
  Property<SolverType> solver_type = BindProperty(solver_type_);

  // ---- the exchange -------------------------------------------------------------

  // One query entry per set parameter.
  toshiba::QueryMap MakeQueryParameters() const;
  // Health check, request dump, POST of `body` on a Ctrl-C-able worker,
  // response dump, the answer parsed; the answer 400 "no result" gives the
  // null document. Failures: ToshibaSqbm2ClientError (the status, or -1).
  utility::json::Document PostSolve(std::string body, const std::string &solver, const toshiba::QueryMap &query) const;

  // The result of an answer, `offset` added to every energy. Lenient about
  // the answer's other members, strict about the solutions: a "result"
  // (integers), "value" (a number), "count" (an integer), "others" or an
  // element of it of another JSON type is refused (ToshibaSqbm2ClientError,
  // -1), naming the solution, and so is an empty "result" when `variables`,
  // the request's variable count, is given and not 0.
  static Result ParseResult(const utility::json::Value &answer, double offset,
                            std::optional<std::size_t> variables = std::nullopt);

  // ---- requests -----------------------------------------------------------------

  // The direct forms: a QUBO request to the solver "qubo". The bodies hold
  // real numbers and the constant goes apart, so nothing is narrowed: an
  // integer problem formed in 64 bits (a binary form, a folded model) is
  // written as it is.
  template <class C>
  Request BuildRequest(const Poly<Binary, C> &poly) const {
    return QuboRequest(poly, 0.0);
  }
  template <class C>
  Request BuildRequest(const Poly<Ising, C> &poly) const {
    Request r = BuildRequest(BinaryForm(poly));
    r.spins = true;
    return r;
  }
  template <class T>
  Request BuildRequest(const QuboMatrix<T> &matrix, WideCoef<T> constant) const {
    return QuboRequest(matrix, static_cast<double>(constant));
  }
  template <class T>
  Request BuildRequest(const IsingMatrix<T> &matrix, WideCoef<T> constant) const {
    const auto [qubo, binary_constant] = BinaryForm(matrix, constant);
    Request r = BuildRequest(qubo, binary_constant);
    r.spins = true;
    return r;
  }

  // The forms of the solve pipeline: the logical objective and the model's
  // constraint terms. A term whose row (its stated polynomial, else its
  // penalty) is quadratic is folded into the objective as multiplier times
  // penalty; a row that is empty or a constant is dropped; the linear rows go
  // to the solver "qplib" as QPLIB rows when the solver type is Qplib, or
  // Auto and there is one, and are folded otherwise.
  //
  // Integer objectives take the folded penalties exactly: summed in 64 bits
  // with the objective (or into its matrix cells, the constant apart) and
  // written as they are (a matrix's cells narrowed to its own type).
  template <class C, class Terms>
  Request BuildRequest(const Poly<Binary, C> &objective, const Terms &terms) const {
    using Term = TermOf<Terms>;
    auto [folded, linear] = SortTerms(terms);
    if constexpr (CoefTraits<C>::kIsInteger) {
      const auto fold = [&objective](const std::vector<const Term *> &list) {
        return ExactPenaltySum(&objective, list, "the objective with the folded constraints' penalties");
      };
      if (UsesQplib(!linear.empty())) {
        const auto w = fold(folded);
        return QplibRequest(w, linear, static_cast<double>(w.constant()), w.empty());
      }
      folded.insert(folded.end(), linear.begin(), linear.end());
      return QuboRequest(fold(folded), 0.0);
    } else {
      Poly<Binary, C> w;
      w = objective;
      for (const Term *term : folded) w += WeightedPenalty<C>(*term);
      if (UsesQplib(!linear.empty())) return QplibRequest(w, linear, static_cast<double>(w.constant()), w.empty());
      if (!linear.empty()) {
        Poly<Binary, C> penalties;
        for (const Term *term : linear) penalties += WeightedPenalty<C>(*term);
        w += penalties;
      }
      return QuboRequest(w, 0.0);
    }
  }
  template <class T, class Terms>
  Request BuildRequest(const QuboMatrix<T> &objective, WideCoef<T> constant, const Terms &terms) const {
    using Term = TermOf<Terms>;
    auto [folded, linear] = SortTerms(terms);
    QuboMatrix<T> w = objective;
    if constexpr (CoefTraits<T>::kIsInteger) {
      const bool qplib = UsesQplib(!linear.empty());
      if (!qplib) folded.insert(folded.end(), linear.begin(), linear.end());
      // Each cell one exact sum, narrowed once; the penalties' constant
      // joins the offset in 64 bits.
      auto penalty = WeightedSum<WideCoef<T>>(PenaltyRuns(folded), static_cast<const Poly<Binary, T> *>(nullptr));
      const WideCoef<T> offset = FormForRequest("the objective's offset with the folded constraints' penalties",
                                                [&] { return CoefTraits<WideCoef<T>>::Add(constant, penalty.constant()); });
      penalty.Erase(Binary());
      const std::size_t n = std::max(w.size(), VariableCount(penalty));
      w = FormForRequest("the objective's matrix with the folded constraints' penalties",
                         [&] { return ConvertToMatrix(penalty, n, std::move(w)).first; });
      if (qplib) return QplibRequest(w, linear, static_cast<double>(offset), false);
      return QuboRequest(w, static_cast<double>(offset));
    } else {
      T offset = constant;
      for (const Term *term : folded) offset = FoldPenalty(w, *term, offset);
      if (UsesQplib(!linear.empty())) return QplibRequest(w, linear, static_cast<double>(offset), false);
      for (const Term *term : linear) offset = FoldPenalty(w, *term, offset);
      return QuboRequest(w, static_cast<double>(offset));
    }
  }

  // Posts a request and reads its answer; each solution must hold one bit per
  // variable of the request (ToshibaSqbm2ClientError, -1, names the first that
  // does not).
  Result Send(Request request) const;

  // ---- solving ------------------------------------------------------------------

  template <class... Input>
  Result Solve(const Input &...input) const {
    return Send(BuildRequest(input...));
  }

 private:
  template <class Terms>
  using TermOf = std::remove_cvref_t<std::ranges::range_reference_t<const Terms>>;

  enum class Row { Fold, Linear, Drop };

  // The terms to fold and the linear rows, each in term order (dropped rows
  // left out).
  template <class Terms>
  static std::pair<std::vector<const TermOf<Terms> *>, std::vector<const TermOf<Terms> *>> SortTerms(
      const Terms &terms) {
    std::pair<std::vector<const TermOf<Terms> *>, std::vector<const TermOf<Terms> *>> r;
    for (const auto &term : terms) {
      switch (Sort(term)) {
        case Row::Fold: r.first.push_back(&term); break;
        case Row::Linear: r.second.push_back(&term); break;
        case Row::Drop: break;
      }
    }
    return r;
  }

  // How a constraint term travels: folded (a row of degree two or more),
  // dropped (an empty or constant row) or as a linear row.
  template <class Term>
  static Row Sort(const Term &term) {
    const auto &row = toshiba::RowPoly(term);
    if (row.degree() >= 2) return Row::Fold;
    if (row.degree() <= 0) return Row::Drop;
    return Row::Linear;
  }

  // The term's penalty times its multiplier, in the objective's coefficients.
  template <class C, class Term>
  static Poly<Binary, C> WeightedPenalty(const Term &term) {
    using Access = ConstraintTermAccess<Term>;
    auto weighted = std::remove_cvref_t<decltype(Access::Penalty(term))>::Scale(Access::Penalty(term),
                                                                               Access::GetMultiplier(term));
    static_assert(std::is_same_v<decltype(weighted), Poly<Binary, C>>);
    return weighted;
  }

  // Adds multiplier times the term's penalty into the matrix's cells (grown
  // when the penalty reaches beyond it) and returns the offset plus the
  // weighted constant.
  template <class T, class Term>
  static T FoldPenalty(QuboMatrix<T> &w, const Term &term, T offset) {
    using Access = ConstraintTermAccess<Term>;
    using P = CommonCoef<typename Access::Coef, typename Access::Multiplier>;
    static_assert(std::is_same_v<P, T>);
    const auto &penalty = Access::Penalty(term);
    const P m = static_cast<P>(Access::GetMultiplier(term));
    for (const auto &[mono, c] : penalty) {
      if (mono.size() > 2) throw std::invalid_argument("argument poly must be quadratic equation");
      const T v = CoefTraits<P>::Mul(static_cast<P>(c), m);
      if (mono.size() == 0) {
        offset = CoefTraits<T>::Add(offset, v);
        continue;
      }
      if (mono[mono.size() - 1] >= w.size()) w.resize(std::size_t{mono[mono.size() - 1]} + 1);
      T &cell = w.at_unchecked(mono[0], mono[mono.size() - 1]);
      cell = CoefTraits<T>::Add(cell, v);
    }
    return offset;
  }

  // Whether the solver is "qplib" (refused unless the body is HDF5).
  bool UsesQplib(bool has_linear_rows) const;

  // The request to the solver "qplib" of an objective (a binary polynomial
  // or a matrix) and the linear rows; `padded` when the body holds one more
  // variable (an empty polynomial objective).
  template <class Objective, class Term>
  static Request QplibRequest(const Objective &objective, const std::vector<const Term *> &linear, double offset,
                              bool padded) {
    CheckFiniteSent(objective, offset);
    auto [body, n] = toshiba::MakeQplibRequest(objective, linear);
    return Request{std::move(body), "qplib", offset, n, false, padded};
  }

  // The QUBO request of a binary polynomial (its constant term is the
  // offset, `extra` added) or a matrix with its constant.
  template <class C>
  Request QuboRequest(const Poly<Binary, C> &poly, double extra) const {
    CheckFiniteSent(poly, extra);
    Request r;
    r.solver = "qubo";
    if (request_data_type_ == RequestDataType::HDF5) {
      r.body = toshiba::ToHdf5(poly);
      r.variables = static_cast<std::size_t>(poly.max_index()) + 1;
      r.offset = static_cast<double>(poly.constant()) + extra;
    } else {
      auto [body, constant] = toshiba::ToMatrixMarket(poly);
      r.body = std::move(body);
      r.variables = VariableCount(poly);
      r.offset = constant + extra;
    }
    return r;
  }
  template <class T>
  Request QuboRequest(const QuboMatrix<T> &matrix, double offset) const {
    CheckFiniteSent(matrix, offset);
    Request r;
    r.solver = "qubo";
    r.body = request_data_type_ == RequestDataType::HDF5 ? toshiba::ToHdf5(matrix) : toshiba::ToMatrixMarket(matrix);
    r.variables = matrix.size();
    r.offset = offset;
    return r;
  }
};

extern template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const Poly<Binary, double> &) const;
extern template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const Poly<Binary, int> &) const;
extern template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const Poly<Ising, double> &) const;
extern template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const Poly<Ising, int> &) const;
extern template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const Poly<Binary, int64_t> &) const;
extern template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const Poly<Ising, int64_t> &) const;
extern template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const QuboMatrix<double> &,
                                                                             double) const;
extern template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const QuboMatrix<int> &, int64_t) const;
extern template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const IsingMatrix<double> &,
                                                                             double) const;
extern template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const IsingMatrix<int> &, int64_t) const;

}  // namespace tessel::client
