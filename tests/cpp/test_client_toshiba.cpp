// The Toshiba SBM and SQBM+ clients: number texts, query strings, the
// MatrixMarket body and the readers of both servers' answers. The exchange
// and the HDF5 bodies are tested from Python against the loopback stand-in
// (here only the refusal of values beyond the bodies' floats).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "client_test_util.hpp"
#include "client/common/errors.hpp"
#include "client/common/json_reader.hpp"
#include "client/toshiba/hdf5_request.hpp"
#include "client/toshiba/sbm_client.hpp"
#include "client/toshiba/sqbm2_client.hpp"
#include "test_client_standin.hpp"

using tessel::Binary;
using tessel::Poly;
using tessel::QuboMatrix;
using tessel::client::ToshibaSbmClient;
using tessel::client::ToshibaSbmClientError;
using tessel::client::ToshibaSqbm2Client;
using tessel::client::ToshibaSqbm2ClientError;
namespace toshiba = tessel::client::toshiba;

using client_test::Json;

namespace {

// Splitting with getline gives the same list whether or not the text ends in a newline, so the
// tests that care about a final newline look at text.back() or compare the whole text.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Keeps the order of the solutions, so comparing with the result checks the sorting as well as the
// contents.
std::vector<std::vector<int>> Values(const std::vector<tessel::client::ClientSolution<double>> &solutions) {
  std::vector<std::vector<int>> v;
  for (const auto &s : solutions) v.push_back(s.values);
  return v;
}

std::vector<double> Energies(const std::vector<tessel::client::ClientSolution<double>> &solutions) {
  std::vector<double> e;
  for (const auto &s : solutions) e.push_back(s.energy);
  return e;
}

}  // namespace

// The shortest text that reads back: never "%f" (1e-7 is not 0), the float
// takes its own digits.
TEST(ToshibaNumbers, QueryValuesAreShortestAndReadBack) {
  // The value is held as a double in both cases; as_float narrows it first, so that the float
  // overload picks the digits.
  struct Case {
    double value;
    bool as_float;
    const char *text;
  };
  // The notation changes with size: 0.000001 is written out but 1e-7 is not, and 100000000 is
  // written out but 1e21 is not. The last row is 2^24 + 1, which has no float of its own; the tie
  // rounds to the even neighbour, 16777216.
  const Case cases[] = {
      {1e-7, false, "1e-07"},        {0.5, false, "0.5"},   {10.0, false, "10"},
      {0.1, true, "0.1"},            {-0.0, false, "-0"},   {2.25, false, "2.25"},
      {100000000.0, false, "100000000"}, {1e21, false, "1e+21"}, {1.5, true, "1.5"},
      {0.000001, false, "0.000001"}, {-3.75e-9, false, "-3.75e-09"},
      {16777217.0, true, "16777216"},
  };
  for (const Case &c : cases) {
    const std::string text = c.as_float ? toshiba::ToQueryValue(static_cast<float>(c.value))
                                        : toshiba::ToQueryValue(c.value);
    // The text is what pins the sign of -0.0, because the comparison after reading back holds 0.0
    // and -0.0 equal.
    EXPECT_EQ(text, c.text) << c.value;
    // A float's text has to be read back as a float: "0.1" read as a double differs from 0.1f
    // widened to a double.
    if (c.as_float)
      EXPECT_EQ(std::strtof(text.c_str(), nullptr), static_cast<float>(c.value));
    else
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value);
  }
  EXPECT_EQ(toshiba::ToQueryValue(int32_t{-5}), "-5");
  // An infinity is turned into text here, not refused.
  EXPECT_EQ(toshiba::ToQueryValue(std::numeric_limits<double>::infinity()), "inf");
}

TEST(ToshibaQuery, UrlEncodingKeepsOnlyTheUnreservedBytes) {
  EXPECT_EQ(toshiba::UrlEncode("aZ09!'()*-._~"), "aZ09!'()*-._~");
  // A space becomes %20 and not '+', while a literal '+' is escaped to %2B. The two bytes of the
  // UTF-8 letter are escaped one by one.
  EXPECT_EQ(toshiba::UrlEncode("15|20 +/\xc3\xa9"), "15%7C20%20%2B%2F%C3%A9");
  // The explicit length of 3 keeps the NUL inside the string; built from the bare literal, it
  // would end after "a".
  EXPECT_EQ(toshiba::UrlEncode(std::string("a\0b", 3)), "a%00b");
  EXPECT_EQ(toshiba::MakeQueryString({}), "");
}

