// The maker's engine client: settings, the request body, the answer readers
// and the whole exchange against the loopback stand-in.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "client/common/errors.hpp"
#include "client/common/json_reader.hpp"
#include "client/common/warning.hpp"
#include "client/quorvel/quorvel_client.hpp"
#include "test_client_standin.hpp"

using tessel::Binary;
using tessel::Ising;
using tessel::IsingMatrix;
using tessel::Poly;
using tessel::QuboMatrix;
using tessel::client::QuorvelClient;
using tessel::client::QuorvelError;

namespace {

// A constraint term as the request writer sees it (the model's terms provide
// the same through their own traits).
template <class K, class M>
struct FakeTerm {
  Poly<Binary, K> poly;  // the constraint polynomial
  // The operator code and the right side, empty for a constraint without a comparison. The codes
  // used in these tests are 0 for EQ, 1 for LE, 2 for GE, 3 for LT and 4 for GT.
  std::optional<std::pair<uint32_t, K>> comparison;
  M multiplier;
  // Mutable because the access functions take the term as const and still have to store what they
  // compute on the first request.
  mutable std::optional<Poly<Binary, K>> penalty;
  // Filled together with the penalty. A test that sets the penalty by hand leaves this empty.
  mutable std::optional<Poly<Binary, K>> left;
  // Counts how often the penalty was computed, which lets a test tell a cached penalty from one
  // worked out again.
  mutable int updates = 0;
};

}  // namespace

template <class K, class M>
struct tessel::client::ConstraintTermAccess<FakeTerm<K, M>> {
  using Term = FakeTerm<K, M>;
  using Coef = K;
  using Multiplier = M;
  // Returned by value, so the writer can keep it independently of the term.
  static M GetMultiplier(const Term &t) { return t.multiplier; }
  static const Poly<Binary, K> &Penalty(const Term &t) {
    // Runs once per term, and later calls return the stored polynomial. For x1 with a right side
    // of 1 it builds (x1 - 1)^2. Without a comparison nothing is subtracted and the polynomial is
    // squared as it stands: x0 x1 with coefficient 1 comes out unchanged, because binary values
    // equal their squares. The expected bodies of the terms without a comparison count on that.
    if (!t.penalty) {
      // (poly - right)^2 for an equality, the polynomial itself otherwise.
      ++t.updates;
      Poly<Binary, K> p = t.poly;
      if (t.comparison) p -= Poly<Binary, K>(t.comparison->second);
      t.penalty = Poly<Binary, K>::Multiply(p, p);
      t.left = t.poly;
    }
    return *t.penalty;
  }
  // Null until Penalty has filled the cache, so Penalty has to be called first. The pointer leads
  // into the term and is good only as long as the term stays where it is.
  static const Poly<Binary, K> *Left(const Term &t) { return t.left ? &*t.left : nullptr; }
  static std::optional<std::pair<uint32_t, K>> Comparison(const Term &t) { return t.comparison; }
};

namespace {

// Builds a polynomial from pairs of an index list and a coefficient. An empty list adds to the
// constant term, so {{}, 3.0} means plus 3, and the indices of a list may come in any order.
template <class C>
Poly<Binary, C> BinaryPoly(std::initializer_list<std::pair<std::vector<tessel::Index>, C>> terms) {
  Poly<Binary, C> p;
  for (const auto &[idx, c] : terms) p.AddTerm(Binary(idx.begin(), idx.end()), c);
  return p;
}

// The same input as for BinaryPoly, but the variables are spins of -1 and 1, so the same list of
// terms has other energies.
template <class C>
Poly<Ising, C> IsingPoly(std::initializer_list<std::pair<std::vector<tessel::Index>, C>> terms) {
  Poly<Ising, C> p;
  for (const auto &[idx, c] : terms) p.AddTerm(Ising(idx.begin(), idx.end()), c);
  return p;
}

tessel::client::utility::json::Document Doc(const std::string &text) {
  return tessel::client::utility::json::ParseDocument(text);
}

// The texts of the elements of a JSON array, sorted (term order is free).
std::vector<std::string> SortedElements(const std::string &array_text) {
  std::vector<std::string> out;
  int depth = 0;
  std::string cur;
  // Starts after the opening bracket and stops before the closing one. The bound is written as i +
  // 1 < size so that an empty text does not wrap the unsigned size below zero.
  for (std::size_t i = 1; i + 1 < array_text.size(); ++i) {
    const char c = array_text[i];
    if (c == '[') ++depth;
    if (c == ']') --depth;
    // Only a comma outside every inner bracket ends an element: "[[0,1,2.0],3.0]" splits into
    // "[0,1,2.0]" and "3.0". The separating comma itself is dropped.
    if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last element has no comma after it and is added here. For "[]" nothing was collected and
  // the list stays empty.
  if (!cur.empty()) out.push_back(cur);
  std::sort(out.begin(), out.end());
  return out;
}

// ---------------------------------------------------------------------------
// Settings.

TEST(QuorvelSettings, DefaultsAndChecks) {
  QuorvelClient c;
  EXPECT_EQ(c.url(), QuorvelClient::kDefaultUrl);
  EXPECT_EQ(c.token(), "");
  EXPECT_FALSE(c.proxy().has_value());
  EXPECT_TRUE(c.compression());
  EXPECT_FALSE(c.write_request_data().has_value());
  EXPECT_FALSE(c.write_response_data().has_value());
  // Unset parameters are empty optionals and not zeros, because zero is a value the caller may
  // choose and the request writer then sends.
  EXPECT_FALSE(c.parameters.timeout().has_value());
  EXPECT_FALSE(c.parameters.outputs.num_outputs().has_value());

  c.url("http://somewhere");
  try {
    // The refused value must not take the place of the old one, which is why the address is set to
    // something known first and read back after the exception.
    c.url("");
    FAIL();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "url is empty");
  }
  EXPECT_EQ(c.url(), "http://somewhere");
  // Unlike the address, an empty proxy is accepted and remains distinct from one that was never
  // set.
  c.proxy("");
  EXPECT_EQ(c.proxy(), std::optional<std::string>(""));

  struct Check {
    std::function<void()> set;
    const char *message;
  };
  // Valid values are stored first, so the reads after the loop can show that none of the refused
  // calls changed them.
  c.parameters.timeout(1000);
  c.parameters.num_gpus(2);
  c.parameters.outputs.num_outputs(3);
  for (const Check &k : {Check{[&] { c.parameters.timeout(-1); }, "time_out must be >= 0"},
                         Check{[&] { c.parameters.num_gpus(-1); }, "num_gpus must be >= 0"},
                         Check{[&] { c.parameters.outputs.num_outputs(-1); }, "num_outputs must be >= 0"}}) {
    try {
      k.set();
      FAIL() << k.message;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), k.message);
    }
  }
  EXPECT_EQ(c.parameters.timeout(), 1000);
  EXPECT_EQ(c.parameters.num_gpus(), 2);
  EXPECT_EQ(c.parameters.outputs.num_outputs(), 3);
  // Zero is the lowest value accepted, the edge of the check that refused -1.
  c.parameters.timeout(0);
  EXPECT_EQ(c.parameters.timeout(), 0);
}

