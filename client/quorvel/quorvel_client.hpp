// The client of the maker's annealing engine.
//
// One solve is one exchange with the engine: the problem is written as one
// JSON body (the client's options, the model as a polynomial or a QUBO
// matrix with its constant, and the constraint terms when the solve pipeline
// passes them), the engine's health is checked with GET "/health", the body
// is posted to "/solve", and the engine's JSON answer is read leniently into
// a ClientResult. Every request waits on a worker thread that Ctrl-C can
// abandon.
//
// The engine works on binary variables: Ising inputs are converted with
// s = 2q - 1 before the body is written and the returned bits are turned back
// into spins (0 becomes -1).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/common/constraint_term.hpp"
#include "client/common/finite.hpp"
#include "client/common/http_client.hpp"
#include "client/common/integer_forms.hpp"
#include "client/common/json_reader.hpp"
#include "client/common/json_writer.hpp"
#include "client/common/property.hpp"
#include "client/common/received.hpp"
#include "client/common/result.hpp"
#include "core/coef.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"
#include "core/poly_convert.hpp"

namespace tessel::client {

class QuorvelClient;

template <>
struct Timing<QuorvelClient, std::nullptr_t> : TimingBase<Timing<QuorvelClient, std::nullptr_t>> {
  double annealing_time = 0.0;  // milliseconds
  double queue_time = 0.0;
  double cpu_time = 0.0;
  std::vector<double> time_stamps;  // when solutions were found

  // The execution time: the annealing time in milliseconds.
  double operator()() const { return annealing_time; }
};

template <>
struct ClientResult<QuorvelClient, std::nullptr_t> : ClientResultBase<QuorvelClient> {
  // The parameters the engine reports it applied.
  struct ExecutionParameters {
    double timeout = 0.0;
    int32_t num_gpus = 0;
    int32_t num_iterations = 0;
    bool penalty_calibration = false;
    std::vector<double> penalty_multipliers;
    std::string version;
  };

  Timing<QuorvelClient, std::nullptr_t> timing;
  ExecutionParameters execution_parameters;
  std::vector<bool> feasibilities;  // as the engine sent them
};

// The IsingMatrix<T> energy s^T J s (couplings above the diagonal, fields on
// it) as a QUBO matrix and a constant with s = 2q - 1: each field h adds 2h to
// its diagonal cell and -h to the constant; each coupling J adds 4J to its
// cell, -2J to both diagonal cells and J to the constant. The matrix's own
// conversion is used where the matrix type provides one.
template <class T>
std::pair<QuboMatrix<T>, T> IsingToBinaryMatrix(const IsingMatrix<T> &ising) {
  if constexpr (requires { ising.ToBinaryMatrix(true); }) {
    return ising.ToBinaryMatrix(true);
  } else {
    using Tr = CoefTraits<T>;
    const std::size_t n = ising.size();
    QuboMatrix<T> q(n);
    T constant = T(0);
    for (std::size_t i = 0; i < n; ++i) {
      const T h = ising.at_unchecked(i, i);
      q.at_unchecked(i, i) = Tr::Add(q.at_unchecked(i, i), Tr::Mul(T(2), h));
      constant = Tr::Sub(constant, h);
      for (std::size_t j = i + 1; j < n; ++j) {
        const T c = ising.at_unchecked(i, j);
        q.at_unchecked(i, j) = Tr::Add(q.at_unchecked(i, j), Tr::Mul(T(4), c));
        q.at_unchecked(i, i) = Tr::Sub(q.at_unchecked(i, i), Tr::Mul(T(2), c));
        q.at_unchecked(j, j) = Tr::Sub(q.at_unchecked(j, j), Tr::Mul(T(2), c));
        constant = Tr::Add(constant, c);
      }
    }
    return {std::move(q), constant};
  }
}

class QuorvelClient : public IClient<QuorvelClient> {
 public:
  using Result = ClientResult<QuorvelClient, std::nullptr_t>;
  using ExecutionParameters = Result::ExecutionParameters;

