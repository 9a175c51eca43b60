// LP files: which texts the grammar accepts and where it stops, the
// polynomials and names the reader builds, each formulation's penalties by
// brute force, and the writer's exact text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "constraint_test_util.hpp"
#include "loader/loader.hpp"
#include "loader/lp_grammar.hpp"
#include "tao/pegtl/parse_error.hpp"

using namespace tessel;
using namespace tessel::loader;
using constraint_test::BP;
using constraint_test::Make;
using F = InequalityFormulation;

namespace {

// Feeds LP texts to the reader and compares what comes out: an error position, a parse tree, or a
// model with its map from names to indices. Read goes through the whole loader under the file name
// "t.lp", so a text must pass the binary check as well as the grammar, while TreeOf stops after
// the parser. Penalties are judged by trying all assignments of the row variables and the
// ancillary ones. The writer tests go the other way, from a model built in code to exact text, and
// one of them reads that text back.
LoadResult Read(const std::string &text, F f = F::Default, int method = 0) { return ReadLp(text, "t.lp", f, method); }

// "" when the text parses (and loads), else "line:column" of the parse error.
std::string ParseOutcome(const std::string &text) {
  // The reader prints syntax errors to standard error, so the output is captured around the call.
  // The capture has to be ended on the accepting path and on the parse error path alike, because
  // GoogleTest allows one standard error capture at a time and the next case starts a new one.
  testing::internal::CaptureStderr();
  try {
    Read(text);
    testing::internal::GetCapturedStderr();
    return "";
  } catch (const tao::pegtl::parse_error &e) {
    testing::internal::GetCapturedStderr();
    // Line and column count from 1: "minimise" matches the keyword "min" and stops at its fourth
    // character, which gives "1:4".
    const auto &p = e.positions().front();
    return std::to_string(p.line) + ":" + std::to_string(p.column);
  }
}

// The input polynomial with every variable renamed to its file name's index
// in `order` (names listed in the order the test expects them).
BP Objective(LoadResult &r) { return r.first.InputPoly(); }

}  // namespace

// ---- grammar -------------------------------------------------------------------------------------

TEST(LpGrammar, AcceptsAndRejectsWithPosition) {
  // Closes most of the cases. It declares x and y as binary, because an accepted text is also
  // loaded and a name missing from the binary section would be refused after the parse.
  const std::string tail = "Binaries\n x y\nEnd\n";
  // The position tells how far the last complete match reached. In " x <= 1 y <= 1" the first
  // constraint is complete, so the error is at the y, 4:9. In " x <=1" the constraint itself fails
  // and the parser falls back to its start, 4:2, not to the missing blank. With two blanks before
  // the colon, "obj" is no longer a label but is still read as a variable, so the error is at the
  // colon, 2:7.
  struct Case {
    const char *what;
    std::string text;
    std::string outcome;  // "" accepted, else where the error is reported
  } cases[] = {
      {"plain file", "Minimize\n x + y\nSubject To\n c1: x + y <= 1\n" + tail, ""},
      {"keywords in any case", "MINIMIZE\n x\nSUBJECT TO\nBINARY\n x\nEND\n", ""},
      {"short keywords", "min\n x\nst\nbin\n x\nend\n", ""},
      {"capitalised keywords, s.t.", "Maximum\n x\ns.t.\nBin\n x\nEnd\n", ""},
      {"comments, blank lines, comment at end of input", "\\ head\n\nMinimize \\ c\n x\nSubject To \\ c\n" + tail + "\\ end", ""},
      {"CRLF line breaks", "Minimize\r\n x + y\r\nSubject To\r\n c1: x + y <= 1\r\nBinaries\r\n x y\r\nEnd\r\n", ""},
      {"misspelt objective keyword", "minimise\n x\nst\n" + tail, "1:4"},
      {"objective label with one blank", "Minimize\n obj : x + y\nSubject To\n" + tail, ""},
      {"objective label with two blanks", "Minimize\n obj  : x + y\nSubject To\n" + tail, "2:7"},
      {"sign apart from the first term", "Minimize\n - x + y\nSubject To\n" + tail, ""},
      {"sign touching the first term", "Minimize\n -x + y\nSubject To\n" + tail, "2:2"},
      {"operator without blanks", "Minimize\n x+y\nSubject To\n" + tail, "2:3"},
      {"two spaces in subject to", "Minimize\n x\nSubject  To\n" + tail, "3:1"},
      {"tab in subject to", "Minimize\n x\nSubject\tTo\n" + tail, "3:1"},
      {"indented keyword", "Minimize\n x\n Subject To\n" + tail, "3:2"},
      {"label without blank after colon", "Minimize\n x\nst\n c1:x <= 1\n" + tail, "4:2"},
      {"label, blank, colon", "Minimize\n x\nst\n c1 : x <= 1\n" + tail, ""},
      {"label, two blanks, colon", "Minimize\n x\nst\n c1  : x <= 1\n" + tail, "4:2"},
      {"relation without blank after it", "Minimize\n x\nst\n x <=1\n" + tail, "4:2"},
      {"relation against the name", "Minimize\n x\nst\n x<= 1\n" + tail, "4:2"},
      {"sign touching or apart from the right side", "Minimize\n x\nst\n x >= -1\n y <= + 1\n" + tail, ""},
      {"two constraints on one line", "Minimize\n x\nst\n x <= 1 y <= 1\n" + tail, "4:9"},
      {"one constraint over lines", "Minimize\n x\nst\n c1:\n x\n +\n y\n <=\n 1\n" + tail, ""},
      {"names that are keywords elsewhere", "Minimize\n end + bin + st + bounds\nst\nBinaries\n end bin st bounds\nEnd\n", ""},
      {"keyword followed by more text at column 1 is a name", "Minimize\n x\nst\nBinaries\n x\nbin y\nEnd\n", ""},
      {"general header alone", "Minimize\n x\nst\nBinaries\n x\nGenerals\nEnd\n", ""},
      {"names under general", "Minimize\n x\nst\nBinaries\n x\nGeneral\n x\nEnd\n", "7:2"},
      {"empty bounds header", "Minimize\n x\nst\nBounds\nBinaries\n x\nEnd\n", ""},
      {"a bound under bounds", "Minimize\n x\nst\nBounds\n x <= 1\nBinaries\n x\nEnd\n", "5:2"},
      {"End without line break after general", "Minimize\n x\nst\nBinaries\n x\nGen\nEnd", ""},
      {"End without line break after binaries", "Minimize\n x\nst\nBinaries\n x\nEnd", "6:4"},
      {"text after end", "Minimize\n x\nst\n" + tail + "x\n", "7:1"},
      {"quadratic part, blanks optional around / and ^", "Minimize\n [ x * y + x^2 ]/2\nst\n" + tail, ""},
      {"bracket without blank inside", "Minimize\n [x * y ] / 2\nst\n" + tail, "2:2"},
      {"product without blanks", "Minimize\n [ x*y ] / 2\nst\n" + tail, "2:2"},
      {"constraint bracket divided by 2", "Minimize\n x\nst\n [ x * y ] / 2 <= 1\n" + tail, "4:2"},
      {"empty constraint section", "Minimize\n x + y\nSubject To\n" + tail, ""},
      {"no binary or other extra section", "Minimize\n x\nst\nEnd\n", "4:1"},
      {"no objective", "Subject To\n" + tail, "1:1"},
  };
  for (const auto &c : cases) EXPECT_EQ(ParseOutcome(c.text), c.outcome) << c.what;
}