TEST(QuorvelSettings, CopiesAreIndependentAndBoundToThemselves) {
  QuorvelClient a;
  a.token("t");
  a.parameters.timeout(5);
  a.parameters.outputs.sort(false);
  // The copy takes over settings at three levels: the client, its parameters and the outputs
  // nested in those. Each is then changed in the copy and read in the source, so a shared level
  // would show.
  QuorvelClient b(a);
  EXPECT_EQ(b.token(), "t");
  EXPECT_EQ(b.parameters.timeout(), 5);
  EXPECT_EQ(b.parameters.outputs.sort(), false);
  b.token("u");
  b.parameters.timeout(6);
  b.parameters.outputs.sort(true);
  EXPECT_EQ(a.token(), "t");
  EXPECT_EQ(a.parameters.timeout(), 5);
  EXPECT_EQ(a.parameters.outputs.sort(), false);
  // Assignment has to be as independent as construction. The source's timeout stays at 6 when the
  // target is set to 7 afterwards.
  a = b;
  EXPECT_EQ(a.parameters.timeout(), 6);
  a.parameters.timeout(7);
  EXPECT_EQ(b.parameters.timeout(), 6);
  // A copy that outlives its source keeps working.
  auto c = std::make_unique<QuorvelClient>(a);
  QuorvelClient d(*c);
  // The source is destroyed before the copy is used. A setter still tied to the source's storage
  // would then write to memory that is gone.
  c.reset();
  d.url("http://x");
  EXPECT_EQ(d.url(), "http://x");
}

// ---------------------------------------------------------------------------
// The request body.

TEST(QuorvelRequest, OptionMembersComeFirstInTheirOrder) {
  // A single term, so that the order of terms, which is not fixed, can't affect a comparison of
  // whole bodies.
  const auto poly = BinaryPoly<double>({{{0, 1}, 2.0}});
  struct Case {
    std::function<void(QuorvelClient &)> setup;
    std::string body;
  };
  const std::vector<Case> cases = {
      {[](QuorvelClient &) {}, R"({"polynomial":[[0,1,2.0]]})"},
      {[](QuorvelClient &c) {
         c.parameters.timeout(1000);
         c.parameters.num_gpus(1);
         // Zero outputs is a request in its own right and is written, and "outputs" appears
         // because one of its members is set. In the cases where none is set, the object is left
         // out.
         c.parameters.outputs.num_outputs(0);
       },
       R"({"timeout":1000,"num_gpus":1,"outputs":{"num_outputs":0},"polynomial":[[0,1,2.0]]})"},
      {[](QuorvelClient &c) { c.parameters.outputs.duplicate(false); },
       R"({"outputs":{"duplicate":false},"polynomial":[[0,1,2.0]]})"},
      {[](QuorvelClient &c) { c.parameters.penalty_calibration(false); },
       R"({"penalty_calibration":false,"polynomial":[[0,1,2.0]]})"},
      {[](QuorvelClient &c) {
         // Here every setter is called in the reverse of the order expected in the body, inside
         // "outputs" as well as around it, so only a fixed order in the writer can give this text.
         auto &o = c.parameters.outputs;
         o.num_outputs(4);
         o.feasibilities(true);
         o.duplicate(true);
         o.sort(false);
         o.energies(true);
         o.spins(false);
         c.parameters.penalty_calibration(true);
         c.parameters.num_gpus(0);
         c.parameters.timeout(600000);
       },
       R"({"timeout":600000,"num_gpus":0,"penalty_calibration":true,"outputs":{"spins":false,"energies":true,)"
       R"("sort":false,"duplicate":true,"feasibilities":true,"num_outputs":4},"polynomial":[[0,1,2.0]]})"},
  };
  for (const auto &c : cases) {
    // A new client for each case, or the settings of one would carry over into the body of the
    // next.
    QuorvelClient client;
    c.setup(client);
    EXPECT_EQ(client.ToJson(poly), c.body);
  }
}

TEST(QuorvelRequest, PolynomialTerms) {
  QuorvelClient c;
  // The constant term stands in the list as a bare number among the arrays. A polynomial without
  // terms gives an empty list and not a zero.
  EXPECT_EQ(c.ToJson(Poly<Binary, double>()), R"({"polynomial":[]})");
  EXPECT_EQ(c.ToJson(Poly<Binary, double>(3.0)), R"({"polynomial":[3.0]})");
  EXPECT_EQ(c.ToJson(Poly<Binary, int>(3)), R"({"polynomial":[3]})");
  // The elements are compared in sorted order by their characters: digits come before "[" and "-"
  // before "1", which explains why the constant is first and [0,-1.0] stands ahead of [0,1,2.0].
  EXPECT_EQ(SortedElements(QuorvelClient::SerializePolynomial(BinaryPoly<double>({{{0, 1}, 2.0}, {{0}, -1.0}, {{}, 3.0}}))),
            (std::vector<std::string>{"3.0", "[0,-1.0]", "[0,1,2.0]"}));
  EXPECT_EQ(SortedElements(QuorvelClient::SerializePolynomial(BinaryPoly<int>({{{4, 9}, 2}, {{7}, -1}, {{}, 3}}))),
            (std::vector<std::string>{"3", "[4,9,2]", "[7,-1]"}));
  // The smaller index comes first.
  EXPECT_EQ(QuorvelClient::SerializePolynomial(BinaryPoly<double>({{{5, 2}, 1.5}})), "[[2,5,1.5]]");
  try {
    c.ToJson(BinaryPoly<double>({{{0, 1, 2}, 1.0}, {{0}, 1.0}}));
    FAIL();
  } catch (const std::out_of_range &e) {
    EXPECT_STREQ(e.what(), "Poly must be quadratic");
  }
}

// Polynomials long enough to be written in parallel chunks give one element
// per term, each as written alone, and refuse a cubic term wherever it lies.
TEST(QuorvelRequest, LongPolynomialsWrittenInChunks) {
  const tessel::Index n = 200;  // n * (n + 1) / 2 terms, above the chunking threshold
  Poly<Binary, double> p;
  Poly<Binary, int> q;
  std::vector<std::string> want_p, want_q;
  for (tessel::Index i = 0; i < n; ++i)
    for (tessel::Index j = i; j < n; ++j) {
      // i - 0.25 * j is a multiple of 0.25 and can't cancel the 0.3. The integer coefficient in
      // the next lines is never zero either, since j is at least i and makes it -1 or less.
      const double c = 0.3 + i - 0.25 * j;  // never zero
      // On the diagonal the term has one variable and is written with one index, not with the same
      // index twice.
      p.AddTerm(i == j ? tessel::Binary{i} : tessel::Binary{i, j}, c);
      q.AddTerm(i == j ? tessel::Binary{i} : tessel::Binary{i, j}, int(i) - int(j) - 1);
      const std::string key = i == j ? "[" + std::to_string(i) : "[" + std::to_string(i) + "," + std::to_string(j);
      // The number is formatted by the library's own routine, so this test is about the grouping
      // and completeness of the elements and not about how a double is spelled.
      want_p.push_back(key + "," + tessel::client::utility::json::ToJsonText(c) + "]");
      want_q.push_back(key + "," + std::to_string(int(i) - int(j) - 1) + "]");
    }
  // Sorted in the same way as SortedElements does it, which lets the two lists be compared entry
  // by entry, and a lost or doubled term would show.
  std::sort(want_p.begin(), want_p.end());
  std::sort(want_q.begin(), want_q.end());
  EXPECT_EQ(SortedElements(QuorvelClient::SerializePolynomial(p)), want_p);
  EXPECT_EQ(SortedElements(QuorvelClient::SerializePolynomial(q)), want_q);
  // The cubic term is one among some twenty thousand, and its place depends on the polynomial's
  // own order. The exception has to reach the caller from whichever chunk meets it.
  p.AddTerm(tessel::Binary{3, 4, 5}, 1.0);
  EXPECT_THROW(QuorvelClient::SerializePolynomial(p), std::out_of_range);
}