  static constexpr const char *kDefaultUrl = "https://engine.quorvel.com/v1";
  // The number of variables the engine takes.
  static constexpr int kNumBits = 65536;
  // What a problem reaches the client in (client/common/received.hpp): the engine works on bits.
  static constexpr Receives kReceives = Receives::kBits;
  // The default answer-size limit: far beyond any real answer, short of
  // exhausting the memory on an endless one.
  static constexpr std::size_t kDefaultMaxAnswerBytes = std::size_t{1} << 30;

  // The run options of a solve. Every option starts unset; an unset option is
  // left out of the request and the engine applies its own default.
  class Parameters {
   public:
    // Which parts of the answer the engine returns, and how.
    class Outputs {
     private:
      std::optional<bool> spins_, energies_, sort_, duplicate_, feasibilities_;
      std::optional<int32_t> num_outputs_;

     public:
      Outputs() = default;
      Outputs(const Outputs &other) : Outputs() { *this = other; }
      Outputs &operator=(const Outputs &other);

      Property<std::optional<bool>, bool> spins = BindOptionalProperty(spins_);
      Property<std::optional<bool>, bool> energies = BindOptionalProperty(energies_);
      Property<std::optional<bool>, bool> sort = BindOptionalProperty(sort_);
      Property<std::optional<bool>, bool> duplicate = BindOptionalProperty(duplicate_);
      Property<std::optional<bool>, bool> feasibilities = BindOptionalProperty(feasibilities_);
      Property<std::optional<int32_t>, int32_t> num_outputs =
          BindOptionalProperty(num_outputs_, NonNegative{"num_outputs must be >= 0"});
    };

   private:
    std::optional<int64_t> timeout_;  // milliseconds
    std::optional<int32_t> num_gpus_;
    std::optional<bool> penalty_calibration_;

   public:
    Parameters() = default;
    Parameters(const Parameters &other) : Parameters() { *this = other; }
    Parameters &operator=(const Parameters &other);

    Outputs outputs;
    Property<std::optional<int64_t>, int64_t> timeout =
        BindOptionalProperty(timeout_, NonNegative{"time_out must be >= 0"});
    Property<std::optional<int32_t>, int32_t> num_gpus =
        BindOptionalProperty(num_gpus_, NonNegative{"num_gpus must be >= 0"});
    Property<std::optional<bool>, bool> penalty_calibration = BindOptionalProperty(penalty_calibration_);
  };

 private:
  std::string token_;
  std::string url_ = kDefaultUrl;
  std::optional<std::string> proxy_;
  bool compression_ = true;
  std::optional<std::string> write_request_data_;
  std::optional<std::string> write_response_data_;
  std::size_t max_answer_bytes_ = kDefaultMaxAnswerBytes;

 public:
  QuorvelClient() = default;
  QuorvelClient(const QuorvelClient &other) : QuorvelClient() { *this = other; }
  QuorvelClient &operator=(const QuorvelClient &other);

  Property<std::string> url = BindProperty(url_, NotEmpty{"url is empty"});
  Property<std::string> token = BindProperty(token_, RequestText{"token"});
  Property<std::optional<std::string>, std::string> proxy = BindOptionalProperty(proxy_);
  Property<bool> compression = BindProperty(compression_);
  Property<std::optional<std::string>, std::string> write_request_data =
      BindOptionalProperty(write_request_data_, PathText{});
  Property<std::optional<std::string>, std::string> write_response_data =
      BindOptionalProperty(write_response_data_, PathText{});
  // The longest answer body read from the engine, in bytes; a longer one
  // fails the request ("The answer exceeds the limit of ... bytes"). 0: no
  // limit.
  Property<std::size_t> max_answer_bytes = BindProperty(max_answer_bytes_);
  Parameters parameters;

  // ---- the exchange -------------------------------------------------------

  // The engine's version text, asked anew on every call (interruptible by
  // Ctrl-C).
  std::string Version() const;

  // Checks the engine's health, writes the request dump, posts `request` to
  // "/solve", writes the response dump and returns the parsed answer. Ctrl-C
  // ends the wait for either answer.
  utility::json::Document PostSolve(std::string request) const;

  // ---- reading the answer --------------------------------------------------