// Every key of the SBM client in byte order of the names ("C" first), each
// value in its shortest text.
TEST(ToshibaQuery, TheTwelveSbmKeysInOrder) {
  ToshibaSbmClient c;
  // Parameters that were not set are left out of the query, so a fresh client sends none and no
  // defaults are spelled out.
  EXPECT_TRUE(c.MakeQueryParameters().empty());
  auto &p = c.parameters;
  p.steps(10);
  // Zero is a value like any other once it is set: "loops=0" must show up in the query below.
  p.loops(0);
  p.timeout(1e-7);
  p.maxwait(2.5);
  p.target(-3);
  p.prefer(toshiba::Prefer::Speed);
  p.stats(toshiba::Stats::Full);
  p.C(0.1f);
  p.dt(1.0f);
  p.deeper(7);
  p.algo(1.5f);
  p.maxout(5000);
  // The setters above ran in another order, so the order here comes from the keys and not from the
  // calls.
  EXPECT_EQ(toshiba::MakeQueryString(c.MakeQueryParameters()),
            "C=0.1&algo=1.5&deeper=7&dt=1&loops=0&maxout=5000&maxwait=2.5&prefer=speed&stats=full&steps=10&"
            "target=-3&timeout=1e-07");
  // Setting a parameter again replaces its value. Auto and None are sent as words of their own;
  // they do not remove the key.
  p.prefer(toshiba::Prefer::Auto);
  p.stats(toshiba::Stats::None);
  const auto q = c.MakeQueryParameters();
  EXPECT_EQ(q.find("prefer")->second, "auto");
  EXPECT_EQ(q.find("stats")->second, "none");
}

TEST(ToshibaQuery, TheSqbm2KeysInOrder) {
  ToshibaSqbm2Client c;
  auto &p = c.parameters;
  p.timeout(10.0);
  p.steps(100);
  p.C(0.5f);
  // Three keys are set so far, and just these three appear; the other seven join in the second
  // query.
  EXPECT_EQ(toshiba::MakeQueryString(c.MakeQueryParameters()), "C=0.5&steps=100&timeout=10");
  // The bar is given unescaped and reaches the query string as %7C, so a caller must not encode it
  // beforehand. "algo" sorts before "algos" because a prefix comes first.
  p.algos("15|20");
  p.algo("20");
  p.dt(0.1f);
  p.loops(-5);
  p.maxout(3);
  p.maxwait(2.25);
  p.target(-1);
  EXPECT_EQ(toshiba::MakeQueryString(c.MakeQueryParameters()),
            "C=0.5&algo=20&algos=15%7C20&dt=0.1&loops=-5&maxout=3&maxwait=2.25&steps=100&target=-1&timeout=10");
}

// Copies get their own accessors: a setter on a copy changes the copy alone.
TEST(ToshibaSettings, CopiesAreIndependent) {
  ToshibaSqbm2Client a;
  a.url("http://a.example/sqbm");
  a.parameters.timeout(1.0);
  a.request_data_type(toshiba::RequestDataType::MatrixMarket);
  // The copy is taken after the URL, the timeout and the data type are set, so b starts with all
  // three and then changes two of them. If the copied accessors still referred to a's storage, the
  // setters on b would show up in a.
  ToshibaSqbm2Client b(a);
  b.parameters.timeout(2.0);
  b.url("http://b.example/");
  EXPECT_EQ(*a.parameters.timeout(), 1.0);
  // A missing final slash is added to the URL, while the one b was given with a slash is not
  // doubled.
  EXPECT_EQ(a.url(), "http://a.example/sqbm/");
  EXPECT_EQ(b.url(), "http://b.example/");
  EXPECT_EQ(b.request_data_type(), toshiba::RequestDataType::MatrixMarket);
  ToshibaSbmClient s;
  s.solver("autoising");
  s.parameters.stats(toshiba::Stats::Summary);
  ToshibaSbmClient t(s);
  t.solver("tsp");
  EXPECT_EQ(s.solver(), "autoising");
  // The statistics setting was made on s before the copy and is read through t, so this checks
  // that parameters travel with a copy, as the solver check shows that they then part.
  EXPECT_EQ(*t.parameters.stats(), toshiba::Stats::Summary);
}

