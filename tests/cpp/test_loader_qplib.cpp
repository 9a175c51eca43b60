// QPLIB files: the reader's layout, bounds and names, malformed files, the
// constraint building from bounds, and the writer's text.
#include <gtest/gtest.h>

#include <bit>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

#include "constraint_test_util.hpp"
#include "loader/loader.hpp"

using namespace tessel;
using namespace tessel::loader;
using constraint_test::BP;
using constraint_test::Make;
using F = InequalityFormulation;

namespace {

LoadResult Read(const std::string &text, F f = F::Default, const QplibLimits &limits = {}) {
  std::istringstream in(text);
  return ReadQplib(in, f, 0, limits);
}

std::string ErrorOf(const std::string &text, F f = F::Default, const QplibLimits &limits = {}) {
  try {
    Read(text, f, limits);
  } catch (const std::exception &e) {
    return e.what();
  }
  return "";
}

// A maximisation over 3 variables with 2 constraints, comments, blank lines
// and trailing text; every section present.
const char *const kFile =
    "! a comment\n"
    "example  the name\n"
    "qbl\n"
    "maximize\n"
    "3 # variables\n"
    "2\n"
    "\n"
    "2 # quadratic objective entries\n"
    "1 2 2.0\n"
    "3 3 4D0\n"
    "0.5 default linear\n"
    "1\n"
    "2 -1.5\n"
    "10 constant\n"
    "% constraints\n"
    "3 linear entries\n"
    "1 1 1\n"
    "1 2 1\n"
    "2 3 1\n"
    "1.0e+20\n"
    "-1e+20 default lower\n"
    "1\n"
    "2 1\n"
    "1e+20 default upper\n"
    "1\n"
    "1 1\n"
    "0 starting point\n"
    "1\n"
    "7 1\n"
    "0\n"
    "0\n"
    "0\n"
    "0\n"
    "1 variable name\n"
    "2 beta\n"
    "1 constraint name\n"
    "2 second\n"
    "anything after the names\n";

}  // namespace

TEST(QplibReader, ReadsTheSectionsInOrder) {
  LoadResult r = Read(kFile, F::Unary);
  // Maximisation negates the objective: quadratic entries count half (the
  // diagonal one on its variable alone), the default linear coefficient
  // reaches every variable, an exception replaces it.
  EXPECT_TRUE(r.first.InputPoly().Equals(Make({{{0, 1}, -1}, {{2}, -2}, {{0}, -0.5}, {{1}, 1.5}, {{2}, -0.5}, {{}, -10}})))
      << r.first.InputPoly();
  EXPECT_EQ(r.second, (VariableIndexMap{{"0", 0}, {"beta", 1}, {"2", 2}}));
  const auto &cs = r.first.Constraints();
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_TRUE(cs[0].first.poly.Equals(Make({{{0}, 1}, {{1}, 1}})));
  EXPECT_EQ(cs[0].first.label, "");
  EXPECT_EQ(cs[0].first.ConditionText(), "q_0 + q_1 <= 1");
  EXPECT_EQ(cs[1].first.label, "second");
  EXPECT_EQ(cs[1].first.ConditionText(), "q_2 >= 1");
}

TEST(QplibReader, CarriageReturnsReadAsLineFeeds) {
  std::string crlf;
  for (const char *p = kFile; *p; ++p) {
    if (*p == '\n') crlf += "\r\n";
    else crlf += *p;
  }
  crlf.insert(crlf.find("3 # variables"), "  \t\r\n");
  LoadResult a = Read(kFile), b = Read(crlf);
  EXPECT_TRUE(a.first.InputPoly().Equals(b.first.InputPoly()));
  EXPECT_EQ(a.second, b.second);
  EXPECT_EQ(b.first.Constraints()[1].first.label, "second");
}