TEST(LpGrammar, SyntaxErrorGoesToStandardErrorWithLineAndCaret) {
  testing::internal::CaptureStderr();
  EXPECT_THROW(Read("Minimize\n x\nst\n x <= 1 y <= 1\nBinaries\n x y\nEnd\n"), tao::pegtl::parse_error);
  // The caret line has eight blanks before the caret, which puts it under column 9, the y that
  // starts the second constraint.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "t.lp:4:9: parse error\n x <= 1 y <= 1\n        ^\n");
}

namespace {

// The tree as text: each node's type, its text in quotes when it keeps one,
// its children in parentheses.
std::string Dump(const lpparser::Tree &t, lpparser::Tree::Id i) {
  using lpparser::NodeType;
  // Indexed by the numeric value of NodeType, so the names must stay in the order of its
  // enumerators. A type inserted in the middle without its name here would shift all later names
  // in the dumps.
  static const char *const kNames[] = {
      "none",           "grammar",     "objective_section",   "minimize", "maximize",
      "poly_obj",       "add",         "sub",                 "linterm",  "quadpart_obj",
      "quadterm_mult",  "quadterm_pow", "constraint_section", "constraint", "constraint_left",
      "quadpart_constraint", "eq",     "le",                  "ge",       "gt",
      "lt",             "binary_section", "floating_point",   "variable", "constraint_name"};
  std::string s = kNames[static_cast<int>(t.Type(i))];
  if (lpparser::KeepsText(t.Type(i))) s += "\"" + std::string(t.Text(i)) + "\"";
  // A node without children gets no parentheses, so an empty constraint section shows as the bare
  // word "constraint_section".
  if (!t.ChildrenOf(i).empty()) {
    s += "(";
    bool first = true;
    for (auto c : t.ChildrenOf(i)) {
      s += (first ? "" : " ") + Dump(t, c);
      first = false;
    }
    s += ")";
  }
  return s;
}

std::string TreeOf(const std::string &text) {
  // The input reads the bytes of text in place without copying them, so text must stay alive until
  // the tree has been dumped.
  tao::pegtl::memory_input<> in(text.data(), text.size(), "t.lp");
  lpparser::Tree tree(text);
  lpparser::Parse(in, tree);
  // Node 0 is the root, which is why the expected trees begin with "grammar".
  return Dump(tree, 0);
}

}  // namespace

