// The Fujitsu Digital Annealer v3/v4 clients: parameter objects, plain and
// constrained request bodies (inequalities, penalties, one-hot groups under
// the four switches), and the reading of job results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "client/common/errors.hpp"
#include "client/common/json_reader.hpp"
#include "client/fujitsu/da_client.hpp"
#include "client/fujitsu/generations.hpp"

using tessel::Binary;
using tessel::Ising;
using tessel::Poly;
namespace fj = tessel::client::fujitsu;
using tessel::client::DA3SolverClientParameters;
using tessel::client::DA4SolverClientParameters;
using tessel::client::FujitsuDA3Error;
using tessel::client::FujitsuDA4Error;

namespace {

using DA3 = fj::DA3SolverClient;
using DA4 = fj::DA4SolverClient;

// An empty index list makes the constant term, so {{}, 3} is the number 3. Both K and C have to be
// spelled out at the call.
template <class K, class C>
Poly<K, C> P(std::initializer_list<std::pair<std::initializer_list<tessel::Index>, C>> terms) {
  Poly<K, C> p;
  for (const auto &[idx, c] : terms) p.AddTerm(K(idx.begin(), idx.end()), c);
  return p;
}
// C cannot be deduced from nested braces, so a bare B(...) falls back to int coefficients. Real
// polynomials need B<double>(...), otherwise the request prints 2 where 2.0 is expected.
template <class C = int>
Poly<Binary, C> B(std::initializer_list<std::pair<std::initializer_list<tessel::Index>, C>> terms) {
  return P<Binary, C>(terms);
}

// A constraint term whose condition is `kind` `value` on `poly` and whose
// penalty is `penalty`; kind -1: no condition.
template <class K, class C, class M>
tessel::ConstraintTerm<K, C, M> Term(Poly<K, C> poly, int kind, C value, Poly<K, C> penalty, M multiplier) {
  // The generator ignores its arguments and hands back a copy of the given penalty. The penalty
  // therefore need not agree with the condition, which lets a test tell from the output whether a
  // term went out as a condition or as a penalty.
  auto gen = [penalty](const Poly<K, C> &, tessel::Quadratizer &) { return penalty; };
  // The integer is cast straight to Condition's Kind. As used in these tests, 0 is equality, 1 is
  // at most, 2 is at least, 3 is strictly less and 4 is strictly greater. Renumbering that enum
  // would silently change what the cases mean.
  tessel::Constraint<K, C> c =
      kind < 0 ? tessel::Constraint<K, C>::Unconditioned(std::move(poly), gen, "")
               : tessel::Constraint<K, C>::WithCondition(
                     std::move(poly), gen, tessel::Condition<C>(static_cast<typename tessel::Condition<C>::Kind>(kind), value),
                     "");
  return tessel::ConstraintTerm<K, C, M>(std::move(c), multiplier);
}

// x_a + ... + x_b == 1 (indices given), with its square as the penalty.
tessel::ConstraintTerm<Binary, int, int> OneHot(std::initializer_list<tessel::Index> indices, int multiplier = 1) {
  Poly<Binary, int> p;
  for (const tessel::Index i : indices) p.AddTerm(Binary::Single(i), 1);
  Poly<Binary, int> q = p;
  // p stays the plain sum for the condition, and only the copy q is shifted by -1. For indices 0
  // and 1 the square is 2 x0 x1 - x0 - x1 + 1, because x * x is x for a binary variable.
  q += -1;
  return Term<Binary, int, int>(p, 0, 1, q * q, multiplier);
}

// The request with every run of term objects replaced by "#", and the term
// texts of each run, sorted (term order follows the term tables).
struct Split {
  // Everything outside the term objects, in its original order, so comparing it checks member
  // names, member order and lambdas exactly.
  std::string frame;
  // One entry for each "#" in the frame, in the same order. In a constrained request the
  // inequality rows come first, then the objective, then the penalty.
  std::vector<std::vector<std::string>> runs;
};
// Scans from one term object to the next, copying the text between them to the frame and the
// objects to the current run. Text without any term comes back whole as the frame, with no runs.
Split SplitTerms(const std::string &text) {
  // A term is recognised by "c" being its first key, so a writer that put "p" first would leave
  // every term in the frame.
  static const std::string kTerm = R"({"c":)";
  Split s;
  std::size_t at = 0;
  for (std::size_t start; (start = text.find(kTerm, at)) != std::string::npos;) {
    // The first closing brace ends the term, because a term holds just a number and an index array
    // and no nested object.
    const std::size_t end = text.find('}', start) + 1;
    const std::string between = text.substr(at, start - at);
    // A lone comma after a "#" means the next term belongs to the same array. Two neighbouring
    // inequality rows are separated by longer text holding the lambda, which starts a new run.
    if (at != 0 && between == "," && !s.runs.empty() && s.frame.back() == '#') {
      // the same run
    } else {
      s.frame += between + "#";
      s.runs.emplace_back();
    }
    s.runs.back().push_back(text.substr(start, end - start));
    at = end;
  }
  // The tail after the last term closes the frame. Without it, a missing or extra trailing member
  // would go unnoticed.
  s.frame += text.substr(at);
  for (auto &run : s.runs) std::sort(run.begin(), run.end());
  return s;
}

using TermTexts = std::vector<std::string>;
// Sorts expected texts the same way SplitTerms sorts a run, so a test can list terms in whatever
// order reads best.
TermTexts Terms(std::initializer_list<const char *> terms) {
  TermTexts r(terms.begin(), terms.end());
  std::sort(r.begin(), r.end());
  return r;
}

// Passing a constraint list, even an empty one, selects the constrained body. Plain bodies are
// split by calling SplitTerms on the one-argument BuildRequest.
template <class Client, class K, class C, class Terms>
Split Request(const Client &client, const Poly<K, C> &objective, const Terms &terms) {
  return SplitTerms(client.BuildRequest(objective, terms));
}

// The parse check is a non-fatal expectation, so the document is returned even after an error. The
// message shows the offending text.
tessel::client::utility::json::Document Json(const std::string &text) {
  tessel::client::utility::json::Document d = tessel::client::utility::json::ParseDocument(text);
  EXPECT_FALSE(d.HasParseError()) << text;
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameters.

TEST(FujitsuDAParameters, ObjectsHoldTheSetMembersInTheirFixedOrder) {
  DA3SolverClientParameters p;
  EXPECT_EQ(p.ToJsonObject().Dump(false), "{}");
  // The setters are called in a different order from the expected output, which shows that the
  // order of the members does not follow the calls.
  p.fixed_config({{"2", false}});
  p.gs_cutoff(0);
  p.time_limit_sec(5000);  // v3 checks nothing
  p.penalty_coef(-1);
  p.target_energy(-5);
  EXPECT_EQ(p.ToJsonObject().Dump(false),
            R"({"time_limit_sec":5000,"target_energy":-5.0,"gs_cutoff":0,"penalty_coef":-1,"fixed_config":{"2":false}})");
  for (const auto &[value, text] : std::vector<std::pair<double, std::string>>{
           {0.0, "0.0"}, {-0.0, "0.0"}, {1e21, "1e21"}, {0.001, "0.001"}}) {
    // Each assignment replaces the previous value. The cases pin the text of a real number: zero
    // loses its minus sign and whole values keep a fraction or an exponent.
    p.target_energy(value);
    // The comma in the searched text marks the end of the number, so "0.0" cannot match a longer
    // number. It relies on gs_cutoff, set above, following target_energy.
    EXPECT_NE(p.ToJsonObject().Dump(false).find("\"target_energy\":" + text + ","), std::string::npos) << value;
  }
  // The v3 setter takes NaN without complaint; the failure comes only when the object is written,
  // since JSON has no form for it.
  p.target_energy(std::nan(""));
  try {
    p.ToJsonObject();
    ADD_FAILURE();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "The parameter target_energy is not a finite number");
  }

  DA4SolverClientParameters q;
  // An empty map that was set is still written, as {}, unlike a parameter that was not set at all.
  // The zeros below are likewise kept as values.
  q.fixed_config({});
  q.max_penalty_coef(0);
  q.one_hot_level(0);
  q.internal_penalty(1);
  q.guidance_config({{"0", true}});
  q.time_limit_sec(3600);
  EXPECT_EQ(q.ToJsonObject().Dump(false),
            R"({"time_limit_sec":3600,"max_penalty_coef":0,"one_hot_level":0,"internal_penalty":1,)"
            R"("guidance_config":{"0":true},"fixed_config":{}})");
}

TEST(FujitsuDAParameters, FourthGenerationSettersRefuseValuesOutOfRange) {
  const double limit = std::ldexp(1.0, 126);
  DA4SolverClientParameters p;
  // Calls a setter and returns the text of the refusal, or an empty string when the value was
  // accepted. An accepted value is stored in p, so the order of the checks below matters.
  const auto refused = [](const auto &set, auto value) -> std::string {
    try {
      set(value);
    } catch (const std::invalid_argument &e) {
      return e.what();
    }
    return "";
  };
  using I = int64_t;
  EXPECT_EQ(refused(p.time_limit_sec, I(3601)), "time_limit_sec must be between 1 and 3600");
  EXPECT_EQ(refused(p.time_limit_sec, I(0)), "time_limit_sec must be between 1 and 3600");
  EXPECT_EQ(refused(p.num_run, I(1025)), "num_run must be between 1 and 1024");
  EXPECT_EQ(refused(p.num_group, I(17)), "num_group must be between 1 and 16");
  EXPECT_EQ(refused(p.num_output_solution, I(0)), "num_output_solution must be between 1 and 1024");
  EXPECT_EQ(refused(p.gs_level, I(101)), "gs_level must be between 0 and 100");
  EXPECT_EQ(refused(p.gs_cutoff, I(-1)), "gs_cutoff must be between 0 and 1000000");
  EXPECT_EQ(refused(p.penalty_auto_mode, I(10001)), "penalty_auto_mode must be between 0 and 10000");
  EXPECT_EQ(refused(p.penalty_coef, I(0)), "penalty_coef must be >= 1");
  EXPECT_EQ(refused(p.penalty_inc_rate, I(99)), "penalty_inc_rate must be between 100 and 200");
  EXPECT_EQ(refused(p.max_penalty_coef, I(-1)), "max_penalty_coef must be >= 0");
  EXPECT_EQ(refused(p.one_hot_level, I(101)), "one_hot_level must be between 0 and 100");
  EXPECT_EQ(refused(p.one_hot_cutoff, I(1000001)), "one_hot_cutoff must be between 0 and 1000000");
  EXPECT_EQ(refused(p.internal_penalty, I(2)), "internal_penalty must be 0 or 1");
  // nextafter gives the smallest double above 2^126, so this is the tightest value that must be
  // refused. The limit itself is accepted further down.
  EXPECT_EQ(refused(p.target_energy, std::nextafter(limit, INFINITY)), "target_energy must be between -2^126 and 2^126");
  // NaN is reported as out of range here, at the setter, whereas v3 reports it when writing.
  EXPECT_EQ(refused(p.target_energy, std::nan("")), "target_energy must be between -2^126 and 2^126");
  EXPECT_EQ(p.ToJsonObject().Dump(false), "{}");  // nothing refused was stored
  // These calls store their values, so they have to come after the check that p is still empty.
  // Both ends of the energy range, and the ends of several integer ranges, count as inside.
  for (const auto &accepted : {refused(p.time_limit_sec, I(3600)), refused(p.gs_level, I(0)), refused(p.gs_cutoff, I(0)),
                               refused(p.penalty_auto_mode, I(0)), refused(p.penalty_inc_rate, I(200)),
                               refused(p.target_energy, limit), refused(p.target_energy, -limit)})
    EXPECT_EQ(accepted, "");
}

// ---------------------------------------------------------------------------
// Plain requests.

TEST(FujitsuDARequest, PlainRequestsCarryTheParametersAndOnePolynomial) {
  DA3 da3;
  da3.parameters.time_limit_sec(1);
  const auto poly = B<double>({{{0, 7}, 0.5}, {{3}, -2.0}, {{}, 1.5}});
  const Split s = SplitTerms(da3.BuildRequest(poly));
  EXPECT_EQ(s.frame, R"({"fujitsuDA3":{"time_limit_sec":1},"binary_polynomial":{"terms":[#]}})");
  // The constant term carries no "p" member at all, rather than an empty index list.
  EXPECT_EQ(s.runs[0], Terms({R"({"c":0.5,"p":[0,7]})", R"({"c":-2.0,"p":[3]})", R"({"c":1.5})"}));
  // The v4 plain request is the same but for its parameters (no zero terms).
  EXPECT_EQ(SplitTerms(DA4().BuildRequest(poly)).runs, s.runs);
  // Integer coefficients are written without a fraction, so the coefficient type of the model is
  // visible in the request.
  EXPECT_EQ(DA4().BuildRequest(B<int>({{{}, 3}})), R"({"fujitsuDA3":{},"binary_polynomial":{"terms":[{"c":3}]}})");
  EXPECT_EQ(DA3().BuildRequest(Poly<Binary, double>()), R"({"fujitsuDA3":{},"binary_polynomial":{"terms":[]}})");

  // A matrix's constant is the constant term (none when negligible).
  tessel::QuboMatrix<double> m(2);
  m.at_unchecked(0, 1) = 4;
  // The constant 1e-11 is dropped and 2e-10 is written, so the cut-off for a negligible constant
  // lies between them.
  for (const auto &[constant, term] : std::vector<std::pair<double, std::string>>{
           {0.0, ""}, {1e-11, ""}, {2e-10, R"({"c":2e-10})"}}) {
    const Split r = SplitTerms(DA3().BuildRequest(m, constant));
    TermTexts want = {R"({"c":4.0,"p":[0,1]})"};
    if (!term.empty()) want.push_back(term);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(r.runs[0], want) << constant;
  }
  // A matrix without variables still yields its constant as the single term.
  EXPECT_EQ(DA3().BuildRequest(tessel::QuboMatrix<int>(0), 5),
            R"({"fujitsuDA3":{},"binary_polynomial":{"terms":[{"c":5}]}})");
  // A term of three variables does not fit a quadratic request and is refused, not reduced.
  EXPECT_THROW(DA3().BuildRequest(B<int>({{{0, 1, 2}, 1}})), std::out_of_range);
}

// ---------------------------------------------------------------------------
// Constrained requests.

TEST(FujitsuDARequest, DefaultSwitchesSendInequalitiesAndPenaltiesApart) {
  const auto objective = B({{{0, 1}, 2}, {{2}, -1}});
  // With no constraints the constrained form still writes its "inequalities" and penalty members,
  // both empty.
  std::vector<tessel::ConstraintTerm<Binary, int, int>> none;
  EXPECT_EQ(DA3().BuildRequest(Poly<Binary, int>(), none),
            R"({"fujitsuDA3":{},"inequalities":[],"binary_polynomial":{"terms":[]},)"
            R"("penalty_binary_polynomial":{"terms":[]}})");
  // x0 + x1 <= 1 (multiplier 3) goes as an inequality, x0 + x1 == 1 as a penalty.
  std::vector<tessel::ConstraintTerm<Binary, int, int>> terms = {
      Term<Binary, int, int>(B({{{0}, 1}, {{1}, 1}}), 1, 1, B({{{0, 1}, 1}}), 3),
      Term<Binary, int, int>(B({{{0}, 1}, {{1}, 1}}), 0, 1, B({{{0, 1}, 2}, {{0}, -1}, {{1}, -1}, {{}, 1}}), 2)};
  const Split s = Request(DA3(), objective, terms);
  EXPECT_EQ(s.frame, R"({"fujitsuDA3":{},"inequalities":[{"terms":[#],"lambda":3}],"binary_polynomial":{"terms":[#]},)"
                     R"("penalty_binary_polynomial":{"terms":[#]}})");
  // The row is written as P - v <= 0, so x0 + x1 <= 1 gets the constant -1. The multiplier 3
  // appears only as lambda, not in the coefficients.
  EXPECT_EQ(s.runs[0], Terms({R"({"c":1,"p":[0]})", R"({"c":1,"p":[1]})", R"({"c":-1})"}));
  EXPECT_EQ(s.runs[1], Terms({R"({"c":2,"p":[0,1]})", R"({"c":-1,"p":[2]})"}));
  // The penalty is scaled by its multiplier: 2 * (2 x0 x1 - x0 - x1 + 1) gives 4, -2, -2 and 2.
  // The first term's penalty x0 x1 must not appear here, or that constraint would count twice.
  EXPECT_EQ(s.runs[2], Terms({R"({"c":4,"p":[0,1]})", R"({"c":-2,"p":[0]})", R"({"c":-2,"p":[1]})", R"({"c":2})"}));

  // Both switches off: one polynomial with every penalty in it.
  DA3 off;
  // With inequalities off, the first term falls back to its penalty. With the penalty polynomial
  // off, penalties are added to the objective, so both members vanish from the frame.
  off.set_inequalities(false);
  off.set_penalty_binary_polynomial(false);
  const Split t = Request(off, objective, terms);
  EXPECT_EQ(t.frame, R"({"fujitsuDA3":{},"binary_polynomial":{"terms":[#]}})");
  // The coefficient 9 of x0 x1 is 2 from the objective, 3 * 1 from the first penalty and 2 * 2
  // from the second.
  EXPECT_EQ(t.runs[0], Terms({R"({"c":9,"p":[0,1]})", R"({"c":-1,"p":[2]})", R"({"c":-2,"p":[0]})",
                              R"({"c":-2,"p":[1]})", R"({"c":2})"}));
}

TEST(FujitsuDARequest, InequalitiesOfEveryKind) {
  const auto sum = B({{{0}, 1}, {{1}, 1}});
  // The penalty uses variable 2, which the condition does not contain, so its presence in the
  // output shows which route the term took.
  const auto penalty = B({{{2}, 1}});
  struct Case {
    int kind;
    // With kind 3 and value 2 the row is P - 2 + 1, whose constant is -1. With value 1 the
    // constant is 0 and is left out of the row.
    int value;
    TermTexts terms;  // empty: the term goes to the penalty
  };
  // Strict integer comparisons are exact: P - v + 1 <= 0 and v - P + 1 <= 0.
  const std::vector<Case> cases = {
      {1, 1, Terms({R"({"c":1,"p":[0]})", R"({"c":1,"p":[1]})", R"({"c":-1})"})},
      {2, 1, Terms({R"({"c":-1,"p":[0]})", R"({"c":-1,"p":[1]})", R"({"c":1})"})},
      {3, 2, Terms({R"({"c":1,"p":[0]})", R"({"c":1,"p":[1]})", R"({"c":-1})"})},
      {4, 0, Terms({R"({"c":-1,"p":[0]})", R"({"c":-1,"p":[1]})", R"({"c":1})"})},
      {3, 1, Terms({R"({"c":1,"p":[0]})", R"({"c":1,"p":[1]})"})},
      {0, 1, {}},
      {7, 1, {}},
      {-1, 0, {}},
  };
  // Each case sends a single term with multiplier 2, which shows up as lambda 2 on the inequality
  // route and as the factor in 2 * x2 on the penalty route. Equality, kind 7 and a term without a
  // condition take the penalty route.
  for (const auto &c : cases) {
    std::vector<tessel::ConstraintTerm<Binary, int, int>> terms = {Term<Binary, int, int>(sum, c.kind, c.value, penalty, 2)};
    const Split s = Request(DA3(), Poly<Binary, int>(), terms);
    if (c.terms.empty()) {
      EXPECT_EQ(s.frame, R"({"fujitsuDA3":{},"inequalities":[],"binary_polynomial":{"terms":[]},)"
                         R"("penalty_binary_polynomial":{"terms":[#]}})")
          << c.kind;
      EXPECT_EQ(s.runs[0], Terms({R"({"c":2,"p":[2]})"}));
    } else {
      EXPECT_EQ(s.frame, R"({"fujitsuDA3":{},"inequalities":[{"terms":[#],"lambda":2}],"binary_polynomial":)"
                         R"({"terms":[]},"penalty_binary_polynomial":{"terms":[]}})")
          << c.kind;
      EXPECT_EQ(s.runs[0], c.terms) << c.kind;
    }
  }
  // Real rows: on whole values at the last value the condition holds, on a
  // lattice of a step half a step past it (0.1 q0 + 0.2 q1 < 0.3 holds up
  // to 0.2); a quadratic row is a penalty.
  std::vector<tessel::ConstraintTerm<Binary, double, double>> real = {
      Term<Binary, double, double>(B<double>({{{0}, 1}, {{1}, 1}}), 3, 2.0, B<double>({{{2}, 1}}), 2.7),
      Term<Binary, double, double>(B<double>({{{0}, 1}, {{1}, 1}}), 4, 0.0, B<double>({{{2}, 1}}), 0.5),
      Term<Binary, double, double>(B<double>({{{0}, 0.1}, {{1}, 0.2}}), 3, 0.3, B<double>({{{2}, 1}}), 1.0),
      Term<Binary, double, double>(B<double>({{{0, 1}, 1}}), 1, 0.0, B<double>({{{3}, 1}}), 1.5)};
  const Split s = Request(DA3(), Poly<Binary, double>(), real);
  EXPECT_EQ(s.frame, R"({"fujitsuDA3":{},"inequalities":[{"terms":[#],"lambda":2},{"terms":[#],"lambda":1},)"
                     R"({"terms":[#],"lambda":1}],"binary_polynomial":{"terms":[]},)"
                     R"("penalty_binary_polynomial":{"terms":[#]}})");
  // Over whole values, x0 + x1 < 2 last holds at 1, which gives the constant -1. The multiplier
  // 2.7 becomes lambda 2.
  EXPECT_EQ(s.runs[0], Terms({R"({"c":1.0,"p":[0]})", R"({"c":1.0,"p":[1]})", R"({"c":-1.0})"}));
  // The greater-than row is negated: the sum must be at least 1, so 1 - x0 - x1 <= 0. Its
  // multiplier 0.5 is raised to lambda 1.
  EXPECT_EQ(s.runs[1], Terms({R"({"c":-1.0,"p":[0]})", R"({"c":-1.0,"p":[1]})", R"({"c":1.0})"}));
  // The left side moves in steps of 0.1. The last value below 0.3 is 0.2, and half a step past it
  // gives 0.25. This keeps the bound away from reachable values, where rounding could decide the
  // comparison.
  EXPECT_EQ(s.runs[2], Terms({R"({"c":0.1,"p":[0]})", R"({"c":0.2,"p":[1]})", R"({"c":-0.25})"}));
  // The penalty route keeps the real multiplier: 1.5 * 1 stays 1.5, where a lambda would have been
  // cut to 1.
  EXPECT_EQ(s.runs[3], Terms({R"({"c":1.5,"p":[3]})"}));

  // Lambda drops the fraction and then holds the result between 1 and 1000000000. NaN, negatives
  // and values under 1 all give 1, while huge values and infinity give the upper bound.
  for (const auto &[m, lambda] : std::vector<std::pair<double, int64_t>>{
           {2.9, 2}, {1.9, 1}, {0.5, 1}, {-3.0, 1}, {5e9, 1000000000}, {1e30, 1000000000}, {std::nan(""), 1},
           {INFINITY, 1000000000}, {-INFINITY, 1}})
    EXPECT_EQ(fj::Lambda(m), lambda) << m;
  for (const auto &[m, lambda] : std::vector<std::pair<int, int64_t>>{{0, 1}, {-4, 1}, {2000000000, 1000000000}, {7, 7}})
    EXPECT_EQ(fj::Lambda(m), lambda) << m;
}

TEST(FujitsuDARequest, OneHotGroupsOneWayAndTwoWay) {
  // Builds a request with an empty objective and reduces it to the group sizes, so {0,1,2},
  // {3,4,5}, {6,7} reads "one_way=3,3,2,;two_way=;". A member that is absent prints as nothing
  // after the equals sign.
  const auto groups = [](const auto &client, const std::vector<tessel::ConstraintTerm<Binary, int, int>> &terms) {
    const tessel::client::utility::json::Document d = Json(client.BuildRequest(Poly<Binary, int>(), terms));
    std::string out;
    for (const char *key : {"one_way_one_hot_groups", "two_way_one_hot_groups"}) {
      // The first seven characters of either key are "one_way" or "two_way", which label the
      // output.
      out += std::string(key).substr(0, 7) + "=";
      if (d["fujitsuDA3"].HasMember(key))
        for (const auto &n : d["fujitsuDA3"][key]["numbers"].GetArray()) out += std::to_string(n.GetUint64()) + ",";
      out += ";";
    }
    return out;
  };
  const auto with = [](bool one, bool two) {
    DA3 c;
    c.set_one_way_one_hot_groups(one);
    c.set_two_way_one_hot_groups(two);
    return c;
  };
  const auto with4 = [](bool one, bool two) {
    DA4 c;
    c.set_one_way_one_hot_groups(one);
    c.set_two_way_one_hot_groups(two);
    return c;
  };
  // The three rows cover variables 0 to 7 without a gap, so all of them can be declared. The
  // request gives only sizes, which leaves a group's place to be read from the sizes before it.
  const std::vector<tessel::ConstraintTerm<Binary, int, int>> rows = {OneHot({0, 1, 2}), OneHot({3, 4, 5}),
                                                                      OneHot({6, 7})};
  EXPECT_EQ(groups(with(true, false), rows), "one_way=3,3,2,;two_way=;");
  EXPECT_EQ(groups(with(false, false), rows), "one_way=;two_way=;");
  // A lone group starting at 1 is not declared, since nothing covers variable 0.
  EXPECT_EQ(groups(with(true, false), {OneHot({1, 2})}), "one_way=;two_way=;");
  // A constant one below the value counts; coefficients other than 1 do not.
  auto shifted = Term<Binary, int, int>(B({{{0}, 1}, {{1}, 1}, {{}, 1}}), 0, 2, B({{{0, 1}, 1}}), 1);
  // 2 x2 + 2 x3 == 2 has the same solutions as a one-hot row, yet only unit coefficients are
  // recognised. The shifted term, x0 + x1 + 1 == 2, gives the group of 2.
  auto doubled = Term<Binary, int, int>(B({{{2}, 2}, {{3}, 2}}), 0, 2, B({{{2, 3}, 1}}), 1);
  EXPECT_EQ(groups(with(true, false), {shifted, doubled}), "one_way=2,;two_way=;");

  // Rows and columns of a 3 by 3 block over variables 0 to 8. A two-way group is reported by its
  // number of variables, hence 9 and not 3.
  const std::vector<tessel::ConstraintTerm<Binary, int, int>> grid = {
      OneHot({0, 1, 2}), OneHot({3, 4, 5}), OneHot({6, 7, 8}), OneHot({0, 3, 6}), OneHot({1, 4, 7}), OneHot({2, 5, 8})};
  EXPECT_EQ(groups(with(false, true), grid), "one_way=;two_way=9,;");
  // The v3 client accepts both searches together and declares the same variables in each form; v4
  // raises an error for this pair of switches.
  EXPECT_EQ(groups(with(true, true), grid), "one_way=3,3,3,;two_way=9,;");
  EXPECT_EQ(groups(with4(false, true), grid), "one_way=;two_way=9,;");
  // Without the last column the block is incomplete, and no two-way group is declared for the
  // rest.
  const std::vector<tessel::ConstraintTerm<Binary, int, int>> missing(grid.begin(), grid.end() - 1);
  EXPECT_EQ(groups(with(false, true), missing), "one_way=;two_way=;");
  // Two blocks side by side: 2 by 2 over variables 0 to 3, then 3 by 3 over 4 to 12. Their sizes
  // differ, so the search must find where one block ends and the next begins.
  const std::vector<tessel::ConstraintTerm<Binary, int, int>> mixed = {
      OneHot({0, 1}), OneHot({2, 3}), OneHot({4, 5, 6}), OneHot({7, 8, 9}), OneHot({10, 11, 12}), OneHot({0, 2}),
      OneHot({1, 3}), OneHot({4, 7, 10}), OneHot({5, 8, 11}), OneHot({6, 9, 12})};
  EXPECT_EQ(groups(with(false, true), mixed), "one_way=;two_way=4,9,;");
  EXPECT_EQ(groups(with4(false, true), mixed), "one_way=;two_way=4,9,;");
  // Overlaps: v3 lets the earlier term claim its variables, v4 chains by
  // first index.
  const std::vector<tessel::ConstraintTerm<Binary, int, int>> overlap = {OneHot({1, 2}), OneHot({0, 1, 2})};
  // In v3, {1, 2} comes first and claims its variables, which rules out {0, 1, 2}. The group that
  // is left does not start at 0, so nothing is declared.
  EXPECT_EQ(groups(with(true, false), overlap), "one_way=;two_way=;");
  // In v4, the chain starts at the group whose first index is 0, whatever the order of the terms.
  // It would continue at 3, so {1, 2} is passed over.
  EXPECT_EQ(groups(with4(true, false), overlap), "one_way=3,;two_way=;");
  // v4 refuses both searches, even without constraints.
  try {
    groups(with4(true, true), {});
    ADD_FAILURE();
  } catch (const FujitsuDA4Error &e) {
    EXPECT_STREQ(e.what(),
                 "two_way_one_hot_groups: Parameters for one way one hot search and two way one hot search cannot be "
                 "specified at the same time.");
    // The refusal is raised while the request is built, so the code is 0.
    EXPECT_EQ(e.code, 0);
  }
}

TEST(FujitsuDARequest, FourthGenerationFoldsDeclaredGroupsAndWritesZeroLinearTerms) {
  // Counts the terms of the penalty polynomial, which is enough to see whether a group's penalty
  // was left out.
  const auto penalty_terms = [](const DA4 &client, const std::vector<tessel::ConstraintTerm<Binary, int, int>> &terms) {
    const tessel::client::utility::json::Document d = Json(client.BuildRequest(Poly<Binary, int>(), terms));
    return d["penalty_binary_polynomial"]["terms"].Size();
  };
  DA4 one_way;
  one_way.set_one_way_one_hot_groups(true);
  const std::vector<tessel::ConstraintTerm<Binary, int, int>> rows = {OneHot({0, 1, 2}), OneHot({3, 4, 5}),
                                                                      OneHot({7, 8})};
  // The baseline, with internal_penalty not set: 6 linear or quadratic terms for each group of
  // three, 3 for the pair and one shared constant, 16 in all. Setting the parameter to 0 must not
  // change it.
  const std::size_t all = penalty_terms(one_way, rows);
  one_way.parameters.internal_penalty(0);
  EXPECT_EQ(penalty_terms(one_way, rows), all);
  // Only the value 1 makes the client leave out the penalties of declared groups. The count then
  // falls from 16 to the 4 terms of the last group.
  one_way.parameters.internal_penalty(1);
  // The chain stops at the gap at 6: only the last group's penalty is left.
  EXPECT_EQ(penalty_terms(one_way, rows), penalty_terms(one_way, {OneHot({7, 8})}));

  // Two way: only the rows and columns of the blocks found are folded; a
  // chained row outside every block keeps its penalty.
  DA4 two_way;
  two_way.set_two_way_one_hot_groups(true);
  two_way.parameters.internal_penalty(1);
  const std::vector<tessel::ConstraintTerm<Binary, int, int>> grid = {
      OneHot({0, 1}), OneHot({2, 3}), OneHot({0, 2}), OneHot({1, 3}), OneHot({4, 5, 6})};
  EXPECT_EQ(penalty_terms(two_way, grid), penalty_terms(two_way, {OneHot({4, 5, 6})}));
  // Guards the comparison above: if the lone row's penalty were folded too, both sides would be 0
  // and would agree for the wrong reason.
  EXPECT_GT(penalty_terms(two_way, {OneHot({4, 5, 6})}), 0u);

  // Zero linear terms below the largest index of "binary_polynomial" only.
  std::vector<tessel::ConstraintTerm<Binary, int, int>> none;
  // The largest index is 3, so variables 0, 1 and 2 get a linear term with coefficient 0. Variable
  // 3 itself gets none.
  const Split s = Request(DA4(), B({{{0, 3}, 1}}), none);
  EXPECT_EQ(s.runs[0], Terms({R"({"c":1,"p":[0,3]})", R"({"c":0,"p":[0]})", R"({"c":0,"p":[1]})", R"({"c":0,"p":[2]})"}));
  DA4 summed;
  summed.set_penalty_binary_polynomial(false);
  std::vector<tessel::ConstraintTerm<Binary, double, double>> one = {
      Term<Binary, double, double>(B<double>({{{5}, 1}}), 0, 1.0, B<double>({{{5}, -1.0}, {{}, 1.0}}), 1.0)};
  // With the penalty merged into the objective, its variable 5 sets the largest index. Zeros fill
  // 0, 2, 3 and 4, while 1 and 5 already have linear terms of their own.
  const Split t = Request(summed, B<double>({{{1}, 2.0}}), one);
  EXPECT_EQ(t.frame, R"({"fujitsuDA3":{},"inequalities":[],"binary_polynomial":{"terms":[#]}})");
  EXPECT_EQ(t.runs[0], Terms({R"({"c":2.0,"p":[1]})", R"({"c":-1.0,"p":[5]})", R"({"c":1.0})", R"({"c":0.0,"p":[0]})",
                              R"({"c":0.0,"p":[2]})", R"({"c":0.0,"p":[3]})", R"({"c":0.0,"p":[4]})"}));
  // Ising requests never get zero terms nor groups.
  DA4 both;
  both.set_one_way_one_hot_groups(true);
  both.set_two_way_one_hot_groups(true);
  std::vector<tessel::ConstraintTerm<Ising, int, int>> spins;
  // The pair of switches that raises FujitsuDA4Error for a Binary model passes here without an
  // error, and no group members appear.
  const Split u = Request(both, P<Ising, int>({{{0, 3}, 1}}), spins);
  EXPECT_EQ(u.frame, R"({"fujitsuDA3":{},"inequalities":[],"binary_polynomial":{"terms":[#]},)"
                     R"("penalty_binary_polynomial":{"terms":[]}})");
  // With s = 2 q - 1, the product s0 s3 becomes 4 q0 q3 - 2 q0 - 2 q3 + 1. Variables 1 and 2 get
  // no filler terms.
  EXPECT_EQ(u.runs[0], Terms({R"({"c":4,"p":[0,3]})", R"({"c":-2,"p":[0]})", R"({"c":-2,"p":[3]})", R"({"c":1})"}));
}

TEST(FujitsuDARequest, IsingModelsAreWrittenOverBinaryVariables) {
  // 3 s0 s1 - s0 + 2 and s0 + s1 <= 0 (multiplier 5).
  const auto objective = P<Ising, int>({{{0, 1}, 3}, {{0}, -1}, {{}, 2}});
  std::vector<tessel::ConstraintTerm<Ising, int, int>> terms = {
      Term<Ising, int, int>(P<Ising, int>({{{0}, 1}, {{1}, 1}}), 1, 0, P<Ising, int>({{{0, 1}, 1}}), 5),
      Term<Ising, int, int>(P<Ising, int>({{{0}, 1}}), 0, 1, P<Ising, int>({{{0}, -1}, {{}, 1}}), 3)};
  const Split s = Request(DA3(), objective, terms);
  EXPECT_EQ(s.frame, R"({"fujitsuDA3":{},"inequalities":[{"terms":[#],"lambda":5}],"binary_polynomial":{"terms":[#]},)"
                     R"("penalty_binary_polynomial":{"terms":[#]}})");
  // s0 + s1 <= 0 becomes 2 q0 + 2 q1 - 2 <= 0; the row is converted but not divided by its common
  // factor.
  EXPECT_EQ(s.runs[0], Terms({R"({"c":2,"p":[0]})", R"({"c":2,"p":[1]})", R"({"c":-2})"}));
  // 3 s0 s1 gives 12 q0 q1 - 6 q0 - 6 q1 + 3 and -s0 gives -2 q0 + 1. With the 2 added, q0 gets -8
  // and the constant is 6.
  EXPECT_EQ(s.runs[1], Terms({R"({"c":12,"p":[0,1]})", R"({"c":-8,"p":[0]})", R"({"c":-6,"p":[1]})", R"({"c":6})"}));
  // 3 (1 - s0) = 3 (1 - (2 q0 - 1)) = 6 - 6 q0.
  EXPECT_EQ(s.runs[2], Terms({R"({"c":-6,"p":[0]})", R"({"c":6})"}));
}

TEST(FujitsuDARequest, IntegerConstraintsOfRealModels) {
  // A real objective with integer constraints and real multipliers.
  std::vector<tessel::ConstraintTerm<Binary, int, double>> terms = {
      Term<Binary, int, double>(B({{{0}, 1}, {{1}, 1}}), 1, 1, B({{{0, 1}, 3}}), 2.9),
      Term<Binary, int, double>(B({{{0}, 1}, {{1}, 1}}), 0, 1, B({{{0, 1}, 3}}), 0.5)};
  const Split s = Request(DA3(), B<double>({{{2}, 0.25}}), terms);
  EXPECT_EQ(s.frame, R"({"fujitsuDA3":{},"inequalities":[{"terms":[#],"lambda":2}],"binary_polynomial":{"terms":[#]},)"
                     R"("penalty_binary_polynomial":{"terms":[#]}})");
  // The row keeps the integer form of the constraint although the objective is real; the real
  // multiplier 2.9 is cut to lambda 2.
  EXPECT_EQ(s.runs[0], Terms({R"({"c":1,"p":[0]})", R"({"c":1,"p":[1]})", R"({"c":-1})"}));
  // The penalty is integer times real, 0.5 * 3 = 1.5. The term sent as an inequality adds nothing
  // here, otherwise 2.9 * 3 would be included.
  EXPECT_EQ(s.runs[2], Terms({R"({"c":1.5,"p":[0,1]})"}));
  // The request names the variables of every polynomial it writes.
  EXPECT_EQ(DA3().BuildConstrainedRequest(B<double>({{{9}, 1.0}}), terms).variables, 10u);
  // The count is the largest index used plus one: 9 gives 10 above, and here the constraints alone
  // reach index 1. Counting the objective only would give 0.
  EXPECT_EQ(DA3().BuildConstrainedRequest(Poly<Binary, double>(), terms).variables, 2u);
}

// ---------------------------------------------------------------------------
// Job results.

TEST(FujitsuDAResponse, JobResultsGivePenaltyEnergiesProgressAndTiming) {
  using Result = tessel::client::ClientResult<DA3>;
  const tessel::client::utility::json::Document d = Json(
      R"({"qubo_solution":{"result_status":true,"solutions":[)"
      R"({"energy":-3,"frequency":2.9,"configuration":{"0":false,"1":true},"penalty_energy":0.5},)"
      R"({"energy":1.5,"frequency":1,"configuration":{},"penalty_energy":"x"}],)"
      R"("timing":{"solve_time":"150","total_elapsed_time":150.0},)"
      R"("progress":[{"energy":-3,"time":1.25},{"energy":-1,"time":2,"penalty_energy":4}]},"status":"Deleted"})");
  const Result r(d, 3);
  ASSERT_EQ(r.solutions.size(), 2u);
  // The configuration's booleans become 0 and 1, placed by their index keys.
  EXPECT_EQ(r.solutions[0].values, (std::vector<int>{0, 1}));
  EXPECT_EQ(r.solutions[0].energy, -3.0);
  // A fractional frequency is cut down, 2.9 to 2, not rounded.
  EXPECT_EQ(r.solutions[0].frequency, 2u);
  // The list keeps one entry per solution. A penalty energy that is not a number becomes an empty
  // optional, so positions still match the solutions.
  EXPECT_EQ(r.penalty_energy, (std::vector<std::optional<double>>{0.5, std::nullopt}));
  EXPECT_EQ(r.timing.solve_time, 150);
  // Timing values are read from strings: "150" gives 150, while the plain number 150.0 is not
  // taken and the field is 0.
  EXPECT_EQ(r.timing.total_elapsed_time, 0);
  EXPECT_EQ(r.status, fj::ResponseStatus::Deleted);
  ASSERT_EQ(r.progress.size(), 2u);
  EXPECT_EQ(r.progress[0].time->count(), 1.25);
  EXPECT_FALSE(r.progress[0].penalty_energy.has_value());
  EXPECT_EQ(*r.progress[1].penalty_energy, 4.0);

  // The specific class is caught first and marked with a prefix, so the cases can tell a
  // FujitsuDA3Error from any other standard exception. An empty string means the result was read
  // without an error.
  const auto error = [](const std::string &doc) -> std::string {
    try {
      Result(Json(doc), 3);
    } catch (const FujitsuDA3Error &e) {
      return std::string("DA3Error ") + e.what();
    } catch (const std::exception &e) {
      return e.what();
    }
    return "";
  };
  // Left open after the "progress" key; each case below supplies the value and the closing braces.
  const std::string solved = R"({"result_status":true,"solutions":[],"progress":)";
  EXPECT_EQ(error("[]"), "DA3Error response json is not in the object form.");
  EXPECT_EQ(error(R"({"status":"Done"})"), "QuboResponse does not have \"qubo_solution\" key.");
  EXPECT_EQ(error(R"({"qubo_solution":{}})"), "QuboResponse does not have \"status\" key");
  // The status is matched with its exact case, so "deleted" is refused although "Deleted" is
  // known.
  EXPECT_EQ(error(R"({"qubo_solution":{},"status":"deleted"})"),
            "QuboResponse[\"status\"] has neither Done nor Deleted: deleted");
  EXPECT_EQ(error(R"({"qubo_solution":)" + solved + R"([{"time":1}]},"status":"Done"})"),
            "\"energy\" is missing from an element in the progress array.");
  // A time of the wrong type is reported in the same words as an absent one.
  EXPECT_EQ(error(R"({"qubo_solution":)" + solved + R"([{"energy":1,"time":"1"}]},"status":"Done"})"),
            "\"time\" is missing from an element in the progress array.");
  // A progress member that is not an array is passed over without an error.
  EXPECT_EQ(error(R"({"qubo_solution":)" + solved + R"({}},"status":"Done"})"), "");
  // When result_status is false the progress array is not read, so its malformed element 1 does no
  // harm.
  EXPECT_EQ(error(R"({"qubo_solution":{"result_status":false,"progress":[1]},"status":"Done"})"), "");
  // The v4 result refuses a non-object with its own class.
  try {
    tessel::client::ClientResult<DA4>(Json("3"), 1);
    ADD_FAILURE();
  } catch (const FujitsuDA4Error &e) {
    EXPECT_STREQ(e.what(), "response json is not in the object form.");
  }
}

TEST(FujitsuDAResponse, AJobResultWithAMessageIsTheServicesError) {
  // Returns the message followed by the code, or "passed" when CheckResult does not throw. A
  // "message" or "error" member is what marks a failed job, as the status alone does not.
  const auto text = [](const char *doc) -> std::string {
    try {
      fj::V3Generation::CheckResult(Json(doc));
    } catch (const FujitsuDA3Error &e) {
      return e.what() + std::string(" ") + std::to_string(e.code);
    }
    return "passed";
  };
  EXPECT_EQ(text(R"({"status":"Deleted"})"), "passed");
  EXPECT_EQ(text(R"({"status":"Deleted","message":"failed"})"), "failed 0");
  // Each array entry becomes one line ending in a newline. Fields absent from the entry stay blank
  // after their labels.
  EXPECT_EQ(text(R"({"message":[{"message":"m","method":"GET"}]})"), "message: m, method: GET, detail: , time: \n 0");
  // A message that is neither text nor an array still counts as an error, with an empty text.
  EXPECT_EQ(text(R"({"message":7})"), " 0");
  // The error object is written as code, title and message. Its "401" goes into the text only, and
  // the numeric code stays 0; the null message does not hide the error.
  EXPECT_EQ(text(R"({"error":{"code":"401","title":"x","message":"y"},"message":null})"), "401 x: y 0");
}

TEST(FujitsuDAClient, EndpointsSwitchesAndCopies) {
  DA4 c;
  EXPECT_EQ(c.url(), "");
  // url() reports only what was set, while ResolveUrl works out the address to use and falls back
  // to the default.
  EXPECT_EQ(c.ResolveUrl(), fj::kDefaultUrl);
  // The address can depend on the token. This one, 35 characters long, selects a different
  // endpoint, while the same prefix with one character fewer, below, gives the default.
  c.token("QVF" + std::string(32, 'a'));
  EXPECT_EQ(c.ResolveUrl(), "https://quorvel.com/api/da");
  c.token("QVF" + std::string(31, 'a'));
  EXPECT_EQ(c.ResolveUrl(), fj::kDefaultUrl);
  c.url("http://x/da");
  EXPECT_EQ(c.ResolveUrl(), "http://x/da");
  EXPECT_THROW(c.url(""), std::invalid_argument);
  c.token("");  // accepted
  DA3 d;
  // A new v3 client reports the default address from url() at once, where a new v4 client reports
  // an empty string.
  EXPECT_EQ(d.url(), fj::kDefaultUrl);
  d.set_inequalities(false);
  d.parameters.num_run(3);
  // The copy takes over switches and parameters already set, and later changes to it must not
  // reach the original, which still has 3 runs and its one-way switch off.
  DA3 copy(d);
  copy.parameters.num_run(4);
  copy.set_one_way_one_hot_groups(true);
  EXPECT_FALSE(copy.set_inequalities());
  EXPECT_EQ(*d.parameters.num_run(), 3);
  EXPECT_FALSE(d.set_one_way_one_hot_groups());
}
