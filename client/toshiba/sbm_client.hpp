// The client of the Toshiba SBM server.
//
// A solve posts the problem's MatrixMarket text (toshiba_common.hpp) to
// "/solver/<solver>?<parameters>" after a health check; the special problems
// (travelling salesman, quadratic assignment, shift scheduling) post the
// user's own text to their fixed solvers. The JSON answer is read leniently
// into a ClientResult, the problem's constant added to every energy. Ising
// problems travel in binary form (s = 2q - 1) and their best solutions come
// back as spins; the separate list of other solutions keeps the server's bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/common/answer_values.hpp"
#include "client/common/constraint_term.hpp"
#include "client/common/finite.hpp"
#include "client/common/integer_forms.hpp"
#include "client/common/json_reader.hpp"
#include "client/common/property.hpp"
#include "client/common/received.hpp"
#include "client/common/result.hpp"
#include "client/toshiba/toshiba_common.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"
#include "core/poly_convert.hpp"

namespace tessel::client {

class ToshibaSbmClient;

namespace toshiba {

enum class Prefer : int32_t { Auto = 0, Speed = 1 };
enum class Stats : int32_t { None = 0, Summary = 1, Full = 2 };

struct StatisticalInformation {
  double avg = 0.0;
  double stddev = 0.0;
  int32_t histogram_width = 1;
  std::vector<std::pair<int32_t, int32_t>> histogram;  // (energy value, occurrences)
  double hits = 0.0;
};

// The special problems, each the server's own input text.
struct TSPData {
  std::string data;
};
struct QAPData {
  std::string data;
};
struct ShiftData {
  std::string data;
};

// Readers of the SBM answer. The solutions' parts are read by `read` (see
// AnswerReader): "others" elements are objects whose "result" (when present)
// holds an integer per variable, not empty when `variables` is given and not
// 0, and whose "value" (when present) is a number. An element without
// "result" is no solution. The others are the answer's solutions 1, 2, ...
// (the best one is solution 0).
std::vector<ClientSolution<double>> ReadOtherSolutions(const utility::json::Value &others, double offset,
                                                       const AnswerReader &read,
                                                       std::optional<std::size_t> variables);
StatisticalInformation ReadStatisticalInformation(const utility::json::Value &stats);
// "wait" or "time" of the answer; ToshibaSbmClientError "timing json data is
// not in the object form." (-1) for an answer that is not an object.
double ReadTimingMember(const utility::json::Value &answer, const char *key);

}  // namespace toshiba

template <>
struct Timing<ToshibaSbmClient, std::nullptr_t> : toshiba::SecondsTiming<Timing<ToshibaSbmClient, std::nullptr_t>> {};

template <>
struct ClientResult<ToshibaSbmClient, std::nullptr_t> : ClientResultBase<ToshibaSbmClient> {
  Timing<ToshibaSbmClient, std::nullptr_t> timing;
  std::string id;
  int32_t runs = 0;
  int32_t message = 0;  // 0 finished, 1 timeout, 2 reached
  double value = 0.0;   // the server's best value, without the constant
  std::optional<std::vector<ClientSolution<double>>> others;
  std::optional<std::string> NAME;
  std::optional<double> dt;
  std::optional<int32_t> deeper;
  std::optional<int32_t> algo;
  std::optional<int32_t> steps;
  std::optional<double> C;
  std::optional<toshiba::StatisticalInformation> stats;
};

class ToshibaSbmClient : public IClient<ToshibaSbmClient>, public toshiba::Connection {
 public:
  using Result = ClientResult<ToshibaSbmClient, std::nullptr_t>;
  using TimingType = Timing<ToshibaSbmClient, std::nullptr_t>;

  static constexpr int kNumBits = 100000;
  // What a problem reaches the client in (client/common/received.hpp): the server takes QUBO matrices.
  static constexpr Receives kReceives = Receives::kBits;
  // Tokens of the maker's proxy service: this many characters, this prefix.
  static constexpr std::size_t kProxyTokenLength = 38;
  static constexpr const char *kProxyTokenPrefix = "qvsbm-";
  // The solver names, in the order they are looked up.
  static constexpr const char *kSolvers[] = {"ising", "autoising", "tsp", "qap", "shift"};

  // The calculation parameters, sent as the query of every solve; every one
  // starts unset and an unset one is not sent.
  class Parameters {
   private:
    std::optional<int32_t> steps_, loops_;
    std::optional<double> timeout_, maxwait_;
    std::optional<int32_t> target_;
    std::optional<toshiba::Prefer> prefer_;
    std::optional<toshiba::Stats> stats_;
    std::optional<float> C_, dt_;
    std::optional<int32_t> maxout_, deeper_;
    std::optional<float> algo_;

   public:
    Parameters() = default;
    Parameters(const Parameters &other) : Parameters() { *this = other; }
    Parameters &operator=(const Parameters &other);

