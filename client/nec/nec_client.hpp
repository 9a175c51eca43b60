// The client of the NEC vector annealing service.
//
// One solve is one synchronous exchange: a JSON document with the QUBO model
// as coefficient triples ("qubo_param") and the annealing settings
// ("solve_param") is posted to "<endpoint>/solve", and the answer, with the
// solutions, their service-side information and the timing, comes back in
// the same exchange. The POST runs on a worker thread that Ctrl-C can
// abandon.
//
// The service takes binary quadratic models only. Integer coefficients are
// sent as integers; Ising models and matrices are brought into the binary
// polynomial form (s = 2q - 1) first, and the returned bits of an Ising model
// turned back into spins. A model's constraint terms are folded into the
// polynomial as penalties, and the constraints that bound how many of a set
// of variables are 1 can also be sent as the service's constraint sets
// ("onehot", "andzero", "orone", "maxone", "minmaxone"), each kind only when
// its switch is on.
//
// The answer is outside input: a spin key is the index of a variable the
// request named, and its value an integer; anything else is refused with
// NECError rather than read into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/common/http_client.hpp"
#include "client/common/integer_forms.hpp"
#include "client/common/json_reader.hpp"
#include "client/common/json_writer.hpp"
#include "client/common/property.hpp"
#include "client/common/received.hpp"
#include "client/common/result.hpp"
#include "core/constraint/terms.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"
#include "core/poly_convert.hpp"

namespace tessel::client {

class NECClient;

template <>
struct Timing<NECClient, std::nullptr_t> : TimingBase<Timing<NECClient, std::nullptr_t>> {
  std::vector<double> time;     // seconds, one per element of the answer's "result"
  double execution_time = 0.0;  // milliseconds
  double total_time = 0.0;      // milliseconds

  // The execution time in milliseconds.
  double operator()() const { return execution_time; }
};

template <>
struct ClientResult<NECClient, std::nullptr_t> : ClientResultBase<NECClient> {
  // What the service reports of one solution.
  struct SolutionInfo {
    bool constraint = false;
    double energy = 0.0;
    double memory_usage = 0.0;
    std::vector<int> spin;
    double time = 0.0;
  };

  Timing<NECClient, std::nullptr_t> timing;
  std::vector<SolutionInfo> solution_info;
};

namespace nec {

// A set of variables with a bound on how many of them are 1, as a
// constraint term states it (the constraint polynomial's variables, all with
// coefficient 1, in the polynomial's term order).
enum class ComparisonKind : uint32_t { kEqual = 0, kLessEqual = 1, kGreaterEqual = 2, kLess = 3, kGreater = 4 };

struct CardinalityCondition {
  std::vector<uint32_t> variables;
  ComparisonKind kind = ComparisonKind::kEqual;
  // The counts of variables at 1 that the condition holds, from..to (whole
  // numbers; a side the kind does not state is infinite, and an equality no
  // count meets has from = to + 1).
  double from = 0.0, to = 0.0;
};

// The constraint sets of one request, in the order of the constraint terms.
struct ConstraintSets {
  std::vector<std::vector<uint32_t>> onehot, andzero, orone;
  std::vector<std::pair<int64_t, std::vector<uint32_t>>> maxone;
  std::vector<std::tuple<int64_t, int64_t, std::vector<uint32_t>>> minmaxone;
};

// Which set a cardinality condition makes, if any, from the counts it holds
// (n variables): "==" holding the count 1 alone -> onehot; "<=" and "<" up to
// n - 1 -> andzero, up to k from 0 to n - 2 -> maxone with k; ">=" and ">"
// from 1 -> orone, from k from 2 to n -> minmaxone with (k, n). Bounds that
// every count meets or none does make no set.
void Classify(CardinalityCondition condition, ConstraintSets &sets);

}  // namespace nec

class NECClient : public IClient<NECClient> {
 public:
  using Result = ClientResult<NECClient, std::nullptr_t>;
  using TimingType = Timing<NECClient, std::nullptr_t>;
  using SolutionInfo = Result::SolutionInfo;

