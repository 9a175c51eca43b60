// The Fujitsu Digital Annealer v1/v2 clients: request texts, parameter
// objects, the reading of answers, error bodies and job lists. The exchanges
// themselves are tested against the stand-in service from Python.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "client/common/errors.hpp"
#include "client/common/json_reader.hpp"
#include "client/fujitsu/fujitsu_client.hpp"
#include "client/fujitsu/generations.hpp"

using tessel::Binary;
using tessel::Ising;
using tessel::IsingMatrix;
using tessel::Poly;
using tessel::QuboMatrix;
namespace fj = tessel::client::fujitsu;
using tessel::client::FujitsuDAError;
using tessel::client::FujitsuDAInvalidJobIdError;
using tessel::client::FujitsuDAJobError;
using tessel::client::FujitsuDARequestLimitError;

namespace {

// The request text with the term objects taken out ("#" in their place) and
// the term texts sorted: term order follows the term table, which is free.
std::pair<std::string, std::vector<std::string>> SplitTerms(const std::string &text) {
  // Every term object opens with its coefficient, so this prefix marks the start of a term whether
  // or not a "polynomials" member follows, as in the constant term {"coefficient":1.5}.
  static const std::string kTerm = R"({"coefficient":)";
  std::vector<std::string> terms;
  std::string frame;
  std::size_t at = 0;
  bool in_list = false;
  // The loop has no step expression: the body moves "at" past the term just read, and the search
  // ends when no further prefix is found.
  for (std::size_t start; (start = text.find(kTerm, at)) != std::string::npos;) {
    const std::size_t end = text.find('}', start) + 1;  // terms hold no nested object
    const std::string between = text.substr(at, start - at);
    // A lone comma between two terms is dropped, so a list of any length leaves a single "#". For
    // example [T1,T2,T3] gives "[" + "#" and then nothing more until the tail "]" is added. Any
    // other text between terms stays in the frame and makes the comparison fail.
    if (!(in_list && between == ",")) frame += between + "#";
    terms.push_back(text.substr(start, end - start));
    at = end;
    in_list = true;
  }
  // Without the tail, the parameters written after the terms would go unchecked.
  frame += text.substr(at);
  std::sort(terms.begin(), terms.end());
  return {frame, terms};
}

// A parse error is reported as a non-fatal failure with the text, and the document is still
// returned, so the caller's own checks run on it afterwards.
tessel::client::utility::json::Document Json(const std::string &text) {
  tessel::client::utility::json::Document d = tessel::client::utility::json::ParseDocument(text);
  EXPECT_FALSE(d.HasParseError()) << text;
  return d;
}

template <class Client>
std::string EmptyParameters() {
  return Client().parameters.ToJsonObject().Dump(false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Requests.

TEST(FujitsuRequest, EveryVariantWritesItsKeyAndItsParametersAfterTheBody) {
  // One term each of degree two, one and zero: the constant term must leave out "polynomials"
  // altogether. The expected texts below stand in sorted order, "-1.0" before "1.5" before "2.0",
  // because SplitTerms sorts what it finds.
  Poly<Binary, double> p;
  p.AddTerm(Binary{0, 1}, 2.0);
  p.AddTerm(Binary{2}, -1.0);
  p.AddTerm(Binary{}, 1.5);
  const std::vector<std::string> terms = {R"({"coefficient":-1.0,"polynomials":[2]})", R"({"coefficient":1.5})",
                                          R"({"coefficient":2.0,"polynomials":[0,1]})"};
  // The frame is compared as a whole text, so the check also fixes the order of the two members
  // and rules out extra ones. The terms are compared apart from it because their order is free.
  const auto check = [&](const std::string &text, const char *key, const char *params) {
    const auto [frame, found] = SplitTerms(text);
    EXPECT_EQ(frame, std::string(R"({"binary_polynomial":{"terms":[#]},")") + key + "\":" + params + "}");
    EXPECT_EQ(found, terms);
  };
  check(fj::DAPTSolverClient().BuildRequest(p), "fujitsuDAPT", "{}");
  check(fj::DA2PTSolverClient().BuildRequest(p), "fujitsuDA2PT", "{}");
  // The expert and the plain client share the key "fujitsuDA" and differ only in the flag, so
  // expert_mode has to be written even when no parameter is set. The same holds for "fujitsuDA2"
  // below.
  check(fj::DASolverExpertClient().BuildRequest(p), "fujitsuDA", R"({"expert_mode":true})");
  check(fj::DA2SolverExpertClient().BuildRequest(p), "fujitsuDA2", R"({"expert_mode":true})");
  check(fj::DAMixedModeSolverClient().BuildRequest(p), "fujitsuDAMixedMode", "{}");
  check(fj::DA2MixedModeSolverClient().BuildRequest(p), "fujitsuDA2MixedMode", "{}");
  check(fj::DASolverClient().BuildRequest(p), "fujitsuDA", R"({"expert_mode":false})");
  check(fj::DA2SolverClient().BuildRequest(p), "fujitsuDA2", R"({"expert_mode":false})");

  // Integer polynomials write their coefficients without a decimal point, 2 and not 2.0.
  Poly<Binary, int> q;
  q.AddTerm(Binary{0, 1}, 2);
  q.AddTerm(Binary{2}, -1);
  q.AddTerm(Binary{}, 1);
  const auto [frame, found] = SplitTerms(fj::DA2SolverClient().BuildRequest(q));
  EXPECT_EQ(found, (std::vector<std::string>{R"({"coefficient":-1,"polynomials":[2]})", R"({"coefficient":1})",
                                             R"({"coefficient":2,"polynomials":[0,1]})"}));
  // A polynomial without terms still writes its list, as [], and not a missing member.
  EXPECT_EQ(fj::DAPTSolverClient().BuildRequest(Poly<Binary, double>()),
            R"({"binary_polynomial":{"terms":[]},"fujitsuDAPT":{}})");
}

TEST(FujitsuRequest, RealCoefficientsTakeTheShortestDigitsAndRefuseNonFiniteValues) {
  // The cases sit on both sides of the switch between plain and exponent form: 0.000001 and 1e20
  // are written out, 1e-7 and 1e21 take an exponent. Whole numbers keep ".0", so they still read
  // as reals, and negative zero loses its sign.
  const std::vector<std::pair<double, std::string>> cases = {
      {3.0, "3.0"},       {0.0, "0.0"},          {-0.0, "0.0"},         {1.0, "1.0"},      {100.0, "100.0"},
      {1.5, "1.5"},       {12.375, "12.375"},    {-1.5, "-1.5"},        {0.0025, "0.0025"}, {0.000001, "0.000001"},
      {1e-7, "1e-7"},     {1.25e-7, "1.25e-7"},  {1e20, "100000000000000000000.0"},         {1e21, "1e21"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"}};
  for (const auto &[value, text] : cases) {
    Poly<Binary, double> p;
    p.AddTerm(Binary{}, value);
    // This is true for -0.0 as well as 0.0, so both zero rows go straight to AppendReal; through
    // BuildRequest they would give an empty term list instead of the text under test.
    if (value == 0.0) {  // the polynomial holds no zero term
      std::string out;
      fj::AppendReal(out, value);
      EXPECT_EQ(out, text);
      continue;
    }
    EXPECT_EQ(fj::DAPTSolverClient().BuildRequest(p),
              R"({"binary_polynomial":{"terms":[{"coefficient":)" + text + R"(}]},"fujitsuDAPT":{}})")
        << value;
  }
  // A number of the problem without a JSON form, a term's or a matrix
  // cell's, with the text every client gives.
  for (const double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    Poly<Binary, double> p;
    p.AddTerm(Binary{0}, 1.0);
    p.AddTerm(Binary{1}, bad);
    // The bad value goes into an off-diagonal cell of the upper triangle, and all other cells stay
    // valid, so the refusal can come only from this one.
    QuboMatrix<double> m(2);
    m.at_unchecked(0, 1) = bad;
    for (const auto &build : std::vector<std::function<void()>>{[&] { fj::DAPTSolverClient().BuildRequest(p); },
                                                                 [&] { fj::DAPTSolverClient().BuildRequest(m); }}) {
      // A try block is used in place of EXPECT_THROW because the message has to be compared too;
      // the polynomial and the matrix must fail with the same text.
      try {
        build();
        ADD_FAILURE() << "accepted " << bad;
      } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), tessel::client::kNotFiniteCoefficient);
      }
    }
  }
}

TEST(FujitsuRequest, CubicTermsFailWhereverTheyStand) {
  Poly<Binary, int> p;
  // The coefficients run from 1 to 7 and are never zero, so none of the 40000 terms drops out and
  // the list is long enough to be split.
  for (tessel::Index i = 0; i < 40000; ++i) p.AddTerm(Binary{i, i + 1}, 1 + int(i % 7));  // written in chunks
  // One term of degree three among 40000 quadratic ones. Its place follows the term table, so the
  // error has to reach the caller from whichever chunk meets it.
  p.AddTerm(Binary{7, 8, 9}, 1);
  try {
    fj::DA2SolverClient().BuildRequest(p);
    ADD_FAILURE();
  } catch (const std::out_of_range &e) {
    EXPECT_STREQ(e.what(), "Poly must be quadratic");
  }
}

TEST(FujitsuRequest, LongTermListsInChunksMatchTheTermsOneByOne) {
  Poly<Binary, double> p;
  std::vector<std::string> want;
  for (tessel::Index i = 0; i < 30000; ++i) {
    // The coefficient is at least 0.5, so no term vanishes, and the pairs {i, i + 3} are all
    // different, so no two terms merge: 30000 terms must come back.
    const double c = 0.5 + i;
    p.AddTerm(Binary{i, i + 3}, c);
    std::string t = R"({"coefficient":)";
    // The expected digits come from AppendReal itself, so this test is about lost, doubled or torn
    // terms at chunk borders and not about number format. For i = 0 the text is
    // {"coefficient":0.5,"polynomials":[0,3]}.
    fj::AppendReal(t, c);
    want.push_back(t + R"(,"polynomials":[)" + std::to_string(i) + "," + std::to_string(i + 3) + "]}");
  }
  // Both sides must be sorted as text, since SplitTerms returns its terms that way and numeric
  // order differs from it: "10.5" sorts before "2.5".
  std::sort(want.begin(), want.end());
  EXPECT_EQ(SplitTerms(fj::DASolverClient().BuildRequest(p)).second, want);
}

TEST(FujitsuRequest, MatricesAreWrittenAsFullRowsWithZerosBelowTheDiagonal) {
  // Only cells on or above the diagonal are set. Row 1 sets just column 2, so it must read
  // [0.0,0.0,0.5], with the cell below the diagonal filled in as zero and not left out.
  QuboMatrix<double> m(3);
  m.at_unchecked(0, 0) = -1;
  m.at_unchecked(0, 1) = 2;
  m.at_unchecked(1, 2) = 0.5;
  m.at_unchecked(2, 2) = 3;
  EXPECT_EQ(fj::DAPTSolverClient().BuildRequest(m),
            R"({"qubo_matrix":{"qubo":[{"qubo_row":[-1.0,2.0,0.0]},{"qubo_row":[0.0,0.0,0.5]},)"
            R"({"qubo_row":[0.0,0.0,3.0]}]},"fujitsuDAPT":{}})");
  // The integer matrix leaves row 1 wholly unset; the row must still be written, as [0,0,0], or
  // the later rows would move up by one variable.
  QuboMatrix<int> mi(3);
  mi.at_unchecked(0, 0) = -1;
  mi.at_unchecked(0, 1) = 2;
  mi.at_unchecked(2, 2) = 3;
  EXPECT_EQ(fj::DA2SolverClient().BuildRequest(mi),
            R"({"qubo_matrix":{"qubo":[{"qubo_row":[-1,2,0]},{"qubo_row":[0,0,0]},{"qubo_row":[0,0,3]}]},)"
            R"("fujitsuDA2":{"expert_mode":false}})");
  // A matrix of no variables gives an empty row list, with the parameters still following it.
  EXPECT_EQ(fj::DAPTSolverClient().BuildRequest(QuboMatrix<double>(0)),
            R"({"qubo_matrix":{"qubo":[]},"fujitsuDAPT":{}})");
  // A negative zero stored in a cell must be written as 0.0, the same rule as for coefficients.
  QuboMatrix<double> z(2);
  z.at_unchecked(0, 1) = 4;
  z.at_unchecked(1, 1) = -0.0;
  EXPECT_EQ(fj::DAPTSolverClient().BuildRequest(z),
            R"({"qubo_matrix":{"qubo":[{"qubo_row":[0.0,4.0]},{"qubo_row":[0.0,0.0]}]},"fujitsuDAPT":{}})");
  // The diagonal is checked for finite values as well, not just the off-diagonal cells.
  z.at_unchecked(1, 1) = std::nan("");
  EXPECT_THROW(fj::DAPTSolverClient().BuildRequest(z), std::invalid_argument);

  // Large matrices go to parallel chunks: every row still holds n numbers.
  const std::size_t n = 300;
  // Each row carries its own number in the last column: row 0 ends in 1 and row 299 in 300. Rows
  // that are swapped, repeated or lost when the chunks are joined therefore show up, which equal
  // rows would hide.
  QuboMatrix<int> big(n);
  for (std::size_t i = 0; i < n; ++i) big.at_unchecked(i, n - 1) = int(i) + 1;
  const tessel::client::utility::json::Document d = Json(fj::DASolverClient().BuildRequest(big));
  const auto &rows = d["qubo_matrix"]["qubo"];
  // The sizes are asserted, not just expected, because the indexing below would otherwise reach
  // past the end of a short array.
  ASSERT_EQ(rows.Size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto &row = rows[i]["qubo_row"];
    ASSERT_EQ(row.Size(), n);
    EXPECT_EQ(row[n - 1].GetInt(), int(i) + 1);
    EXPECT_EQ(row[0].GetInt(), 0);
  }
}

TEST(FujitsuRequest, ParameterObjectsWriteTheSetMembersInTheirFixedOrder) {
  // The members are set in the order start, mode, runs and must come out as runs, mode, start: the
  // output order belongs to the parameter type and not to the calls. Members never set are absent.
  fj::DASolverExpertClientParameters expert;
  expert.temperature_start(2.5f);
  expert.temperature_mode(fj::TemperatureMode::INVERSE_ROOT);
  expert.number_runs(16);
  EXPECT_EQ(expert.ToJsonObject().Dump(false),
            R"({"expert_mode":true,"number_runs":16,"temperature_mode":"INVERSE_ROOT","temperature_start":2.500000})");

  fj::DAPTSolverClientParameters pt;
  pt.offset_increase_rate(1000);
  // The smallest 32-bit integer is built by subtraction because 2147483648 does not fit an int
  // literal. It must pass through unchanged, so ToJsonObject puts no lower limit on the number.
  pt.number_iterations(-2147483647 - 1);
  EXPECT_EQ(pt.ToJsonObject().Dump(false), R"({"number_iterations":-2147483648,"offset_increase_rate":1000})");

  // offset_increase_rate is an integer in the DAPT parameters above and a real here: the same call
  // with 1000 gives 1000 there and 1000.000000 here.
  fj::DA2PTSolverClientParameters pt2;
  pt2.solution_mode(fj::SolutionMode::QUICK);
  pt2.maximum_replica_temperature(0.1f);
  pt2.offset_increase_rate(1000);
  EXPECT_EQ(pt2.ToJsonObject().Dump(false),
            R"({"offset_increase_rate":1000.000000,"maximum_replica_temperature":0.100000,"solution_mode":"QUICK"})");

  // A "%f" text that would change the value gives way to the shortest digits.
  const std::vector<std::pair<float, std::string>> floats = {
      {2.5f, "2.500000"}, {0.1f, "0.100000"}, {-3.0f, "-3.000000"}, {1e-7f, "1e-07"}, {1.5e-6f, "1.5e-06"},
      {0.0f, "0.000000"}, {123456.789f, "123456.789062"}};
  // With "%f", 1e-7f would print as 0.000000 and read back as zero, so it becomes 1e-07.
  // 123456.789f prints as 123456.789062, which reads back as the same float, so it stays.
  for (const auto &[v, text] : floats) EXPECT_EQ(fj::FloatParameterText(v, "x"), text) << v;
  for (const float bad : {std::nanf(""), INFINITY}) {
    fj::DA2MixedModeSolverClientParameters mixed;
    // This call stands outside the try block: the setter has to take the value without complaint,
    // and the refusal comes only when the object is written, naming the parameter.
    mixed.temperature_decay(bad);
    try {
      mixed.ToJsonObject();
      ADD_FAILURE();
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "The parameter temperature_decay is not a finite number");
    }
  }

  // guidance_config is set first but written last, again by the fixed order of the members.
  fj::DASolverClientParameters plain;
  plain.guidance_config({{"0", true}});
  plain.solution_mode(fj::SolutionMode::COMPLETE);
  plain.number_iterations(5);
  EXPECT_EQ(plain.ToJsonObject().Dump(false),
            R"({"expert_mode":false,"number_iterations":5,"solution_mode":"COMPLETE","guidance_config":{"0":true}})");
  // Keys are written as JSON strings; a set but empty map is {}.
  plain.guidance_config({{"a\"b\\", false}});
  EXPECT_NE(plain.ToJsonObject().Dump(false).find(R"("guidance_config":{"a\"b\\":false})"), std::string::npos);
  // Setting an empty map is different from never setting one: the member is still written, while
  // an unset one is left out.
  plain.guidance_config({});
  EXPECT_NE(plain.ToJsonObject().Dump(false).find(R"("guidance_config":{})"), std::string::npos);
}

TEST(FujitsuParameters, CopiesHoldTheValuesAndTheirOwnAccessors) {
  fj::DA2MixedModeSolverClient client;
  client.token("t1");
  client.parameters.number_runs(20);
  client.parameters.guidance_config({{"1", true}});
  // The accessors are objects held inside the client. If a copied one still referred to its
  // source, the calls on "copy" below would change "client", so both sides are read after the
  // writes.
  fj::DA2MixedModeSolverClient copy(client);
  copy.token("t2");
  copy.parameters.number_runs(30);
  copy.parameters.temperature_mode(fj::TemperatureMode::INVERSE);
  EXPECT_EQ(client.token(), "t1");
  EXPECT_EQ(*client.parameters.number_runs(), 20);
  // The mode was set on the copy alone, so the source must still report it as unset.
  EXPECT_FALSE(client.parameters.temperature_mode().has_value());
  EXPECT_EQ(copy.token(), "t2");
  EXPECT_EQ(*copy.parameters.number_runs(), 30);
  EXPECT_EQ(copy.parameters.guidance_config()->at("1"), true);
  EXPECT_THROW(copy.token(""), std::invalid_argument);
  EXPECT_THROW(copy.url(""), std::invalid_argument);
  // The refused empty token must leave the earlier one in place.
  EXPECT_EQ(copy.token(), "t2");
}

TEST(FujitsuParameters, NameTablesMatchWithoutLetterCase) {
  // Reading a name ignores case, while NameOf gives back one fixed spelling, so a round trip of
  // "inverse_root" ends as "INVERSE_ROOT".
  EXPECT_EQ(fj::ValueOf<fj::TemperatureMode>("inverse_root"), fj::TemperatureMode::INVERSE_ROOT);
  EXPECT_EQ(fj::NameOf(fj::TemperatureMode::INVERSE_ROOT), "INVERSE_ROOT");
  EXPECT_EQ(fj::ValueOf<fj::ResponseStatus>("DELETED"), fj::ResponseStatus::Deleted);
  // Only case is forgiven: blanks before or after the name are not trimmed, and an empty or
  // unknown name fails the same way.
  for (const char *bad : {"QUICK ", " QUICK", "", "FAST"}) {
    try {
      fj::ValueOf<fj::SolutionMode>(bad);
      ADD_FAILURE() << bad;
    } catch (const std::out_of_range &e) {
      EXPECT_STREQ(e.what(), "bimap<>: invalid key");
    }
  }
  // A value outside the table raises an error instead of giving an empty name.
  EXPECT_THROW(fj::NameOf(static_cast<fj::NoiseModel>(7)), std::out_of_range);
}

// ---------------------------------------------------------------------------
// Answers.

using V2Result = tessel::client::ClientResult<fj::DA2SolverClient>;

// One row of the table below. A success row may stop after the number of variables, which means
// that no solutions are expected; a failure row leaves the three lists empty and fills in the
// message and kind.
struct ResponseCase {
  const char *name;
  std::string document;
  // The number of variables in the request, against which the indices named in the answer are
  // checked.
  std::size_t variables;
  // On success: values, energies, frequencies of the solutions.
  std::vector<std::vector<int>> values;
  // Expected energies with the offset of 1.0 already added, since the test passes that offset to
  // every result.
  std::vector<double> energies;
  std::vector<uint64_t> frequencies;
  // On failure: the message, and which class.
  std::string error;
  // Names the catch clause that must take the error: kInvalid for std::invalid_argument, kRange
  // for std::out_of_range, kDA for FujitsuDAError. The default kNone means that reading succeeds.
  enum { kNone, kInvalid, kRange, kDA } kind = kNone;
};

// "rest" starts with its own comma because it is appended inside the outer object. Rows that test
// the status replace it; the others get a valid one, so that only the solution part can fail.
std::string Answer(const std::string &solution, const std::string &rest = R"(,"status":"Deleted")") {
  return R"({"qubo_solution":)" + solution + rest + "}";
}
// Sets result_status to true, without which the solutions are not looked at and the faults placed
// in them would go unnoticed.
std::string WithSolutions(const std::string &solutions) {
  return Answer(R"({"result_status":true,"solutions":)" + solutions + "}");
}

TEST(FujitsuResponse, QuboResponsesGiveSolutionsOrTheirErrors) {
  using R = ResponseCase;
  // The first rows show that solutions are ignored, even malformed ones, unless result_status is
  // the boolean true. A configuration names variables by number, and the values reach only to the
  // highest one named: {"0":true} gives {1} although the request has 3 variables. The energy 2.5
  // becomes 3.5 with the offset, and the frequency 2.9 is cut to 2. "1" and "01" are the same
  // variable, and the first wins. 18446744073709551615 still fits 64 bits, so it fails on the
  // variable count, while 99999999999999999999 already fails as a number.
  const std::vector<ResponseCase> cases = {
      {"no result status", Answer(R"({"solutions":"broken"})"), 3},
      {"false result status", Answer(R"({"result_status":false})"), 3},
      {"result status not a boolean", Answer(R"({"result_status":1,"solutions":5})"), 3},
      {"empty solutions", WithSolutions("[]"), 3},
      {"one solution", WithSolutions(R"([{"energy":2.5,"frequency":2.9,"configuration":{"2":true}}])"), 3,
       {{0, 0, 1}}, {3.5}, {2}},
      {"integer energy", WithSolutions(R"([{"energy":7,"frequency":1,"configuration":{"0":true}}])"), 3, {{1}}, {8.0},
       {1}},
      {"first of repeated names decides", WithSolutions(R"([{"energy":0,"frequency":1,"configuration":{"1":true,"01":false}}])"),
       3, {{0, 1}}, {1.0}, {1}},
      // A value other than true or false is refused, naming the solution and the variable.
      {"integer value", WithSolutions(R"([{"energy":7,"frequency":1,"configuration":{"0":true,"1":1}}])"), 3, {}, {}, {},
       "The service returned the integer 1 for variable 1, where true or false is read (solution 0)", R::kDA},
      {"text value", WithSolutions(R"([{"energy":0,"frequency":1,"configuration":{}},)"
                                   R"({"energy":0,"frequency":1,"configuration":{"2":"true"}}])"),
       3, {}, {}, {}, "The service returned the string \"true\" for variable 2, where true or false is read (solution 1)",
       R::kDA},
      {"null value", WithSolutions(R"([{"energy":0,"frequency":1,"configuration":{"0":null}}])"), 3, {}, {}, {},
       "The service returned null for variable 0, where true or false is read (solution 0)", R::kDA},
      // Of two faulty members the last one is reported.
      {"last fault reported", WithSolutions(R"([{"energy":0,"frequency":1,"configuration":{"0":2,"x":true}}])"), 3, {},
       {}, {}, "stoul", R::kInvalid},
      {"last fault reported, a value", WithSolutions(R"([{"energy":0,"frequency":1,"configuration":{"x":true,"0":2}}])"),
       3, {}, {}, {}, "The service returned the integer 2 for variable 0, where true or false is read (solution 0)",
       R::kDA},
      {"no qubo_solution", R"({"status":"Done"})", 3, {}, {}, {}, "QuboResponse does not have \"qubo_solution\" key.",
       R::kInvalid},
      {"qubo_solution not an object", R"({"qubo_solution":[],"status":"Done"})", 3, {}, {}, {},
       "QuboResponse[\"qubo_solution\"] is not in the object form.", R::kInvalid},
      {"no solutions", Answer(R"({"result_status":true})"), 3, {}, {}, {},
       "QuboResponse[\"qubo_solution\"] does not have \"solutions\" key.", R::kInvalid},
      {"solutions not an array", Answer(R"({"result_status":true,"solutions":{}})"), 3, {}, {}, {},
       "QuboResponse[\"qubo_solution\"][\"solutions\"] is not in the array form.", R::kInvalid},
      {"solution not an object", WithSolutions("[3]"), 3, {}, {}, {},
       "QuboResponse[\"qubo_solution\"][\"solutions\"] holds an element that is not an object", R::kInvalid},
      {"no energy", WithSolutions(R"([{"energy":"1","frequency":1,"configuration":{}}])"), 3, {}, {}, {},
       "QuboResponse[\"energy\"] is missing", R::kInvalid},
      {"frequency as text", WithSolutions(R"([{"energy":1,"frequency":"3","configuration":{}}])"), 3, {}, {}, {},
       "QuboResponse[\"frequency\"] is missing", R::kInvalid},
      {"no configuration", WithSolutions(R"([{"energy":1,"frequency":1,"configuration":[]}])"), 3, {}, {}, {},
       "QuboResponse[\"configuration\"] is missing", R::kInvalid},
      {"name without digits", WithSolutions(R"([{"energy":1,"frequency":1,"configuration":{"x":true}}])"), 3, {}, {},
       {}, "stoul", R::kInvalid},
      {"name with a minus sign", WithSolutions(R"([{"energy":1,"frequency":1,"configuration":{"-1":true}}])"), 3, {},
       {}, {}, "stoul", R::kInvalid},
      {"index beyond 64 bits", WithSolutions(R"([{"energy":1,"frequency":1,"configuration":{"99999999999999999999":true}}])"),
       3, {}, {}, {}, "stoul", R::kRange},
      {"index beyond the request", WithSolutions(R"([{"energy":1,"frequency":1,"configuration":{"3":true}}])"), 3, {},
       {}, {}, "QuboResponse[\"configuration\"] names the variable 3 of a request of 3 variables", R::kRange},
      {"huge index", WithSolutions(R"([{"energy":1,"frequency":1,"configuration":{"18446744073709551615":true}}])"), 3,
       {}, {}, {}, "QuboResponse[\"configuration\"] names the variable 18446744073709551615 of a request of 3 variables",
       R::kRange},
      {"frequency beyond 32 bits", WithSolutions(R"([{"energy":1,"frequency":3e9,"configuration":{}}])"), 3, {}, {}, {},
       "QuboResponse[\"frequency\"] is not a count of 32 bits", R::kInvalid},
      {"negative frequency", WithSolutions(R"([{"energy":1,"frequency":-2,"configuration":{}}])"), 3, {}, {}, {},
       "QuboResponse[\"frequency\"] is not a count of 32 bits", R::kInvalid},
      {"no status", R"({"qubo_solution":{}})", 3, {}, {}, {}, "QuboResponse does not have \"status\" key.", R::kInvalid},
      {"lower-case status", Answer("{}", R"(,"status":"done")"), 3, {}, {}, {},
       "QuboResponse[\"status\"] has neither Done nor Delete; done", R::kInvalid},
      {"numeric status", Answer("{}", R"(,"status":1)"), 3, {}, {}, {},
       "QuboResponse[\"status\"] has neither Done nor Delete; ", R::kInvalid},
      {"not an object", "[1,2]", 3, {}, {}, {}, "response json is not in the object form.", R::kDA},
  };
  for (const auto &c : cases) {
    const tessel::client::utility::json::Document d = Json(c.document);
    try {
      const V2Result r(d, 1.0, c.variables);
      // Catches a failure row that was read without an error: its kind is not kNone.
      EXPECT_EQ(c.kind, R::kNone) << c.name;
      std::vector<std::vector<int>> values;
      std::vector<double> energies;
      std::vector<uint64_t> frequencies;
      for (const auto &s : r.solutions) {
        // The solutions are split into three parallel lists so that each can be compared with the
        // row in one step, including its length.
        values.push_back(s.values);
        energies.push_back(s.energy);
        frequencies.push_back(s.frequency);
      }
      EXPECT_EQ(values, c.values) << c.name;
      EXPECT_EQ(energies, c.energies) << c.name;
      EXPECT_EQ(frequencies, c.frequencies) << c.name;
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(c.kind, R::kInvalid) << c.name;
      // The expected side is a std::string, so this compares the characters of what() and not the
      // pointers.
      EXPECT_EQ(e.what(), c.error) << c.name;
    } catch (const std::out_of_range &e) {
      EXPECT_EQ(c.kind, R::kRange) << c.name;
      EXPECT_EQ(e.what(), c.error) << c.name;
    } catch (const FujitsuDAError &e) {
      EXPECT_EQ(c.kind, R::kDA) << c.name;
      EXPECT_EQ(e.what(), c.error) << c.name;
      // Faults found in the content of an answer carry the code 0, as no HTTP status belongs to
      // them.
      EXPECT_EQ(e.code, 0);
    }
  }
}

TEST(FujitsuResponse, TimingStatusAndSolverParameters) {
  // Times are taken from integers and from texts that begin with one: 15, "15" and "  15ms" all
  // give 15, with leading blanks and trailing letters ignored. The real 15.0 and the boolean are
  // skipped without an error and leave 0. Without a result_status no solutions are needed.
  const tessel::client::utility::json::Document d = Json(
      R"({"qubo_solution":{"timing":{"cpu_time":"15","queue_time":15,"solve_time":"  15ms","total_elapsed_time":15.0,)"
      R"("detailed":{"anneal_time":true}}},"status":"Done",)"
      R"("solver_input_parameters":{"a":"1","b":2,"a":"3","c":"x"}})");
  const V2Result r(d, 0.0, 0);
  EXPECT_EQ(r.timing.cpu_time, 15);
  EXPECT_EQ(r.timing.queue_time, 15);
  EXPECT_EQ(r.timing.solve_time, 15);
  EXPECT_EQ(r.timing.total_elapsed_time, 0);
  EXPECT_EQ(r.timing.detailed.anneal_time, 0);
  EXPECT_EQ(r.timing(), 15);
  EXPECT_EQ(r.status, fj::ResponseStatus::Done);
  // Only text values are kept, so "b" is dropped, and of the repeated name "a" the first value
  // stays.
  EXPECT_EQ(r.solver_input_parameters, (std::unordered_map<std::string, std::string>{{"a", "1"}, {"c", "x"}}));

  // Returns the kind and message of the error raised for one solve_time, or an empty string if it
  // is accepted. The value is pasted in as raw JSON, so the caller decides between a text and a
  // number.
  const auto timing_error = [](const char *value) -> std::string {
    const tessel::client::utility::json::Document d = Json(std::string(R"({"qubo_solution":{"timing":{"solve_time":)") + value +
                                       R"(}},"status":"Deleted"})");
    try {
      V2Result r(d, 0.0, 0);
    } catch (const std::exception &e) {
      // typeid looks at the actual class of the caught exception, so the prefix shows a range
      // error apart from a text that is no number.
      return std::string(typeid(e) == typeid(std::out_of_range) ? "range " : "invalid ") + e.what();
    }
    return "";
  };
  // A text that cannot be read names the member and the text.
  EXPECT_EQ(timing_error(R"("")"), "invalid QuboResponse timing \"solve_time\" is not a decimal integer: \"\"");
  // The text holds a real line break after JSON decoding; the message shows it escaped, so it
  // stays on one line.
  EXPECT_EQ(timing_error(R"("ms\n")"),
            "invalid QuboResponse timing \"solve_time\" is not a decimal integer: \"ms\\n\"");
  // 3000000000 is above 2147483647, the largest 32-bit integer. As a text it is a range error,
  // while the same digits as a JSON number in the next check raise nothing.
  EXPECT_EQ(timing_error(R"("3000000000")"),
            "range QuboResponse timing \"solve_time\" is out of the range of a 32-bit integer: \"3000000000\"");
  EXPECT_EQ(timing_error("3000000000"), "");
}

TEST(FujitsuResponse, ErrorAnswersAreChosenByTheirBody) {
  using P = fj::Protocol<fj::V2Generation>;
  // An error answer and the exception it must lead to. The negative codes are markers for this
  // table, telling the loop which class to expect; other rows hold the code the exception must
  // carry.
  struct Case {
    int status;
    std::string body;
    std::string text;
    int code;  // -1: the request-limit error, -2: the invalid-job-id error
  };
  // The request-limit error depends on this body and not on the status: it is chosen for 500 as
  // well as 429. The match is exact, so a trailing blank, or another message ahead of it, turns
  // the answer into an ordinary error.
  const std::string limit = R"({"message":[{"message":"Exceed limit of number of request."}]})";
  // A body that is empty or not JSON falls back to the status and its reason phrase, which is
  // empty for 599. The job-id text, unlike the limit text, is found inside a longer message.
  // Members of the wrong type read as empty, so the code 7 gives " Bad: no", and a list element
  // that is no object still yields a line with blank fields.
  const std::vector<Case> cases = {
      {404, "", "404: Not Found", 404},
      {503, "<html>busy</html>", "503: Service Unavailable", 503},
      {599, "", "599: ", 599},
      {429, limit, "Exceed limit of number of request.", -1},
      {500, limit, "Exceed limit of number of request.", -1},
      {429, R"({"message":[{"message":"Exceed limit of number of request. "}]})",
       "message: Exceed limit of number of request. , method: , detail: , time: \n", 429},
      {429, R"({"message":[{"message":"x"},{"message":"Exceed limit of number of request."}]})",
       "message: x, method: , detail: , time: \nmessage: Exceed limit of number of request., method: , detail: , time: \n",
       429},
      {404, R"({"message":[{"message":"Sorry: Invalid job ID. Gone"}]})", "Invalid job ID was used in the request.", -2},
      {400, R"({"error":{"code":"E1","title":"Bad","message":"no"}})", "E1 Bad: no", 400},
      {400, R"({"error":{"code":7,"title":"Bad","message":"no"}})", " Bad: no", 400},
      {400, "{}", "no error message", 400},
      {400, R"({"message":5})", "", 400},
      {400, R"({"message":"plain"})", "plain", 400},
      {400, R"({"message":"line\u001b[31m"})", "line\\x1b[31m", 400},
      {400, "[1]", "", 400},
      {400, R"({"message":[{"message":"m","method":"GET","detail":"d","time":"t"},7]})",
       "message: m, method: GET, detail: d, time: t\nmessage: , method: , detail: , time: \n", 400},
  };
  for (const auto &c : cases) {
    try {
      // The body alone decides between the classes; the status gives the fallback text and the
      // code of the general error.
      P::ErrorResponse(c.status, tessel::client::HttpClient::ReasonPhrase(c.status), c.body);
    } catch (const FujitsuDARequestLimitError &e) {
      EXPECT_EQ(c.code, -1) << c.body;
      EXPECT_EQ(e.what(), c.text);
    } catch (const FujitsuDAInvalidJobIdError &e) {
      EXPECT_EQ(c.code, -2) << c.body;
      EXPECT_EQ(e.what(), c.text);
    } catch (const FujitsuDAError &e) {
      EXPECT_EQ(e.what(), c.text) << c.body;
      EXPECT_EQ(e.code, c.code) << c.body;
    }
  }
  // A success answer must be JSON.
  try {
    // Blanks before the value are allowed; the "x" after the closed object is what fails.
    P::Parse(" {} x");
    ADD_FAILURE();
  } catch (const FujitsuDAError &e) {
    EXPECT_STREQ(e.what(), "Response json parse failed: The document root must not be followed by other values.");
    // A parse failure has no HTTP status to report and carries -1 here.
    EXPECT_EQ(e.code, -1);
  }
  EXPECT_THROW(P::Parse(""), FujitsuDAError);
  // Parse accepts an array as the root; that a result must be an object is checked later, when the
  // result is built.
  EXPECT_TRUE(P::Parse("[3]").IsArray());
}

TEST(FujitsuResponse, JobResultsWithAnErrorMemberFail) {
  // Gives the message and code of the job error, or "passed" if CheckResult returns. The marker
  // text is needed because an error with an empty message and code 0 is a valid outcome below.
  const auto text = [](const char *doc) -> std::pair<std::string, int> {
    try {
      fj::V2Generation::CheckResult(Json(doc));
    } catch (const FujitsuDAJobError &e) {
      return {e.what(), e.code};
    }
    return {"passed", 0};
  };
  EXPECT_EQ(text(R"({"status":"Deleted"})"), std::make_pair(std::string("passed"), 0));
  // The presence of "error" decides, not its value: null and false fail the job just as an object
  // does.
  EXPECT_EQ(text(R"({"error":null,"message":"failed","code":12})"), std::make_pair(std::string("failed"), 12));
  EXPECT_EQ(text(R"({"error":false,"code":"12"})"), std::make_pair(std::string(""), 0));
  // Only an integer that fits 32 bits is taken as the code; the text "12", the real 7.0 and the
  // number 3000000000 each become 0.
  EXPECT_EQ(text(R"({"error":{},"message":"m","code":7.0})"), std::make_pair(std::string("m"), 0));
  EXPECT_EQ(text(R"({"error":{},"code":3000000000})"), std::make_pair(std::string(""), 0));
}

TEST(FujitsuJobs, JobListsAndTheOldestFinishedJob) {
  // OldestFinishedJob returns a pointer to an entry, with null for no match. The list is therefore
  // kept in a local variable, and the id is copied out before it goes away.
  const auto oldest = [](const char *doc) -> std::string {
    const fj::JobStatusList jobs = fj::ReadJobStatusList(Json(doc));
    const fj::JobStatusEntry *job = fj::OldestFinishedJob(jobs);
    return job == nullptr ? "none" : job->job_id;
  };
  // A missing list and one that is not an array both read as no jobs, without an error.
  EXPECT_EQ(oldest("{}"), "none");
  EXPECT_EQ(oldest(R"({"job_status_list":{}})"), "none");
  // Start time "0" sorts first, yet running and waiting jobs are passed over.
  EXPECT_EQ(oldest(R"({"job_status_list":[{"job_id":"r","job_status":"Running","start_time":"0"},)"
                   R"({"job_id":"w","job_status":"Waiting","start_time":"0"}]})"),
            "none");
  EXPECT_EQ(oldest(R"({"job_status_list":[{"job_id":"r","job_status":"Running","start_time":"0"},)"
                   R"({"job_id":"d","job_status":"Done","start_time":"9"}]})"),
            "d");
  // Error and Canceled count as finished too, and at equal start times the job listed first is
  // chosen.
  EXPECT_EQ(oldest(R"({"job_status_list":[{"job_id":"a","job_status":"Error","start_time":"5"},)"
                   R"({"job_id":"b","job_status":"Canceled","start_time":"5"}]})"),
            "a");
  // Text order: "10" before "9", a prefix before its extensions; a job
  // without a start time is never chosen.
  EXPECT_EQ(oldest(R"({"job_status_list":[{"job_id":"a","job_status":"Done","start_time":"9"},)"
                   R"({"job_id":"b","job_status":"Done","start_time":"10"}]})"),
            "b");
  // "12" is a prefix of "123" and so comes first, although it stands later in the list; job "c"
  // has no start time and drops out.
  EXPECT_EQ(oldest(R"({"job_status_list":[{"job_id":"a","job_status":"Done","start_time":"123"},)"
                   R"({"job_id":"b","job_status":"Done","start_time":"12"},{"job_id":"c","job_status":"Done"}]})"),
            "b");
  // Job states must match in letter case, unlike the names read by ValueOf, so "done" is refused.
  // A state that is not a text leaves the end of the message empty.
  for (const auto &[doc, message] : std::vector<std::pair<const char *, const char *>>{
           {R"({"job_status_list":[{"job_id":"a","job_status":"done","start_time":"1"}]})",
            "JobStatusList[\"job_status\"] doesn't have valid status; The result ->done"},
           {R"({"job_status_list":[{"job_id":"a","job_status":2,"start_time":"1"}]})",
            "JobStatusList[\"job_status\"] doesn't have valid status; The result ->"},
           // The service's text is shown escaped.
           {R"({"job_status_list":[{"job_id":"a","job_status":"Do\nne\u001b[2J","start_time":"1"}]})",
            "JobStatusList[\"job_status\"] doesn't have valid status; The result ->Do\\nne\\x1b[2J"}}) {
    try {
      fj::ReadJobStatusList(Json(doc));
      ADD_FAILURE();
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

TEST(FujitsuJobs, PollIntervalsAndJobIdsInPaths) {
  std::vector<int64_t> v2, v3;
  // The start value is recorded before the first step, so ten entries come from nine doublings.
  // The two loops differ only in the step function.
  for (int64_t c = 10, k = 0; k < 10; ++k, c = fj::DoubleThenCap(c, 1000)) v2.push_back(c);
  for (int64_t c = 10, k = 0; k < 10; ++k, c = fj::DoubleCapped(c, 1000)) v3.push_back(c);
  // DoubleThenCap looks at the value before doubling it: 640 is below 1000 and becomes 1280, and
  // only the next step falls back to 1000. DoubleCapped limits the doubled value itself, so it
  // never passes the cap.
  EXPECT_EQ(v2, (std::vector<int64_t>{10, 20, 40, 80, 160, 320, 640, 1280, 1000, 1000}));
  EXPECT_EQ(v3, (std::vector<int64_t>{10, 20, 40, 80, 160, 320, 640, 1000, 1000, 1000}));
  // Zero doubles to zero, so an interval of 0 stays 0 and never grows towards the cap.
  EXPECT_EQ(fj::DoubleThenCap(0, 1000), 0);
  // Letters, digits and the marks - _ . ~ pass unchanged, so an ordinary job id appears in the
  // path as it is.
  EXPECT_EQ(fj::PercentEncode("job-1_a.b~"), "job-1_a.b~");
  // An encoded slash keeps the id within one path segment, and ? and # cannot start a query or
  // fragment. The percent sign must be encoded too, or an id that contains "%2F" would read as a
  // slash.
  EXPECT_EQ(fj::PercentEncode("a/b c?d#%"), "a%2Fb%20c%3Fd%23%25");
}

TEST(FujitsuErrors, EmptyMessagesShowTheCodeUnlessKeptAsGiven) {
  // With no message the code stands in as the text, negative codes included.
  EXPECT_STREQ(FujitsuDAError("", 7).what(), "7");
  EXPECT_STREQ(FujitsuDAError("", -1).what(), "-1");
  // The KeepText tag turns that replacement off, so what() stays empty although the code is 400.
  // The error rows above that expect an empty text together with 400 show the same result.
  EXPECT_STREQ(FujitsuDAError(tessel::client::ClientError::KeepText{}, "", 400).what(), "");
}