    Property<std::optional<int32_t>, int32_t> steps = BindOptionalProperty(steps_);
    Property<std::optional<int32_t>, int32_t> loops = BindOptionalProperty(loops_);
    Property<std::optional<double>, double> timeout =
        BindOptionalProperty(timeout_, FiniteNonNegative{"time_out must be >= 0"});
    Property<std::optional<double>, double> maxwait =
        BindOptionalProperty(maxwait_, toshiba::kMaxwaitCheck);
    Property<std::optional<int32_t>, int32_t> target = BindOptionalProperty(target_);
    Property<std::optional<toshiba::Prefer>, toshiba::Prefer> prefer = BindOptionalProperty(prefer_);
    Property<std::optional<toshiba::Stats>, toshiba::Stats> stats = BindOptionalProperty(stats_);
    Property<std::optional<float>, float> C = BindOptionalProperty(C_, toshiba::kCCheck);
    Property<std::optional<float>, float> dt = BindOptionalProperty(dt_, toshiba::kDtCheck);
    Property<std::optional<int32_t>, int32_t> deeper = BindOptionalProperty(deeper_);
    Property<std::optional<float>, float> algo =
        BindOptionalProperty(algo_, Finite{"algo must be a finite number"});
    Property<std::optional<int32_t>, int32_t> maxout = BindOptionalProperty(maxout_);
  };

  // The solver name must be one of kSolvers.
  struct KnownSolver {
    void operator()(const std::string &name) const;
  };

  Parameters parameters;

 private:
  std::string solver_ = "ising";

 public:
  ToshibaSbmClient() : Connection(kProxyTokenLength, kProxyTokenPrefix) {}
  ToshibaSbmClient(const ToshibaSbmClient &other) : ToshibaSbmClient() { *this = other; }
  ToshibaSbmClient &operator=(const ToshibaSbmClient &other);

  Property<std::string> solver = BindProperty(solver_, KnownSolver{});

  // ---- the exchange -------------------------------------------------------------

  // One query entry per set parameter.
  toshiba::QueryMap MakeQueryParameters() const;
  // Health check, request dump, POST of `body` (application/octet-stream,
  // with the bearer token) on a Ctrl-C-able worker, response dump, the answer
  // parsed. Failures: ToshibaSbmClientError (the status, or -1).
  utility::json::Document PostSolve(std::string body, const std::string &solver, const toshiba::QueryMap &query) const;
  // The same for a JSON body (application/json, no token), after an empty
  // POST to "/solver/ising" in place of the health check.
  utility::json::Document PostSolveJson(std::string body, const std::string &solver,
                                    const toshiba::QueryMap &query) const;

  // The result of an answer, `offset` added to every energy. Lenient about
  // the answer's other members, strict about the solutions: a "result"
  // (integers), "value" (a number) or "others" of another JSON type is
  // refused (ToshibaSbmClientError, -1), naming the solution, and so is an
  // empty "result" when `variables`, the request's variable count, is given
  // and not 0.
  static Result ParseResult(const utility::json::Value &answer, double offset,
                            std::optional<std::size_t> variables = std::nullopt);
  // The result when each of its solutions holds one bit per variable of a
  // problem of `variables` variables; ToshibaSbmClientError (-1) naming the
  // first solution that does not.
  static Result CheckValues(Result result, std::size_t variables);

  // ---- solving ------------------------------------------------------------------
  //
  // The MatrixMarket body holds real numbers and the constant goes apart, so
  // nothing is narrowed: an integer problem formed in 64 bits (a binary form,
  // a folded model) is written as it is.

  template <class C>
  Result Solve(const Poly<Binary, C> &poly) const {
    CheckFiniteSent(poly);
    auto [body, constant] = toshiba::ToMatrixMarket(poly);
    const std::size_t variables = VariableCount(poly);
    return CheckValues(ParseResult(PostSolve(std::move(body), solver_, MakeQueryParameters()), constant, variables),
                       variables);
  }
  template <class C>
  Result Solve(const Poly<Ising, C> &poly) const {
    return BitsToSpins(Solve(BinaryForm(poly)));
  }
  template <class T>
  Result Solve(const QuboMatrix<T> &matrix, WideCoef<T> constant) const {
    CheckFiniteSent(matrix, constant);
    std::string body = toshiba::ToMatrixMarket(matrix);
    return CheckValues(ParseResult(PostSolve(std::move(body), solver_, MakeQueryParameters()),
                                   static_cast<double>(constant), matrix.size()),
                       matrix.size());
  }
  template <class T>
  Result Solve(const IsingMatrix<T> &matrix, WideCoef<T> constant) const {
    const auto [qubo, binary_constant] = BinaryForm(matrix, constant);
    return BitsToSpins(Solve(qubo, binary_constant));
  }
  Result Solve(const toshiba::TSPData &data) const;
  Result Solve(const toshiba::QAPData &data) const;
  Result Solve(const toshiba::ShiftData &data) const;
};

extern template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const Poly<Binary, double> &) const;
extern template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const Poly<Binary, int> &) const;
extern template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const Poly<Ising, double> &) const;
extern template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const Poly<Ising, int> &) const;
extern template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const Poly<Binary, int64_t> &) const;
extern template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const Poly<Ising, int64_t> &) const;
extern template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const QuboMatrix<double> &, double) const;
extern template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const QuboMatrix<int> &, int64_t) const;
extern template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const IsingMatrix<double> &, double) const;
extern template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const IsingMatrix<int> &, int64_t) const;

}  // namespace tessel::client
