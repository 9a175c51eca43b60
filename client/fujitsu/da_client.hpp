// The clients of the Fujitsu Digital Annealer job APIs of versions 3 and 4.
//
// One template over the generation: a solve writes one request (the
// parameters under "fujitsuDA3" and the model as "binary_polynomial" terms,
// with, for constrained models, "inequalities", a separate
// "penalty_binary_polynomial" and one-hot groups as four switches choose),
// submits it as a job, polls the job's result (which also deletes the job)
// and reads the answer with its penalty energies and progress records. The
// exchange runs on a worker thread that Ctrl-C can abandon.
//
// The service works on binary variables: an Ising model goes with
// s = 2q - 1 and its solutions come back as spins (each 0 becomes -1). A
// constant travels as the polynomial's constant term; energies are the
// service's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/common/constraint_term.hpp"
#include "client/common/errors.hpp"
#include "client/common/http_client.hpp"
#include "client/common/integer_forms.hpp"
#include "client/common/json_reader.hpp"
#include "client/common/property.hpp"
#include "client/common/received.hpp"
#include "client/common/result.hpp"
#include "client/fujitsu/da_parameters.hpp"
#include "client/fujitsu/da_request.hpp"
#include "client/fujitsu/fujitsu_common.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"
#include "core/poly_convert.hpp"

namespace tessel::client {

namespace fujitsu {

template <class Traits, class Params>
class DAJobClient;

// The third generation: the public endpoint by default.
struct DA3Traits {
  using Error = FujitsuDA3Error;
  static constexpr bool kFourth = false;
  static constexpr const char *kVersion = "v3";
  static constexpr const char *kDefaultUrl = fujitsu::kDefaultUrl;
};

// The fourth generation: no url by default; the endpoint is chosen by the
// token at each request (DA4Endpoint).
struct DA4Traits {
  using Error = FujitsuDA4Error;
  static constexpr bool kFourth = true;
  static constexpr const char *kVersion = "v4";
  static constexpr const char *kDefaultUrl = "";
  // Tokens issued by the maker's proxy service: 35 characters beginning
  // with this prefix. They go to the maker's proxy of the service.
  static constexpr const char *kMakerTokenPrefix = "QVF";
  static constexpr std::size_t kMakerTokenLength = 35;
  static constexpr const char *kMakerProxyUrl = "https://quorvel.com/api/da";
};

// The url of a v4 request: the client's own, else the maker's proxy for the
// maker's tokens, else the public endpoint.
std::string DA4Endpoint(const std::string &url, const std::string &token);

// What a v3/v4 QuboResponse holds.
struct DAProgress {
  std::optional<double> energy;
  std::optional<double> penalty_energy;
  std::optional<std::chrono::duration<double, std::milli>> time;
};
struct DAResponse {
  std::vector<ClientSolution<double>> solutions;
  int64_t solve_time = 0;
  int64_t total_elapsed_time = 0;
  ResponseStatus status = ResponseStatus::Done;
  std::vector<std::optional<double>> penalty_energy;
  std::vector<DAProgress> progress;
};
// Reads an object QuboResponse (the caller has checked that it is one);
// faults of its solutions' values go to `read`.
DAResponse ReadDAResponse(const utility::json::Value &response, std::size_t variables, const AnswerReader &read);

// Runs the job of a request on a Polling worker (Ctrl-C: KeyboardInterrupt)
// and returns its final answer.
utility::json::Document ExchangeDA3(Endpoint endpoint, std::string request);
utility::json::Document ExchangeDA4(Endpoint endpoint, std::string request);

}  // namespace fujitsu

template <class T, class P>
struct Timing<fujitsu::DAJobClient<T, P>, std::nullptr_t> : TimingBase<Timing<fujitsu::DAJobClient<T, P>, std::nullptr_t>> {
  int64_t solve_time = 0;  // milliseconds
  int64_t total_elapsed_time = 0;
  int64_t operator()() const { return solve_time; }
};

template <class T, class P>
struct ClientResult<fujitsu::DAJobClient<T, P>, std::nullptr_t> : ClientResultBase<fujitsu::DAJobClient<T, P>> {
  // One record of the service's progress: the best energy so far and when
  // it was found (the service's number, as it reports it).
  struct ProgressElement {
    std::optional<double> energy;
    std::optional<double> penalty_energy;
    std::optional<std::chrono::duration<double, std::milli>> time;
  };