// One node per matched rule of the tree's kinds, children in text order;
// what a failed attempt matched leaves no node (the number tried as a
// coefficient before the keyword line, the name tried as a row label).
TEST(LpGrammar, TreeHoldsOneNodePerMatchedRule) {
  // The sign of an exponent is a child of its number: "2e-1" gives floating_point with a sub
  // inside. The sign of a right side is a sibling in front of the number, so ">= -1.5" gives ge,
  // sub, then 1.5. In "y ^ 2" the exponent leaves no node; quadterm_pow alone marks the square.
  struct Case {
    const char *what;
    const char *text;
    const char *tree;
  } cases[] = {
      {"objective with signed exponent and constant; labelled row with bracket; two binary sections",
       "Minimize\n 2e-1 x + 3\nst\n c1: x - [ y ^ 2 ] >= -1.5\nbin\n x y\nbin\n z\nEnd\n",
       "grammar(objective_section(minimize poly_obj(linterm(floating_point\"2e-1\"(sub) variable\"x\") add "
       "floating_point\"3\")) constraint_section(constraint(constraint_name\"c1\" constraint_left(linterm(variable\"x\") "
       "sub quadpart_constraint(quadterm_pow(variable\"y\"))) ge sub floating_point\"1.5\")) "
       "binary_section(variable\"x\" variable\"y\") binary_section(variable\"z\"))"},
      {"maximisation with a bracket; unlabelled rows; number before a name on the next line",
       "Maximize\n - [ 2 x * y ] / 2 + 3\n y\nst\n x + y < 1\n x = +2\nbin\n x y\nEnd\n",
       "grammar(objective_section(maximize poly_obj(sub quadpart_obj(quadterm_mult(floating_point\"2\" variable\"x\" "
       "variable\"y\")) add linterm(floating_point\"3\" variable\"y\"))) constraint_section(constraint("
       "constraint_left(linterm(variable\"x\") add linterm(variable\"y\")) lt floating_point\"1\") "
       "constraint(constraint_left(linterm(variable\"x\")) eq add floating_point\"2\")) "
       "binary_section(variable\"x\" variable\"y\"))"},
      {"empty constraint section; general header makes no node", "min\n x\nst\nbin\n x\ngen\nend\n",
       "grammar(objective_section(minimize poly_obj(linterm(variable\"x\"))) constraint_section "
       "binary_section(variable\"x\"))"},
  };
  for (const auto &c : cases) EXPECT_EQ(TreeOf(c.text), c.tree) << c.what;
}

// ---- expression builder and reader -----------------------------------------------------------

TEST(LpReader, BuildsObjectiveAndNamesInOrderOfFirstAppearance) {
  // Expected values rest on x * x = x for binaries and on the objective bracket being halved: [ 2
  // x * y + y ^ 2 ] / 2 becomes x y + 0.5 y. Maximising is stored as minimising the negated
  // objective, so 2 x + 3 becomes -2 x - 3, constant included.
  struct Case {
    const char *what;
    const char *objective;  // after "Minimize\n" / "Maximize\n"
    bool maximize;
    BP expected;  // over the indices of the names in order of first appearance
  } cases[] = {
      {"linear and constant", "2 x + 3 y - 1.5 + 0.5", false, Make({{{0}, 2}, {{1}, 3}, {{}, -1}})},
      {"maximisation negates terms and constant", "2 x + 3", true, Make({{{0}, -2}, {{}, -3}})},
      {"cancelling terms leave no term", "x + y - x", false, Make({{{1}, 1}})},
      {"objective bracket halves", "[ 2 x * y + y ^ 2 ] / 2", false, Make({{{0, 1}, 1}, {{1}, 0.5}})},
      {"minus before and inside a bracket cancel", "x - [ - 2 x * y ] / 2", false, Make({{{0}, 1}, {{0, 1}, 1}})},
      {"a square of a variable with itself is the variable", "[ 4 x * x ] / 2", false, Make({{{0}, 2}})},
      {"signed exponent", "2e-1 x + 1E+2 y", false, Make({{{0}, 0.2}, {{1}, 100}})},
      {"tiny constants dropped, cancelling ones vanish", "x + 1e-11 + 2 - 2", false, Make({{{0}, 1}})},
      {"number before a name on the next line is its coefficient", "x + 3\n y", false, Make({{{0}, 1}, {{1}, 3}})},
      {"number before the keyword line is a constant", "x + 3", false, Make({{{0}, 1}, {{}, 3}})},
  };
  for (const auto &c : cases) {
    // The objective is directly followed by a line break and the keyword, which is what lets the
    // last case read its 3 as a constant. Both names are declared even where a case uses x alone.
    const std::string text = std::string(c.maximize ? "Maximize\n " : "Minimize\n ") + c.objective +
                             "\nSubject To\nBinaries\n x y\nEnd\n";
    LoadResult r = Read(text);
    EXPECT_TRUE(Objective(r).Equals(c.expected)) << c.what << ": " << Objective(r);
  }
  // Names are numbered at first sight, also where every term of a name
  // cancels or has coefficient 0; the constraint's new names come after.
  LoadResult r = Read("Minimize\n b + 0 a - b\nSubject To\n c + [ 2 a * d ] <= 3\nBinaries\n a b c d e\nEnd\n");
  // b gets index 0 although b - b cancels, and a gets 1 with coefficient 0. The map is compared
  // whole, so it also shows that e, named only under Binaries, has no entry.
  EXPECT_EQ(r.second, (VariableIndexMap{{"b", 0}, {"a", 1}, {"c", 2}, {"d", 3}}));
  EXPECT_TRUE(r.first.Constraints()[0].first.poly.Equals(Make({{{2}, 1}, {{1, 3}, 2}})));
}