TEST(QplibReader, MalformedFilesGiveTheirErrors) {
  const std::string file = kFile;
  auto edit = [](std::string s, const std::string &from, const std::string &to) {
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  auto replace = [&](const std::string &from, const std::string &to) { return edit(file, from, to); };
  struct Case {
    const char *what;
    std::string text;
    std::string message;
    QplibLimits limits{};
  } cases[] = {
      {"empty file", "", "File unexpectedly ended"},
      {"ends before the constraint names", file.substr(0, file.find("1 constraint name")), "File unexpectedly ended"},
      {"continuous variables", replace("qbl", "QCL"), "Invalid problem type"},
      {"two-letter type", replace("qbl", "QB"), "Invalid problem type"},
      {"sense of another length", replace("maximize", "max"), "Invalid problem sense"},
      {"index 0", replace("2 -1.5", "0 -1.5"), "Invalid index 0"},
      {"index above the count", replace("2 3 1\n", "2 4 1\n"), "Invalid index 4"},
      {"negative index", replace("1 2 2.0", "-1 2 2.0"), "Invalid index -1"},
      {"constraint index above m", replace("2 3 1\n", "3 3 1\n"), "Invalid index 3"},
      {"negative count", replace("3 linear entries", "-3 linear entries"), "Negative number of linear constraint terms on line 16"},
      {"count above the limit", replace("3 # variables", "99999999999 # variables"),
       "number of variables 99999999999 above the limit of 16777216 on line 5"},
      {"count above a lower limit", file, "number of constraints 2 above the limit of 1 on line 6", QplibLimits{10, 1, 10}},
      {"word for a number", replace("10 constant", "ten"), "Invalid objective constant on line 14"},
      {"inf", replace("10 constant", "inf"), "Invalid objective constant on line 14"},
      {"nan", replace("10 constant", "nan"), "Invalid objective constant on line 14"},
      {"missing value", replace("2 -1.5", "2"), "Missing coefficient on line 13"},
      {"fraction for an index", replace("2 -1.5", "2.0 -1.5"), "Invalid variable index on line 13"},
      {"lower bound at infinity", replace("2 1\n1e+20 default", "2 1e+20\n1e+20 default"),
       "Cannot set constraint bound to infinity on constraint 2"},
      {"upper bound at minus infinity", replace("1 1\n0 starting", "1 -1e+20\n0 starting"),
       "Cannot set constraint bound to infinity on constraint 1"},
      // A builder's error names the constraint: number, name, the lines of
      // the bounds it was built from.
      {"bound whose slack is too wide", edit(replace("1 2 1\n", "1 2 1e12\n"), "1 1\n0 starting", "1 1e11\n0 starting"),
       "constraint 1 (line 26): the admissible range [0, 1e+11] is too wide for the constraint's slack"},
      {"named range whose slack is too wide",
       edit(replace("3 linear entries\n1 1 1\n1 2 1\n2 3 1\n", "4 linear entries\n1 1 1\n1 2 1\n2 3 1e12\n2 2 1\n"),
            "1e+20 default upper", "5e11"),
       "constraint 2 \"second\" (lines 24 and 25): the admissible range [1, 5e+11] is too wide for the constraint's "
       "slack"},
  };
  for (const auto &c : cases) EXPECT_EQ(ErrorOf(c.text, F::Default, c.limits), c.message) << c.what;
  // Starting-point indices are not checked.
  EXPECT_EQ(ErrorOf(replace("7 1", "0 1")), "");
}

// The public library's files give their infinity value as
// 1.79769313486232E+308, a little above the largest double, and use it (and
// its negative) as bounds: it reads as the largest double, the rows' absent
// bounds count as infinite, and the objective is the file's. The objective is
// checked against the format's definition, evaluated here from the entries
// the file is written from: 1/2 sum of v x_i x_j over the quadratic entries,
// the linear coefficients (a default with exceptions) and the constant.
TEST(QplibReader, ReadsTheLibrarysInfinityValue) {
  struct Quad {
    int i, j;
    double v;
  };
  const std::vector<Quad> quad = {{1, 1, 3.0}, {1, 2, -2.5}, {2, 1, -2.5}, {2, 4, 1.75E+00}, {3, 4, 4.0}, {4, 4, -1.0}};
  const double default_linear = 0.5, constant = -1.25;
  const std::vector<std::pair<int, double>> linear = {{2, -3.0}, {4, 0.0}};
  std::string text = "QPLIB_TEST\nQBL\nminimize\n4\n3\n" + std::to_string(quad.size()) + "\n";
  for (const auto &q : quad) text += std::to_string(q.i) + " " + std::to_string(q.j) + " " + std::to_string(q.v) + "\n";
  text += "5.0000000000000000E-01\n" + std::to_string(linear.size()) + "\n";
  for (const auto &[i, v] : linear) text += std::to_string(i) + " " + std::to_string(v) + "\n";
  text += "-1.2500000000000000E+00\n";
  // Rows: x1 + x2 + x3 <= 2, x2 + 2 x4 >= 1, and x1 + x4 with no finite bound.
  text += "7\n1 1 1.0\n1 2 1.0\n1 3 1.0\n2 2 1.0\n2 4 2.0\n3 1 1.0\n3 4 1.0\n";
  text += "1.79769313486232E+308\n";
  text += "-1.79769313486232E+308\n1\n2 1.0\n";  // lower bounds
  text += "1.79769313486232E+308\n1\n1 2.0\n";   // upper bounds
  text += "0.0\n0\n0.0\n0\n0.0\n0\n0\n0\n";
  LoadResult r = Read(text);

  const BP &objective = r.first.InputPoly();
  for (int x = 0; x < 16; ++x) {
    auto bit = [x](int i) { return (x >> (i - 1)) & 1; };
    double want = constant;
    for (const auto &q : quad) want += 0.5 * q.v * bit(q.i) * bit(q.j);
    for (int i = 1; i <= 4; ++i) {
      double c = default_linear;
      for (const auto &[k, v] : linear)
        if (k == i) c = v;
      want += c * bit(i);
    }
    EXPECT_NEAR(objective.Evaluate([&](Index i) { return bit(static_cast<int>(i) + 1); }), want, 1e-12) << x;
  }
  const auto &cs = r.first.Constraints();
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(cs[0].first.ConditionText(), "q_0 + q_1 + q_2 <= 2");
  EXPECT_EQ(cs[1].first.ConditionText(), "q_1 + 2 q_3 >= 1");
  EXPECT_EQ(cs[2].first.ConditionText(), "-infinity <= q_0 + q_3 <= infinity");
  // An infinity value beyond the double range reads as the largest double;
  // a constant beyond it is refused; the words for infinity and NaN are
  // refused.
  LoadResult big = Read("p\nLBN\nminimize\n1\n0\n0\n-1.7976931348623157e308\n1.8e308\n0\n0\n0\n0\n0\n0\n0\n");
  EXPECT_EQ(big.first.InputPoly().constant(), -std::numeric_limits<double>::max());
  EXPECT_EQ(ErrorOf("p\nLBN\nminimize\n1\n0\n0\n-1.8e308\n1e20\n0\n0\n0\n0\n0\n0\n0\n"),
            "The objective constant -1.8e308 lies beyond the double range on line 7");
  EXPECT_EQ(ErrorOf("p\nLBN\nminimize\n1\n0\n0\n0\ninf\n0\n0\n0\n0\n0\n0\n0\n"), "Invalid infinity value on line 8");
}

TEST(QplibReader, TypesWithoutConstraintsOrQuadraticObjective) {
  // "LBN": no number of constraints, no quadratic objective section, no
  // constraint sections; the names section still reads both counts.
  LoadResult r = Read("p\nLBN\nMINIMIZE\n2\n1\n0\n0\n1e20\n0\n0\n0\n0\n0\n0\n0\n");
  EXPECT_TRUE(r.first.InputPoly().Equals(Make({{{0}, 1}, {{1}, 1}})));
  EXPECT_TRUE(r.first.Constraints().empty());
  // A variable in no term is in the dictionary, not in the model; a name
  // given to two variables is refused.
  LoadResult s = Read("p\nLBB\nminimize\n3\n0\n1\n1 1\n0\n1e20\n0\n0\n0\n0\n2\n1 a\n3 b\n0\n");
  EXPECT_EQ(s.second, (VariableIndexMap{{"a", 0}, {"1", 1}, {"b", 2}}));
  EXPECT_EQ(s.first.NumInputVars(), 1u);
  EXPECT_EQ(ErrorOf("p\nLBB\nminimize\n3\n0\n1\n1 1\n0\n1e20\n0\n0\n0\n0\n2\n1 a\n3 a\n0\n"),
            "Variable name a given to variables 1 and 3 on line 16");
}

// Bounds choose the builder: one finite bound the formulation's one-sided
// builder, bounds closer than 1e-10 an equality, two bounds a range whose
// slack counts down from the upper end; no finite bound holds always.
TEST(QplibReader, BoundsChooseTheConstraint) {
  const BP p = Make({{{0}, 1}, {{1}, 1}, {{2}, 1}});
  const std::vector<std::string> names = {"", "", "", "", "", "", ""};
  struct Case {
    double lo, hi;
    std::string text;
    int kind;  // -1 none recorded
    double value;
  } cases[] = {
      {-1e20, 2, "q_0 + q_1 + q_2 <= 2", 1, 2},
      {1, 1e20, "q_0 + q_1 + q_2 >= 1", 2, 1},
      {-1e20, 1e20, "-infinity <= q_0 + q_1 + q_2 <= infinity", -1, 0},
      {-5, 5, "-5 <= q_0 + q_1 + q_2 <= 5", -1, 0},
      {1, 2, "1 <= q_0 + q_1 + q_2 <= 2", -1, 0},
      {-1, 0, "-1 <= q_0 + q_1 + q_2 <= 0", 0, 0},
      {2, 2.00000000001, "q_0 + q_1 + q_2 == 2", 0, 2},
  };
  for (int f = 0; f <= 8; ++f) {
    std::vector<BP> polys;
    std::vector<double> lower, upper;
    for (const auto &c : cases) polys.push_back(p), lower.push_back(c.lo), upper.push_back(c.hi);
    const TermList terms = qplib::MakeConstraints(polys, 1e20, lower, upper, names, static_cast<F>(f));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
      const auto &con = terms[k].first;
      EXPECT_EQ(terms[k].second, 1.0);
      if (f <= 4 || f == 8 || k >= 2) EXPECT_EQ(con.ConditionText(), cases[k].text) << f << " " << k;
      EXPECT_EQ(con.condition.has_value(), cases[k].kind >= 0) << f << " " << k;
      if (con.condition && k != 0 && k != 1) {
        EXPECT_EQ(con.condition->kind, cases[k].kind);
        EXPECT_EQ(con.condition->value, cases[k].value);
      }
      // A row that always holds keeps the ends of its polynomial's range,
      // which its rows state.
      if (k == 2 || k == 3) {
        EXPECT_EQ(con.always_lower, 0.0) << f << " " << k;
        EXPECT_EQ(con.always_upper, 3.0) << f << " " << k;
      }
    }
    // A row that no value of p meets (a bound past p's reach, an equality
    // beyond it, a range whose lower bound lies above its upper one) holds
    // nowhere: no assignment meets it and each costs 1; it keeps its
    // condition or range for its rows.
    struct Nowhere {
      double lo, hi;
      std::string text;
    } nowhere[] = {{-1e20, -1, "q_0 + q_1 + q_2 <= -1"},
                   {4, 1e20, "q_0 + q_1 + q_2 >= 4"},
                   {5, 5, "q_0 + q_1 + q_2 == 5"},
                   {3, 1, "3 <= q_0 + q_1 + q_2 <= 1"},
                   {3.5, 7, "3.5 <= q_0 + q_1 + q_2 <= 7"}};
    for (const auto &c : nowhere) {
      TermList held = qplib::MakeConstraints({p}, 1e20, {c.lo}, {c.hi}, {""}, static_cast<F>(f));
      Constraint<Binary, double> &con = held[0].first;
      EXPECT_EQ(con.ConditionText(), c.text);
      EXPECT_TRUE(con.condition.has_value() || con.range.has_value()) << c.text;
      con.UpdatePenalty();
      EXPECT_TRUE(con.penalty_cache->Equals(BP(1.0))) << c.text;
      for (int x = 0; x < 8; ++x) EXPECT_FALSE(con.IsSatisfied(std::vector<int>{x & 1, (x >> 1) & 1, (x >> 2) & 1})) << c.text;
    }
  }
  // The two-sided range over x0..x9 in [2, 7]: 5 values above 2, binary
  // slack 7 - y1 - 2 y2 - 2 y3 on the variables after the ten.
  BP ten;
  for (Index i = 0; i < 10; ++i) ten += BP(Binary::Single(i));
  TermList t = qplib::MakeConstraints({ten}, 1e20, {2}, {7}, {"r"}, F::Unary);
  Quadratizer q(0, 10);
  const BP slack = range_poly::AutoSelectedEncoding<true>::Encode<Binary, double>(2, 7, q);
  EXPECT_TRUE(slack.Equals(Make({{{}, 7}, {{10}, -1}, {{11}, -2}, {{12}, -2}}))) << slack;
  Model m(BP(), t, 0);
  const auto min = constraint_test::MinOverAncillary(*m.Constraints()[0].first.penalty_cache, 10, m.NumLogicalVars());
  for (uint64_t x = 0; x < 1024; ++x) {
    const int ones = std::popcount(x);
    EXPECT_EQ(std::abs(min[x]) < 1e-9, ones >= 2 && ones <= 7) << x;
  }
}

