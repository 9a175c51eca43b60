// The client of the ABS QUBO solver service.
//
// The service takes one upper-triangular QUBO matrix of at most 32768
// variables, with integer elements, as a text file in a multipart form. One
// solve: a reachability GET of "<url>/v1"; the upload of the matrix text to
// "<url>/solver/upload.cgi" (HTTP basic authentication when a user name and a
// password are set), whose answer page names the result file; a wait of the
// run time, then polls of the result file (once a second, at most 601 times)
// until the service reports it finished; the file gives one solution with its
// energy and times.
//
// Every model kind is brought into a QUBO matrix and a constant first (Ising
// models under s = 2q - 1, their bits turned back into spins afterwards);
// real matrices are scaled to integers, and the energies read back are scaled
// back and have the constant added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "client/common/http_client.hpp"
#include "client/common/integer_forms.hpp"
#include "client/common/property.hpp"
#include "client/common/received.hpp"
#include "client/common/result.hpp"
#include "core/coef.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"
#include "core/poly_convert.hpp"
#include "core/poly_matrix.hpp"

namespace tessel::client {

class ABSClient;

template <>
struct Timing<ABSClient, std::nullptr_t> : TimingBase<Timing<ABSClient, std::nullptr_t>> {
  double actual_time = 0.0;       // seconds
  double specified_time = 0.0;    // seconds
  double time_to_solution = 0.0;  // seconds

  // The annealing time in milliseconds.
  double operator()() const { return actual_time * 1000.0; }
};

template <>
struct ClientResult<ABSClient, std::nullptr_t> : ClientResultBase<ABSClient> {
  Timing<ABSClient, std::nullptr_t> timing;
  bool one_hot_row = false;
  bool one_hot_column = false;
};

// The upload of one matrix: the arithmetic precision, the factor every
// element was multiplied by, and the matrix text.
struct AbsRequest {
  int32_t precision = 32;
  double scale = 1.0;
  std::string text;
};

// What a finished result file holds.
struct AbsResultFile {
  bool one_hot_column = false;
  bool one_hot_row = false;
  double actual_time = 0.0;
  double specified_time = 0.0;
  double time_to_solution = 0.0;
  std::vector<ClientSolution<double>> solutions;
};

namespace abs_settings {

// Refuses a value that is not one of `allowed` with std::invalid_argument.
struct OneOf {
  std::vector<int32_t> allowed;
  const char *message;
  void operator()(int32_t v) const {
    for (int32_t a : allowed)
      if (a == v) return;
    throw std::invalid_argument(message);
  }
};

// Refuses a value outside [low, high] with std::invalid_argument.
struct Between {
  int64_t low, high;
  const char *message;
  void operator()(int64_t v) const {
    if (v < low || v > high) throw std::invalid_argument(message);
  }
};

}  // namespace abs_settings

class ABSClient : public IClient<ABSClient> {
 public:
  using Result = ClientResult<ABSClient, std::nullptr_t>;
  using TimingType = Timing<ABSClient, std::nullptr_t>;

  static constexpr const char *kDefaultUrl = "https://abs.quorvel.com";
  static constexpr const char *kVersion = "v1";
  static constexpr uint64_t kNumBits = 32768;
  // What a problem reaches the client in (client/common/received.hpp): the service solves a QUBO matrix.
  static constexpr Receives kReceives = Receives::kBits;
  // Polls of the result file before the service counts as busy, one second apart.
  static constexpr int kMaxPolls = 601;

  class Parameters {
   private:
    struct Values {
      std::optional<int64_t> timeout = 10;
      std::optional<double> target_energy;
      std::optional<int32_t> word_size;
      std::optional<int32_t> arithmetic_precision;
      bool scale = true;
    } v_;

   public:
    OSTREL_COPIES_STORED_VALUES(Parameters, v_)

    Property<std::optional<int64_t>, int64_t> timeout =
        BindOptionalProperty(v_.timeout, abs_settings::Between{1, 100, "time_out must be between 1 to 100"});
    Property<std::optional<double>, double> target_energy = BindOptionalProperty(v_.target_energy);
    Property<std::optional<int32_t>, int32_t> word_size =
        BindOptionalProperty(v_.word_size, abs_settings::OneOf{{16, 32, 64}, "word_size must be 16, 32 or 64"});
    Property<std::optional<int32_t>, int32_t> arithmetic_precision =
        BindOptionalProperty(v_.arithmetic_precision, abs_settings::OneOf{{32, 64}, "arithmetic_precision must be 32 or 64"});
    Property<bool> scale = BindProperty(v_.scale);
  };

 private:
  struct Settings {
    std::string user_name, password;
    std::string url = kDefaultUrl;
    std::optional<std::string> proxy, write_request_data, write_response_data;
  } v_;

 public:
  ABSClient() = default;
  ABSClient(const ABSClient &other) : ABSClient() { *this = other; }
  ABSClient &operator=(const ABSClient &other) {
    v_ = other.v_;
    parameters = other.parameters;
    return *this;
  }

