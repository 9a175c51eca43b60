// The NEC vector annealing client: the request's number texts and parameter
// object, and the answer reader with its checks of the service's spins.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "client_test_util.hpp"
#include "client/common/errors.hpp"
#include "client/common/json_reader.hpp"
#include "client/nec/nec_client.hpp"
#include "core/constraint/service_row.hpp"

using tessel::Binary;
using tessel::Poly;
using tessel::client::NECClient;
using tessel::client::NECError;

using client_test::Json;
using client_test::Failure;

namespace {

// Keeps only the first half of the pair, the text of the terms. The constant term is the second
// half, so a test that calls this helper can't see it. The client is a fresh one with nothing set.
std::string Terms(const Poly<Binary, double> &p) { return NECClient().SerializePolynomial(p).first; }

}  // namespace

TEST(NECRequest, TermAndNumberTexts) {
  struct Case {
    Poly<Binary, double> poly;
    const char *text;
  };
  // A term of one variable is written as a pair with its index twice, so index 5 gives "5","5".
  // That keeps every entry a pair and means the same, since a binary value times itself is itself.
  // Indices are strings, and a real coefficient keeps a ".0" when it is whole. Plain digits are
  // used up to 1e20 and an exponent from 1e21. A polynomial that is only a constant has no
  // entries.
  const Case cases[] = {
      {Poly<Binary, double>(Binary::Single(5), 3.0), R"([["5","5",3.0]])"},
      {Poly<Binary, double>(Binary{2, 9}, -0.5), R"([["2","9",-0.5]])"},
      {Poly<Binary, double>(Binary::Single(0), 1e-7), R"([["0","0",1e-7]])"},
      {Poly<Binary, double>(Binary::Single(0), 0.00025), R"([["0","0",0.00025]])"},
      {Poly<Binary, double>(Binary::Single(0), 1e20), R"([["0","0",100000000000000000000.0]])"},
      {Poly<Binary, double>(Binary::Single(0), 1e21), R"([["0","0",1e21]])"},
      {Poly<Binary, double>(Binary::Single(4294967295u), 1.5), R"([["4294967295","4294967295",1.5]])"},
      {Poly<Binary, double>(Binary(), 7.0), "[]"},
  };
  for (const auto &c : cases) EXPECT_EQ(Terms(c.poly), c.text);

  const NECClient client;
  Poly<Binary, double> constant(Binary(), 2.5);
  // The constant term comes back as the second half of the pair, because the term list has no
  // place for it. The empty polynomial gives 0.0 and not an error.
  EXPECT_EQ(client.SerializePolynomial(constant).second, 2.5);
  EXPECT_EQ(client.SerializePolynomial(Poly<Binary, double>()).second, 0.0);
  // With integer coefficients the term is written as -2 without a decimal point, but the offset is
  // handed over as a double, so the constant 3 shows as 3.0 in the parameter object.
  Poly<Binary, int> ints(Binary{0, 1}, -2);
  ints.AddTerm(Binary(), 3);
  const auto [text, offset] = client.SerializePolynomial(ints);
  EXPECT_EQ(text, R"([["0","1",-2]])");
  EXPECT_EQ(offset, 3.0);
  EXPECT_EQ(client.ToJson(ints), R"({"qubo_param":[["0","1",-2]],"solve_param":{"offset":3.0}})");
}

TEST(NECRequest, RefusedPolynomials) {
  const NECClient client;
  // One term of three variables is enough for a refusal. Both coefficient types are tried because
  // the polynomial type is a template and each has its own instantiation.
  EXPECT_EQ(Failure<std::out_of_range>([&] { client.ToJson(Poly<Binary, double>(Binary{0, 1, 2}, 1.0)); }),
            "Poly must be quadratic");
  EXPECT_EQ(Failure<std::out_of_range>([&] { client.ToJson(Poly<Binary, int>(Binary{0, 1, 2}, 1)); }),
            "Poly must be quadratic");
  // Numbers without a JSON form, a coefficient, the constant term or the
  // offset, with the text every client gives.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    // The three calls send the bad number by different ways: as the coefficient of a variable, as
    // the constant term that becomes the offset, and as an offset given directly. All must end in
    // the same exception type and text.
    EXPECT_EQ(Failure<std::invalid_argument>([&] { client.ToJson(Poly<Binary, double>(Binary::Single(1), bad)); }),
              tessel::client::kNotFiniteCoefficient);
    EXPECT_EQ(Failure<std::invalid_argument>([&] { client.ToJson(Poly<Binary, double>(Binary(), bad)); }),
              tessel::client::kNotFiniteCoefficient);
    EXPECT_EQ(Failure<std::invalid_argument>([&] { client.ParametersToJson(bad); }),
              tessel::client::kNotFiniteCoefficient);
  }
}