TEST(QuorvelRequest, MatrixRowsAndTheConstantRule) {
  QuorvelClient c;
  c.parameters.timeout(1000);
  c.parameters.outputs.num_outputs(0);
  // Only cells on or above the diagonal are set. Each row is written from its diagonal on, so the
  // second row has one cell and starts with m(1, 1).
  QuboMatrix<double> m(2);
  m(0, 0) = 1;
  m(0, 1) = 2;
  m(1, 1) = 3;
  EXPECT_EQ(c.ToJson(m, -1.5),
            R"({"timeout":1000,"outputs":{"num_outputs":0},"matrix":[[1.0,2.0],[3.0]],"constant":-1.5})");

  QuorvelClient plain;
  QuboMatrix<double> m3(3);
  m3(0, 0) = 1;
  m3(0, 1) = 2;
  m3(1, 2) = -0.5;
  const std::string rows = R"("matrix":[[1.0,2.0,0.0],[0.0,-0.5],[0.0]])";
  // A real constant is left out when its size is below 1e-10. The limit itself is written, with
  // either sign: 5e-11 gives no member and 1e-10 gives one.
  const std::vector<std::pair<double, std::string>> real = {
      {4.0, ",\"constant\":4.0"}, {-4.0, ",\"constant\":-4.0"}, {0.0, ""},       {1e-11, ""},
      {5e-11, ""},                {-5e-11, ""},                 {1e-10, ",\"constant\":1e-10"},
      {-1e-10, ",\"constant\":-1e-10"}};
  for (const auto &[k, member] : real) EXPECT_EQ(plain.ToJson(m3, k), "{" + rows + member + "}") << k;

  QuboMatrix<int> mi(2);
  mi(0, 1) = -7;
  // For integer matrices the rule about tiny constants does not apply: a constant of 0 is still
  // written.
  EXPECT_EQ(plain.ToJson(mi, 0), R"({"matrix":[[0,-7],[0]],"constant":0})");
  EXPECT_EQ(plain.ToJson(mi, -3), R"({"matrix":[[0,-7],[0]],"constant":-3})");

  // A matrix without rows is an empty list, and one row that was never set holds a written zero.
  EXPECT_EQ(plain.ToJson(QuboMatrix<double>(0), 0.0), R"({"matrix":[]})");
  EXPECT_EQ(plain.ToJson(QuboMatrix<double>(1), 0.0), R"({"matrix":[[0.0]]})");
  // Many rows, written in parallel chunks, still give row i its n - i cells in order.
  QuboMatrix<int> big(40);
  // Columns stay below 100, so each value tells its row and column: 205 can only be row 2, column
  // 5. Cells that slipped to another place would be noticed.
  for (std::size_t i = 0; i < 40; ++i)
    for (std::size_t j = i; j < 40; ++j) big(i, j) = static_cast<int>(100 * i + j);
  const auto doc = Doc(plain.ToJson(big, 1));
  ASSERT_TRUE(doc["matrix"].IsArray());
  for (std::size_t i = 0; i < 40; ++i) {
    const auto &row = doc["matrix"][i];
    ASSERT_EQ(row.Size(), 40 - i);
    // Position k in the row is column i + k, because the row begins at its diagonal.
    for (std::size_t k = 0; k < row.Size(); ++k) EXPECT_EQ(row[k].GetInt(), static_cast<int>(100 * i + i + k));
  }
}

TEST(QuorvelRequest, IsingMatrixBecomesAQuboWithTheSameEnergies) {
  IsingMatrix<double> j(3);
  j(0, 1) = 1;
  j(0, 2) = 2;
  j(1, 2) = 3;
  const auto [q, k] = tessel::client::IsingToBinaryMatrix(j);
  // With s = 2q - 1, a coupling J between two spins becomes 4J on the pair, -2J on each of the two
  // variables and J in the constant. Variable 0 has couplings 1 and 2 and gets -6, its pairs get 4
  // and 8, and the constant is 1 + 2 + 3 = 6. The cells are stored row by row from the diagonal.
  const std::vector<double> expected = {-6, 4, 8, -8, 12, -10};
  EXPECT_EQ(q.data(), expected);
  EXPECT_EQ(k, 6.0);

  // Random fields and couplings: every spin assignment keeps its energy.
  std::mt19937 rng(3);
  // The generator's seed is fixed, so every run checks the same matrix.
  std::uniform_int_distribution<int> cell(-5, 5);
  IsingMatrix<int> r(4);
  for (std::size_t a = 0; a < 4; ++a)
    for (std::size_t b = a; b < 4; ++b) r(a, b) = cell(rng);
  const auto [rq, rk] = tessel::client::IsingToBinaryMatrix(r);
  for (int bits = 0; bits < 16; ++bits) {
    // The binary sum starts from the converted constant. Without it the two energies would differ
    // by the same amount for every assignment.
    int ising = 0, qubo = rk;
    for (std::size_t a = 0; a < 4; ++a) {
      const int sa = (bits >> a & 1) ? 1 : -1, qa = bits >> a & 1;
      for (std::size_t b = a; b < 4; ++b) {
        const int sb = (bits >> b & 1) ? 1 : -1, qb = bits >> b & 1;
        // A diagonal cell is a field and multiplies its spin once. Multiplying by the spin twice
        // would always give 1 and lose the sign. In the binary sum below the square does no harm,
        // since 0 and 1 equal their squares.
        ising += a == b ? r(a, a) * sa : r(a, b) * sa * sb;
        qubo += rq(a, b) * qa * qb;
      }
    }
    EXPECT_EQ(ising, qubo) << bits;
  }
}