TEST(ToshibaSettings, EndpointFallsBackToTheMakersProxyForItsTokens) {
  ToshibaSqbm2Client c;
  const std::string token = std::string("qvsqbm-") + std::string(32, 'x');  // 39 characters
  c.token(token);
  EXPECT_EQ(c.ResolveEndpoint(), toshiba::kProxyEndpoint);
  // The fallback depends on the exact length as well as the prefix: 40 characters, and below 38,
  // with the same prefix leave the endpoint empty.
  c.token(token + "x");
  EXPECT_EQ(c.ResolveEndpoint(), "");
  c.token(token.substr(0, 38));
  EXPECT_EQ(c.ResolveEndpoint(), "");
  // The token is still the shortened one that gives no endpoint, so the result here comes from the
  // URL alone.
  c.url("http://h.example:8000");
  EXPECT_EQ(c.ResolveEndpoint(), "http://h.example:8000/");
  ToshibaSbmClient s;
  // The length goes with the prefix: "qvsbm-" has 6 characters, one fewer than "qvsqbm-", so 38 is
  // right for this client and was wrong for the other.
  s.token(std::string("qvsbm-") + std::string(32, 'y'));  // 38 characters
  EXPECT_EQ(s.ResolveEndpoint(), toshiba::kProxyEndpoint);
}

// ---- the MatrixMarket body ------------------------------------------------------------

TEST(ToshibaMatrixMarket, PolynomialEntriesInTheLowerTriangle) {
  Poly<Binary, double> p;
  p.AddTerm(Binary{0, 1}, 2.0);
  p.AddTerm(Binary{0}, -1.0);
  p.AddTerm(Binary{2}, -1.0);
  p.AddTerm(Binary{4, 6}, 1e-7);
  p.AddTerm(Binary{}, 1.0);
  // The constant term has no place among the matrix entries, so it comes back beside the text and
  // must be added to the energies separately.
  const auto [text, constant] = toshiba::ToMatrixMarket(p);
  EXPECT_EQ(constant, 1.0);
  std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "%%MatrixMarket matrix coordinate real symmetric");
  // The size is the highest index plus one, 6 + 1 = 7, so the unused variables 3 and 5 count too.
  // The four entries are the terms without the constant.
  EXPECT_EQ(lines[1], "7 7 4");
  // The test does not rely on the order of the polynomial's terms, so the entry lines are sorted
  // as text, leaving the two header lines in place.
  std::sort(lines.begin() + 2, lines.end());
  // Indices start at 1 and the larger one is the row: the term of variables 4 and 6 becomes "7 5".
  // The coefficient 2 of variables 0 and 1 is written whole, not halved for the symmetric format.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"1 1 -1", "2 1 2", "3 3 -1", "7 5 1e-07"}));
  // Lines() would hide a final newline, so its absence is checked on the text itself.
  EXPECT_NE(text.back(), '\n');
}

TEST(ToshibaMatrixMarket, EdgeShapes) {
  // A polynomial with no variables gives a valid header of size 0 and no entry lines, unlike a
  // zero matrix, which is refused.
  Poly<Binary, int> constant_only;
  constant_only.AddTerm(Binary{}, 7);
  const auto [empty, seven] = toshiba::ToMatrixMarket(constant_only);
  EXPECT_EQ(empty, "%%MatrixMarket matrix coordinate real symmetric\n0 0 0");
  EXPECT_EQ(seven, 7.0);
  Poly<Binary, int> lone;
  lone.AddTerm(Binary{5}, 3);
  EXPECT_EQ(toshiba::ToMatrixMarket(lone).first, "%%MatrixMarket matrix coordinate real symmetric\n6 6 1\n6 6 3");
  // The cubic term comes beside a linear one, so a single term of too high a degree is enough to
  // refuse the whole polynomial.
  Poly<Binary, double> cubic;
  cubic.AddTerm(Binary{0}, 1.0);
  cubic.AddTerm(Binary{0, 1, 2}, 1.0);
  try {
    toshiba::ToMatrixMarket(cubic);
    FAIL();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "argument poly must be quadratic equation");
  }
}

// A long polynomial is written in blocks on several threads: every term once,
// each on a line of its own, in the polynomial's order.
TEST(ToshibaMatrixMarket, LongPolynomialsKeepEveryEntry) {
  Poly<Binary, int> p;
  // There are 300 * 301 / 2 = 45150 index pairs. The coefficient i - j + 1 is 1 on the diagonal, 0
  // where j = i + 1 and down to -298 at (0, 299), so expected counts are taken from the polynomial
  // itself, not from the number of pairs.
  for (tessel::Index i = 0; i < 300; ++i)
    for (tessel::Index j = i; j < 300; ++j) p.AddTerm(i == j ? Binary{i} : Binary{i, j}, int(i) - int(j) + 1);
  std::vector<std::string> expected;
  // The last variable of a monomial is its largest and becomes the row. For a linear term the
  // first and last are the same, which gives the diagonal entry.
  for (const auto &[m, c] : p)
    expected.push_back(std::to_string(m[m.size() - 1] + 1) + " " + std::to_string(m[0] + 1) + " " + std::to_string(c));
  const std::vector<std::string> lines = Lines(toshiba::ToMatrixMarket(p).first);
  ASSERT_EQ(lines.size(), expected.size() + 2);
  EXPECT_EQ(lines[1], "300 300 " + std::to_string(p.size()));
  // Keeps the input long: with a much smaller polynomial the test could pass without joining
  // several blocks.
  EXPECT_GT(p.size(), 40000u);
  // No sorting here, unlike the short polynomial above: a block joined in the wrong place has to
  // fail.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);
}

