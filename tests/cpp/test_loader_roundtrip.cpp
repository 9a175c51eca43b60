// Round trips through both file formats on seeded random models (up to 30
// variables, every constraint kind and formulation, labels, some shared,
// real coefficients in full precision): reading a written file gives back,
// after renaming by the returned dictionary, the logical objective and the
// constraints' polynomials the writer stated (a clamp's range as two rows
// of an LP file), with energies and feasibility that agree with the written
// model's on every assignment (a strict row read back non-strict included),
// and LP row names of their own that keep the labels; writing the same
// model again gives the same text. A write that Ctrl-C stops leaves the file as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "constraint_test_util.hpp"
#include "core/interrupt.hpp"
#include "interrupt_test_util.hpp"
#include "loader/file_output.hpp"
#include "loader/loader.hpp"

using namespace tessel;
using namespace tessel::loader;
using constraint_test::BP;
using F = InequalityFormulation;
using Con = Constraint<Binary, double>;

namespace {

// What the writer states for a constraint, over the model's logical
// variables: its comparison as the model tells it (strict ones strict), or
// its range as its own test tells it, or for one that always holds the
// bounds it keeps (each holds everywhere), else its penalty "== 0"; `range`:
// an LP file states it in two rows.
struct Stated {
  BP poly;
  std::function<bool(double)> holds;
  bool range = false;
};

Stated StatedOf(const Con &c) {
  if (c.condition && c.logical_poly_cache) return {*c.logical_poly_cache, c.condition->EvalFuncDetector()};
  if (c.range && c.logical_poly_cache) return {*c.logical_poly_cache, [&c](double v) { return c.Test(v); }, true};
  if ((c.always_lower || c.always_upper) && c.logical_poly_cache)
    return {*c.logical_poly_cache, [](double) { return true; }, c.always_lower && c.always_upper};
  return {*c.penalty_cache, Condition<double>(Condition<double>::EQ, 0.0).EvalFuncDetector()};
}

// Whether an LP row's name keeps its constraint's label: the label itself,
// or the label, "_" and a number from 2 on.
bool KeepsLabel(const std::string &name, const std::string &label) {
  if (name == label) return true;
  if (label.empty() || name.size() < label.size() + 2 || name.compare(0, label.size(), label) != 0 ||
      name[label.size()] != '_')
    return false;
  const std::string digits = name.substr(label.size() + 1);
  return digits.find_first_not_of("0123456789") == std::string::npos && digits[0] != '0' && digits != "1";
}

// The reloaded model's input indices -> the written model's logical ones
// (names are "x_<i>" in LP files and "<i - 1>" in QPLIB files).
std::vector<Index> Renaming(const VariableIndexMap &names) {
  std::vector<Index> to(names.size());
  for (const auto &[name, j] : names) {
    const std::string digits = name.rfind("x_", 0) == 0 ? name.substr(2) : name;
    to.at(j) = static_cast<Index>(std::stoul(digits));
  }
  return to;
}

BP Renamed(const BP &p, const std::vector<Index> &to) {
  BP r;
  for (const auto &[mono, c] : p) {
    IndexList ix;
    for (Index i : mono) ix.push_back(to.at(i));
    r.AddTerm(Binary(ix.begin(), ix.end()), c);
  }
  return r;
}

double Uniform(std::mt19937 &rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }

// Terms on random variables below n: degree 1 or 2 (3 when `cubic`), real or
// integer coefficients, no constant.
BP RandomPoly(std::mt19937 &rng, Index n, int terms, bool integer, bool cubic) {
  BP p;
  for (int t = 0; t < terms; ++t) {
    const int degree = std::uniform_int_distribution<int>(1, cubic ? 3 : 2)(rng);
    IndexList ix;
    for (int d = 0; d < degree; ++d) ix.push_back(std::uniform_int_distribution<Index>(0, n - 1)(rng));
    const double c = integer ? std::uniform_int_distribution<int>(-3, 3)(rng) : Uniform(rng, -10, 10);
    p.AddTerm(Binary(ix.begin(), ix.end()), c);
  }
  return p;
}

double ValueAtRandom(std::mt19937 &rng, const BP &p) {
  const uint64_t bits = rng() | (uint64_t(rng()) << 32);
  return constraint_test::ValueAt(p, bits);
}

// A random LP name; one of a few short ones at times, so that constraints
// share labels.
std::string RandomLabel(std::mt19937 &rng) {
  static const std::string shared[] = {"row", "row_2", "c"};
  if (rng() % 2 == 0) return shared[rng() % 3];
  static const std::string first = "abcxyzABC_$!?", rest = "abc019_.(),";
  std::string s(1, first[rng() % first.size()]);
  const int n = std::uniform_int_distribution<int>(0, 8)(rng);
  for (int i = 0; i < n; ++i) s += rest[rng() % rest.size()];
  return s;
}

Model RandomModel(std::mt19937 &rng) {
  const Index n = std::uniform_int_distribution<Index>(2, 30)(rng);
  BP objective = RandomPoly(rng, n, std::uniform_int_distribution<int>(0, 3 * static_cast<int>(n))(rng), false,
                            rng() % 4 == 0);
  objective += BP(Uniform(rng, -100, 100));
  TermList terms;
  const int count = std::uniform_int_distribution<int>(0, 6)(rng);
  for (int k = 0; k < count; ++k) {
    const std::string label = rng() % 2 ? RandomLabel(rng) : "";
    const F f = static_cast<F>(rng() % 9);
    const BP ip = RandomPoly(rng, n, std::uniform_int_distribution<int>(1, 5)(rng), true, rng() % 5 == 0);
    const BP rp = RandomPoly(rng, n, std::uniform_int_distribution<int>(1, 5)(rng), false, false);
    const double a = ValueAtRandom(rng, ip), b = ValueAtRandom(rng, ip);
    const double mid = ValueAtRandom(rng, ip);
    Con c;
    switch (rng() % 7) {
      case 0: c = constraint::EqualTo(ip, a, label); break;
      case 1: c = constraint::LessEqual(ip, std::max(a, b), label, f, 0.5); break;
      case 2: c = constraint::GreaterEqual(ip, std::min(a, b), label, f, 0.5); break;
      case 3: c = constraint::Clamp(ip, std::min(a, b), std::max(a, b) + 1, label, f); break;
      case 4: c = constraint::Penalty(rp, label); break;
      // A comparison read from a file is formulated with a slack, which
      // needs an integer in its range: integer polynomials here.
      case 5: c = constraint::Penalty(ip, Condition<double>(Condition<double>::LT, mid + 0.5), label); break;
      default: c = constraint::Penalty(ip, Condition<double>(Condition<double>::GT, mid - 0.5), label); break;
    }
    terms.push_back({std::move(c), Uniform(rng, 0.5, 3)});
  }
  return Model(std::move(objective), std::move(terms), static_cast<int>(rng() % 4));
}

// Checks a model read back against the written one: the objective, and for
// each constraint the one read back in its place (a range's two LP rows read
// as one clamp), its polynomial, its label (LP files: unique names that keep
// the label, QPLIB files: the label), and its test against the stated
// condition.
void CheckReloaded(Model &written, LoadResult &reloaded, const char *format, unsigned seed) {
  const std::vector<Index> to = Renaming(reloaded.second);
  SCOPED_TRACE(std::string(format) + " seed " + std::to_string(seed));
  const bool lp = std::string(format) == "LP";
  const BP &objective = written.LogicalPoly();
  const BP read_objective = Renamed(reloaded.first.InputPoly(), to);
  EXPECT_TRUE(read_objective.Equals(objective)) << read_objective << "\nvs\n" << objective;

  const auto &cs = written.Constraints();
  const auto &rs = reloaded.first.Constraints();
  std::vector<Stated> stated;
  // The read rows of each written constraint: their polynomials and indices.
  std::vector<std::vector<std::pair<BP, std::size_t>>> read(cs.size());
  std::set<std::string> names;
  std::size_t r = 0;
  for (std::size_t k = 0; k < cs.size(); ++k) {
    stated.push_back(StatedOf(cs[k].first));
    for (int row = 0; row < 1; ++row, ++r) {
      ASSERT_LT(r, rs.size());
      read[k].push_back({Renamed(rs[r].first.poly, to), r});
      EXPECT_TRUE(read[k].back().first.Equals(stated.back().poly - stated.back().poly.constant())) << k;
      const std::string &label = rs[r].first.label;
      if (lp) {
        EXPECT_TRUE(KeepsLabel(label, cs[k].first.label)) << label << " for " << cs[k].first.label;
        EXPECT_TRUE(label.empty() || names.insert(label).second) << label;
      } else {
        EXPECT_EQ(label, cs[k].first.label);
      }
      EXPECT_EQ(rs[r].second, 1.0);
    }
  }
  ASSERT_EQ(r, rs.size());

  // Energies and feasibility, on every assignment of up to 12 logical
  // variables, else on random ones.
  const unsigned n = written.NumLogicalVars();
  std::mt19937 rng(seed);
  const uint64_t total = n <= 12 ? uint64_t(1) << n : 300;
  for (uint64_t a = 0; a < total; ++a) {
    const uint64_t bits = n <= 12 ? a : (rng() | (uint64_t(rng()) << 32));
    const double e = constraint_test::ValueAt(objective, bits), r = constraint_test::ValueAt(read_objective, bits);
    EXPECT_NEAR(e, r, 1e-9 * (1 + std::abs(e)));
    for (std::size_t k = 0; k < cs.size(); ++k) {
      const bool holds = stated[k].holds(constraint_test::ValueAt(stated[k].poly, bits));
      bool all = true;
      for (const auto &[poly, index] : read[k]) all = all && rs[index].first.Test(constraint_test::ValueAt(poly, bits));
      EXPECT_EQ(all, holds) << "constraint " << k << " at " << bits;
    }
  }
}

}  // namespace