// ---- writer ------------------------------------------------------------------------------------

TEST(QplibWriter, WritesSectionsAndReadsBack) {
  TermList terms;
  terms.push_back({constraint::LessEqual(Make({{{0}, 1}, {{1}, 1}}), 1, "c1", F::Default, 0.5), 1.0});
  Model m(Make({{{0}, 2}, {{0, 1}, 1}, {{}, -3}}), terms, 0);
  const std::string text = WriteQplib(m.LogicalPoly(), m.Constraints());
  EXPECT_EQ(text,
            "! -------------------\n! problem information\n! -------------------\n\n"
            "# problem name\nOstrel\n\n# problem type\nQBL\n\n# problem sense\nminimize\n\n"
            "# number of variables\n2\n\n# number of constraints\n1\n\n"
            "! ------------------\n! objective function\n! ------------------\n\n"
            "# quadratic terms\n1\n1 2 2\n\n# linear terms\n0\n1\n1 2\n\n# constant\n-3\n\n"
            "! -----------\n! constraints\n! -----------\n\n# linear terms\n2\n1 1 1\n1 2 1\n\n"
            "# infinity value\n1.0e+20\n\n# lower bounds\n-2.0e+20\n0\n\n# upper bounds\n2.0e+20\n1\n1 1\n\n"
            "! ---------------\n! starting points\n! ---------------\n\n"
            "# starting point for variables\n0\n0\n\n# starting point for Lagrange multipliers\n0\n0\n\n"
            "# starting point for dual variables\n0\n0\n\n"
            "! -----------------------------\n! variable and constraint names\n! -----------------------------\n\n"
            "# variable names\n0\n\n# constraint names\n1\n1 c1\n");
  LoadResult r = Read(text);
  EXPECT_TRUE(r.first.InputPoly().Equals(m.LogicalPoly()));
  EXPECT_EQ(r.first.Constraints()[0].first.ConditionText(), "q_0 + q_1 <= 1");
  EXPECT_EQ(r.first.Constraints()[0].first.label, "c1");
}