TEST(ToshibaMatrixMarket, MatrixEntriesByRowThenColumn) {
  QuboMatrix<double> m(4);
  m(0, 0) = -1.0;
  m(0, 1) = 2.0;
  m(2, 2) = -1.0;
  // A NaN differs from zero, so the cell counts as an entry and is written, not skipped.
  m(1, 3) = std::nan("");
  // The order follows the rows as written, in the lower triangle: cell (1, 3) becomes "4 2" and
  // comes after "3 3", though its upper-triangle row 1 is before row 2.
  EXPECT_EQ(toshiba::ToMatrixMarket(m),
            "%%MatrixMarket matrix coordinate real symmetric\n4 4 4\n1 1 -1\n2 1 2\n3 3 -1\n4 2 nan");
  // The size is that of the matrix, 3, even though the highest cell in use is (1, 1); a polynomial
  // would give 2.
  QuboMatrix<int> k(3);
  k(1, 1) = 3;
  EXPECT_EQ(toshiba::ToMatrixMarket(k), "%%MatrixMarket matrix coordinate real symmetric\n3 3 1\n2 2 3");
  // Two ways of having no entry: a matrix full of zeros and a matrix of size 0. Both are refused
  // with the same text.
  for (const QuboMatrix<double> &zero : {QuboMatrix<double>(3), QuboMatrix<double>(0)}) {
    try {
      toshiba::ToMatrixMarket(zero);
      FAIL();
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "matrix MUST contain non-zero elements.");
    }
  }
}

