// The client of the Hitachi CMOS annealing service.
//
// The machine takes Ising models on its 512 x 512 king's graph: spin number
// i sits in row i >> 9 and column i & 511. One solve is one JSON document
// (the settings, then the model as [row, column, row, column, coefficient]
// interactions) posted to "<endpoint>/solve"; the service answers in the same
// exchange. A connection check (an empty POST) comes first; the main request
// runs on a worker thread that Ctrl-C can abandon. Binary models are turned
// into spins with q = (1 + s) / 2 before they are written, and the returned
// spins back into bits (-1 becomes 0); the constant part the machine never
// sees is added back to every returned energy.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/common/constraint_term.hpp"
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

namespace tessel::client {

class HitachiClient;

template <>
struct Timing<HitachiClient, std::nullptr_t> : TimingBase<Timing<HitachiClient, std::nullptr_t>> {
  uint64_t execution_time = 0;  // nanoseconds

  // The execution time in milliseconds.
  double operator()() const { return static_cast<double>(execution_time) / 1000000.0; }
};

template <>
struct ClientResult<HitachiClient, std::nullptr_t> : ClientResultBase<HitachiClient> {
  Timing<HitachiClient, std::nullptr_t> timing;
  std::string job_id;
  int32_t status = 255;
  double averaged_energy = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> averaged_spins;
  // Per solution: whether the service sent its spins. A solution without
  // them holds the grid's zeros, which are no assignment.
  std::vector<bool> spins_given;
};

namespace hitachi {

// Refuses a value that is not above zero (NaN included) with
// std::invalid_argument and the given message.
struct AboveZero {
  const char *message;
  template <class T>
  void operator()(const T &v) const {
    if (!(v > 0)) throw std::invalid_argument(message);
  }
};

}  // namespace hitachi

class HitachiClient : public IClient<HitachiClient> {
 public:
  using Result = ClientResult<HitachiClient, std::nullptr_t>;
  using TimingType = Timing<HitachiClient, std::nullptr_t>;

  // The vendor's annealing-cloud API, and the maker's proxy of it, which
  // serves tokens of kProxyTokenLength characters that begin with
  // kProxyTokenPrefix.
  static constexpr const char *kDefaultUrl = "https://annealing-cloud.com/api/v2";
  static constexpr const char *kProxyUrl = "https://proxy.quorvel.com/api/acw";
  static constexpr const char *kProxyTokenPrefix = "qvhc";
  static constexpr std::size_t kProxyTokenLength = 36;
  static constexpr const char *kVersion = "v2";
  // The spins of the machine: 512 x 512.
  static constexpr int kNumBits = 262144;
  // What a problem reaches the client in (client/common/received.hpp): the machine takes Ising models.
  static constexpr Receives kReceives = Receives::kSpins;
  static constexpr uint32_t kGridSide = 512;
  // The most spin values one result may hold (outputs x values per output).
  static constexpr std::size_t kMaxResultValues = std::size_t{1} << 26;

  // Job parameters. Every value starts unset; an unset value is left out of
  // the request and the service applies its own default.
  class Parameters {
   public:
    // What the service returns.
    class Outputs {
     private:
      struct Values {
        std::optional<bool> energies, spins, execution_time;
        std::optional<int32_t> num_outputs;
        std::optional<bool> averaged_spins, averaged_energy;
      } v_;

     public:
      OSTREL_COPIES_STORED_VALUES(Outputs, v_)

      Property<std::optional<bool>, bool> energies = BindOptionalProperty(v_.energies);
      Property<std::optional<bool>, bool> spins = BindOptionalProperty(v_.spins);
      Property<std::optional<bool>, bool> execution_time = BindOptionalProperty(v_.execution_time);
      Property<std::optional<int32_t>, int32_t> num_outputs =
          BindOptionalProperty(v_.num_outputs, NonNegative{"num_outputs must be >= 0"});
      Property<std::optional<bool>, bool> averaged_spins = BindOptionalProperty(v_.averaged_spins);
      Property<std::optional<bool>, bool> averaged_energy = BindOptionalProperty(v_.averaged_energy);
    };

    Outputs outputs;

   private:
    struct Values {
      std::optional<int32_t> num_executions, temperature_num_steps, temperature_step_length;
      std::optional<double> temperature_initial, temperature_target;
    } v_;

