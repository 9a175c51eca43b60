// The client of the Fujitsu Digital Annealer web API, versions 1 and 2.
//
// One template over the solver variant's parameter record and the API:
// endpoint version V1 posts the request and reads the answer of the same
// exchange ("/v1/qubo/solve"); V2 submits it as a job ("/v2/async/qubo/solve")
// and polls the job's result, which also deletes the job. Every solve writes
// one JSON request (the model as "binary_polynomial" terms or "qubo_matrix"
// rows, and the variant's parameters under its key), checks the service's
// health, exchanges it on a worker thread that Ctrl-C can abandon, and reads
// the answer (a QuboResponse) into a ClientResult.
//
// The service works on binary variables: an Ising model is sent with
// s = 2q - 1 and its solutions come back as spins (each 0 becomes -1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/common/constraint_term.hpp"
#include "client/common/errors.hpp"
#include "client/common/finite.hpp"
#include "client/common/http_client.hpp"
#include "client/common/integer_forms.hpp"
#include "client/common/json_reader.hpp"
#include "client/common/property.hpp"
#include "client/common/received.hpp"
#include "client/common/result.hpp"
#include "client/fujitsu/fujitsu_common.hpp"
#include "client/fujitsu/fujitsu_parameters.hpp"
#include "client/fujitsu/fujitsu_request.hpp"
#include "core/coef.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"
#include "core/poly_convert.hpp"

namespace tessel::client {

template <class Params, fujitsu::EndpointVersion V, bool B = true>
class FujitsuClient;

template <class P, fujitsu::EndpointVersion V, bool B>
struct Timing<FujitsuClient<P, V, B>, std::nullptr_t> : TimingBase<Timing<FujitsuClient<P, V, B>, std::nullptr_t>> {
  // Milliseconds.
  int64_t cpu_time = 0;
  int64_t queue_time = 0;
  int64_t solve_time = 0;
  int64_t total_elapsed_time = 0;
  struct Detailed {
    int64_t anneal_time = 0;  // the annealing hardware's time
  } detailed;

  // The execution time: the solver's time in milliseconds.
  int64_t operator()() const { return solve_time; }
};

namespace fujitsu {

// The timing fields of a QuboResponse.
struct V2Timing {
  int64_t cpu_time = 0, queue_time = 0, solve_time = 0, total_elapsed_time = 0, anneal_time = 0;
};

// What a v1/v2 QuboResponse holds; its reader checks the document first
// (FujitsuDAError "response json is not in the object form." for any other
// JSON value).
struct V2Response {
  std::vector<ClientSolution<double>> solutions;
  V2Timing timing;
  ResponseStatus status = ResponseStatus::Done;
  std::unordered_map<std::string, std::string> solver_input_parameters;
};
V2Response ReadV2Response(const utility::json::Value &response, double constant, std::size_t variables);

// The exchanges of a solve: V1 posts `request` and returns the answer; V2
// runs the job and returns its final result. Each runs on a Polling worker
// (Ctrl-C: KeyboardInterrupt) with the settings of `endpoint`.
utility::json::Document ExchangeV1(Endpoint endpoint, std::string request);
utility::json::Document ExchangeV2(Endpoint endpoint, std::string request);

}  // namespace fujitsu

template <class P, fujitsu::EndpointVersion V, bool B>
struct ClientResult<FujitsuClient<P, V, B>, std::nullptr_t> : ClientResultBase<FujitsuClient<P, V, B>> {
  Timing<FujitsuClient<P, V, B>, std::nullptr_t> timing;
  fujitsu::ResponseStatus status = fujitsu::ResponseStatus::Done;
  std::unordered_map<std::string, std::string> solver_input_parameters;

  ClientResult() = default;
  // Reads a QuboResponse; every energy gets `constant` added. `variables` is
  // the number of variables of the request: a configuration naming another
  // variable is refused.
  ClientResult(const utility::json::Value &response, double constant, std::size_t variables) {
    fujitsu::V2Response r = fujitsu::ReadV2Response(response, constant, variables);
    this->solutions = std::move(r.solutions);
    timing.cpu_time = r.timing.cpu_time;
    timing.queue_time = r.timing.queue_time;
    timing.solve_time = r.timing.solve_time;
    timing.total_elapsed_time = r.timing.total_elapsed_time;
    timing.detailed.anneal_time = r.timing.anneal_time;
    status = r.status;
    solver_input_parameters = std::move(r.solver_input_parameters);
  }
};

template <class Params, fujitsu::EndpointVersion V, bool B>
class FujitsuClient : public IClient<FujitsuClient<Params, V, B>> {
 public:
  using ParamsType = Params;
  using Result = ClientResult<FujitsuClient, std::nullptr_t>;
  static constexpr fujitsu::EndpointVersion kVersion = V;
  // The number of variables the variant takes.
  static constexpr uint64_t kNumBits = V == fujitsu::EndpointVersion::V1 ? 1024 : 8192;
  // What a problem reaches the client in (client/common/received.hpp): the service takes binary polynomials and QUBO matrices.
  static constexpr Receives kReceives = Receives::kBits;

 private:
  std::string token_;
  std::string url_ = fujitsu::kDefaultUrl;
  std::optional<std::string> proxy_;
  std::optional<std::string> write_request_data_;
  std::optional<std::string> write_response_data_;

 public:
  Params parameters;