  Timing<fujitsu::DAJobClient<T, P>, std::nullptr_t> timing;
  fujitsu::ResponseStatus status = fujitsu::ResponseStatus::Done;
  std::vector<std::optional<double>> penalty_energy;  // one per solution
  std::vector<ProgressElement> progress;

  ClientResult() = default;
  // Reads a QuboResponse of a request of `variables` variables (a
  // configuration naming another variable is refused), adding
  // `energy_offset` to every energy and `penalty_offset` to every penalty
  // energy (the constants the request left out).
  ClientResult(const utility::json::Value &response, std::size_t variables, double energy_offset = 0.0,
               double penalty_offset = 0.0) {
    if (!response.IsObject()) throw typename T::Error("response json is not in the object form.", 0);
    const AnswerReader read("The service", [](const std::string &message) { throw typename T::Error(message, 0); });
    fujitsu::DAResponse r = fujitsu::ReadDAResponse(response, variables, read);
    this->solutions = std::move(r.solutions);
    timing.solve_time = r.solve_time;
    timing.total_elapsed_time = r.total_elapsed_time;
    status = r.status;
    penalty_energy = std::move(r.penalty_energy);
    progress.reserve(r.progress.size());
    for (const auto &p : r.progress) progress.push_back(ProgressElement{p.energy, p.penalty_energy, p.time});
    if (energy_offset != 0.0) {
      for (auto &s : this->solutions) s.energy = OffsetEnergy(s.energy, energy_offset);
      for (auto &p : progress)
        if (p.energy) *p.energy = OffsetEnergy(*p.energy, energy_offset);
    }
    if (penalty_offset != 0.0) {
      for (auto &e : penalty_energy)
        if (e) *e = OffsetEnergy(*e, penalty_offset);
      for (auto &p : progress)
        if (p.penalty_energy) *p.penalty_energy = OffsetEnergy(*p.penalty_energy, penalty_offset);
    }
  }
};

namespace fujitsu {

template <class Traits, class Params>
class DAJobClient : public IClient<DAJobClient<Traits, Params>> {
 public:
  using ParamsType = Params;
  using TraitsType = Traits;
  using Result = ClientResult<DAJobClient, std::nullptr_t>;
  // The number of variables the service takes.
  static constexpr uint64_t kNumBits = 100000;
  // What a problem reaches the client in (client/common/received.hpp): the service takes binary polynomials.
  static constexpr Receives kReceives = Receives::kBits;

 private:
  std::string token_;
  std::string url_ = Traits::kDefaultUrl;
  std::optional<std::string> proxy_;
  std::optional<std::string> write_request_data_;
  std::optional<std::string> write_response_data_;
  bool set_penalty_binary_polynomial_ = true;
  bool set_one_way_one_hot_groups_ = false;
  bool set_two_way_one_hot_groups_ = false;
  bool set_inequalities_ = true;

 public:
  Params parameters;

  Property<std::string> url = BindProperty(url_, NotEmpty{"url is empty"});
  Property<std::string> token = BindProperty(token_, RequestText{"token"});
  Property<std::optional<std::string>, std::string> proxy = BindOptionalProperty(proxy_);
  Property<std::optional<std::string>, std::string> write_request_data =
      BindOptionalProperty(write_request_data_, PathText{});
  Property<std::optional<std::string>, std::string> write_response_data =
      BindOptionalProperty(write_response_data_, PathText{});
  Property<bool> set_penalty_binary_polynomial = BindProperty(set_penalty_binary_polynomial_);
  Property<bool> set_one_way_one_hot_groups = BindProperty(set_one_way_one_hot_groups_);
  Property<bool> set_two_way_one_hot_groups = BindProperty(set_two_way_one_hot_groups_);
  Property<bool> set_inequalities = BindProperty(set_inequalities_);