TEST(ToshibaHdf5, CompressedRowsFromEntriesInAnyOrder) {
  const toshiba::CsrMatrix m = toshiba::BuildCsr(4, 3, {{2, 2, -1.0f}, {0, 2, 3.0f}, {0, 1, 1.0f}});
  // Row r owns the positions from indptr[r] up to indptr[r + 1]. Row 0 has two entries, row 1
  // none, row 2 one and row 3 none, giving 0, 2, 2, 3, 3; an empty row repeats the number before
  // it.
  EXPECT_EQ(m.indptr, (std::vector<uint32_t>{0, 2, 2, 3, 3}));
  // Within row 0 the columns are sorted, 1 before 2, though they were given the other way round;
  // the values must move with them.
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{1, 2, 2}));
  EXPECT_EQ(m.data, (std::vector<float>{1.0f, 3.0f, -1.0f}));
  // Without entries the row pointers are still there, one more than the 2 rows; the 5 columns
  // leave no trace in the arrays.
  const toshiba::CsrMatrix empty = toshiba::BuildCsr(2, 5, {});
  EXPECT_EQ(empty.indptr, (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_TRUE(empty.indices.empty() && empty.data.empty());
}

// A real that rounds to the largest float fits a body; the rounding midpoint
// above it, an infinity as a float, is refused, naming its term or cell.
TEST(ToshibaHdf5, ValuesBeyondTheFloatsAreRefusedByName) {
  // The largest float is (2 - 2^-23) * 2^127 and the next step would be 2^128, so the midpoint is
  // (2 - 2^-24) * 2^127. A tie rounds to even, here up to infinity, while the double just below
  // the midpoint still rounds down to the largest float.
  const double edge = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
  const double last = std::nextafter(edge, 0.0);
  ASSERT_EQ(static_cast<float>(last), std::numeric_limits<float>::max());
  ASSERT_TRUE(std::isinf(static_cast<float>(edge)));
  // Only the leading digits of the coefficient are compared, then the ending that names the term
  // or cell; `make` must throw, or the helper records a failure.
  const auto refused = [](const auto &make, const std::string &of) {
    try {
      make();
      ADD_FAILURE() << "sent: " << of;
    } catch (const std::invalid_argument &e) {
      const std::string text = e.what();
      EXPECT_TRUE(text.starts_with("the coefficient -3.40282356779733")) << text;
      EXPECT_TRUE(text.ends_with(" of " + of + " does not fit the request body's single-precision floats")) << text;
    }
  };
  // One term is the dense form, a term and a far variable the compressed rows.
  for (const bool dense : {true, false}) {
    Poly<Binary, double> p;
    p.AddTerm(Binary{0, 1}, -last);
    if (!dense) p.AddTerm(Binary{7}, 1.0);
    EXPECT_FALSE(toshiba::ToHdf5(p).empty());
    // Adding to a term that exists sums the coefficients. The two doubles are neighbours, so last
    // - edge is exact and -last + (last - edge) is exactly -edge.
    p.AddTerm(Binary{0, 1}, last - edge);
    refused([&p] { toshiba::ToHdf5(p); }, "q_0 q_1");
  }
  QuboMatrix<double> m(3);
  m(1, 2) = -last;
  EXPECT_FALSE(toshiba::ToHdf5(m).empty());
  m(1, 2) = -edge;
  // A matrix has no variable names to report, so the refusal gives the cell by its zero-based row
  // and column.
  refused([&m] { toshiba::ToHdf5(m); }, "cell (1, 2)");
}

// ---- the SBM answer --------------------------------------------------------------------

TEST(ToshibaSbmAnswer, DefaultsOfAnEmptyAnswer) {
  // The offset of 2 does not leak into an answer without solutions: `value` stays 0.
  const auto r = ToshibaSbmClient::ParseResult(Json("{}"), 2.0);
  EXPECT_TRUE(r.solutions.empty());
  EXPECT_EQ(r.timing.wait, 0.0);
  EXPECT_EQ(r.timing.time, 0.0);
  EXPECT_EQ(r.id, "");
  EXPECT_EQ(r.runs, 0);
  EXPECT_EQ(r.message, 0);
  EXPECT_EQ(r.value, 0.0);
  // These members can be absent, which is kept apart from being present with a zero value; the
  // ones above simply take defaults.
  EXPECT_FALSE(r.others || r.NAME || r.dt || r.deeper || r.algo || r.steps || r.C || r.stats);
}

TEST(ToshibaSbmAnswer, BestThenOthersByEnergyWithTheOffset) {
  const auto r = ToshibaSbmClient::ParseResult(
      Json(R"({"result":[1,0,1],"value":-3.5,"wait":12,"time":0.0125,"id":"r1","runs":4,"message":"timeout",
               "others":[{"result":[0,0,1],"value":-2.0},{"result":[1,1,1],"value":-3.0},{"value":-8.0}]})"),
      2.0);
  // The last of the others has no "result" and is dropped; with its value of -8 it would otherwise
  // lead the list. The remaining two are sorted by energy, -3 before -2.
  EXPECT_EQ(Values(r.solutions), (std::vector<std::vector<int>>{{1, 0, 1}, {1, 1, 1}, {0, 0, 1}}));
  // The offset is added to each energy: -3.5 + 2 = -1.5, -3 + 2 = -1 and -2 + 2 = 0, while `value`
  // below keeps the server's own -3.5.
  EXPECT_EQ(Energies(r.solutions), (std::vector<double>{-1.5, -1.0, 0.0}));
  EXPECT_EQ(r.value, -3.5);
  ASSERT_TRUE(r.others);
  EXPECT_EQ(Values(*r.others), (std::vector<std::vector<int>>{{1, 1, 1}, {0, 0, 1}}));
  EXPECT_EQ(r.timing.wait, 12.0);
  EXPECT_EQ(r.message, 1);
  EXPECT_EQ(r.runs, 4);
  for (const auto &s : r.solutions) EXPECT_EQ(s.frequency, 1u);
}

// Without its "result" or "value", or with an empty "result" of a problem of
// unknown size, there is no best solution and no solution at all; the
// separate list of others is still read.
TEST(ToshibaSbmAnswer, NoSolutionsWithoutABest) {
  for (const char *text : {R"({"value":1,"others":[{"result":[1],"value":0}]})",
                           R"({"result":[1],"others":[{"result":[1],"value":0}]})",
                           R"({"result":[],"value":1,"others":[{"result":[1],"value":0}]})"}) {
    // No variable count is passed, so an empty "result" means no best solution. With a count of 2,
    // the same row is an error, as the next test shows.
    const auto r = ToshibaSbmClient::ParseResult(Json(text), 0.0);
    EXPECT_TRUE(r.solutions.empty()) << text;
    ASSERT_TRUE(r.others) << text;
    EXPECT_EQ(r.others->size(), 1u);
  }
}