TEST(QuorvelRequest, ConstraintTerms) {
  QuorvelClient c;
  const auto objective = BinaryPoly<double>({{{0}, -1.0}});
  using Real = FakeTerm<double, double>;
  std::vector<Real> none;
  // An empty list of constraints still writes the member. The calls without this argument leave it
  // out.
  EXPECT_EQ(c.ToJson(objective, none), R"({"polynomial":[[0,-1.0]],"constraints":[]})");

  // A comparison: the constraint polynomial on the left.
  std::vector<Real> le = {Real{BinaryPoly<double>({{{1}, 1.0}}), std::make_pair(1u, 1.0), 2.0}};
  // This first dump is made for its side effect: it fills the penalty that the next lines read to
  // build the expected text.
  c.ToJson(objective, le);
  EXPECT_EQ(le[0].updates, 1);  // the missing penalty was computed once
  const std::string penalty = QuorvelClient::SerializePolynomial(*le[0].penalty);
  EXPECT_EQ(c.ToJson(objective, le), R"({"polynomial":[[0,-1.0]],"constraints":[{"multiplier":2.0,"penalty":)" +
                                         penalty + R"(,"condition":{"left":[[1,1.0]],"op":"LE","right":1.0}}]})");
  // The second dump used the stored penalty, so the count has not moved.
  EXPECT_EQ(le[0].updates, 1);

  // No comparison: the penalty stated as equal to zero.
  std::vector<Real> bare = {Real{BinaryPoly<double>({{{0, 1}, 1.0}}), std::nullopt, 3.0}};
  // Without a comparison the writer has no left side or operator to state, so it repeats the
  // penalty as the left side, with EQ and a right side of zero.
  EXPECT_EQ(c.ToJson(objective, bare),
            R"({"polynomial":[[0,-1.0]],"constraints":[{"multiplier":3.0,"penalty":[[0,1,1.0]],)"
            R"("condition":{"left":[[0,1,1.0]],"op":"EQ","right":0.0}}]})");

  // Integer family, and integer constraints with a real multiplier.
  using Int = FakeTerm<int, int>;
  std::vector<Int> ints = {Int{BinaryPoly<int>({{{0, 1}, 1}}), std::nullopt, 2}};
  // All numbers stay integers here, including the multiplier and the zero on the right, which the
  // real family writes as 0.0.
  EXPECT_EQ(c.ToJson(BinaryPoly<int>({{{0}, -1}}), ints),
            R"({"polynomial":[[0,-1]],"constraints":[{"multiplier":2,"penalty":[[0,1,1]],)"
            R"("condition":{"left":[[0,1,1]],"op":"EQ","right":0}}]})");
  using Mixed = FakeTerm<int, double>;
  // Pairs each operator code with its text. The integer constraint writes its left and right sides
  // without decimals, while the real multiplier next to them is written as 2.0.
  for (const auto &[kind, op] : std::vector<std::pair<uint32_t, std::string>>{
           {0, "EQ"}, {1, "LE"}, {2, "GE"}, {3, "LT"}, {4, "GT"}}) {
    std::vector<Mixed> mixed = {Mixed{BinaryPoly<int>({{{2}, 1}}), std::make_pair(kind, 1), 2.0}};
    const std::string body = c.ToJson(objective, mixed);
    // Only the parts before and after the penalty are compared, because the order of the penalty's
    // terms is not fixed.
    EXPECT_NE(body.find(R"({"multiplier":2.0,"penalty":)"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("condition":{"left":[[2,1]],"op":")" + op + R"(","right":1}})"), std::string::npos) << body;
  }

  // The matrix form with constraints.
  QuboMatrix<double> m(1);
  m(0, 0) = -1;
  // The constraints come after the constant. They take the same text as behind a polynomial, since
  // the same terms are used for both forms.
  EXPECT_EQ(c.ToJson(m, 2.5, bare),
            R"({"matrix":[[-1.0]],"constant":2.5,"constraints":[{"multiplier":3.0,"penalty":[[0,1,1.0]],)"
            R"("condition":{"left":[[0,1,1.0]],"op":"EQ","right":0.0}}]})");

  // A long list written in parallel chunks equals the terms written one by one.
  std::vector<Real> many;
  for (int i = 0; i < 100; ++i)
    many.push_back(Real{BinaryPoly<double>({{{static_cast<tessel::Index>(i)}, 1.0}}), std::make_pair(2u, 0.5 * i),
                        1.0 + i});
  // The dump has to come before the loop that builds the expected text: it fills the penalty and
  // left side of each term, and the loop reads both without testing them.
  const std::string body = c.ToJson(objective, many);
  std::string expected = R"({"polynomial":[[0,-1.0]],"constraints":[)";
  for (std::size_t i = 0; i < many.size(); ++i) {
    const Real &t = many[i];
    // Index, right side and multiplier differ from term to term: term 3 has variable 3, a right
    // side of 1.5 and a multiplier of 4.0. Chunks joined in the wrong order would therefore not
    // match.
    expected += (i ? ",{" : "{") + std::string(R"("multiplier":)") + tessel::client::utility::json::ToJsonText(t.multiplier) +
                R"(,"penalty":)" + QuorvelClient::SerializePolynomial(*t.penalty) + R"(,"condition":{"left":)" +
                QuorvelClient::SerializePolynomial(*t.left) + R"(,"op":"GE","right":)" +
                tessel::client::utility::json::ToJsonText(t.comparison->second) + "}}";
  }
  EXPECT_EQ(body, expected + "]}");

  // A cubic penalty fails the dump.
  std::vector<Real> cubic = {Real{BinaryPoly<double>({{{0, 1, 2}, 1.0}}), std::nullopt, 1.0}};
  // The penalty is set by hand, so the access function returns it as it is and never squares the
  // polynomial.
  cubic[0].penalty = cubic[0].poly;
  EXPECT_THROW(c.ToJson(objective, cubic), std::out_of_range);
}

// ---------------------------------------------------------------------------
// Reading the answer.

struct WarningCapture {
  std::vector<std::string> seen;
  // Member initialisers run before the constructor's body, so this holds the sink that was in
  // place earlier, not the one installed below.
  tessel::client::WarningSink saved = tessel::client::output_warning;
  WarningCapture() {
    // The sink keeps a pointer to this object, so the object must stay in one place until its
    // destructor has put the old sink back.
    tessel::client::output_warning = [this](const std::string &m) { seen.push_back(m); };
  }
  ~WarningCapture() { tessel::client::output_warning = saved; }
};

TEST(ClientErrors, TextIsTheMessageOrTheCode) {
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"", 404, "404"}, {"", -1, "-1"}, {"engine down", 500, "engine down"}};
  for (const auto &[message, code, text] : cases) {
    try {
      throw QuorvelError(message, code);
    } catch (const tessel::client::ClientError &e) {
      // An empty message is replaced by the code as text, -1 included. Catching the base class by
      // reference keeps both the text and the code of the derived error.
      EXPECT_EQ(std::string(e.what()), text);
      EXPECT_EQ(e.code, code);
    }
  }
  EXPECT_THROW(throw tessel::client::NECError("x", 1), std::runtime_error);
}

TEST(QuorvelAnswer, WarningsGoToStandardErrorUntilReplaced) {
  testing::internal::CaptureStderr();
  tessel::client::output_warning("engine is busy");
  // The default sink adds the line break itself, so callers pass the message without one.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "engine is busy\n");
}