TEST(LpReader, ConstraintsLabelsRelationsAndRightSides) {
  // The six rows of relations cover both strict and non-strict forms, a missing label, and signs
  // with and without a blank before the number.
  LoadResult r = Read(
      "Minimize\n obj: x + y\nSubject To\n c1: x + y <= 1\n x + y < 1\n x - y >= - 1\n x - y > -1\n"
      " c5: x + y = + 2\nBinaries\n x y\nEnd\n",
      F::Unary);
  EXPECT_EQ(r.second, (VariableIndexMap{{"x", 0}, {"y", 1}}));
  const auto &cs = r.first.Constraints();
  ASSERT_EQ(cs.size(), 5u);
  EXPECT_EQ(cs[0].first.label, "c1");
  EXPECT_EQ(cs[1].first.label, "");
  EXPECT_EQ(cs[4].first.label, "c5");
  for (std::size_t k = 0; k < cs.size(); ++k) EXPECT_EQ(cs[k].second, 1.0);
  // A strict relation is the non-strict one; the sign belongs to the value.
  EXPECT_EQ(cs[0].first.ConditionText(), "q_0 + q_1 <= 1");
  EXPECT_EQ(cs[1].first.ConditionText(), cs[0].first.ConditionText());
  // The texts name variables by index, q_0 for x and q_1 for y. The right side "- 1" has to arrive
  // as the value -1.
  EXPECT_EQ(cs[2].first.ConditionText(), "q_0 - q_1 >= -1");
  EXPECT_EQ(cs[3].first.ConditionText(), cs[2].first.ConditionText());
  EXPECT_EQ(cs[4].first.ConditionText(), "q_0 + q_1 == 2");
  // In a constraint a bracket counts in full.
  LoadResult q = Read("Minimize\n x\nSubject To\n [ 2 x * y + x ^ 2 ] >= 1\nBinaries\n x y\nEnd\n");
  EXPECT_TRUE(q.first.Constraints()[0].first.poly.Equals(Make({{{0, 1}, 2}, {{0}, 1}})));
}

// A row's formulation error keeps the builder's type and message, with the
// row in front: its label when it has one (else its position among the
// rows) and its line.
TEST(LpReader, RefusesWithTheBuildersAndBinaryCheckMessages) {
  // Ranges follow from the coefficients: 1e12 x + 1e12 y + z reaches at most 2000000000001, so ">=
  // 1" admits [1, 2000000000001]. Rows "c" and "c_2" with the same left side are taken as one
  // clamp, so the message names both lines and the range between the two bounds. The binary check
  // looks at the first binary section, which is why y in a second one is refused.
  struct Case {
    const char *what;
    const char *rows;
    const char *binaries;
    const char *message;
    bool value_error;  // std::invalid_argument, else std::runtime_error
  } cases[] = {
      {"slack too wide, labelled, after a good row", " x + y <= 1\n\n c2: 1e12 x + 1e12 y + z >= 1\n",
       "Binaries\n x y z\n", "row \"c2\" (line 6): the admissible range [1, 2000000000001] is too wide for the constraint's slack",
       true},
      {"slack too wide, third row over two lines", " x <= 1\n c: y >= 0\n 1e12 x +\n 1e12 y + z <= 1.5e12\n",
       "Binaries\n x y z\n", "row 3 (line 6): the admissible range [0, 1.5e+12] is too wide for the constraint's slack",
       true},
      {"a clamp's two rows whose slack is too wide", " c: 1e12 x + 1e12 y + z >= 1\n c_2: 1e12 x + 1e12 y + z <= 1.5e12\n",
       "Binaries\n x y z\n",
       "row \"c\" (lines 4 and 5): the admissible range [1, 1.5e+12] is too wide for the constraint's slack", true},
      {"variable not binary", " x + y <= 1\n", "Binaries\n x\n", "Cannot treat not-binary variables", false},
      {"variable only in a second binary section", " x + y <= 1\n", "Binaries\n x\nBinaries\n y\n",
       "Cannot treat not-binary variables", false},
      {"no binary section at all", "", "Generals\n", "Cannot treat not-binary variables", false},
      {"slack range of more steps than 32 bits count", " 1e12 x + 1e12 y + z <= 1.5e12\n", "Binaries\n x y z\n",
       "row 1 (line 4): the admissible range [0, 1.5e+12] is too wide for the constraint's slack", true},
  };
  for (const auto &c : cases) {
    const std::string text = std::string("Minimize\n x\nSubject To\n") + c.rows + c.binaries + "End\n";
    try {
      Read(text);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::invalid_argument &e) {
      // invalid_argument is a logic_error and not a runtime_error, so the two handlers cannot take
      // each other's exceptions and this flag really checks the type.
      EXPECT_TRUE(c.value_error) << c.what;
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    } catch (const std::runtime_error &e) {
      EXPECT_FALSE(c.value_error) << c.what;
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    }
  }
  // Always satisfied: a trivial constraint without recorded comparison. A
  // name only in the binary section gets no index.
  LoadResult r = Read("Minimize\n x\nSubject To\n x + y <= 5\nBinaries\n x y z\nEnd\n");
  // x + y is at most 2, so the bound 5 can never be exceeded.
  EXPECT_FALSE(r.first.Constraints()[0].first.condition.has_value());
  EXPECT_FALSE(r.second.contains("z"));
}