// The parts of the solutions of another JSON type are refused, naming the
// solution (the best one is 0, the others follow in the answer's order) and
// the variable; so is an empty row of a problem with variables.
TEST(ToshibaAnswers, SolutionsOfOtherTypesAreRefused) {
  struct Case {
    const char *text;
    const char *message;
    bool sqbm2 = false;
  };
  // A real number is refused even when it is whole, such as 0.0 or 1.0. The numbering does not
  // depend on a best solution being there: the first of the others is solution 1 even in the rows
  // that have no top-level "result".
  const Case cases[] = {
      {R"({"result":[1,0.0],"value":1})",
       "The server returned the real number 0.0 for variable 1, where an integer is read (solution 0)"},
      {R"({"result":[1,"0"],"value":1})",
       "The server returned the string \"0\" for variable 1, where an integer is read (solution 0)"},
      {R"({"result":[],"value":1})", "The server returned a solution of 0 values for a problem of 2 variables (solution 0)"},
      {R"({"result":[1,0],"value":"1"})",
       "The server returned the string \"1\" as \"value\", where a number is read (solution 0)"},
      {R"({"result":"10","value":1})",
       "The server returned the string \"10\" as \"result\", where an array is read (solution 0)"},
      {R"({"result":[1,0],"value":1,"others":[7]})",
       "The server returned the integer 7 as an element of \"others\", where an object is read (solution 1)"},
      {R"({"result":[1,0],"value":1,"others":[{"result":[1,0],"value":0},{"result":[1,true],"value":0}]})",
       "The server returned true for variable 1, where an integer is read (solution 2)"},
      {R"({"result":[1,0],"value":1,"others":[{"result":[1,0],"value":"x"}]})",
       "The server returned the string \"x\" as \"value\", where a number is read (solution 1)"},
      {R"({"others":{}})", "The server returned an object as \"others\", where an array is read"},
      {R"({"result":[0,1],"value":1,"count":"2"})",
       "The server returned the string \"2\" as \"count\", where an integer is read (solution 0)", true},
      {R"({"result":[0,1],"value":1,"count":2.5})",
       "The server returned the real number 2.5 as \"count\", where an integer is read (solution 0)", true},
      {R"({"result":[0,1.0],"value":1,"count":1})",
       "The server returned the real number 1.0 for variable 1, where an integer is read (solution 0)", true},
      {R"({"result":[],"value":1,"count":1})",
       "The server returned a solution of 0 values for a problem of 2 variables (solution 0)", true},
      {R"({"others":[{"result":[1,1],"count":1.5}]})",
       "The server returned the real number 1.5 as \"count\", where an integer is read (solution 1)", true},
      {R"({"others":[{"result":{"0":1}}]})",
       "The server returned an object as \"result\", where an array is read (solution 1)", true},
  };
  for (const Case &c : cases) {
    try {
      // Both readers are told that the problem has 2 variables, which is what makes the empty rows
      // an error.
      if (c.sqbm2)
        ToshibaSqbm2Client::ParseResult(Json(c.text), 0.0, 2);
      else
        ToshibaSbmClient::ParseResult(Json(c.text), 0.0, 2);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const tessel::client::ClientError &e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.code, -1);
      // The error is caught by its common base, so the cast checks that each client throws its own
      // type.
      EXPECT_EQ(dynamic_cast<const ToshibaSqbm2ClientError *>(&e) != nullptr, c.sqbm2) << c.text;
    }
  }
}

TEST(ToshibaSbmAnswer, MembersOfOtherTypes) {
  const auto r = ToshibaSbmClient::ParseResult(
      Json(R"({"runs":2.5,"steps":3.0,"deeper":2.9,"algo":1,"C":0.0012345,"dt":"x","NAME":5,"message":3,
               "others":[],"time":"1","stats":"none"})"),
      0.0);
  // A member of the wrong type falls back to a default instead of failing the answer, unlike the
  // parts of a solution. A real is not taken for `runs`, but `deeper` is cut from 2.9 to 2.
  EXPECT_EQ(r.runs, 0);
  EXPECT_EQ(r.steps, 3);
  EXPECT_EQ(r.deeper, 2);
  EXPECT_EQ(r.algo, 1);
  EXPECT_EQ(r.C, 0.0012345);
  // The key was there with an unusable value, so the member is set and holds zero; an empty
  // optional would not compare equal to 0.0.
  EXPECT_EQ(r.dt, 0.0);
  EXPECT_EQ(r.NAME, "");
  EXPECT_EQ(r.message, 0);
  ASSERT_TRUE(r.others);
  EXPECT_TRUE(r.others->empty());
  EXPECT_EQ(r.timing.time, 0.0);
  EXPECT_FALSE(r.stats);
  // The words are matched with their case: "timeout" gives 1, but "Timeout" gives 0 like any word
  // the reader does not know.
  for (const char *m : {"reached", "timeout", "Timeout", "finished"})
    EXPECT_EQ(ToshibaSbmClient::ParseResult(Json((std::string(R"({"message":")") + m + "\"}").c_str()), 0).message,
              std::string(m) == "reached" ? 2 : std::string(m) == "timeout" ? 1 : 0);
}