TEST(QuorvelAnswer, Solutions) {
  auto r = QuorvelClient::ParseResult(Doc(R"({"spins":[[1,-1],[0,1]],"energies":[-3.5]})"));
  ASSERT_EQ(r.solutions.size(), 2u);
  EXPECT_EQ(r.solutions[0].values, (std::vector<int>{1, -1}));
  EXPECT_EQ(r.solutions[0].energy, -3.5);
  EXPECT_EQ(r.solutions[1].values, (std::vector<int>{0, 1}));
  // There are two rows but only one energy, so the second solution gets NaN. It has to be tested
  // with isnan, because NaN is not equal even to itself.
  EXPECT_TRUE(std::isnan(r.solutions[1].energy));
  EXPECT_EQ(r.solutions[0].frequency, 1u);
  EXPECT_EQ(r.solutions[1].frequency, 1u);

  r = QuorvelClient::ParseResult(Doc(R"({"energies":[1,2,3]})"));
  // Energies alone are enough to make solutions, and their values are then empty. An answer may
  // thus hold fewer energies than rows or no rows at all.
  ASSERT_EQ(r.solutions.size(), 3u);
  EXPECT_TRUE(r.solutions[2].values.empty());
  EXPECT_EQ(r.solutions[2].energy, 3.0);

  // The first of two members of one name counts; any number is an energy.
  r = QuorvelClient::ParseResult(Doc(R"({"spins":[[1],[0]],"energies":[18446744073709551615],"energies":[9]})"));
  ASSERT_EQ(r.solutions.size(), 2u);
  // The number is 2^64 - 1, which no double holds exactly. The answer and the literal round to the
  // same double, so they compare equal.
  EXPECT_EQ(r.solutions[0].energy, 18446744073709551615.0);
  // If the second "energies" had been used, or joined to the first, this would be a number.
  EXPECT_TRUE(std::isnan(r.solutions[1].energy));
  // A row may be empty when the variable count is not known or is 0.
  EXPECT_TRUE(QuorvelClient::ParseResult(Doc(R"({"spins":[[]]})"), 0).solutions[0].values.empty());
}

// Parts of the solutions of another JSON type are refused, naming the
// solution (and the variable); so is an empty row of a problem with variables.
TEST(QuorvelAnswer, SolutionsOfOtherTypesAreRefused) {
  // A real number is refused even when it is whole, and so are true and false. 3000000000 is an
  // integer but exceeds 2147483647, the largest in 32 bits. Numbers in the messages count from
  // zero, for variables and solutions alike.
  const std::pair<const char *, const char *> cases[] = {
      {R"({"spins":[[1,1.0]]})", "The engine returned the real number 1.0 for variable 1, where an integer is read (solution 0)"},
      {R"({"spins":[[0],[1,0,"1"]]})", "The engine returned the string \"1\" for variable 2, where an integer is read (solution 1)"},
      {R"({"spins":[[true,false]]})", "The engine returned true for variable 0, where an integer is read (solution 0)"},
      {R"({"spins":[[3000000000]]})",
       "The engine returned the integer 3000000000 for variable 0, where an integer of 32 bits is read (solution 0)"},
      {R"({"spins":[[1],5]})", "The engine returned the integer 5 as a row of \"spins\", where an array is read (solution 1)"},
      {R"({"spins":{"0":[1]}})", "The engine returned an object as \"spins\", where an array is read"},
      {R"({"energies":[1,"2"]})",
       "The engine returned the string \"2\" as an element of \"energies\", where a number is read (solution 1)"},
      {R"({"energies":[null]})", "The engine returned null as an element of \"energies\", where a number is read (solution 0)"},
      {R"({"spins":[[1,0,1],[]]})", "The engine returned a solution of 0 values for a problem of 3 variables (solution 1)"},
  };
  for (const auto &[text, message] : cases) {
    try {
      // Three variables are expected. Some rows in these cases hold only one value, and the error
      // reported is still the one about the type.
      QuorvelClient::ParseResult(Doc(text), 3);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const QuorvelError &e) {
      EXPECT_STREQ(e.what(), message);
      EXPECT_EQ(e.code, -1);
    }
  }
}

TEST(QuorvelAnswer, TimingParametersAndFeasibilities) {
  auto r = QuorvelClient::ParseResult(Doc(R"({
      "execution_time":{"annealing_time":12.9,"queue_time":3,"cpu_time":"x","time_stamps":[1,null,2.5,false]},
      "execution_parameters":{"timeout":1000,"num_gpus":2,"num_iterations":7,"penalty_calibration":true,
                              "penalty_multipliers":[1,0.5],"version":"v9"},
      "feasibilities":[true,1,false,null]})"));
  EXPECT_EQ(r.timing.annealing_time, 12.9);
  EXPECT_EQ(r.timing(), 12.9);
  EXPECT_EQ(r.timing.queue_time, 3.0);
  // The measurements are read leniently, unlike the solutions: a string where a number belongs
  // gives zero and no error.
  EXPECT_EQ(r.timing.cpu_time, 0.0);
  // Elements that are no number become 0.0 instead of being dropped, so each remaining stamp keeps
  // its position.
  EXPECT_EQ(r.timing.time_stamps, (std::vector<double>{1.0, 0.0, 2.5, 0.0}));
  const auto &e = r.execution_parameters;
  EXPECT_EQ(e.timeout, 1000.0);
  EXPECT_EQ(e.num_gpus, 2);
  EXPECT_EQ(e.num_iterations, 7);
  EXPECT_TRUE(e.penalty_calibration);
  EXPECT_EQ(e.penalty_multipliers, (std::vector<double>{1.0, 0.5}));
  EXPECT_EQ(e.version, "v9");
  // Only a JSON true counts as feasible. The number 1 does not, and entries of other types keep
  // their place as false.
  EXPECT_EQ(r.feasibilities, (std::vector<bool>{true, false, false, false}));

  // Every member here has the wrong type or range: 2.0 is a real number where an integer is read,
  // and 4294967296 is 2^32 and does not fit an int. Each falls back to its default and the rest of
  // the answer is still read.
  r = QuorvelClient::ParseResult(Doc(R"({"execution_time":[1],
      "execution_parameters":{"num_gpus":2.0,"num_iterations":4294967296,"penalty_calibration":1,"version":3}})"));
  EXPECT_EQ(r.timing.annealing_time, 0.0);
  EXPECT_TRUE(r.timing.time_stamps.empty());
  EXPECT_EQ(r.execution_parameters.num_gpus, 0);
  EXPECT_EQ(r.execution_parameters.num_iterations, 0);
  EXPECT_FALSE(r.execution_parameters.penalty_calibration);
  EXPECT_EQ(r.execution_parameters.version, "");
}

TEST(QuorvelAnswer, NonObjectsGiveAnEmptyResultAndMessagesBecomeWarnings) {
  WarningCapture warnings;
  // The last text is an array that merely contains the word "message". It is no object with such a
  // member, so it must not cause a warning.
  for (const char *text : {"[]", "{}", "3", "null", R"(["message"])"}) {
    const auto r = QuorvelClient::ParseResult(Doc(text));
    EXPECT_TRUE(r.solutions.empty());
    EXPECT_TRUE(r.feasibilities.empty());
    EXPECT_EQ(r.timing.annealing_time, 0.0);
    EXPECT_EQ(r.execution_parameters.version, "");
  }
  // An empty message and one that is no string are both passed over without a warning.
  QuorvelClient::ParseResult(Doc(R"({"message":""})"));
  QuorvelClient::ParseResult(Doc(R"({"message":5})"));
  EXPECT_TRUE(warnings.seen.empty());
  const auto r = QuorvelClient::ParseResult(Doc(R"({"message":"engine is busy","energies":[1]})"));
  EXPECT_EQ(warnings.seen, std::vector<std::string>{"engine is busy"});
  // The warning does not stop the reading: the energy beside it still becomes a solution.
  EXPECT_EQ(r.solutions.size(), 1u);
}