   public:
    Parameters() = default;
    Parameters(const Parameters &other) : Parameters() { *this = other; }
    Parameters &operator=(const Parameters &other) {
      outputs = other.outputs;
      v_ = other.v_;
      return *this;
    }

    Property<std::optional<int32_t>, int32_t> num_executions =
        BindOptionalProperty(v_.num_executions, hitachi::AboveZero{"num_executions must be >= 1"});
    Property<std::optional<int32_t>, int32_t> temperature_num_steps =
        BindOptionalProperty(v_.temperature_num_steps, hitachi::AboveZero{"temperature_num_steps must be >= 1"});
    Property<std::optional<int32_t>, int32_t> temperature_step_length =
        BindOptionalProperty(v_.temperature_step_length, hitachi::AboveZero{"temperature_step_length must be >= 1"});
    Property<std::optional<double>, double> temperature_initial =
        BindOptionalProperty(v_.temperature_initial, hitachi::AboveZero{"temperature_initial must be > 0.0"});
    Property<std::optional<double>, double> temperature_target =
        BindOptionalProperty(v_.temperature_target, hitachi::AboveZero{"temperature_target must be > 0.0"});
  };

 private:
  struct Settings {
    std::string token;
    std::string url;  // empty: chosen at solve time
    std::optional<std::string> proxy, write_request_data, write_response_data;
  } v_;

 public:
  HitachiClient() = default;
  HitachiClient(const HitachiClient &other) : HitachiClient() { *this = other; }
  HitachiClient &operator=(const HitachiClient &other) {
    v_ = other.v_;
    parameters = other.parameters;
    return *this;
  }

  // An empty text leaves the URL as it was.
  Property<std::string> url{[this]() -> const std::string & { return v_.url; },
                            [this](const std::string &v) {
                              if (!v.empty()) v_.url = v;
                            }};
  Property<std::string> token = BindProperty(v_.token, RequestText{"token"});
  Property<std::optional<std::string>, std::string> proxy = BindOptionalProperty(v_.proxy);
  Property<std::optional<std::string>, std::string> write_request_data =
      BindOptionalProperty(v_.write_request_data, PathText{});
  Property<std::optional<std::string>, std::string> write_response_data =
      BindOptionalProperty(v_.write_response_data, PathText{});
  Parameters parameters;

  // ---- the exchange -----------------------------------------------------------

  // The endpoint: `url` when set; else the maker's proxy for a token of its
  // form; else the vendor's API.
  std::string RequestUrl() const;

  // Checks the connection, writes the request dump, posts `request` to
  // "/solve", writes the response dump and returns the parsed answer. Ctrl-C
  // ends the wait of either request.
  utility::json::Document PostSolve(std::string request) const;

  // ---- writing the request ------------------------------------------------------

  // "type", "num_executions" when set, "parameters" and "outputs" (each with
  // the members that are set, in their fixed order). A temperature that is
  // not finite has no JSON form and is refused (std::invalid_argument).
  utility::json::Object SettingsToJson() const;

  // The request text and the energy offset the machine does not see (the
  // polynomial's constant). A term of degree three or more throws
  // std::invalid_argument "Input polynomial must be quadratic"; a coefficient
  // that is not finite is refused likewise before anything is written.
  template <class T>
  std::pair<std::string, double> ToJson(const Poly<Ising, T> &poly) const;
  // The same for a binary polynomial, written in spins with q = (1 + s) / 2
  // (real coefficients, as the polynomial converted to spins would give them:
  // sums of magnitude at most 1e-10 left out). The spins form is accumulated
  // in flat tables, as a physical model of the whole grid has many terms.
  template <class T>
  std::pair<std::string, double> ToJson(const Poly<Binary, T> &poly) const;
  // The request text and the given constant; cells of magnitude at most 1e-10
  // (real) or 0 (integer) are left out.
  template <class T>
  std::pair<std::string, WideCoef<T>> ToJson(const IsingMatrix<T> &matrix, WideCoef<T> constant) const;

  // ---- reading the answer ---------------------------------------------------------