TEST(ToshibaSbmAnswer, Statistics) {
  const auto r = ToshibaSbmClient::ParseResult(
      Json(R"({"stats":{"avg":-1.5,"stddev":2,"hits":3,
                        "histogram":[[-12,3],[-11,5],[1,2,3],[4.5,1],[0],"x",[4,1]]}})"),
      0.0);
  ASSERT_TRUE(r.stats);
  EXPECT_EQ(r.stats->avg, -1.5);
  EXPECT_EQ(r.stats->stddev, 2.0);
  EXPECT_EQ(r.stats->hits, 3.0);
  EXPECT_EQ(r.stats->histogram_width, 1);
  // A histogram row is kept if it is a pair of integers. The row of three, the one with 4.5, the
  // single 0 and the string are skipped without failing the rest.
  EXPECT_EQ(r.stats->histogram, (std::vector<std::pair<int32_t, int32_t>>{{-12, 3}, {-11, 5}, {4, 1}}));
  // The width must be an integer too: 2.0 is passed over for the default of 1, while 4 is taken.
  EXPECT_EQ(ToshibaSbmClient::ParseResult(Json(R"({"stats":{"histogram_width":2.0}})"), 0).stats->histogram_width, 1);
  EXPECT_EQ(ToshibaSbmClient::ParseResult(Json(R"({"stats":{"histogram_width":4}})"), 0).stats->histogram_width, 4);
}

TEST(ToshibaSbmAnswer, AnAnswerThatIsNotAnObjectFails) {
  try {
    // The text is valid JSON, so the refusal comes from the reader of the answer and not from the
    // parser.
    ToshibaSbmClient::ParseResult(Json("[1, 2]"), 0.0);
    FAIL();
  } catch (const ToshibaSbmClientError &e) {
    EXPECT_STREQ(e.what(), "timing json data is not in the object form.");
    EXPECT_EQ(e.code, -1);
  }
}

// ---- the SQBM+ answer ----------------------------------------------------------------------

TEST(ToshibaSqbm2Answer, TheNullDocumentOfNoResult) {
  // A null document is read as an answer with no members, whereas the SBM reader's test above
  // refuses an array.
  const auto r = ToshibaSqbm2Client::ParseResult(tessel::client::utility::json::Document(), 5.0);
  EXPECT_TRUE(r.solutions.empty());
  EXPECT_EQ(r.message, toshiba::ResultMessage::Finished);
  EXPECT_EQ(r.parameters.C, 0.0);
  EXPECT_FALSE(r.others);
}

TEST(ToshibaSqbm2Answer, BestFirstThenOthersByEnergy) {
  const auto r = ToshibaSqbm2Client::ParseResult(
      Json(R"({"result":[1,0],"value":5,"count":2,"message":"max results","id":"a","runs":3,"wait":0.5,"time":2,
               "param":{"algo":20,"C":0.1,"dt":0.5,"steps":10},
               "others":[{"result":[0,0],"value":3,"count":1,"param":{"algo":15}},
                         {"result":[0,1],"value":1,"count":-4},
                         {"value":-7},
                         {"result":[1,1],"value":2}]})"),
      10.0);
  // The best solution stays in front even though 15 is the highest energy here; only the others
  // are sorted, 1, 2, 3 plus the offset of 10. The entry without a "result" is dropped.
  EXPECT_EQ(Energies(r.solutions), (std::vector<double>{15.0, 11.0, 12.0, 13.0}));
  EXPECT_EQ(r.solutions[0].frequency, 2u);
  EXPECT_EQ(r.solutions[1].frequency, 0u);  // a negative count
  EXPECT_EQ(r.solutions[2].frequency, 0u);  // no count
  EXPECT_EQ(r.value, 5.0);
  EXPECT_EQ(r.message, toshiba::ResultMessage::MaxResults);
  EXPECT_EQ(r.parameters.algo, 20);
  EXPECT_EQ(r.parameters.C, 0.1);
  ASSERT_TRUE(r.others);
  ASSERT_EQ(r.others->size(), 3u);
  // The index is that after sorting: the entry of value 3 came first in the answer and is now
  // last, with its own parameters.
  EXPECT_EQ((*r.others)[2].values, (std::vector<int>{0, 0}));
  EXPECT_EQ((*r.others)[2].parameters.algo, 15);
  // An entry without "param" gets zeros; it does not inherit the 20 of the best solution.
  EXPECT_EQ((*r.others)[0].parameters.algo, 0);
}