// Enough rows to be built on several threads: each row keeps its place,
// label and polynomial, and of several failing rows the first in the file
// is reported.
TEST(LpReader, ManyRowsKeepTheirOrderAndTheFirstFailureIsReported) {
  // Builds 3000 rows x_a + k x_(a+1) <= k, with the rows listed in failing turned into ones whose
  // slack range is too wide.
  auto file = [](const std::vector<int> &failing) {
    std::string text = "Minimize\n x0\nSubject To\n";
    for (int r = 0; r < 3000; ++r) {
      // a runs from 0 to 48, so a + 1 stays within the declared x0 to x49. The left side can reach
      // k + 1, one above its bound, so an ordinary row is not trivially true and keeps the
      // comparison checked later.
      const int a = r % 49, k = 1 + r % 3;
      const bool fails = std::find(failing.begin(), failing.end(), r) != failing.end();
      text += " c" + std::to_string(r) + ": x" + std::to_string(a) + " + " + std::to_string(k) + " x" +
              std::to_string(a + 1) + (fails ? " + 1e12 z >= 1\n" : " <= " + std::to_string(k) + "\n");
    }
    text += "Binaries\n z";
    for (int i = 0; i < 50; ++i) text += " x" + std::to_string(i);
    return text + "\nEnd\n";
  };
  LoadResult r = Read(file({}));
  const auto &cs = r.first.Constraints();
  ASSERT_EQ(cs.size(), 3000u);
  for (int k = 0; k < 3000; ++k) {
    const int a = k % 49, c = 1 + k % 3;
    const std::string coef = c == 1 ? "" : std::to_string(c) + " ";
    EXPECT_EQ(cs[k].first.label, "c" + std::to_string(k));
    // Names meet the reader in the order x0, x1, x2, ..., because row r adds at most x_(a+1), so
    // xN has index N. A coefficient of 1 is left out of the text: row 0 gives "q_0 + q_1 <= 1" and
    // row 1 gives "q_1 + 2 q_2 <= 2".
    EXPECT_EQ(cs[k].first.ConditionText(),
              "q_" + std::to_string(a) + " + " + coef + "q_" + std::to_string(a + 1) + " <= " + std::to_string(c));
  }
  try {
    Read(file({2500, 1700, 2999}));
    FAIL();
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()),
              "row \"c1700\" (line 1704): the admissible range [1, 1000000000004] is too wide for the constraint's slack");
  }
}

TEST(LpReader, MissingFileNamesOpenAndPath) {
  try {
    LoadLp("/nonexistent/dir/model.lp", F::Default, 0);
    FAIL();
  } catch (const std::exception &e) {
    // Just the two parts a user needs are checked, the failed operation and the path, so the rest
    // of the wording may vary.
    const std::string what = e.what();
    EXPECT_NE(what.find("open() failed"), std::string::npos) << what;
    EXPECT_NE(what.find("/nonexistent/dir/model.lp"), std::string::npos) << what;
  }
}

// ---- formulations by brute force ----------------------------------------------------------------

namespace {

// For every assignment of the variables 0..n-1, the minimum of p over its
// other variables.
std::vector<double> MinOverOwnAncillary(const BP &p, unsigned n) {
  // Collects the indices from n upwards, each once, in the order the polynomial yields them. That
  // position later selects the variable's bit in a.
  std::vector<Index> extra;
  for (const auto &[mono, c] : p)
    for (Index i : mono)
      if (i >= n && std::find(extra.begin(), extra.end(), i) == extra.end()) extra.push_back(i);
  // One entry per assignment, started at infinity so that the first value evaluated replaces it.
  std::vector<double> out(std::size_t(1) << n, HUGE_VAL);
  for (uint64_t x = 0; x < out.size(); ++x) {
    // Without ancillary variables this runs once, with a = 0. Otherwise the work doubles with each
    // extra variable, so rows tested this way must have small slack ranges.
    for (uint64_t a = 0; a < (uint64_t(1) << extra.size()); ++a) {
      const double v = p.Evaluate([&](Index i) -> int {
        // Bit i of x is the value of variable i: x = 5 sets variables 0 and 2.
        if (i < n) return (x >> i) & 1;
        const auto at = std::find(extra.begin(), extra.end(), i) - extra.begin();
        return (a >> at) & 1;
      });
      out[x] = std::min(out[x], v);
    }
  }
  return out;
}

}  // namespace