TEST(LoaderRoundTrip, RandomModelsThroughLpAndQplib) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    Model m = RandomModel(rng);

    const std::string lp = WriteLp(m);
    Model copy = m;
    EXPECT_EQ(WriteLp(copy), lp);
    LoadResult from_lp = ReadLp(lp, "random.lp", F::Default, 0);
    CheckReloaded(m, from_lp, "LP", seed);

    const std::string qplib = WriteQplib(m.LogicalPoly(), m.Constraints());
    EXPECT_EQ(WriteQplib(copy.LogicalPoly(), copy.Constraints()), qplib);
    std::istringstream in(qplib);
    LoadResult from_qplib = ReadQplib(in, F::Default, 0);
    CheckReloaded(m, from_qplib, "QPLIB", seed);
  }
}

// Strict rows read back non-strict keep the model's meaning on every
// assignment: whole left sides (with and without a constant, quadratic ones,
// bounds on, near and within the tolerance of whole values) and real ones
// (on their values, 2e-8 max(1, |r|) inside, a bound of magnitude 1e6).
TEST(LoaderRoundTrip, StrictRowsKeepTheirMeaning) {
  using K = Condition<double>;
  using constraint_test::Make;
  const BP sum = constraint_test::SumOf(4);  // 0 .. 4
  const BP mixed = Make({{{0, 1}, 2}, {{2}, -1}, {{3}, 3}});  // -1 .. 5
  const BP real = Make({{{0}, 1}, {{1}, 0.5}, {{2}, 0.25}});  // 0 .. 1.75 by 0.25
  const BP large = Make({{{0}, 1e6}, {{1}, 0.5}});
  struct Row {
    BP poly;
    K::Kind kind;
    double bound;
  };
  std::vector<Row> rows;
  for (K::Kind kind : {K::LT, K::GT}) {
    for (double r : {2.0, 2 + 5e-11, 2 - 5e-11, 2 + 2e-10, 2 - 2e-10, 1.5, 0.5, 3.5}) rows.push_back({sum, kind, r});
    rows.push_back({sum + BP(0.5), kind, 2.5});
    rows.push_back({sum - BP(1.0), kind, 0.0});
    for (double r : {0.0, 2.0, -0.5, 4.5}) rows.push_back({mixed, kind, r});
    for (double r : {0.75, 0.5, 0.25 + 2e-8}) rows.push_back({real, kind, r});
    rows.push_back({real + BP(0.3), kind, 1.05});
  }
  // The reader formulates a real row with an integer slack, so the range a
  // > row leaves must hold a whole number.
  for (double r : {1.5 - 2e-8, 1.75 + 2e-8}) rows.push_back({real, K::LT, r});
  rows.push_back({real, K::GT, 1 - 2e-8});
  for (double r : {1e6, 1e6 + 0.49, 1e6 + 0.5, 1e6 + 0.5 + 0.02}) rows.push_back({large, K::LT, r});
  for (double r : {0.25, 1e6 - 0.5, 1e6 - 0.02}) rows.push_back({large, K::GT, r});

  // Labelled one by one: a row `p >= a` and the row `p <= b` after it read
  // as one clamp unless their names tell them apart.
  TermList terms;
  for (const Row &r : rows)
    terms.push_back(
        {constraint::Penalty(r.poly, Condition<double>(r.kind, r.bound), "s" + std::to_string(terms.size())), 1.0});
  Model m(constraint_test::SumOf(5), std::move(terms), 0);

  LoadResult from_lp = ReadLp(WriteLp(m), "strict.lp", F::Default, 0);
  CheckReloaded(m, from_lp, "LP", 0);
  std::istringstream in(WriteQplib(m.LogicalPoly(), m.Constraints()));
  LoadResult from_qplib = ReadQplib(in, F::Default, 0);
  CheckReloaded(m, from_qplib, "QPLIB", 0);
}