  enum class VectorMode : int32_t { Speed = 0, Accuracy = 1 };
  using BetaRange = std::tuple<float, float, int32_t>;

  // The maker's proxy of the service.
  static constexpr const char *kDefaultUrl = "https://proxy.quorvel.com/api/nec";
  static constexpr const char *kVersion = "2.0";
  static constexpr uint64_t kNumBits = 300000;
  // What a problem reaches the client in (client/common/received.hpp): the service takes binary polynomials.
  static constexpr Receives kReceives = Receives::kBits;

  // Solver parameters. Every value starts unset; an unset value is left out
  // of the request and the service applies its own default.
  class Parameters {
   private:
    struct Values {
      std::optional<int32_t> num_reads, num_results, num_sweeps;
      std::optional<BetaRange> beta_range;
      std::optional<std::vector<float>> beta_list;
      std::optional<bool> dense;
      std::optional<VectorMode> vector_mode;
      std::optional<int64_t> timeout;
      std::optional<int32_t> ve_num;
    } v_;

   public:
    OSTREL_COPIES_STORED_VALUES(Parameters, v_)

    Property<std::optional<int32_t>, int32_t> num_reads =
        BindOptionalProperty(v_.num_reads, Positive{"num_reads must be >= 1"});
    Property<std::optional<int32_t>, int32_t> num_results =
        BindOptionalProperty(v_.num_results, Positive{"num_results must be >= 1"});
    Property<std::optional<int32_t>, int32_t> num_sweeps =
        BindOptionalProperty(v_.num_sweeps, Positive{"num_sweeps must be >= 1"});
    Property<std::optional<BetaRange>, BetaRange> beta_range = BindOptionalProperty(v_.beta_range);
    Property<std::optional<std::vector<float>>, std::vector<float>> beta_list = BindOptionalProperty(v_.beta_list);
    Property<std::optional<bool>, bool> dense = BindOptionalProperty(v_.dense);
    Property<std::optional<VectorMode>, VectorMode> vector_mode = BindOptionalProperty(v_.vector_mode);
    Property<std::optional<int64_t>, int64_t> timeout =
        BindOptionalProperty(v_.timeout, NonNegative{"timeout must be >= 0"});
    Property<std::optional<int32_t>, int32_t> ve_num =
        BindOptionalProperty(v_.ve_num, NonNegative{"ve_num must be >= 0"});
  };

 private:
  struct Settings {
    std::string token;
    std::optional<std::string> url, proxy, write_request_data, write_response_data;
    bool set_onehot = false, set_andzero = false, set_orone = false, set_maxone = false, set_minmaxone = false;
  } v_;

 public:
  NECClient() = default;
  NECClient(const NECClient &other) : NECClient() { *this = other; }
  NECClient &operator=(const NECClient &other) {
    v_ = other.v_;
    parameters = other.parameters;
    return *this;
  }

  Property<std::string> token = BindProperty(v_.token, RequestText{"token"});
  Property<std::optional<std::string>, std::string> url =
      BindOptionalProperty(v_.url, NotEmpty{"url is empty"});
  Property<std::optional<std::string>, std::string> proxy = BindOptionalProperty(v_.proxy);
  Property<std::optional<std::string>, std::string> write_request_data =
      BindOptionalProperty(v_.write_request_data, PathText{});
  Property<std::optional<std::string>, std::string> write_response_data =
      BindOptionalProperty(v_.write_response_data, PathText{});
  Property<bool> set_onehot = BindProperty(v_.set_onehot);
  Property<bool> set_andzero = BindProperty(v_.set_andzero);
  Property<bool> set_orone = BindProperty(v_.set_orone);
  Property<bool> set_maxone = BindProperty(v_.set_maxone);
  Property<bool> set_minmaxone = BindProperty(v_.set_minmaxone);
  Parameters parameters;

  // ---- writing the request ------------------------------------------------------

  // A request body and the number of variables it names (1 + the largest
  // index in "qubo_param" and in the constraint sets; 0 for none).
  struct Request {
    std::string body;
    std::size_t variables = 0;
  };