  // Lenient about the answer's other members, strict about the solutions:
  // "spins" (rows of integers), its rows and values, and "energies" (numbers)
  // of another JSON type are refused (QuorvelError, code -1), naming the
  // solution; so is an empty row when `variables`, the request's variable
  // count, is given and not 0.
  static Result ParseResult(const utility::json::Value &answer,
                            std::optional<std::size_t> variables = std::nullopt);
  static std::vector<ClientSolution<double>> ParseSolutions(const utility::json::Value &answer,
                                                            std::optional<std::size_t> variables = std::nullopt);
  static Timing<QuorvelClient, std::nullptr_t> ParseTiming(const utility::json::Value &answer);
  static ExecutionParameters ParseExecutionParameters(const utility::json::Value &answer);
  // Hands a non-empty "message" text of the answer to the warning sink.
  static void WarnResponseMessage(const utility::json::Value &answer);

  // ---- writing the request ------------------------------------------------

  // The option members that are set, in the fixed order.
  utility::json::Object ParametersToJson() const;

  // "polynomial": a writer that refers to `poly`, which must outlive the dump.
  template <class T>
  void AddPolyToJson(utility::json::Object &object, const Poly<Binary, T> &poly) const {
    object.Add("polynomial", [&poly] { return SerializePolynomial(poly); });
  }

  // The polynomial array: [i,j,c] for a quadratic term, [i,c] for a linear
  // one, the bare coefficient for the constant term. A term of three or more
  // variables throws std::out_of_range "Poly must be quadratic".
  template <class T>
  static std::string SerializePolynomial(const Poly<Binary, T> &poly) {
    std::string out;
    AppendPolynomial(out, poly);
    return out;
  }
  template <class T>
  static void AppendPolynomial(std::string &out, const Poly<Binary, T> &poly) {
    out.reserve(out.size() + 2 + poly.size() * kTermTextGuess);
    utility::json::AppendEach(out, poly, &AppendTermText<T>, true);
  }

  // "matrix" (rows i..n-1 of each row i, written in parallel chunks; a writer
  // that refers to `matrix`), then "constant" unless a real constant is
  // negligible (|c| < 1e-10). Integer constants are always sent.
  template <class T>
  void AddMatrixToJson(utility::json::Object &object, const QuboMatrix<T> &matrix, T constant) const {
    CheckFiniteCoefficient(constant);  // a negligible constant is left out, so it is checked here
    object.Add("matrix", [&matrix] {
      std::string out;
      const std::size_t n = matrix.size();
      auto rows = std::views::iota(std::size_t{0}, n);
      utility::json::Serialize(
          out, rows,
          [&matrix, n](std::size_t i) {
            std::string row;
            utility::json::Serialize(row, std::views::iota(i, n), [&matrix, i](std::size_t j) {
              return utility::json::ToJsonText(matrix.at_unchecked(i, j));
            }, false);
            return row;
          },
          true);
      return out;
    });
    if (std::is_integral_v<T> || std::abs(static_cast<double>(constant)) >= 1e-10) object.Append("constant", constant);
  }

  // "constraints": one object per term with "multiplier", "penalty" and
  // "condition" ("left", "op", "right"), the list written in parallel chunks;
  // a writer that refers to `terms`, which must outlive the dump.
  template <class Terms>
  void AddConstraintsToJson(utility::json::Object &object, const Terms &terms) const {
    object.Add("constraints", [&terms] {
      std::string out;
      utility::json::Serialize(out, terms, [](const auto &term) { return ConstraintTermText(term); }, true);
      return out;
    });
  }

  // The request texts; each refuses first what the engine could not sum
  // (CheckSent).
  template <class T>
  std::string ToJson(const Poly<Binary, T> &poly) const {
    CheckFiniteSent(poly);
    utility::json::Object o = ParametersToJson();
    AddPolyToJson(o, poly);
    return o.Dump(false);
  }
  template <class T>
  std::string ToJson(const QuboMatrix<T> &matrix, std::type_identity_t<T> constant) const {
    CheckFiniteSent(matrix, constant);
    utility::json::Object o = ParametersToJson();
    AddMatrixToJson(o, matrix, constant);
    return o.Dump(false);
  }
  template <class T, class Terms>
  std::string ToJson(const Poly<Binary, T> &poly, const Terms &terms) const {
    CheckSent(terms, poly);
    utility::json::Object o = ParametersToJson();
    AddPolyToJson(o, poly);
    AddConstraintsToJson(o, terms);
    return o.Dump(false);
  }
  template <class T, class Terms>
  std::string ToJson(const QuboMatrix<T> &matrix, std::type_identity_t<T> constant, const Terms &terms) const {
    CheckSent(terms, matrix, constant);
    utility::json::Object o = ParametersToJson();
    AddMatrixToJson(o, matrix, constant);
    AddConstraintsToJson(o, terms);
    return o.Dump(false);
  }