TEST(NECRequest, TheExampleDocument) {
  NECClient c;
  c.parameters.num_reads(5);
  Poly<Binary, double> p(Binary{0, 1}, 2.0);
  // The single variable is written as ["1","1",-1.0], while the constant 3.0 leaves the term list
  // and turns up only as "offset" in "solve_param", ahead of the parameter that was set.
  p.AddTerm(Binary::Single(1), -1.0);
  p.AddTerm(Binary(), 3.0);
  // The terms follow the polynomial's own order, which nothing fixes.
  const std::string body = c.ToJson(p);
  EXPECT_TRUE(body == R"({"qubo_param":[["0","1",2.0],["1","1",-1.0]],"solve_param":{"offset":3.0,"num_reads":5}})" ||
              body == R"({"qubo_param":[["1","1",-1.0],["0","1",2.0]],"solve_param":{"offset":3.0,"num_reads":5}})")
      << body;
}

TEST(NECRequest, ParametersInTheirFixedOrder) {
  NECClient c;
  // With no parameter set only the offset is written, even when it is zero. Unset parameters leave
  // no member behind.
  EXPECT_EQ(c.ParametersToJson(0.0).Dump(false), R"({"offset":0.0})");
  auto &p = c.parameters;
  // The setters run in exactly the reverse of the order expected in the text, so a writer that
  // followed the order of the calls would fail here.
  p.ve_num(3);
  // Zero is a value that was set, not a missing one, so "timeout":0 has to appear in the object.
  p.timeout(0);
  p.vector_mode(NECClient::VectorMode::Accuracy);
  p.dense(false);
  p.beta_list(std::vector<float>{0.1f, 0.5f});
  // The first two values are floats and are written with six decimals. The third is a whole number
  // and stays 100.
  p.beta_range({0.1f, 10.0f, 100});
  p.num_sweeps(100);
  p.num_results(2);
  p.num_reads(21);  // the service's range is not enforced here
  EXPECT_EQ(c.ParametersToJson(-1.5).Dump(false),
            R"({"offset":-1.5,"num_reads":21,"num_results":2,"num_sweeps":100,"beta_range":[0.100000,10.000000,100],)"
            R"("beta_list":[0.100000,0.500000],"dense":false,"vector_mode":"accuracy","timeout":0,"ve_num":3})");
  p.vector_mode(NECClient::VectorMode::Speed);
  // An empty list still counts as set and is written as [], which differs from a list that was
  // never given and is left out.
  p.beta_list(std::vector<float>{});
  const std::string speed = c.ParametersToJson(0.0).Dump(false);
  EXPECT_NE(speed.find(R"("beta_list":[],"dense":false,"vector_mode":"speed")"), std::string::npos) << speed;
}

TEST(NECRequest, BetaValuesKeepTheirValue) {
  // "%f" where it reads back as the same float, else the shortest text that does.
  NECClient c;
  // "%f" would turn 1e-7 into 0.000000, which reads back as zero, so that value takes the short
  // form 1e-07. The float nearest 123456.789 is 123456.7890625, and its six decimals already lead
  // back to the same float, so the longer text stays.
  c.parameters.beta_list(std::vector<float>{1e-7f, 2.5f, 123456.789f, 1e20f, -0.000001f});
  const std::string text = c.ParametersToJson(0.0).Dump(false);
  EXPECT_NE(text.find(R"("beta_list":[1e-07,2.500000,123456.789062,100000002004087734272.000000,-0.000001])"),
            std::string::npos)
      << text;
  // The text is parsed again and each number narrowed to float, since the promise is equality of
  // the float and not of the double that the JSON reader returns.
  tessel::client::utility::json::Document d = Json(text);
  const auto &list = d["beta_list"];
  for (std::size_t k = 0; k < list.Size(); ++k)
    EXPECT_EQ(static_cast<float>(list[k].GetDouble()), (*c.parameters.beta_list())[k]);

  for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
    // Each bad value gets a client of its own, so that the refusal can come only from the one
    // field set on it. The setter sits outside the expectation: it accepts the value, and the
    // check happens when the parameters are written.
    NECClient b;
    b.parameters.beta_range({0.5f, bad, 10});
    EXPECT_THROW(b.ParametersToJson(0.0), std::invalid_argument);
    NECClient l;
    l.parameters.beta_list(std::vector<float>{bad});
    EXPECT_THROW(l.ParametersToJson(0.0), std::invalid_argument);
  }
  // The list in this client was written without trouble above, so the exception here is due to the
  // offset alone.
  EXPECT_THROW(c.ParametersToJson(std::nan("")), std::invalid_argument);
}