  // The term array of "qubo_param" and the polynomial's constant term (the
  // offset). Coefficients of a real polynomial are written in their shortest
  // round-trip form (a whole number keeps ".0"), integer ones as integers. A
  // term of degree three or more throws std::out_of_range "Poly must be
  // quadratic"; a real coefficient that is not finite, std::invalid_argument.
  template <class T>
  std::pair<std::string, double> SerializePolynomial(const Poly<Binary, T> &poly) const;

  // The "solve_param" object: "offset", then each parameter that is set, in
  // their fixed order. A beta value is written as "%f" writes it when that
  // text reads back as the same float, else in its shortest round-trip form.
  // An offset or beta value that is not finite has no JSON form and is
  // refused with std::invalid_argument.
  utility::json::Object ParametersToJson(double offset) const;

  // The request for a binary polynomial.
  template <class T>
  Request MakeRequest(const Poly<Binary, T> &poly) const;
  // The request for an integer problem formed in 64 bits, narrowed: the
  // service takes the terms as 32-bit integers and the offset as a real
  // number, so a constant beyond 32 bits goes whole into "offset".
  Request MakeRequest(const NarrowedProblem<Binary> &problem) const;
  // The request for an objective and its constraint terms: every term's
  // multiplier times penalty folded into the objective (integer sums exact,
  // refused with OverflowError when a coefficient leaves the 32-bit range;
  // the constant goes whole into "offset"), and the constraint sets whose
  // switches are on.
  template <class C, class CC, class M>
  Request MakeRequest(const Poly<Binary, C> &objective, const ConstraintList<Binary, CC, M> &terms) const;

  template <class T>
  std::string ToJson(const Poly<Binary, T> &poly) const {
    return MakeRequest(poly).body;
  }
  template <class C, class CC, class M>
  std::string ToJson(const Poly<Binary, C> &objective, const ConstraintList<Binary, CC, M> &terms) const {
    return MakeRequest(objective, terms).body;
  }

  // The set a constraint term states, if it states one: a single comparison
  // on a polynomial of degree at most one whose every variable has
  // coefficient 1.
  template <class CC, class M>
  static std::optional<nec::CardinalityCondition> GetCardinalityCondition(const ConstraintTerm<Binary, CC, M> &term);
  // Every set of the terms, by kind (whatever the switches say).
  template <class CC, class M>
  static nec::ConstraintSets CollectConstraintSets(const ConstraintList<Binary, CC, M> &terms);
  // Appends the sets whose switch is on and which are not empty to
  // `solve_param`, in the order onehot, andzero, orone, maxone, minmaxone.
  void AddConstraintsToJson(nec::ConstraintSets sets, utility::json::Object &solve_param) const;

  // ---- the exchange ---------------------------------------------------------------

  // `url` when set, else the maker's proxy of the service.
  std::string RequestUrl() const;

  // Writes the request dump, posts `body` to "/solve" (interruptible by
  // Ctrl-C), writes the response dump and returns the parsed answer. The
  // service's error texts are shown escaped.
  utility::json::Document PostSolve(std::string body) const;

  // ---- reading the answer -----------------------------------------------------------

  // The answer of a request that named `variables` variables. Lenient about
  // missing members (they take 0, 0.0 or false) and mistyped ones outside
  // the solutions, strict about the solutions: a "result" (an array of
  // objects), "spin" (an object) or "energy" (a number) of another JSON type
  // is refused (NECError, code -1) naming the solution, and so are bad spins
  // (see DecodeSpin).
  static Result ParseResult(const utility::json::Value &answer, std::size_t variables);
  static std::vector<ClientSolution<double>> ParseSolutions(const utility::json::Value &answer, std::size_t variables);
  static TimingType ParseTiming(const utility::json::Value &answer);
  static std::vector<SolutionInfo> ParseSolutionInfo(const utility::json::Value &answer, std::size_t variables);
  // The value list of one "result" element's "spin" object: position i holds
  // the value of the member named i (a later member of the same name wins),
  // unnamed positions 0, as long as the largest name + 1 ([0] for an empty or
  // missing object). A name must be a variable index below `variables`
  // (decimal digits, after optional white space, without a sign; reading
  // stops at the first other character) and its value the integer 0 or 1:
  // anything else is a NECError (code -1) naming the element's `position`.
  static std::vector<int> DecodeSpin(const utility::json::Value &element, std::size_t variables, std::size_t position);

