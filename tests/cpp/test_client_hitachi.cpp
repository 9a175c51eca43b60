// The Hitachi CMOS annealing client: the request document, the endpoint
// choice and the answer reader.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "client_test_util.hpp"
#include "client/common/errors.hpp"
#include "client/common/json_reader.hpp"
#include "client/hitachi/hitachi_client.hpp"
#include "core/poly_convert.hpp"

using tessel::Ising;
using tessel::IsingMatrix;
using tessel::Poly;
using tessel::client::HitachiClient;
using tessel::client::HitachiCMOSResponseError;

using client_test::Json;

namespace {

HitachiClient::Result Parse(const std::string &text, double offset = 0) {
  return HitachiClient::ParseResponse(Json(text), offset);
}

}  // namespace

TEST(HitachiRequest, SettingsInTheirFixedOrder) {
  HitachiClient c;
  Poly<Ising, double> empty;
  EXPECT_EQ(c.ToJson(empty).first, R"({"type":4,"parameters":{},"outputs":{},"model":[]})");

  c.parameters.num_executions(3);
  c.parameters.temperature_target(0.01);
  c.parameters.temperature_num_steps(10);
  c.parameters.outputs.averaged_energy(true);
  c.parameters.outputs.energies(false);
  c.parameters.outputs.num_outputs(0);
  EXPECT_EQ(c.ToJson(empty).first,
            R"({"type":4,"num_executions":3,"parameters":{"temperature_num_steps":10,"temperature_target":0.01},)"
            R"("outputs":{"energies":false,"num_outputs":0,"averaged_energy":true},"model":[]})");

  c.parameters.temperature_initial(std::numeric_limits<double>::infinity());
  EXPECT_THROW(c.ToJson(empty), std::invalid_argument);
}

TEST(HitachiRequest, ModelEntriesOnTheGrid) {
  const HitachiClient c;
  struct Case {
    Poly<Ising, double> poly;
    std::string model;
    double offset;
  };
  Poly<Ising, double> constant(2.5);
  Poly<Ising, double> linear(Ising::Single(513), 1.5);
  Poly<Ising, double> pair(Ising{0, 512}, -0.25);
  const std::vector<Case> cases = {
      {constant, "[]", 2.5},
      {linear, "[[1,1,1,1,1.5]]", 0},
      {pair + Poly<Ising, double>(-1.0), "[[0,0,1,0,-0.25]]", -1},
  };
  for (const auto &k : cases) {
    const auto [text, offset] = c.ToJson(k.poly);
    const auto d = Json(text);
    std::string model = text.substr(text.find("\"model\":") + 8);
    model.pop_back();
    EXPECT_EQ(model, k.model);
    EXPECT_EQ(offset, k.offset);
  }
  // Integer coefficients are written as integers, constants summed as reals.
  Poly<Ising, int> ints(Ising{0, 1}, -3);
  ints.AddTerm(Ising(), 3);
  const auto [text, offset] = c.ToJson(ints);
  EXPECT_NE(text.find("\"model\":[[0,0,0,1,-3]]"), std::string::npos) << text;
  EXPECT_EQ(offset, 3.0);

  EXPECT_THROW(c.ToJson(Poly<Ising, double>(Ising{0, 1, 2}, 1.0)), std::invalid_argument);
  EXPECT_THROW(c.ToJson(Poly<Ising, double>(Ising{0}, std::nan(""))), std::invalid_argument);
}

// The entries of a request's model, keyed by their spins.
std::map<std::array<int64_t, 4>, double> ModelEntries(const std::string &text) {
  const auto d = Json(text);
  std::map<std::array<int64_t, 4>, double> entries;
  for (const auto &e : d["model"].GetArray())
    entries[{e[0].GetInt64(), e[1].GetInt64(), e[2].GetInt64(), e[3].GetInt64()}] += e[4].GetDouble();
  return entries;
}