TEST(NECAnswer, SpinsTimingAndInformation) {
  const auto r = NECClient::ParseResult(
      Json(R"({"result":[{"spin":{"1":1,"0":0,"3":1},"energy":-2,"constraint":true,"memory_usage":3.5,"time":0.25},
                         {"constraint":1},
                         {"spin":{"2":1,"2":0,"007":1,"3x":1}}],
              "timing":{"execution_time":12.9,"total_time":40}})"),
      8);
  ASSERT_EQ(r.solutions.size(), 3u);
  // The length follows the highest index named, not the 8 variables of the request: keys 1, 0 and
  // 3 give four values. Index 2 is not named and is filled with 0.
  EXPECT_EQ(r.solutions[0].values, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(r.solutions[0].energy, -2.0);
  EXPECT_EQ(r.solutions[1].values, std::vector<int>{0});  // no spins: [0]
  EXPECT_EQ(r.solutions[1].energy, 0.0);                  // no energy
  // "007" is read as 7 and "3x" as 3, so the row has eight values. Key 2 appears twice, first with
  // 1 and then with 0, and ends as 0.
  EXPECT_EQ(r.solutions[2].values, (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 1}));  // the later "2" wins
  for (const auto &s : r.solutions) EXPECT_EQ(s.frequency, 1u);

  ASSERT_EQ(r.solution_info.size(), 3u);
  EXPECT_TRUE(r.solution_info[0].constraint);
  EXPECT_FALSE(r.solution_info[1].constraint);  // a number is no flag
  EXPECT_EQ(r.solution_info[0].memory_usage, 3.5);
  EXPECT_EQ(r.solution_info[0].time, 0.25);
  EXPECT_EQ(r.solution_info[0].spin, r.solutions[0].values);

  EXPECT_EQ(r.timing.execution_time, 12.9);
  EXPECT_EQ(r.timing.total_time, 40.0);
  // Calling the timing object gives the execution time, not the total time of 40.
  EXPECT_EQ(r.timing(), 12.9);
  EXPECT_EQ(r.timing.time, (std::vector<double>{0.25, 0.0, 0.0}));  // one per element
}

TEST(NECAnswer, LenientAboutShape) {
  for (const char *text : {R"([1,2])", R"(null)", R"({"result":[]})", R"({})"}) {
    const auto r = NECClient::ParseResult(Json(text), 4);
    // None of these shapes is an error: a root that is no object, a missing "result" and an empty
    // one all give a result without solutions and with zero times. Only parts inside a present
    // "result" are held to their types.
    EXPECT_TRUE(r.solutions.empty() && r.solution_info.empty() && r.timing.time.empty()) << text;
    EXPECT_EQ(r.timing.execution_time, 0.0);
  }
  // Without "timing" the times of the elements are not read.
  const auto r = NECClient::ParseResult(Json(R"({"result":[{"time":1.0,"spin":{}}]})"), 4);
  EXPECT_TRUE(r.timing.time.empty());
  EXPECT_EQ(r.solutions[0].values, std::vector<int>{0});  // no spin named: [0]
}