  // The answer as a result, `offset` added to every energy. Lenient about
  // the answer's other members, strict about the solutions: "energies"
  // (numbers) and "spins" (rows of entries [row, column, value] with integer
  // row and column inside the grid and an integer value of -1 or 1) of
  // another form are refused, and so is an empty row when `variables`, the
  // request's variable count, is given and not 0:
  // std::invalid_argument "response json is not in the object from." for an
  // answer that is not an object, HitachiCMOSResponseError (code -1) for a bad
  // solution or more spins than a result may hold.
  static Result ParseResponse(const utility::json::Value &answer, double offset,
                              std::optional<std::size_t> variables = std::nullopt);
  struct ParsedSolutions {
    std::vector<ClientSolution<double>> solutions;
    std::vector<bool> spins_given;
  };
  static ParsedSolutions ParseSolutions(const utility::json::Value &answer, double offset,
                                        std::optional<std::size_t> variables = std::nullopt);
  static uint64_t ParseExecutionTime(const utility::json::Value &answer);
  static std::pair<double, std::vector<double>> ParseAveraged(const utility::json::Value &answer, double offset);

  // ---- solving ------------------------------------------------------------------------

  // What the messages call a problem formed in 64 bits, which the solve
  // pipeline hands over.
  static constexpr const char *kPhysicalModel =
      "the physical model (the logical model on the king's graph with the couplings of its chains)";

  // A binary problem goes in spins with real coefficients, so nothing of it
  // is narrowed: an integer one formed in 64 bits (a physical model whose
  // chain strengths leave 32 bits, say) is written as it is. An Ising
  // problem with integer coefficients goes with integer coefficients, which
  // the machine takes in 32 bits: one formed in 64 bits goes with its terms
  // narrowed; its constant, which the machine never sees, stays whole.
  template <class T>
  Result Solve(const Poly<Binary, T> &poly) const {
    auto [text, offset] = ToJson(poly);
    return ToBits(ParseResponse(PostSolve(std::move(text)), offset, VariableCount(poly)));
  }
  template <class T>
  Result Solve(const Poly<Ising, T> &poly) const {
    if constexpr (std::is_same_v<T, int64_t>) {
      const NarrowedProblem<Ising> n = NarrowForRequest(poly, kPhysicalModel);
      return SolveIsing(n.poly, static_cast<double>(n.offset));
    } else {
      return SolveIsing(poly);
    }
  }
  template <class T>
  Result Solve(const QuboMatrix<T> &matrix, WideCoef<T> constant) const {
    const QuboMatrix<double> real(matrix);
    auto [ising, shift] = real.ToIsingMatrix(true);
    return ToBits(SolveIsing(ising, static_cast<double>(constant) + shift));
  }
  template <class T>
  Result Solve(const IsingMatrix<T> &matrix, WideCoef<T> constant) const {
    return SolveIsing(matrix, constant);
  }

  // Every value -1 becomes 0 (unreported cells already read 0).
  static Result ToBits(Result result);

 private:
  template <class T>
  Result SolveIsing(const Poly<Ising, T> &poly, double extra_offset = 0.0) const {
    auto [text, offset] = ToJson(poly);
    return ParseResponse(PostSolve(std::move(text)), offset + extra_offset, VariableCount(poly));
  }
  template <class T>
  Result SolveIsing(const IsingMatrix<T> &matrix, WideCoef<T> constant) const {
    auto [text, offset] = ToJson(matrix, constant);
    return ParseResponse(PostSolve(std::move(text)), static_cast<double>(offset), matrix.size());
  }
};

extern template std::pair<std::string, double> HitachiClient::ToJson(const Poly<Binary, double> &) const;
extern template std::pair<std::string, double> HitachiClient::ToJson(const Poly<Binary, int> &) const;
extern template std::pair<std::string, double> HitachiClient::ToJson(const Poly<Binary, int64_t> &) const;
extern template std::pair<std::string, double> HitachiClient::ToJson(const Poly<Ising, double> &) const;
extern template std::pair<std::string, double> HitachiClient::ToJson(const Poly<Ising, int> &) const;
extern template std::pair<std::string, double> HitachiClient::ToJson(const IsingMatrix<double> &, double) const;
extern template std::pair<std::string, int64_t> HitachiClient::ToJson(const IsingMatrix<int> &, int64_t) const;

}  // namespace tessel::client