TEST(QplibWriter, CountsLettersAndBounds) {
  // No constraints: letter N, no constraint count, no multiplier starting
  // point. The variable count is the largest index in use plus one.
  const std::string none = WriteQplib(Make({{{5}, 0.1234567}}), TermList());
  EXPECT_NE(none.find("# problem type\nLBN\n"), std::string::npos);
  EXPECT_EQ(none.find("# number of constraints"), std::string::npos);
  EXPECT_EQ(none.find("Lagrange"), std::string::npos);
  EXPECT_NE(none.find("# number of variables\n6\n"), std::string::npos);
  EXPECT_NE(none.find("6 0.1234567\n"), std::string::npos);
  EXPECT_NE(WriteQplib(BP(), TermList()).find("# number of variables\n1\n"), std::string::npos);
  // Strict comparisons at the left side's last value inside the row (the next
  // whole number for whole ones, 1 for halves below 1.5); a penalty row that
  // no value meets (x0 + 2 = 0) gets both bounds a step past the nearer
  // extreme; unlabelled rows are not named but still counted.
  TermList t;
  t.push_back({constraint::Penalty(Make({{{0}, 1}}), Condition<double>(Condition<double>::LT, 3), ""), 1.0});
  t.push_back({constraint::Penalty(Make({{{0}, 1}, {{}, 2}}), ""), 1.0});
  t.push_back({constraint::Penalty(Make({{{1}, 1}}), Condition<double>(Condition<double>::GT, 0), "g"), 1.0});
  t.push_back({constraint::Penalty(Make({{{0}, 0.5}, {{}, 1.5}}), Condition<double>(Condition<double>::LT, 3), ""), 1.0});
  Model m(BP(), t, 0);
  const std::string text = WriteQplib(m.LogicalPoly(), m.Constraints());
  EXPECT_NE(text.find("# lower bounds\n-2.0e+20\n2\n2 -1\n3 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("# upper bounds\n2.0e+20\n3\n1 2\n2 -1\n4 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("# constraint names\n1\n3 g\n"), std::string::npos);
  // A label that is not one word is refused.
  TermList bad;
  bad.push_back({constraint::EqualTo(Make({{{0}, 1}}), 1, "two words"), 1.0});
  EXPECT_THROW(WriteQplib(BP(), bad), std::invalid_argument);
}