namespace {

std::atomic<int> write_checks{0};
// Reports an interrupt from its second call on: the write has begun.
bool InterruptedOnSecondCheck() { return write_checks.fetch_add(1) >= 1; }

std::string TextOf(const std::filesystem::path &p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Ctrl-C once part of the text is written: the file keeps what it held (or
// stays absent) and the part written goes with the new file.
TEST(ModelFileOutput, AnInterruptedWriteLeavesTheFileAsItWas) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ostrel_file_output_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string text(std::size_t(20) << 20, 'x');
  for (const bool old : {false, true}) {
    const std::filesystem::path path = dir / "model.lp";
    if (old) std::ofstream(path) << "as it was\n";
    write_checks = 0;
    {
      const interrupt_test::HookScope scope(&InterruptedOnSecondCheck);
      EXPECT_THROW(WriteWholeFile(path, text, "open", "write"), utility::KeyboardInterrupt);
    }
    EXPECT_EQ(write_checks.load(), 2);
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, old ? std::vector<std::string>{"model.lp"} : std::vector<std::string>{});
    if (old) EXPECT_EQ(TextOf(path), "as it was\n");
  }
  WriteWholeFile(dir / "model.lp", text, "open", "write");
  EXPECT_EQ(TextOf(dir / "model.lp"), text);
  EXPECT_THROW(
      try { WriteWholeFile(dir / "no" / "model.lp", text, "cannot open", "write"); } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "cannot open");
        throw;
      },
      std::runtime_error);
  std::filesystem::remove_all(dir);
}