  // The engine weighs each term's penalty by its multiplier itself: a state's
  // energy sums the objective and every penalty times its multiplier, and a
  // condition's left side is summed on its own (SentNumbers).
  template <class Terms, class... Objective>
  static void CheckSent(const Terms &terms, const Objective &...objective) {
    SentNumbers energy;
    (energy.Add(objective), ...);
    for (const auto &term : TermRange(terms)) {
      using Access = ConstraintTermAccess<std::remove_cvref_t<decltype(term)>>;
      const auto multiplier = Access::GetMultiplier(term);
      CheckFiniteCoefficient(multiplier);
      energy.Add(Access::Penalty(term), static_cast<long double>(multiplier));
      if (const auto *left = Access::Left(term); left != nullptr && Access::Comparison(term)) {
        SentNumbers condition;
        condition.Add(*left);
        condition.Check();
      }
    }
    energy.Check();
  }

  // ---- solving --------------------------------------------------------------

  // Each form checks the engine's values before anyone indexes into them:
  // every solution with values has one per variable of the request, each 0
  // or 1 (the engine works on bits).
  //
  // The engine takes integer coefficients and constants as 32-bit integers.
  // An integer problem formed in 64 bits (a binary form, a folded model)
  // goes with its terms narrowed; a constant beyond 32 bits stays out of the
  // request and is added to the energies of the answer.
  template <class T>
  Result Solve(const Poly<Binary, T> &poly) const {
    if constexpr (std::is_same_v<T, int64_t>)
      return SolveNarrowed(NarrowForRequest(poly, kLogicalModel));
    else
      return Exchange(ToJson(poly), VariableCount(poly));
  }
  template <class T>
  Result Solve(const Poly<Ising, T> &poly) const {
    if constexpr (CoefTraits<T>::kIsInteger)
      return ToSpins(SolveNarrowed(NarrowForRequest(BinaryForm(poly), kBinaryFormOfPoly)));
    else
      return ToSpins(Solve(BinaryForm(poly)));
  }
  template <class T>
  Result Solve(const QuboMatrix<T> &matrix, WideCoef<T> constant) const {
    const auto [sent, offset] = SplitConstant<T>(constant);
    return WithEnergyOffset(Exchange(ToJson(matrix, sent), matrix.size()), offset);
  }
  template <class T>
  Result Solve(const IsingMatrix<T> &matrix, WideCoef<T> constant) const {
    const auto [qubo, binary_constant] = BinaryForm(matrix, constant);
    return ToSpins(Solve(qubo, binary_constant));
  }
  // The forms of the solve pipeline for binary models: the logical model and
  // the model's constraint terms, sent unfolded under "constraints".
  template <class T, class Terms>
  Result Solve(const Poly<Binary, T> &poly, const Terms &terms) const {
    return Exchange(ToJson(poly, terms), std::max(VariableCount(poly), TermsVariableCount(terms)));
  }
  template <class T, class Terms>
  Result Solve(const QuboMatrix<T> &matrix, WideCoef<T> constant, const Terms &terms) const {
    const auto [sent, offset] = SplitConstant<T>(constant);
    return WithEnergyOffset(
        Exchange(ToJson(matrix, sent, terms), std::max(matrix.size(), TermsVariableCount(terms))), offset);
  }

  // The answer to `request`, a problem of `variables` variables, read and
  // checked.
  Result Exchange(std::string request, std::size_t variables) const {
    return CheckValues(ParseResult(PostSolve(std::move(request)), variables), variables);
  }