// The parts of the solutions of another JSON type name the solution.
TEST(NECAnswer, RefusesSolutionsOfOtherTypes) {
  // The number at the end of a message is the position in "result". The first case has none
  // because "result" itself has the wrong type. In the second, element 0 is well formed, yet the
  // whole answer is refused because of element 1.
  const std::pair<const char *, const char *> cases[] = {
      {R"({"result":{}})", "The service returned an object as \"result\", where an array is read"},
      {R"({"result":[{"spin":{"0":1}},7]})",
       "The service returned the integer 7 as an element of \"result\", where an object is read (solution 1)"},
      {R"({"result":[{"spin":[1,0,1]}]})",
       "The service returned an array as \"spin\", where an object is read (solution 0)"},
      {R"({"result":[{"spin":{"0":1},"energy":"1.5"}]})",
       "The service returned the string \"1.5\" as \"energy\", where a number is read (solution 0)"},
  };
  for (const auto &[text, message] : cases) {
    // The exception is caught by hand because the message is compared as well as the type. An
    // answer that is accepted is recorded as a failure and the loop goes on to the next case.
    try {
      NECClient::ParseResult(Json(text), 4);
      ADD_FAILURE() << "accepted " << text;
    } catch (const NECError &e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(NECAnswer, RefusesSpinsOutsideTheRequest) {
  struct Case {
    const char *spin;
    const char *message;
  };
  // Three kinds of fault follow one another. Keys that don't start with digits are no index, and a
  // sign counts as no digit. Keys that are an index must lie below the 4 variables, and the one
  // with 21 digits exceeds 64 bits yet is still reported as too large instead of wrapping round.
  // Last come values that are no 32-bit integer: 4294967296 is 2^32, which would become 0 if it
  // were cut to 32 bits.
  const Case cases[] = {
      {R"({"x1":1})", "Response json has a spin key that is not a variable index: \"x1\""},
      {R"({"-1":1})", "Response json has a spin key that is not a variable index: \"-1\""},
      {R"({"+1":1})", "Response json has a spin key that is not a variable index: \"+1\""},
      {R"({"":1})", "Response json has a spin key that is not a variable index: \"\""},
      {R"({"4":1})", "Response json has the spin key \"4\", but the request has 4 variables"},
      {R"({"4000000000":1})", "Response json has the spin key \"4000000000\", but the request has 4 variables"},
      {R"({"999999999999999999999":1})",
       "Response json has the spin key \"999999999999999999999\", but the request has 4 variables"},
      {R"({"1":0.5})", "The service returned the real number 0.5 for variable 1, where an integer is read (solution 0)"},
      {R"({"1":"1"})", "The service returned the string \"1\" for variable 1, where an integer is read (solution 0)"},
      {R"({"1":null})", "The service returned null for variable 1, where an integer is read (solution 0)"},
      {R"({"1":true})", "The service returned true for variable 1, where an integer is read (solution 0)"},
      {R"({"1":4294967296})",
       "The service returned the integer 4294967296 for variable 1, where an integer of 32 bits is read (solution 0)"},
  };
  for (const auto &c : cases) {
    const std::string text = std::string(R"({"result":[{"spin":)") + c.spin + "}]}";
    try {
      NECClient::ParseResult(Json(text), 4);
      ADD_FAILURE() << "accepted " << c.spin;
    } catch (const NECError &e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      // No status code is passed to the reader, and the errors it raises here carry -1.
      EXPECT_EQ(e.code, -1);
    }
  }
  // A long key is shown cut short, control characters escaped.
  const std::string key = "\\n" + std::string(100, 'k');
  const std::string message = Failure<NECError>(
      [&] { NECClient::ParseResult(Json(R"({"result":[{"spin":{")" + key + R"(":1}}]})"), 4); });
  // The cut is made by characters of the key, before escaping: the newline and 63 of the 100
  // letters make 64. The newline is then shown as a backslash and an n.
  EXPECT_EQ(message, "Response json has a spin key that is not a variable index: \"\\n" + std::string(63, 'k') + "...\"");
  // Keys with white space before their digits, or other characters after, read as the digits.
  const auto r = NECClient::ParseResult(Json(R"({"result":[{"spin":{" 2":1,"1\u0000":1}}]})"), 4);
  EXPECT_EQ(r.solutions[0].values, (std::vector<int>{0, 1, 1}));
}

TEST(NECConstraintSets, Classification) {
  using tessel::client::nec::CardinalityCondition;
  using tessel::client::nec::Classify;
  using tessel::client::nec::ComparisonKind;
  using tessel::client::nec::ConstraintSets;
  using K = ComparisonKind;
  struct Case {
    K kind;
    double bound;
    std::size_t n;
    bool exact;
    std::string expected;  // the set and its counts, or "" for none
  };
  // The bound limits how many of n binary variables are 1. Exactly one is "onehot", at least one
  // "orone", and at most n - 1 "andzero", which wins over "maxone" when both would fit: n = 3 with
  // a bound of 2 is "andzero", with a bound of 1 "maxone 1". Larger lower bounds give "minmaxone"
  // with n as the upper count. Bounds that hold for every count, or for none, give no set.
  const Case cases[] = {
      {K::kEqual, 1.0, 3, false, "onehot"},
      {K::kEqual, 1.0 + 1e-11, 3, false, "onehot"},
      {K::kEqual, 1.0 + 1e-11, 3, true, ""},
      {K::kEqual, 2.0, 3, false, ""},
      {K::kLessEqual, 2.0, 3, false, "andzero"},
      {K::kLessEqual, 2.5, 3, false, "andzero"},
      {K::kLessEqual, 1.0, 3, false, "maxone 1"},
      {K::kLessEqual, 1.5, 3, false, "maxone 1"},
      {K::kLessEqual, 0.0, 2, false, "maxone 0"},
      {K::kLessEqual, 0.0, 1, true, "andzero"},
      {K::kLessEqual, 3.0, 3, false, ""},
      {K::kLessEqual, -0.5, 3, false, ""},
      {K::kLess, 2.0, 3, false, "maxone 1"},
      {K::kLess, 3.0, 3, true, "andzero"},
      {K::kLess, 1.0, 2, true, "maxone 0"},
      {K::kLess, 0.0, 3, true, ""},
      {K::kGreaterEqual, 1.0, 3, false, "orone"},
      {K::kGreaterEqual, 0.5, 3, false, "orone"},
      {K::kGreaterEqual, 2.0, 3, false, "minmaxone 2 3"},
      {K::kGreaterEqual, 1.5, 3, false, "minmaxone 2 3"},
      {K::kGreaterEqual, 3.0, 3, false, "minmaxone 3 3"},
      {K::kGreaterEqual, 0.0, 3, false, ""},
      {K::kGreaterEqual, 4.0, 3, false, ""},
      {K::kGreater, 0.0, 3, true, "orone"},
      {K::kGreater, 1.0, 3, true, "minmaxone 2 3"},
      {K::kGreater, 2.0, 5, true, "minmaxone 3 5"},
      {K::kGreater, 3.0, 3, true, ""},
      // Bounds within the tolerance of a count hold as the model's test
      // holds them.
      {K::kLessEqual, 2.0 - 5e-11, 3, false, "andzero"},
      {K::kLess, 2.0 + 1e-10, 3, false, "maxone 1"},
      {K::kGreaterEqual, 2.0 + 5e-11, 3, false, "minmaxone 2 3"},
      {K::kGreater, 1.0 - 1e-10, 3, false, "minmaxone 2 3"},
      // Integer bounds far from the counts.
      {K::kLessEqual, 2147483647.0, 4, true, ""},
      {K::kGreaterEqual, -4294967296.0, 4, true, ""},
  };
  for (const auto &c : cases) {
    CardinalityCondition condition;
    // Variables go in as 10, 9, 8 and so on, a falling order, so that a classifier that sorted
    // them would fail the order check at the end.
    for (uint32_t v = 0; v < c.n; ++v) condition.variables.push_back(10 - v);
    condition.kind = c.kind;
    // The counts the bound holds, compared as the model compares (exactly
    // for integer constraints).
    const tessel::WholeRange counts = tessel::WholeValuesHeld(static_cast<int>(c.kind), c.bound, c.exact ? 0 : 1e-10);
    // For "greater than 1" the range starts at 2, and with a tolerance of 1e-10 a bound of 1 -
    // 1e-10 starts there too. The kind is passed above as its plain number, so the enumerators
    // have to match the codes that WholeValuesHeld reads.
    condition.from = counts.from;
    condition.to = counts.to;
    ConstraintSets sets;
    Classify(condition, sets);
    std::string got;
    // Points into whichever list of sets was filled and stays null if none was, so the sets must
    // not change before the last check.
    const std::vector<uint32_t> *variables = nullptr;
    if (!sets.onehot.empty()) got = "onehot", variables = &sets.onehot[0];
    if (!sets.andzero.empty()) got = "andzero", variables = &sets.andzero[0];
    if (!sets.orone.empty()) got = "orone", variables = &sets.orone[0];
    if (!sets.maxone.empty())
      got = "maxone " + std::to_string(sets.maxone[0].first), variables = &sets.maxone[0].second;
    if (!sets.minmaxone.empty())
      got = "minmaxone " + std::to_string(std::get<0>(sets.minmaxone[0])) + " " +
            std::to_string(std::get<1>(sets.minmaxone[0])),
      variables = &std::get<2>(sets.minmaxone[0]);
    // Each of the tests above overwrites the name found before it, so a condition put into two
    // sets would show only the later one. The total catches that.
    const std::size_t total = sets.onehot.size() + sets.andzero.size() + sets.orone.size() + sets.maxone.size() +
                              sets.minmaxone.size();
    EXPECT_EQ(got, c.expected) << static_cast<int>(c.kind) << " " << c.bound << " n=" << c.n;
    EXPECT_LE(total, 1u);
    if (variables) EXPECT_EQ(*variables, condition.variables);  // in the polynomial's order
  }
}