  DAJobClient() = default;
  DAJobClient(const DAJobClient &other) : DAJobClient() { *this = other; }
  DAJobClient &operator=(const DAJobClient &other) {
    token_ = other.token_;
    url_ = other.url_;
    proxy_ = other.proxy_;
    write_request_data_ = other.write_request_data_;
    write_response_data_ = other.write_response_data_;
    set_penalty_binary_polynomial_ = other.set_penalty_binary_polynomial_;
    set_one_way_one_hot_groups_ = other.set_one_way_one_hot_groups_;
    set_two_way_one_hot_groups_ = other.set_two_way_one_hot_groups_;
    set_inequalities_ = other.set_inequalities_;
    parameters = other.parameters;
    return *this;
  }

  // The url requests go to.
  std::string ResolveUrl() const {
    if constexpr (Traits::kFourth)
      return DA4Endpoint(url_, token_);
    else
      return url_;
  }

  // How a constrained request carries the constraints.
  ConstraintRouting Routing(bool diagonal_zero) const {
    ConstraintRouting r;
    r.penalty_binary_polynomial = set_penalty_binary_polynomial_;
    r.one_way_one_hot_groups = set_one_way_one_hot_groups_;
    r.two_way_one_hot_groups = set_two_way_one_hot_groups_;
    r.inequalities = set_inequalities_;
    r.fourth_generation = Traits::kFourth;
    r.diagonal_zero = diagonal_zero;
    if constexpr (Traits::kFourth) {
      const auto &internal = parameters.internal_penalty();
      r.fold_one_hot = internal.has_value() && *internal == 1;
    }
    return r;
  }

  // ---- requests ---------------------------------------------------------------

  // {"fujitsuDA3":{parameters},"binary_polynomial":{"terms":[...]}}. The
  // service takes integer coefficients as 32-bit integers: an integer
  // problem formed in 64 bits (a binary form, a folded model; `what` names
  // it) goes with its terms narrowed, a constant beyond 32 bits left to the
  // energies.
  template <class C>
  DARequest PlainRequest(const Poly<Binary, C> &poly, const char *what = kLogicalModel) const {
    if constexpr (std::is_same_v<C, int64_t>) {
      NarrowedProblem<Binary> n = NarrowForRequest(poly, what);
      DARequest r = PlainRequest(n.poly);
      r.energy_offset += static_cast<double>(n.offset);
      return r;
    } else {
      return BuildDARequest(parameters.ToJsonObject(), PlainRouting(), poly, NoTerms<Binary, C>());
    }
  }
  template <class C>
  std::string BuildRequest(const Poly<Binary, C> &poly) const {
    return PlainRequest(poly).text;
  }
  template <class C>
  std::string BuildRequest(const QuboMatrix<C> &matrix, WideCoef<C> constant) const {
    return PlainRequest(MatrixPoly<WideCoef<C>>(matrix, constant)).text;
  }

  // A model with constraint terms: the constraints go as the switches say
  // (for binary models also as one-hot groups; the v4 client writes a zero
  // linear term for every unused variable below the largest one there).
  template <class K, class C, class Terms>
  DARequest BuildConstrainedRequest(const Poly<K, C> &objective, const Terms &terms) const {
    return BuildDARequest(parameters.ToJsonObject(), Routing(Traits::kFourth && K::kIsBinary), objective, terms);
  }
  template <class K, class C, class Terms>
  std::string BuildRequest(const Poly<K, C> &objective, const Terms &terms) const {
    return BuildConstrainedRequest(objective, terms).text;
  }
  template <class C, class Terms>
  std::string BuildRequest(const QuboMatrix<C> &matrix, std::type_identity_t<C> constant, const Terms &terms) const {
    return BuildConstrainedRequest(MatrixPoly<C>(matrix, constant), terms).text;
  }