// Every row under every formulation, on x, y, z, w (input and logical
// indices 0-3, ancillary variables above): with an encoding the penalty's
// minimum over the ancillary variables is 0 exactly where the row holds;
// with a relaxation it is never negative and positive where the row fails.
TEST(LpReader, EveryFormulationPenalisesExactlyTheViolations) {
  // The rows mix unit and larger coefficients, negative ones, a fractional bound and a product.
  // The bound 2.5 admits the same assignments as 2, since the left side takes whole values.
  const char *rows[] = {"x + y + z <= 2",     "x + 2 y + 3 z >= 3", "2 x - 3 y + z <= 1", "x + y + z + w >= 2",
                        "x + y <= 1",          "x + y + z <= 2.5",   "[ x * y ] + z <= 1", "x + y + z = 2",
                        "x + y + z - w = 0",   "3 x + 3 y - z >= 2"};
  for (int f = 0; f <= 8; ++f) {
    for (int method : {0, 1}) {
      // The objective names x, y, z, w in this order, which gives them the indices 0 to 3.
      // MinOverOwnAncillary with n = 4 relies on this to tell them from the ancillary variables.
      std::string text = "Minimize\n x + y + z + w\nSubject To\n";
      for (const char *row : rows) text += std::string(" ") + row + "\n";
      text += "Binaries\n x y z w\nEnd\n";
      LoadResult r = Read(text, static_cast<F>(f), method);
      // The numbers 5 to 7 are the relaxations, which approximate an inequality without having to
      // reach 0 where it holds. The other numbers are held to the exact condition.
      const bool relaxation = f >= 5 && f <= 7;
      const auto &cs = r.first.Constraints();
      for (std::size_t k = 0; k < cs.size(); ++k) {
        const auto &c = cs[k].first;
        const auto min = MinOverOwnAncillary(*c.penalty_cache, 4);
        for (uint64_t x = 0; x < 16; ++x) {
          const bool holds = c.Test(constraint_test::ValueAt(c.poly, x));
          // "<=" and ">=" also contain '=', so both angle brackets have to be ruled out.
          // Equalities are encoded exactly under the relaxations too and therefore take the strict
          // check below.
          const bool equality = std::string(rows[k]).find('=') != std::string::npos &&
                                std::string(rows[k]).find('<') == std::string::npos &&
                                std::string(rows[k]).find('>') == std::string::npos;
          if (relaxation && !equality) {
            // A positive minimum is tolerated where the row holds, so a satisfied row asks for no
            // more than a value that is not negative.
            EXPECT_GE(min[x], -1e-9) << rows[k] << " f=" << f;
            if (!holds) EXPECT_GT(min[x], 1e-9) << rows[k] << " f=" << f << " x=" << x;
          } else {
            // Works in both directions: a satisfied row must reach 0 and a violated one must stay
            // away from it. For "x + y + z <= 2", x = 7 sets all three, the sum is 3, and no
            // choice of slack may bring the penalty to 0.
            EXPECT_EQ(std::abs(min[x]) < 1e-9, holds) << rows[k] << " f=" << f << " m=" << method << " x=" << x;
          }
        }
      }
    }
  }
}

// Relaxation takes the linear relaxation for a row with a product term and
// the quadratic one (ratio 0.5) otherwise; equalities are the same under
// every formulation.
TEST(LpReader, RelaxationChoosesByDegreeAndEqualitiesIgnoreTheFormulation) {
  const std::string text = "Minimize\n x + y + z\nSubject To\n [ x * y ] + z <= 1\n x + y + z <= 1\n x + y - z = 1\n"
                           "Binaries\n x y z\nEnd\n";
  LoadResult relax = Read(text, F::Relaxation), linear = Read(text, F::RelaxationLinear),
             quadra = Read(text, F::RelaxationQuadra);
  const auto &a = relax.first.Constraints();
  // Row 0 contains x * y, so the automatic choice must equal the linear relaxation.
  EXPECT_TRUE(a[0].first.penalty_cache->Equals(*linear.first.Constraints()[0].first.penalty_cache));
  EXPECT_TRUE(a[1].first.penalty_cache->Equals(*quadra.first.Constraints()[1].first.penalty_cache));
  // Shows that the two relaxations differ for this row; without it, the equality with the
  // quadratic one would not prove which was chosen.
  EXPECT_FALSE(a[1].first.penalty_cache->Equals(*linear.first.Constraints()[1].first.penalty_cache));
  for (int f = 0; f <= 8; ++f) {
    LoadResult r = Read(text, static_cast<F>(f));
    // The equality row built under Relaxation serves as the reference for all nine formulations.
    EXPECT_TRUE(r.first.Constraints()[2].first.penalty_cache->Equals(*a[2].first.penalty_cache)) << f;
  }
}

// ---- writer ------------------------------------------------------------------------------------

namespace {

Model ModelOf(const BP &objective, std::vector<Constraint<Binary, double>> constraints) {
  TermList terms;
  // Each constraint is moved into its term with weight 1.0, the weight the reader gives its rows
  // as well.
  for (auto &c : constraints) terms.push_back({std::move(c), 1.0});
  return Model(objective, std::move(terms), 0);
}

std::string Lp(Model m) { return WriteLp(m); }

}  // namespace