  // Refuses (QuorvelError, code -1) a result with a solution whose values
  // are not `variables` bits.
  static Result CheckValues(Result result, std::size_t variables);

  // Turns the engine's bits back into spins: every value 0 becomes -1.
  static Result ToSpins(Result result);

  // The result with `offset` added to every energy (OffsetEnergy).
  template <class W>
  static Result WithEnergyOffset(Result result, W offset) {
    if (offset != W(0))
      for (auto &s : result.solutions) s.energy = OffsetEnergy(s.energy, static_cast<long double>(offset));
    return result;
  }

 private:
  // A narrowed problem: its terms sent, its offset added to the energies.
  Result SolveNarrowed(const NarrowedProblem<Binary> &problem) const {
    return WithEnergyOffset(Exchange(ToJson(problem.poly), VariableCount(problem.poly)), problem.offset);
  }

  // A typical term text's length ("[1234,5678,0.123456789]").
  static constexpr std::size_t kTermTextGuess = 24;

  template <class T>
  static void AppendCoefText(std::string &out, T c) {
    if constexpr (std::is_same_v<T, double>)
      utility::json::AppendDouble(out, c);
    else
      utility::json::AppendInteger(out, c);
  }

  template <class T>
  static void AppendTermText(std::string &out, const typename Poly<Binary, T>::value_type &term) {
    const auto &[m, c] = term;
    switch (m.size()) {
      case 0:
        AppendCoefText(out, c);
        return;
      case 1:
        out += '[';
        utility::json::AppendInteger(out, m[0]);
        break;
      case 2:
        out += '[';
        utility::json::AppendInteger(out, m[0]);
        out += ',';
        utility::json::AppendInteger(out, m[1]);
        break;
      default:
        throw std::out_of_range("Poly must be quadratic");
    }
    out += ',';
    AppendCoefText(out, c);
    out += ']';
  }

  static const char *OperatorText(uint32_t kind);

  template <class Term>
  static std::string ConstraintTermText(const Term &term) {
    using Access = ConstraintTermAccess<Term>;
    using K = typename Access::Coef;
    const Poly<Binary, K> &penalty = Access::Penalty(term);
    const Poly<Binary, K> *left = &penalty;
    uint32_t kind = 0;
    K right = K(0);
    if (const auto comparison = Access::Comparison(term); comparison && Access::Left(term) != nullptr) {
      left = Access::Left(term);
      kind = comparison->first;
      right = comparison->second;
    }
    // {"multiplier":..,"penalty":[..],"condition":{"left":[..],"op":"..","right":..}}
    std::string out = "{\"multiplier\":";
    out += utility::json::ToJsonText(Access::GetMultiplier(term));
    out += ",\"penalty\":";
    AppendPolynomial(out, penalty);
    out += ",\"condition\":{\"left\":";
    AppendPolynomial(out, *left);
    out += ",\"op\":";
    out += utility::json::ToJsonText(OperatorText(kind));
    out += ",\"right\":";
    out += utility::json::ToJsonText(right);
    out += "}}";
    return out;
  }

};

// The direct forms compile once, in the client's own source.
extern template QuorvelClient::Result QuorvelClient::Solve(const Poly<Binary, double> &) const;
extern template QuorvelClient::Result QuorvelClient::Solve(const Poly<Binary, int> &) const;
extern template QuorvelClient::Result QuorvelClient::Solve(const Poly<Ising, double> &) const;
extern template QuorvelClient::Result QuorvelClient::Solve(const Poly<Ising, int> &) const;
extern template QuorvelClient::Result QuorvelClient::Solve(const Poly<Binary, int64_t> &) const;
extern template QuorvelClient::Result QuorvelClient::Solve(const Poly<Ising, int64_t> &) const;
extern template QuorvelClient::Result QuorvelClient::Solve(const QuboMatrix<double> &, double) const;
extern template QuorvelClient::Result QuorvelClient::Solve(const QuboMatrix<int> &, int64_t) const;
extern template QuorvelClient::Result QuorvelClient::Solve(const IsingMatrix<double> &, double) const;
extern template QuorvelClient::Result QuorvelClient::Solve(const IsingMatrix<int> &, int64_t) const;

}  // namespace tessel::client