TEST(HitachiRequest, BinaryModelsAreWrittenInSpins) {
  // The request of a binary polynomial is that of the polynomial converted to
  // spins with q = (1 + s) / 2.
  Poly<tessel::Binary, double> p;
  for (uint32_t i = 0; i < 40; ++i) {
    p.AddTerm(tessel::Binary::Single(i * 37), 0.5 * i - 7);
    p.AddTerm(tessel::Binary{i * 37, (i * 91 + 5) % 1500}, i % 3 == 0 ? 1e-10 : 1.25 * i - 3);
  }
  p.AddTerm(tessel::Binary{0, 1}, 4e-10);  // its spin terms (1e-10) are left out
  p.AddTerm(tessel::Binary(), 2.5);
  const HitachiClient c;
  const auto [text, offset] = c.ToJson(p);
  const auto [reference, reference_offset] = c.ToJson(tessel::ToIsing(p, true));
  const auto got = ModelEntries(text), expected = ModelEntries(reference);
  ASSERT_EQ(got.size(), expected.size());
  for (const auto &[key, v] : expected) EXPECT_NEAR(got.at(key), v, 1e-12);
  EXPECT_NEAR(offset, reference_offset, 1e-12);
  EXPECT_EQ(got.count({0, 0, 0, 1}), 0u);

  Poly<tessel::Binary, int> q(tessel::Binary{0, 1}, 4);
  const auto [qtext, qoffset] = c.ToJson(q);
  EXPECT_EQ(ModelEntries(qtext), (std::map<std::array<int64_t, 4>, double>{
                                     {{0, 0, 0, 1}, 1.0}, {{0, 0, 0, 0}, 1.0}, {{0, 1, 0, 1}, 1.0}}));
  EXPECT_EQ(qoffset, 1.0);
  EXPECT_THROW(c.ToJson(Poly<tessel::Binary, double>(tessel::Binary{0, 1, 2}, 1.0)), std::invalid_argument);
}

TEST(HitachiRequest, MatrixCellsRowByRow) {
  const HitachiClient c;
  IsingMatrix<double> m(3);
  m(0, 0) = 1e-11;  // left out
  m(0, 2) = -2.0;
  m(1, 1) = 0.5;
  const auto [text, constant] = c.ToJson(m, 1.5);
  EXPECT_NE(text.find(R"("model":[[0,0,0,2,-2.0],[0,1,0,1,0.5]])"), std::string::npos) << text;
  EXPECT_EQ(constant, 1.5);
  IsingMatrix<int> mi(2);
  mi(0, 1) = -3;
  EXPECT_NE(c.ToJson(mi, 0).first.find(R"("model":[[0,0,0,1,-3]])"), std::string::npos);
}

TEST(HitachiExchange, EndpointChoice) {
  const std::string prefix = HitachiClient::kProxyTokenPrefix;
  struct Case {
    std::string token, url, expected;
  };
  const std::vector<Case> cases = {
      {"", "", HitachiClient::kDefaultUrl},
      {prefix + std::string(32, 'x'), "", HitachiClient::kProxyUrl},
      {prefix + std::string(31, 'x'), "", HitachiClient::kDefaultUrl},
      {prefix + std::string(33, 'x'), "", HitachiClient::kDefaultUrl},
      {std::string(36, 'x'), "", HitachiClient::kDefaultUrl},
      {prefix + std::string(32, 'x'), "http://127.0.0.1:1/x", "http://127.0.0.1:1/x"},
  };
  for (const auto &k : cases) {
    HitachiClient c;
    c.token(k.token);
    c.url(k.url);
    EXPECT_EQ(c.RequestUrl(), k.expected) << k.token;
  }
  EXPECT_EQ(std::string(HitachiClient::kDefaultUrl).substr(std::string(HitachiClient::kDefaultUrl).size() - 7),
            "/api/v2");
  EXPECT_EQ(std::string(HitachiClient::kProxyUrl).substr(std::string(HitachiClient::kProxyUrl).size() - 8),
            "/api/acw");
}

TEST(HitachiResponse, SolutionsOnTheGrid) {
  const auto r = Parse(
      R"({"job_id":"j1","status":0,"result":{"energies":[1.5,2.5],"spins":[[[0,0,1],[0,1,-1]]],)"
      R"("execution_time":1999999}})",
      10);
  ASSERT_EQ(r.solutions.size(), 2u);
  EXPECT_EQ(r.solutions[0].values, (std::vector<int>{1, -1}));
  EXPECT_EQ(r.solutions[0].energy, 11.5);
  EXPECT_EQ(r.solutions[1].values.size(), 262144u);  // no spins: the grid's zeros
  EXPECT_EQ(r.solutions[1].energy, 12.5);
  EXPECT_EQ(r.spins_given, (std::vector<bool>{true, false}));
  EXPECT_EQ(r.solutions[0].frequency, 1u);
  EXPECT_EQ(r.timing.execution_time, 1999999u);
  EXPECT_EQ(r.job_id, "j1");
  EXPECT_EQ(r.status, 0);

  const auto one = Parse(R"({"result":{"spins":[[[1,2,-1]],[]]}})");
  ASSERT_EQ(one.solutions.size(), 2u);
  EXPECT_EQ(one.solutions[0].values.size(), 515u);
  EXPECT_EQ(one.solutions[0].values[514], -1);
  EXPECT_TRUE(std::isnan(one.solutions[0].energy));
  EXPECT_EQ(one.solutions[1].values, (std::vector<int>{0}));
}