// The objective bracket is divided by 2, so its coefficients are written doubled: x_0 x_1 appears
// as 2 and -0.75 as -1.5. A row's bracket is not divided and keeps its 1. A constant changes side:
// the penalty 2 x_0 x_1 - x_0 - x_1 + 1 is written without the 1 and set equal to -1.
TEST(LpWriter, WritesTheModelsLogicalForm) {
  using constraint::LessEqual;
  // Strict rows need a non-strict bound. 0.5 x_0 + 1 > -1.5 first becomes 0.5 x_0 > -2.5, and the
  // next multiple of 0.5 is -2. With a factor of sqrt(2) the bound moves by the margin: 3 - 3e-5 =
  // 2.99997. The constant is moved before the margin is taken, so -2e6 with constant 1 gives
  // -2000001 + 20.00001 = -1999980.99999.
  struct Case {
    const char *what;
    Model model;
    std::string text;
  } cases[] = {
      {"objective and a labelled comparison",
       ModelOf(Make({{{0}, 2}, {{0, 1}, 1}, {{}, -3}}), {LessEqual(Make({{{0}, 1}, {{1}, 1}}), 1, "c1", F::Default, 0.5)}),
       "Minimize\n2 x_0 + [ 2 x_0 * x_1 ] / 2 - 3\nSubject To\n c1: x_0 + x_1 <= 1\nBinaries\nx_0 x_1\nEnd\n"},
      {"empty model", Model(), "Minimize\n0\n\nSubject To\nBinaries\nEnd\n"},
      {"lone negative constant keeps a blank after its sign", ModelOf(BP(-3.0), {}),
       "Minimize\n- 3\nSubject To\nBinaries\nEnd\n"},
      {"quadratic only; a labelled quadratic row",
       ModelOf(Make({{{0, 1}, -0.75}}),
               {constraint::Penalty(Make({{{0, 1}, 1}}), Condition<double>(Condition<double>::LE, 1), "c2")}),
       "Minimize\n [ - 1.5 x_0 * x_1 ] / 2\nSubject To\n c2:  [ 1 x_0 * x_1 ] <= 1\nBinaries\nx_0 x_1\nEnd\n"},
      {"penalty form: the penalty equal to minus its constant",
       ModelOf(BP(), {constraint::Penalty(Make({{{0, 1}, 2}, {{0}, -1}, {{1}, -1}, {{}, 1}}), "")}),
       "Minimize\n0 x_0\nSubject To\n - x_0 - x_1 + [ 2 x_0 * x_1 ] = -1\nBinaries\nx_0 x_1\nEnd\n"},
      {"strict comparisons: left sides with a step at their last value inside the row (whole ones at the next "
       "whole number), others moved by 1e-5 max(1, |r|)",
       ModelOf(Make({{{0}, 1}}), {constraint::Penalty(Make({{{0}, 1}}), Condition<double>(Condition<double>::LT, 0), ""),
                                  constraint::Penalty(Make({{{0}, 1}}), Condition<double>(Condition<double>::LT, 3), ""),
                                  constraint::Penalty(Make({{{0}, 1}}), Condition<double>(Condition<double>::GT, 0.5), ""),
                                  constraint::Penalty(Make({{{0}, 0.5}}), Condition<double>(Condition<double>::LT, 3), ""),
                                  constraint::Penalty(Make({{{0}, 0.5}, {{}, 1}}), Condition<double>(Condition<double>::GT, -1.5), ""),
                                  constraint::Penalty(Make({{{0}, 0.5}}), Condition<double>(Condition<double>::GT, -2e6), ""),
                                  constraint::Penalty(Make({{{0}, 0.1}, {{1}, 0.2}}), Condition<double>(Condition<double>::LT, 0.3), ""),
                                  constraint::Penalty(Make({{{0}, M_SQRT2}}), Condition<double>(Condition<double>::LT, 3), ""),
                                  constraint::Penalty(Make({{{0}, M_SQRT2}, {{}, 1}}), Condition<double>(Condition<double>::GT, -2e6), "")}),
       "Minimize\nx_0\nSubject To\n x_0 <= -1\n x_0 <= 2\n x_0 >= 1\n 0.5 x_0 <= 2.5\n 0.5 x_0 >= -2\n"
       " 0.5 x_0 >= -1999999.5\n 0.1 x_0 + 0.2 x_1 <= 0.2\n 1.4142135623730951 x_0 <= 2.99997\n"
       " 1.4142135623730951 x_0 >= -1999980.99999\n"
       "Binaries\nx_0 x_1\nEnd\n"},
      {"rows that always hold state their bounds at the ends of the polynomial's range (a clamp both, in two rows); "
       "Binaries lists only the variables the file names, not the unary slack of the last row",
       ModelOf(Make({{{0}, 1}}), {LessEqual(Make({{{0}, 1}, {{1}, 1}}), 5, "r1", F::Default, 0.5),
                                  constraint::GreaterEqual(Make({{{0}, 0.5}, {{1}, 0.25}}), -1, "", F::Unary, 0.5),
                                  constraint::Clamp(Make({{{1}, 1}, {{2}, -1}}), -1, 3, "c", F::Default),
                                  LessEqual(Make({{{1}, 1}, {{2}, 1}, {{3}, 1}}), 2, "", F::Unary, 0.5)}),
       "Minimize\nx_0\nSubject To\n r1: x_0 + x_1 <= 2\n 0.5 x_0 + 0.25 x_1 >= 0\n c: x_1 - x_2 >= -1\n"
       " c_2: x_1 - x_2 <= 1\n x_1 + x_2 + x_3 <= 2\nBinaries\nx_0 x_1 x_2 x_3\nEnd\n"},
      {"a row without variables gets 0 x_0",
       ModelOf(Make({{{0}, 1.00000000001}, {{1}, -1}, {{}, 1}}), {constraint::EqualTo(BP(2.0), 2, "")}),
       "Minimize\nx_0 - x_1 + 1\nSubject To\n 0 x_0 = 0\nBinaries\nx_0 x_1\nEnd\n"},
  };
  // Bounds that cannot bind shrink to the reachable range: x_0 + x_1 <= 5 is written with 2, and
  // the clamp of x_1 - x_2 to [-1, 3] gets the upper bound 1. Its second row takes the label with
  // "_2" added, the pair that the reader joins again into one clamp.
  for (auto &c : cases) EXPECT_EQ(WriteLp(c.model), c.text) << c.what;
}