// ---------------------------------------------------------------------------
// The exchange with the engine.

std::string ReadFile(const std::string &path) {
  // Opened in binary mode so that the bytes can be compared exactly. A file that can't be opened
  // gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp writes the final name into this buffer, so it has to be an array that can be changed
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/ostrel-quorvel-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    // With an error code passed in, a failed removal raises no exception, which would end the
    // program if it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

TEST(QuorvelExchange, SolvesPolynomialsAndMatricesOfEveryKind) {
  standin::Server server({"--token", "tok"});
  QuorvelClient c;
  c.url(server.url() + "/v1");
  c.token("tok");
  c.parameters.outputs.num_outputs(0);

  // 2 q0 q1 - q0 - q2 + 1: the minimum -1 at [1, 0, 1].
  auto r = c.Solve(BinaryPoly<double>({{{0, 1}, 2.0}, {{0}, -1.0}, {{2}, -1.0}, {{}, 1.0}}));
  ASSERT_EQ(r.solutions.size(), 8u);
  EXPECT_EQ(r.solutions[0].values, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(r.solutions[0].energy, -1.0);
  EXPECT_GE(r.timing.annealing_time, 0.0);
  EXPECT_EQ(r.timing.queue_time, 0.25);
  EXPECT_EQ(r.execution_parameters.version, "1.2.3-standin");
  EXPECT_EQ(r.feasibilities.size(), 8u);

  // Integer coefficients.
  r = c.Solve(BinaryPoly<int>({{{0, 1}, 3}, {{1}, -2}}));
  // 3 q0 q1 - 2 q1 is lowest with q1 alone: -2, against 1 when both are set and 0 when neither is.
  EXPECT_EQ(r.solutions[0].values, (std::vector<int>{0, 1}));
  EXPECT_EQ(r.solutions[0].energy, -2.0);

  // Ising: s0 s1 + s0 has its minimum -2 at s0 = -1, s1 = 1; bits come back as spins.
  r = c.Solve(IsingPoly<double>({{{0, 1}, 1.0}, {{0}, 1.0}}));
  EXPECT_EQ(r.solutions[0].values, (std::vector<int>{-1, 1}));
  EXPECT_EQ(r.solutions[0].energy, -2.0);
  for (const auto &s : r.solutions)
    for (int v : s.values) EXPECT_TRUE(v == 1 || v == -1);
  r = c.Solve(IsingPoly<int>({{{0, 1}, -1}}));
  // Equal spins give -1 whether both are up or both down, so only the energy is checked and not
  // which of the two comes first.
  EXPECT_EQ(r.solutions[0].energy, -1.0);

  // A QUBO matrix with its constant.
  QuboMatrix<double> m(2);
  m(0, 0) = -1;
  m(0, 1) = 3;
  m(1, 1) = -2;
  r = c.Solve(m, 0.5);
  EXPECT_EQ(r.solutions[0].values, (std::vector<int>{0, 1}));
  // q1 alone gives -2, and the constant raises it to -1.5. Setting both variables would cancel to
  // 0 before the constant.
  EXPECT_EQ(r.solutions[0].energy, -1.5);

  // An Ising matrix: the request carries the converted rows and constant.
  server.Reset();
  IsingMatrix<double> j(3);
  j(0, 1) = 1;
  j(0, 2) = 2;
  j(1, 2) = 3;
  r = c.Solve(j, 0.5);
  const auto all = server.Requests();
  const auto posted = server.RequestsTo(all, "/v1/solve");
  ASSERT_EQ(posted.size(), 1u);
  const auto &body = (*posted[0])["json"];
  // The converted couplings add 6 to the constant and the caller gave 0.5, so both parts have to
  // be in the request.
  EXPECT_EQ(body["constant"].GetDouble(), 6.5);
  EXPECT_EQ(body["matrix"][0][0].GetDouble(), -6.0);
  // Rows start at the diagonal, so the second cell of row 1 belongs to variables 1 and 2 and holds
  // 4 * 3 = 12.
  EXPECT_EQ(body["matrix"][1][1].GetDouble(), 12.0);
  // Spins with the lowest energy: J01 s0 s1 + J02 s0 s2 + J12 s1 s2 + 0.5.
  double best = 1e9;
  for (int bits = 0; bits < 8; ++bits) {
    const int s0 = bits & 1 ? 1 : -1, s1 = bits & 2 ? 1 : -1, s2 = bits & 4 ? 1 : -1;
    best = std::min(best, 1.0 * s0 * s1 + 2.0 * s0 * s2 + 3.0 * s1 * s2 + 0.5);
  }
  // Exact comparison is fine because each sum is a small multiple of 0.5, which a double holds
  // without rounding. The lowest is -3.5, with s2 opposite to the other two.
  EXPECT_EQ(r.solutions[0].energy, best);
  const auto &v = r.solutions[0].values;
  EXPECT_EQ(1.0 * v[0] * v[1] + 2.0 * v[0] * v[2] + 3.0 * v[1] * v[2] + 0.5, best);
}

TEST(QuorvelExchange, LargerProblemsAreSolvedToo) {
  // Beyond brute-force size the stand-in searches locally; a separable
  // problem still has its optimum found: x_i = 1 where the weight is negative.
  standin::Server server;
  QuorvelClient c;
  c.url(server.url());
  Poly<Binary, double> p;
  double best = 0;
  for (tessel::Index i = 0; i < 30; ++i) {
    // Every third weight is positive and has to stay off. The others are negative and whole, so
    // their sum of -320 is exact and can be compared for equality.
    const double w = i % 3 == 0 ? 1.0 + i : -1.0 - i;
    p.AddTerm(Binary::Single(i), w);
    if (w < 0) best += w;
  }
  const auto r = c.Solve(p);
  ASSERT_EQ(r.solutions.size(), 1u);
  EXPECT_EQ(r.solutions[0].energy, best);
  ASSERT_EQ(r.solutions[0].values.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(r.solutions[0].values[i], i % 3 == 0 ? 0 : 1);
}

TEST(QuorvelExchange, SendsConstraintsUnfolded) {
  standin::Server server;
  QuorvelClient c;
  c.url(server.url());
  c.parameters.outputs.num_outputs(0);
  // Minimise -q0 - 2 q1 under q0 + q1 == 1: q1 alone.
  using Real = FakeTerm<double, double>;
  // Code 0 is an equality, so exactly one of the two variables may be set. Setting both would give
  // an objective of -3 but cost 5 * (2 - 1)^2 = 5, which makes it worse than q1 alone.
  std::vector<Real> terms = {Real{BinaryPoly<double>({{{0}, 1.0}, {{1}, 1.0}}), std::make_pair(0u, 1.0), 5.0}};
  const auto r = c.Solve(BinaryPoly<double>({{{0}, -1.0}, {{1}, -2.0}}), terms);
  ASSERT_EQ(r.solutions.size(), 4u);
  EXPECT_EQ(r.solutions[0].values, (std::vector<int>{0, 1}));
  // The penalty is zero for a solution that meets the constraint, so the energy is that of the
  // objective alone.
  EXPECT_EQ(r.solutions[0].energy, -2.0);
  ASSERT_EQ(r.feasibilities.size(), 4u);
  EXPECT_TRUE(r.feasibilities[0]);
  // Of the four assignments only [0, 1] and [1, 0] have a sum of 1.
  EXPECT_EQ(std::count(r.feasibilities.begin(), r.feasibilities.end(), true), 2);
  EXPECT_EQ(r.execution_parameters.penalty_multipliers, std::vector<double>{5.0});
}

TEST(QuorvelExchange, DumpsTheExactRequestAndAnswer) {
  standin::Server server;
  TempDir dir;
  QuorvelClient c;
  c.url(server.url());
  c.token("secret");
  c.write_request_data(dir.path + "/request.json");
  c.write_response_data(dir.path + "/response.json");
  const auto poly = BinaryPoly<double>({{{0, 1}, -1.0}});
  c.Solve(poly);
  // Compression is on by default, yet the file holds the plain JSON text. The polynomial has one
  // term, so writing it a second time gives the same text.
  EXPECT_EQ(ReadFile(dir.path + "/request.json"), c.ToJson(poly));
  const auto answer = Doc(ReadFile(dir.path + "/response.json"));
  ASSERT_TRUE(answer.IsObject());
  EXPECT_TRUE(answer.HasMember("spins"));
  // The dumps hold the bodies only, never the token.
  EXPECT_EQ(ReadFile(dir.path + "/request.json").find("secret"), std::string::npos);

  // An empty path writes nothing; a path in a missing directory stops the solve before the POST.
  server.Reset();
  QuorvelClient d;
  d.url(server.url());
  d.write_request_data("");
  d.write_response_data("");
  d.Solve(poly);
  // The temporary directory exists but the one below it was never created, so opening the file for
  // writing fails.
  const std::string missing = dir.path + "/missing/request.json";
  d.write_request_data(missing);
  try {
    d.Solve(poly);
    FAIL();
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()), "Failed to write file: " + missing);
  }
  // The one request belongs to the solve with empty paths. The count starts at the reset above and
  // excludes the first client's solve.
  EXPECT_EQ(server.RequestsTo(server.Requests(), "/solve").size(), 1u);
}

TEST(QuorvelExchange, CompressionSwitch) {
  standin::Server server;
  QuorvelClient c;
  c.url(server.url());
  const auto poly = BinaryPoly<double>({{{0}, -1.0}});
  c.Solve(poly);
  c.compression(false);
  c.Solve(poly);
  const auto all = server.Requests();
  const auto posted = server.RequestsTo(all, "/solve");
  ASSERT_EQ(posted.size(), 2u);
  // The first request was sent before the switch was changed and shows the default. The second
  // comes from the same client, so the setting takes effect from one call to the next.
  EXPECT_STREQ((*posted[0])["headers"]["Content-Encoding"].GetString(), "gzip");
  EXPECT_FALSE((*posted[1])["headers"].HasMember("Content-Encoding"));
  for (const auto *p : posted) {
    EXPECT_FALSE((*p)["headers"].HasMember("Accept-Encoding"));
    // The coefficient -1.0 arrives as a real number, so its decimal part survives the trip both
    // with and without compression.
    EXPECT_TRUE((*p)["json"]["polynomial"][0][1].IsDouble());
  }
}

struct ErrorCase {
  std::string script;
  // An empty text means that the wording is not compared, only that there is some.
  std::string message;
  int code;
  std::size_t posts;  // POST requests that reached the engine
};

TEST(QuorvelExchange, ServiceErrorsBecomeQuorvelErrors) {
  // Each solve asks for the health first, and a failure there leaves zero posts. A JSON body
  // supplies the text, from "status" for the health check and from "error" for the solve, while a
  // body that is no JSON leaves the code and its reason phrase. Errors that don't come from a
  // status, such as an unreadable answer or a closed connection, carry -1.
  const std::vector<ErrorCase> cases = {
      {R"([{"path":"health","status":503,"body":{"status":"down"}}])", "status: down", 503, 0},
      {R"([{"path":"health","status":503,"body":"<html>busy</html>"}])", "503: Service Unavailable", 503, 0},
      {R"([{"path":"health","status":503,"body":{}}])", "status: ", 503, 0},
      {R"([{"path":"solve","status":400,"body":{"error":"matrix too large"}}])", "matrix too large", 400, 1},
      {R"([{"path":"solve","status":400,"body":{}}])", "400", 400, 1},
      {R"([{"path":"solve","status":400,"body":"not json"}])", "400: Bad Request", 400, 1},
      {R"([{"path":"solve","status":200,"body":""}])", "Response json parse failed: The document is empty.", -1, 1},
      {R"([{"path":"solve","status":200,"body":"{} {}"}])",
       "Response json parse failed: The document root must not be followed by other values.", -1, 1},
      // A request that reached the service is never sent again.
      {R"([{"path":"solve","close":true}])", "", -1, 1},
  };
  standin::Server server;
  QuorvelClient c;
  c.url(server.url());
  for (const auto &k : cases) {
    // The server is shared by all cases, so its record is cleared each time. Otherwise the count
    // of posts at the end would include earlier cases.
    server.Reset();
    server.Script(k.script);
    try {
      c.Solve(BinaryPoly<double>({{{0}, 1.0}}));
      ADD_FAILURE() << k.script;
    } catch (const tessel::client::ClientError &e) {
      // Caught as the base class so that a client error of another kind is reported by this check
      // instead of leaving the test as an unhandled exception.
      EXPECT_NE(dynamic_cast<const QuorvelError *>(&e), nullptr);
      if (!k.message.empty()) EXPECT_EQ(std::string(e.what()), k.message) << k.script;
      else EXPECT_FALSE(std::string(e.what()).empty());
      EXPECT_EQ(e.code, k.code) << k.script;
    }
    EXPECT_EQ(server.RequestsTo(server.Requests(), "/solve").size(), k.posts) << k.script;
  }
}

// The engine's values are bits, one per variable of the request; anything
// else is refused before it is used, naming the solution.
TEST(QuorvelExchange, RefusesValuesThatDoNotFitTheProblem) {
  standin::Server server;
  QuorvelClient c;
  c.url(server.url());
  // The problem has three variables although only two are used, because the count follows the
  // highest index, 2. Rows therefore need three values.
  const auto poly = BinaryPoly<double>({{{0, 2}, 1.0}});
  // Energies without spins (spins not asked for) and full rows pass.
  server.Script(R"([{"path":"solve","status":200,"body":{"energies":[1.0,2.0]}}])");
  EXPECT_EQ(c.Solve(poly).solutions.size(), 2u);
  server.Script(R"([{"path":"solve","status":200,"body":{"energies":[1.0],"spins":[[1,0,1],[1,1,1]]}}])");
  // There is one energy for two rows, and that is accepted: the length of each row is checked, not
  // the number of energies.
  EXPECT_EQ(c.Solve(poly).solutions.size(), 2u);
  const std::pair<const char *, const char *> faults[] = {
      {R"({"spins":[[1,0,1],[]]})", "The engine returned a solution of 0 values for a problem of 3 variables (solution 1)"},
      {R"({"spins":[[1,"0",1]]})", "The engine returned the string \"0\" for variable 1, where an integer is read (solution 0)"},
      {R"({"spins":[[1,0,1],[1,0]]})", "The engine returned a solution of 2 values for a problem of 3 variables (solution 1)"},
      {R"({"spins":[[1,1,1,1]]})", "The engine returned a solution of 4 values for a problem of 3 variables (solution 0)"},
      {R"({"spins":[[0,0,0],[5,-7,2]]})", "The engine returned the value 5 for variable 0, which is neither 0 nor 1 (solution 1)"},
      {R"({"spins":[[1,0,-1]]})", "The engine returned the value -1 for variable 2, which is neither 0 nor 1 (solution 0)"},
  };
  // The text is put into a scripted answer with status 200, so the refusal comes from reading the
  // values and not from the exchange itself.
  for (const auto &[body, message] : faults) {
    server.Script(std::string(R"([{"path":"solve","status":200,"body":)") + body + "}]");
    try {
      c.Solve(poly);
      ADD_FAILURE() << "accepted: " << body;
    } catch (const QuorvelError &e) {
      EXPECT_STREQ(e.what(), message);
      EXPECT_EQ(e.code, -1);
    }
  }
  // Spins are checked as the bits they travel as: a -1 is refused too.
  server.Script(R"([{"path":"solve","status":200,"body":{"spins":[[-1,1]]}}])");
  // The request is sent as a binary problem, and the bits are turned into spins only after the
  // answer has been checked. A -1 on the wire is thus no bit, even if it would be a valid spin.
  EXPECT_THROW(c.Solve(IsingPoly<double>({{{0, 1}, 1.0}})), QuorvelError);
  server.Script(R"([{"path":"solve","status":200,"body":{"spins":[[0]]}}])");
  QuboMatrix<int> m(2);
  // For a matrix the variable count is its size, here 2, so a row with a single value is refused.
  EXPECT_THROW(c.Solve(m, 0), QuorvelError);
}

TEST(QuorvelExchange, VersionAndItsErrors) {
  standin::Server server({"--version", "7.0"});
  QuorvelClient c;
  c.url(server.url() + "/api/");
  // The address ends in a slash and still works, so one closing slash makes no difference to the
  // path that is asked for.
  EXPECT_EQ(c.Version(), "7.0");
  server.Script(R"([{"path":"health","status":503,"body":{"status":"down"}}])");
  try {
    c.Version();
    FAIL();
  } catch (const QuorvelError &e) {
    // The version query words this failure without a colon, whereas the health check ahead of a
    // solve reports "status: " and then the text.
    EXPECT_STREQ(e.what(), "status down");
    EXPECT_EQ(e.code, 503);
  }
  server.Script(R"([{"path":"health","status":200,"body":[1]}])");
  // An answer that is valid JSON but no object gives an empty version and not an error.
  EXPECT_EQ(c.Version(), "");

  int port;
  {
    standin::Server gone;
    // The port is noted while the server runs. It stops at the end of the block, which leaves a
    // port number where nobody is expected to listen.
    port = gone.port();
  }
  c.url("http://127.0.0.1:" + std::to_string(port));
  try {
    c.Version();
    FAIL();
  } catch (const QuorvelError &e) {
    EXPECT_STREQ(e.what(), "Connection failed");
    EXPECT_EQ(e.code, -1);
  }
  c.url("http://h.example/a//");
  // Two closing slashes are too many, and the refusal comes from the call and not from the setter,
  // which took the address without complaint.
  EXPECT_THROW(c.Version(), std::invalid_argument);
}

TEST(QuorvelExchange, SigintDuringTheSolveEndsIt) {
  standin::Server server;
  server.Script(R"([{"path":"solve","delay":60,"status":200,"body":{}}])");
  TempDir dir;
  QuorvelClient c;
  c.url(server.url());
  c.write_request_data(dir.path + "/request.json");
  c.write_response_data(dir.path + "/response.json");
  std::thread sender([&] {
    // The signal must wait until the request has arrived, because then the client is known to be
    // waiting. A SIGINT sent before the client's handler is in place would, by default, end the
    // whole test program.
    while (server.RequestsTo(server.Requests(), "/solve").empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(getpid(), SIGINT);
  });
  struct sigaction before {};
  // Read before the solve starts. The other thread can't have sent its signal yet, since no
  // request has been made.
  sigaction(SIGINT, nullptr, &before);
  try {
    c.Solve(BinaryPoly<double>({{{0}, 1.0}}));
    FAIL();
  } catch (const tessel::utility::KeyboardInterrupt &e) {
    EXPECT_STREQ(e.what(), "KeyboardInterrupt");
  }
  sender.join();
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  // The request file is written before the POST and remains after the interrupt. The response file
  // would be written only once an answer had come, so it must not exist.
  EXPECT_TRUE(std::filesystem::exists(dir.path + "/request.json"));
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/response.json"));
  // The abandoned request is not made again.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.RequestsTo(server.Requests(), "/solve").size(), 1u);
}

// A server that takes the health check and never answers: Ctrl-C ends the
// wait of the solve and of the version query alike, and nothing is posted.
TEST(QuorvelExchange, SigintDuringASilentHealthCheckEndsIt) {
  standin::Server server;
  // Two delayed answers are scripted, one for each of the two calls below.
  server.Script(R"([{"path":"health","delay":60,"status":200,"body":{}},
                    {"path":"health","delay":60,"status":200,"body":{}}])");
  TempDir dir;
  QuorvelClient c;
  c.url(server.url());
  c.write_request_data(dir.path + "/request.json");
  const std::function<void()> calls[] = {[&] { c.Solve(BinaryPoly<double>({{{0}, 1.0}})); }, [&] { c.Version(); }};
  // The server's record is not cleared between the calls, so the second sender has to wait for two
  // health requests in total. Waiting for one again would let it fire before its own call had
  // started.
  std::size_t asked = 0;
  for (const auto &call : calls) {
    ++asked;
    std::thread sender([&] {
      while (server.RequestsTo(server.Requests(), "/health").size() < asked)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      kill(getpid(), SIGINT);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(call(), tessel::utility::KeyboardInterrupt);
    sender.join();
    // Far below the scripted delay of 60 seconds, so a call that sat out the delay and only then
    // noticed the signal would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  // The request file is written only after the health check has passed, so an interrupt during the
  // check leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/request.json"));
  EXPECT_TRUE(server.RequestsTo(server.Requests(), "/solve").empty());
}

}  // namespace