  // ---- solving ----------------------------------------------------------------

  // The job of a request text over `variables` variables; the offsets are
  // added to the energies and penalty energies of the answer.
  Result Solve(std::string request, std::size_t variables, double energy_offset = 0.0,
               double penalty_offset = 0.0) const {
    Endpoint endpoint{token_, ResolveUrl(), proxy_.value_or(std::string()), write_request_data_,
                      write_response_data_};
    utility::json::Document answer = Traits::kFourth ? ExchangeDA4(std::move(endpoint), std::move(request))
                                                 : ExchangeDA3(std::move(endpoint), std::move(request));
    return Result(answer, variables, energy_offset, penalty_offset);
  }
  Result Solve(DARequest request) const {
    return Solve(std::move(request.text), request.variables, request.energy_offset, request.penalty_offset);
  }

  template <class C>
  Result Solve(const Poly<Binary, C> &poly) const {
    return Solve(PlainRequest(poly));
  }
  template <class C>
  Result Solve(const Poly<Ising, C> &poly) const {
    return BitsToSpins(Solve(PlainRequest(BinaryForm(poly), kBinaryFormOfPoly)));
  }
  template <class C>
  Result Solve(const QuboMatrix<C> &matrix, WideCoef<C> constant) const {
    DARequest request = PlainRequest(MatrixPoly<WideCoef<C>>(matrix, constant));
    request.variables = matrix.size();
    return Solve(std::move(request));
  }
  // The conversion's constant joins `constant` in the polynomial's constant
  // term, kept in 64 bits for integer matrices.
  template <class C>
  Result Solve(const IsingMatrix<C> &matrix, WideCoef<C> constant) const {
    const auto [qubo, binary_constant] = BinaryForm(matrix, constant);
    return BitsToSpins(Solve(qubo, binary_constant));
  }

  // A constrained model over spins (the request over binary variables).
  template <class C, class Terms>
  Result SolveConstrained(const Poly<Ising, C> &objective, const Terms &terms) const {
    return BitsToSpins(Solve(BuildConstrainedRequest(objective, terms)));
  }
  // A constrained binary model.
  template <class C, class Terms>
  Result SolveConstrained(const Poly<Binary, C> &objective, const Terms &terms) const {
    return Solve(BuildConstrainedRequest(objective, terms));
  }

 private:
  static ConstraintRouting PlainRouting() {
    ConstraintRouting r;
    r.penalty_binary_polynomial = false;
    r.inequalities = false;
    return r;
  }

  template <class K, class C>
  static const std::vector<ConstraintTerm<K, C, C>> &NoTerms() {
    static const std::vector<ConstraintTerm<K, C, C>> none;
    return none;
  }

  // The matrix as a polynomial of coefficients R (C, or its wide type) with
  // the constant as its constant term.
  template <class R, class C>
  static Poly<Binary, R> MatrixPoly(const QuboMatrix<C> &matrix, std::type_identity_t<R> constant) {
    Poly<Binary, R> p = ConvertCoef<R>(matrix.ToPoly());
    p += constant;
    return p;
  }

};

}  // namespace fujitsu

template <class P>
using FujitsuDA3Client = fujitsu::DAJobClient<fujitsu::DA3Traits, P>;
template <class P>
using FujitsuDA4Client = fujitsu::DAJobClient<fujitsu::DA4Traits, P>;

namespace fujitsu {
using DA3SolverClient = FujitsuDA3Client<DA3SolverClientParameters>;
using DA4SolverClient = FujitsuDA4Client<DA4SolverClientParameters>;
}  // namespace fujitsu

}  // namespace tessel::client