TEST(LpWriter, WrapsAtEightyColumnsAndReadsBack) {
  BP objective;
  // Most multiples of 1/7 need many digits, so the forty terms far exceed 80 columns and force
  // breaks in both the objective and the row.
  for (Index i = 0; i < 40; ++i) objective.AddTerm(Binary::Single(i), 1.0 + i / 7.0);
  const std::string long_label(90, 'c');
  // The coefficients add up to about 151.4, so the bound 100.5 can be exceeded and is written
  // unchanged.
  Model m = ModelOf(objective, {constraint::LessEqual(objective, 100.5, long_label, F::Binary, 0.5)});
  const std::string text = WriteLp(m);
  std::istringstream lines(text);
  std::string line;
  bool label_alone = false;
  while (std::getline(lines, line)) {
    // A 90-character label cannot fit into 80 columns and a name cannot be broken, so this line,
    // the label and its colon alone, is the one permitted exception.
    if (line == " " + long_label + ":") label_alone = true;
    else EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_TRUE(label_alone);
  LoadResult r = Read(text);
  EXPECT_EQ(r.first.Constraints()[0].first.label, long_label);
  // Forty names come back: the row's slack variables are not part of the file, so reading must not
  // find any.
  EXPECT_EQ(r.second.size(), 40u);
}

TEST(LpWriter, RefusesWhatTheReaderCouldNotTakeBeforeTouchingTheFile) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ostrel_lp_writer_test";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "m.lp").string();
  // A file left by an earlier run would make the check that nothing was created fail.
  std::filesystem::remove(path);
  // These labels would not read back as the same label: a digit or period in front, a blank, colon
  // or slash inside, or a keyword in any case. A row without variables is normally written as 0
  // x_0, which is impossible when the model has no variable to name.
  struct Case {
    const char *what;
    Model model;
  } cases[] = {
      {"label starting with a digit", ModelOf(Make({{{0}, 1}}), {constraint::EqualTo(Make({{{0}, 1}}), 1, "1c")})},
      {"label with a blank", ModelOf(Make({{{0}, 1}}), {constraint::EqualTo(Make({{{0}, 1}}), 1, "c 1")})},
      {"label with a colon", ModelOf(Make({{{0}, 1}}), {constraint::EqualTo(Make({{{0}, 1}}), 1, "c:1")})},
      {"label starting with a period", ModelOf(Make({{{0}, 1}}), {constraint::EqualTo(Make({{{0}, 1}}), 1, ".c")})},
      {"label with a slash", ModelOf(Make({{{0}, 1}}), {constraint::EqualTo(Make({{{0}, 1}}), 1, "c/1")})},
      {"label that CBC takes for a keyword", ModelOf(Make({{{0}, 1}}), {constraint::EqualTo(Make({{{0}, 1}}), 1, "eNd")})},
      {"row without variables in a model without variables", ModelOf(BP(), {constraint::EqualTo(BP(), 0, "")})},
      {"infinite coefficient", ModelOf(Make({{{0}, HUGE_VAL}}), {})},
  };
  for (auto &c : cases) {
    EXPECT_THROW(SaveLp(c.model, path), std::invalid_argument) << c.what;
    // Checked after each refusal, so a writer that opened the file before validating the model
    // would fail even though it threw.
    EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
  }
  Model ok = ModelOf(Make({{{0}, 1}}), {});
  // This model is valid and the directory does not exist, so the error comes from opening the file
  // and has a different type from a refusal.
  EXPECT_THROW(SaveLp(ok, (dir / "missing" / "m.lp").string()), std::runtime_error);
  std::filesystem::remove_all(dir);
}