  Property<std::string> url = BindProperty(v_.url, NotEmpty{"url is empty"});
  // Sent as Basic credentials, which may hold no control character.
  Property<std::string> user_name = BindProperty(v_.user_name, RequestText{"user_name"});
  Property<std::string> password = BindProperty(v_.password, RequestText{"password"});
  Property<std::optional<std::string>, std::string> proxy = BindOptionalProperty(v_.proxy);
  Property<std::optional<std::string>, std::string> write_request_data =
      BindOptionalProperty(v_.write_request_data, PathText{});
  Property<std::optional<std::string>, std::string> write_response_data =
      BindOptionalProperty(v_.write_response_data, PathText{});
  Parameters parameters;

  // ---- the exchange ----------------------------------------------------------------

  // Sends the matrix text `text` (of the binary model with constant `constant`,
  // scaled by `scale`, at precision `precision`) and returns the finished
  // result file. The exchange after the request dump runs on a worker that
  // Ctrl-C stops.
  std::string PostSolve(std::string text, double constant, double scale, int32_t precision) const;

  // ---- solving ------------------------------------------------------------------------

  // The upload carries the matrix's elements as integer words and no
  // constant: an integer problem formed in 64 bits (a binary form, a folded
  // model) goes with its terms narrowed to the 32-bit cells of an integer
  // matrix, while its constant stays whole (added to the energies read back).
  template <class T>
  Result Solve(const Poly<Binary, T> &poly) const {
    CheckPolySize(poly);
    if constexpr (std::is_same_v<T, int64_t>) {
      return SolveNarrowed(NarrowForRequest(poly, kLogicalModel));
    } else {
      const auto [matrix, constant] = ConvertToMatrix(poly);
      return Solve(matrix, constant);
    }
  }
  template <class T>
  Result Solve(const Poly<Ising, T> &poly) const {
    CheckPolySize(poly);
    if constexpr (CoefTraits<T>::kIsInteger) {
      return BitsToSpins(SolveNarrowed(NarrowForRequest(BinaryForm(poly), kBinaryFormOfPoly)));
    } else {
      const auto [matrix, constant] = ConvertToMatrix(BinaryForm(poly));
      return BitsToSpins(Solve(matrix, constant));
    }
  }
  template <class T>
  Result Solve(const QuboMatrix<T> &matrix, WideCoef<T> constant) const;
  template <class T>
  Result Solve(const IsingMatrix<T> &matrix, WideCoef<T> constant) const {
    CheckMatrixSize(matrix.size());
    const auto [qubo, binary_constant] = BinaryForm(matrix, constant);
    return BitsToSpins(Solve(qubo, binary_constant));
  }

 private:
  Result SolveNarrowed(const NarrowedProblem<Binary> &problem) const {
    const auto [matrix, constant] = ConvertToMatrix(problem.poly);
    return Solve(matrix, int64_t{constant} + problem.offset);
  }

  template <class K, class T>
  static void CheckPolySize(const Poly<K, T> &poly) {
    if (!poly.is_number() && poly.max_index() >= kNumBits) throw std::invalid_argument("problem size too large");
  }
  static void CheckMatrixSize(std::size_t n) {
    if (n > kNumBits) throw std::invalid_argument("problem size too large");
  }
};

// The upload of `matrix` under the client's settings: padded to 32 x 32 when
// smaller; the word size W and precision P as set, else chosen from the
// largest element; real elements scaled to integers (within the range of W
// and, with a target energy, of P) unless `scale` is off, then truncated
// toward zero and clamped into 64 bits. An element or target energy that is
// not finite is refused with std::invalid_argument.
AbsRequest MakeAbsRequest(const ABSClient &client, const QuboMatrix<double> &matrix);
AbsRequest MakeAbsRequest(const ABSClient &client, const QuboMatrix<int> &matrix);

// The "target" form field: (target - constant) x scale, truncated toward zero
// and clamped into 64 bits; "0" without a target energy.
std::string AbsTargetText(const std::optional<double> &target_energy, double constant, double scale);

// The result file's path named in the upload page ("/result/<id>.txt"), or
// std::invalid_argument "no filename found".
std::string FindAbsResultPath(const std::string &page);

// Whether a polled result text is the finished file; ABSError (code -1) with
// the line for a file whose first line reports an error, and with the start
// of the answer for one that cannot be a result file (a page, a JSON object,
// binary data). An empty or partial file is not finished yet.
bool IsAbsResultReady(const std::string &text);

// Reads a finished result file: its one solution (energy = raw energy /
// scale + constant), its times and the one-hot flag. std::invalid_argument
// for a file that lacks a part, std::invalid_argument or std::out_of_range
// naming the field and its text for a number that is none or out of range.
// Lines may end in LF or CRLF.
AbsResultFile ParseAbsResultFile(const std::string &text, double constant, double scale);
ClientResult<ABSClient> ReadAbsResult(const std::string &text, double constant, double scale);

template <class T>
ABSClient::Result ABSClient::Solve(const QuboMatrix<T> &matrix, WideCoef<T> constant) const {
  CheckMatrixSize(matrix.size());
  // The upload scales the cells to integer words; the energies read back
  // undo the scale and add the constant.
  CheckFiniteSent(matrix, constant);
  AbsRequest request = MakeAbsRequest(*this, matrix);
  const double c = static_cast<double>(constant);
  const double scale = request.scale;
  const std::string text = PostSolve(std::move(request.text), c, scale, request.precision);
  return ReadAbsResult(text, c, scale);
}

}  // namespace tessel::client