TEST(ToshibaSqbm2Answer, WhenThereIsNoBestSolution) {
  struct Case {
    const char *text;
    std::size_t solutions;
    uint64_t frequency;
  };
  // The best solution needs its "count" as well: the second row has a result and a value and still
  // gives none. Among the others a missing count merely means a frequency of 0.
  const Case cases[] = {
      {R"({"result":[],"value":1,"count":1})", 0, 0},
      {R"({"result":[0,1],"value":1})", 0, 0},
      {R"({"value":1,"count":1})", 0, 0},
      {R"({"result":[0,1],"value":1,"count":3,"others":[]})", 1, 3},
  };
  for (const Case &c : cases) {
    const auto r = ToshibaSqbm2Client::ParseResult(Json(c.text), 0.0);
    ASSERT_EQ(r.solutions.size(), c.solutions) << c.text;
    if (c.solutions) EXPECT_EQ(r.solutions[0].frequency, c.frequency) << c.text;
  }
  // The message must match exactly; another case or a doubled space is read as Finished.
  for (const char *m : {"Timeout", "max  results", "3"}) {
    const std::string text = std::string(R"({"message":")") + m + "\"}";
    EXPECT_EQ(ToshibaSqbm2Client::ParseResult(Json(text.c_str()), 0).message, toshiba::ResultMessage::Finished);
  }
  EXPECT_TRUE(ToshibaSqbm2Client::ParseResult(Json(R"({"others":[]})"), 0).others);
}

// ---- errors and their codes, against the stand-in --------------------------------------

namespace {

std::string ToshibaServer() { return std::string(OSTREL_SOURCE_DIR) + "/tests/standins/toshiba/server.py"; }

// The message and code of the client error `call` throws.
template <class Error, class F>
std::pair<std::string, int> Failure(F &&call) {
  // An exception of another type is not caught here and fails the test by itself. ADD_FAILURE does
  // not leave the function, so a dummy pair is returned after it.
  try {
    call();
  } catch (const Error &e) {
    return {e.what(), e.code};
  }
  ADD_FAILURE() << "no error";
  return {"", 0};
}

}  // namespace

TEST(ToshibaExchange, ErrorsCarryTheStatusOrMinusOne) {
  standin::Server server({}, ToshibaServer());
  ToshibaSqbm2Client sqbm;
  sqbm.url(server.url());
  ToshibaSbmClient sbm;
  sbm.url(server.url());
  Poly<Binary, double> p;
  p.AddTerm(Binary{0}, -1.0);
  // Both lambdas hold their client by reference, so the change of sqbm's URL at the end of the
  // test applies to the later call.
  const auto sqbm_solve = [&] { sqbm.Solve(p); };
  const auto sbm_solve = [&] { sbm.Solve(p); };

  server.Script(R"([{"path": "/solver/qubo", "status": 503, "body": "busy"}])");
  EXPECT_EQ(Failure<ToshibaSqbm2ClientError>(sqbm_solve), std::make_pair(std::string("503 Service Unavailable\nbusy"), 503));
  // The failure is scripted on the health check, not the solver, and still has to come out of
  // Solve. With an empty body the message keeps the newline after the status line.
  server.Script(R"([{"path": "/healthcheck", "status": 401, "body": ""}])");
  EXPECT_EQ(Failure<ToshibaSbmClientError>(sbm_solve), std::make_pair(std::string("401 Unauthorized\n"), 401));
  // A status of 200 does not help a body cut short: the code is -1 and not 200. The message is
  // left unchecked.
  server.Script(R"([{"path": "/solver/ising", "status": 200, "body": "[1"}])");
  EXPECT_EQ(Failure<ToshibaSbmClientError>(sbm_solve).second, -1);
  server.Script(R"([{"path": "/solver/qubo", "status": 400, "body": "no result"}])");
  EXPECT_TRUE(sqbm.Solve(p).solutions.empty());
  EXPECT_EQ(sqbm.Solve(p).solutions.size(), 1u);
  // An answer ends at its first NUL byte.
  server.Script(R"([{"path": "/solver/qubo", "status": 200, "body": "{\"runs\": 4}\u0000junk"}])");
  EXPECT_EQ(sqbm.Solve(p).runs, 4);

  std::string gone;
  {
    // Leaving the block runs the destructor, which waits for the process to end, or kills it,
    // before going on. The URL copied out then points to a port where the server no longer
    // listens.
    standin::Server stopped({}, ToshibaServer());
    gone = stopped.url();
  }
  sqbm.url(gone);
  EXPECT_EQ(Failure<ToshibaSqbm2ClientError>(sqbm_solve), std::make_pair(std::string("Connection failed"), -1));
}