  Property<std::string> url = BindProperty(url_, NotEmpty{"url is empty."});
  Property<std::string> token =
      BindProperty(token_, Both{NotEmpty{"token is not provided."}, RequestText{"token"}});
  Property<std::optional<std::string>, std::string> proxy = BindOptionalProperty(proxy_);
  Property<std::optional<std::string>, std::string> write_request_data =
      BindOptionalProperty(write_request_data_, PathText{});
  Property<std::optional<std::string>, std::string> write_response_data =
      BindOptionalProperty(write_response_data_, PathText{});

  FujitsuClient() = default;
  FujitsuClient(const FujitsuClient &other) : FujitsuClient() { *this = other; }
  FujitsuClient &operator=(const FujitsuClient &other) {
    token_ = other.token_;
    url_ = other.url_;
    proxy_ = other.proxy_;
    write_request_data_ = other.write_request_data_;
    write_response_data_ = other.write_response_data_;
    parameters = other.parameters;
    return *this;
  }

  // The connection settings of one call, copied.
  fujitsu::Endpoint GetEndpoint() const {
    return fujitsu::Endpoint{token_, url_, proxy_.value_or(std::string()), write_request_data_, write_response_data_};
  }

  // ---- the request ----------------------------------------------------------

  // {"binary_polynomial":{"terms":[...]},"<variant key>":{parameters}}
  template <class T>
  std::string BuildRequest(const Poly<Binary, T> &poly) const {
    std::string out = "{\"binary_polynomial\":{\"terms\":";
    fujitsu::AppendTermArray(out, poly);
    AppendParameters(out);
    return out;
  }

  // {"qubo_matrix":{"qubo":[{"qubo_row":[...]},...]},"<variant key>":{...}}
  template <class T>
  std::string BuildRequest(const QuboMatrix<T> &matrix) const {
    std::string out = "{\"qubo_matrix\":{\"qubo\":";
    fujitsu::AppendQuboRows(out, matrix);
    AppendParameters(out);
    return out;
  }

  // ---- solving ----------------------------------------------------------------

  // The energies are the service's plus `constant`; the model's own constant
  // term travels in the request. The service takes integer coefficients as
  // 32-bit integers: an integer problem formed in 64 bits (a binary form, a
  // folded model) goes with its terms narrowed, and a constant beyond 32
  // bits joins `constant` instead.
  template <class T>
  Result Solve(const Poly<Binary, T> &poly, double constant = 0.0) const {
    CheckFiniteCoefficient(constant);
    if constexpr (std::is_same_v<T, int64_t>) {
      return SolveNarrowed(NarrowForRequest(poly, kLogicalModel), constant);
    } else {
      CheckFiniteSent(poly, constant);
      std::string request = BuildRequest(poly);
      return Result(Exchange(std::move(request)), constant, VariableCount(poly));
    }
  }

  template <class T>
  Result Solve(const Poly<Ising, T> &poly) const {
    if constexpr (CoefTraits<T>::kIsInteger)
      return BitsToSpins(SolveNarrowed(NarrowForRequest(BinaryForm(poly), kBinaryFormOfPoly), 0.0));
    else
      return BitsToSpins(Solve(BinaryForm(poly), 0.0));
  }

  template <class T>
  Result Solve(const QuboMatrix<T> &matrix, double constant = 0.0) const {
    CheckFiniteSent(matrix, constant);
    std::string request = BuildRequest(matrix);
    return Result(Exchange(std::move(request)), constant, matrix.size());
  }

  // The conversion's constant is added to `constant` (integers in 64 bits)
  // before the sum becomes a real offset.
  template <class T>
  Result Solve(const IsingMatrix<T> &matrix, WideCoef<T> constant) const {
    const auto [qubo, offset] = BinaryForm(matrix, constant);
    return BitsToSpins(Solve(qubo, static_cast<double>(offset)));
  }

  // The request text's answer: V1's reply, or V2's job result.
  utility::json::Document Exchange(std::string request) const {
    if constexpr (V == fujitsu::EndpointVersion::V1)
      return fujitsu::ExchangeV1(GetEndpoint(), std::move(request));
    else
      return fujitsu::ExchangeV2(GetEndpoint(), std::move(request));
  }

 private:
  Result SolveNarrowed(const NarrowedProblem<Binary> &problem, double constant) const {
    return Solve(problem.poly, constant + static_cast<double>(problem.offset));
  }

  void AppendParameters(std::string &out) const {
    out += "},";
    utility::json::AppendQuoted(out, fujitsu::ParamTraits<Params>::kVariantKey);
    out += ':';
    out += parameters.ToJsonObject().Dump(false);
    out += '}';
  }
};

// The eight variants.
namespace fujitsu {
using DAPTSolverClient = FujitsuClient<DAPTSolverClientParameters, EndpointVersion::V1>;
using DA2PTSolverClient = FujitsuClient<DA2PTSolverClientParameters, EndpointVersion::V2>;
using DASolverExpertClient = FujitsuClient<DASolverExpertClientParameters, EndpointVersion::V1>;
using DA2SolverExpertClient = FujitsuClient<DA2SolverExpertClientParameters, EndpointVersion::V2>;
using DAMixedModeSolverClient = FujitsuClient<DAMixedModeSolverClientParameters, EndpointVersion::V1>;
using DA2MixedModeSolverClient = FujitsuClient<DA2MixedModeSolverClientParameters, EndpointVersion::V2>;
using DASolverClient = FujitsuClient<DASolverClientParameters, EndpointVersion::V1>;
using DA2SolverClient = FujitsuClient<DA2SolverClientParameters, EndpointVersion::V2>;
}  // namespace fujitsu

}  // namespace tessel::client