TEST(HitachiResponse, LenientAboutMissingParts) {
  const auto r = Parse(R"({"job_id":7,"status":"done"})");
  EXPECT_TRUE(r.solutions.empty());
  EXPECT_EQ(r.timing.execution_time, 0u);
  EXPECT_TRUE(std::isnan(r.averaged_energy));
  EXPECT_EQ(r.averaged_spins.size(), 262144u);
  EXPECT_EQ(r.job_id, "");
  EXPECT_EQ(r.status, 255);

  const auto a = Parse(R"({"result":{"averaged_energy":3,"averaged_spins":[[0,0,1],[0,2,0.5]],"execution_time":-4}})", 1);
  EXPECT_TRUE(std::isnan(a.averaged_energy));  // written as an integer
  EXPECT_EQ(a.averaged_spins, (std::vector<double>{0.0, 0.0, 0.5}));
  EXPECT_EQ(a.timing.execution_time, 0u);
  EXPECT_EQ(Parse(R"({"result":{"averaged_energy":3.0,"execution_time":2.7}})", 1).averaged_energy, 4.0);
  EXPECT_EQ(Parse(R"({"result":{"execution_time":2.7}})").timing.execution_time, 2u);
  EXPECT_EQ(Parse(R"({"result":{"execution_time":18446744073709551615}})").timing.execution_time,
            18446744073709551615u);

  try {
    Parse("[]");
    ADD_FAILURE();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "response json is not in the object from.");
  }
}

TEST(HitachiResponse, BadEntriesAreRefused) {
  for (const char *spins : {"[[512,0,1]]", "[[0,-1,1]]", "[[0,0]]", "[[0.5,0,1]]", "[[0,0,1.5]]",
                            "[[0,0,4294967296]]", "[[\"0\",0,1]]"}) {
    const std::string text = std::string(R"({"result":{"spins":[)") + spins + "]}}";
    EXPECT_THROW(Parse(text), HitachiCMOSResponseError) << spins;
  }
  EXPECT_THROW(Parse(R"({"result":{"averaged_spins":[[0,600,0.5]]}})"), HitachiCMOSResponseError);
  // Parts of a solution of another JSON type, and an empty row of a problem
  // with variables, name the solution (and the variable: the grid index).
  const std::pair<std::string, std::string> typed[] = {
      {R"({"spins":[[5,[0,1,1]]]})",
       "The service returned the integer 5 as an entry of \"spins\", where an array is read (solution 0)"},
      {R"({"spins":[[[0,0,1]],[[0,1,"1"]]]})",
       "The service returned the string \"1\" for variable 1, where an integer is read (solution 1)"},
      {R"({"spins":[[[1,0,true]]]})", "The service returned true for variable 512, where an integer is read (solution 0)"},
      {R"({"spins":[[[0,0,1.0]]]})",
       "The service returned the real number 1.0 for variable 0, where an integer is read (solution 0)"},
      {R"({"spins":[[]]})", "The service returned a solution of 0 values for a problem of 3 variables (solution 0)"},
      {R"({"spins":[[[0,0,1]],{}]})",
       "The service returned an object as a row of \"spins\", where an array is read (solution 1)"},
      {R"({"spins":{}})", "The service returned an object as \"spins\", where an array is read"},
      {R"({"energies":[1,"2"]})",
       "The service returned the string \"2\" as an element of \"energies\", where a number is read (solution 1)"},
      {R"({"energies":null})", "The service returned null as \"energies\", where an array is read"},
  };
  for (const auto &[result, message] : typed) {
    try {
      HitachiClient::ParseResponse(Json(R"({"result":)" + result + "}"), 0.0, 3);
      ADD_FAILURE() << result;
    } catch (const HitachiCMOSResponseError &e) {
      EXPECT_EQ(e.what(), message);
    }
  }

  // Outputs without spins each hold the whole grid: beyond the budget the
  // answer is refused instead of allocated.
  std::string energies = "[0";
  for (std::size_t k = 1; k <= HitachiClient::kMaxResultValues / 262144; ++k) energies += ",0";
  try {
    Parse(R"({"result":{"energies":)" + energies + "]}}");
    ADD_FAILURE();
  } catch (const HitachiCMOSResponseError &e) {
    EXPECT_EQ(e.code, -1);
  }
}

TEST(HitachiResponse, BinaryAnswersBecomeBits) {
  HitachiClient::Result r = Parse(R"({"result":{"spins":[[[0,0,-1],[0,2,1]]]}})");
  r = HitachiClient::ToBits(std::move(r));
  EXPECT_EQ(r.solutions[0].values, (std::vector<int>{0, 0, 1}));
}