  // ---- solving ------------------------------------------------------------------------

  // An integer problem formed in 64 bits (a binary form, a folded model)
  // goes narrowed (MakeRequest of a NarrowedProblem).
  template <class T>
  Result Solve(const Poly<Binary, T> &poly) const {
    if constexpr (std::is_same_v<T, int64_t>)
      return Exchange(MakeRequest(NarrowForRequest(poly, kLogicalModel)));
    else
      return Exchange(MakeRequest(poly));
  }
  template <class T>
  Result Solve(const Poly<Ising, T> &poly) const {
    if constexpr (CoefTraits<T>::kIsInteger)
      return BitsToSpins(Exchange(MakeRequest(NarrowForRequest(BinaryForm(poly), kBinaryFormOfPoly))));
    else
      return BitsToSpins(Solve(BinaryForm(poly)));
  }
  template <class T>
  Result Solve(const QuboMatrix<T> &matrix, WideCoef<T> constant) const {
    return Exchange(MakeRequest(MatrixProblem(matrix, constant)));
  }
  template <class T>
  Result Solve(const IsingMatrix<T> &matrix, WideCoef<T> constant) const {
    const auto [qubo, binary_constant] = BinaryForm(matrix, constant);
    return BitsToSpins(Solve(qubo, binary_constant));
  }
  template <class C, class CC, class M>
  Result Solve(const Poly<Binary, C> &objective, const ConstraintList<Binary, CC, M> &terms) const {
    return Exchange(MakeRequest(objective, terms));
  }

 private:
  Result Exchange(const Request &request) const { return ParseResult(PostSolve(request.body), request.variables); }

  // A request of `poly`'s terms with `extra_offset` added to its constant
  // as the offset, and the constraint sets when given.
  template <class T>
  Request WriteRequest(const Poly<Binary, T> &poly, double extra_offset, nec::ConstraintSets *sets) const;

  // A matrix with its constant as the polynomial sent: real matrices as they
  // are, integer ones with the constant apart (it goes whole into "offset").
  template <class T>
  static auto MatrixProblem(const QuboMatrix<T> &matrix, WideCoef<T> constant) {
    if constexpr (CoefTraits<T>::kIsInteger) {
      return NarrowedProblem<Binary>{matrix.ToPoly(), static_cast<int64_t>(constant)};
    } else {
      Poly<Binary, T> poly = matrix.ToPoly();
      poly += constant;
      return poly;
    }
  }
};

extern template std::pair<std::string, double> NECClient::SerializePolynomial(const Poly<Binary, double> &) const;
extern template std::pair<std::string, double> NECClient::SerializePolynomial(const Poly<Binary, int> &) const;
extern template NECClient::Request NECClient::MakeRequest(const Poly<Binary, double> &) const;
extern template NECClient::Request NECClient::MakeRequest(const Poly<Binary, int> &) const;
extern template NECClient::Request NECClient::MakeRequest(const Poly<Binary, double> &,
                                                          const ConstraintList<Binary, double, double> &) const;
extern template NECClient::Request NECClient::MakeRequest(const Poly<Binary, double> &,
                                                          const ConstraintList<Binary, int, double> &) const;
extern template NECClient::Request NECClient::MakeRequest(const Poly<Binary, int> &,
                                                          const ConstraintList<Binary, int, int> &) const;
extern template std::optional<nec::CardinalityCondition> NECClient::GetCardinalityCondition(
    const ConstraintTerm<Binary, double, double> &);
extern template std::optional<nec::CardinalityCondition> NECClient::GetCardinalityCondition(
    const ConstraintTerm<Binary, int, double> &);
extern template std::optional<nec::CardinalityCondition> NECClient::GetCardinalityCondition(
    const ConstraintTerm<Binary, int, int> &);

}  // namespace tessel::client
