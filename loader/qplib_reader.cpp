// The QPLIB reader, for problems whose variables are all binary.
//
// The file is read once, front to back, in the format's fixed order of
// sections; the starting points are read and dropped, and nothing after the
// constraint names is read. Data lines skip blank lines (spaces, tabs, a
// final carriage return) and comment lines ('!', '#' or '%' first). Every
// value is one word and must parse whole as its type; text after the last
// value of a line is ignored. Indices are 1-based. A quadratic entry (i, j, v)
// adds v / 2 to the monomial of its two variables (the writer lists each pair
// once with twice its coefficient). A maximisation negates the objective.
// Entries of one monomial (repeated ones, a diagonal entry and its
// variable's linear coefficient) add up to their exact sum. A coefficient or
// constant beyond the double range, and entries of one monomial whose exact
// sum lies beyond it, are refused naming their line; the
// infinity value, the bounds and the starting points beyond it read as the
// largest finite double of their sign, at or past the infinity value.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "loader/loader.hpp"
#include "loader/numbers.hpp"
#include "loader/row_building.hpp"
#include "loader/row_errors.hpp"

namespace tessel::loader {

namespace qplib {

namespace {

using P = Poly<Binary, double>;

// The data lines of a stream, with the number of the line each came from.
class LineReader {
 public:
  explicit LineReader(std::istream &in) : in_(in) {}

  // The words of the next data line. Every line read counts for Ctrl-C.
  void Next(bool real_values) {
    std::string line;
    for (;;) {
      poll_.Step();
      if (!std::getline(in_, line)) throw std::runtime_error("File unexpectedly ended");
      ++number_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos) continue;
      const char c = line[first];
      if (c == '!' || c == '#' || c == '%') continue;
      break;
    }
    // Fortran exponents ("1.5D+03") read as C ones.
    if (real_values) {
      for (char &ch : line)
        if (ch == 'd' || ch == 'D') ch = 'e';
    }
    line_ = std::move(line);
    pos_ = 0;
  }

  std::string_view Word(const char *what) {
    const char *ws = " \t\r\v\f\n";
    const std::size_t b = line_.find_first_not_of(ws, pos_);
    if (b == std::string::npos) Fail(std::string("Missing ") + what);
    std::size_t e = line_.find_first_of(ws, b);
    if (e == std::string::npos) e = line_.size();
    pos_ = e;
    return std::string_view(line_).substr(b, e - b);
  }

  int64_t Integer(const char *what) {
    std::string_view w = Word(what);
    if (w.size() > 1 && w[0] == '+') w.remove_prefix(1);
    int64_t v = 0;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size()) Fail(std::string("Invalid ") + what);
    return v;
  }

  // A count: not negative and at most `limit`.
  int64_t Count(const char *what, int64_t limit) {
    const int64_t v = Integer(what);
    if (v < 0) Fail(std::string("Negative ") + what);
    if (v > limit) Fail(std::string(what) + " " + std::to_string(v) + " above the limit of " + std::to_string(limit));
    return v;
  }

  // What a real number beyond the double range is: refused (a coefficient,
  // a constant), or an end of the range (the infinity value, a bound, a
  // starting point), read as the largest finite double of its sign, which
  // lies at or past every infinity value a file can give (files write
  // theirs as 1.79769313486232E+308, a little beyond the range).
  enum class Beyond { kRefused, kEnd };

  // A real number; the words "inf" and "nan" are refused.
  double Real(const char *what, Beyond beyond = Beyond::kRefused) {
    std::string_view w = Word(what);
    if (w.size() > 1 && w[0] == '+' && w[1] != '-') w.remove_prefix(1);
    double v = 0.0;
    const RealText read = ReadReal(w, v);
    if (read == RealText::kNoNumber || !std::isfinite(v)) Fail(std::string("Invalid ") + what);
    if (read == RealText::kBeyondRange && beyond == Beyond::kRefused)
      throw std::runtime_error(BeyondRangeMessage(what, w, number_));
    return v;
  }

  // Adds c at m to `terms`, from this line.
  void Add(LikeTerms<uint64_t> &terms, Binary m, double c) const { terms.Add(std::move(m), c, number_); }

  uint64_t LineNumber() const { return number_; }

  [[noreturn]] void Fail(const std::string &what) const {
    throw std::runtime_error(what + " on line " + std::to_string(number_));
  }

 private:
  std::istream &in_;
  std::string line_;
  std::size_t pos_ = 0;
  uint64_t number_ = 0;
  utility::InterruptPoll poll_;
};

// 1 <= index <= bound, as a 0-based index.
uint32_t CheckIndex(int64_t index, int64_t bound) {
  if (index < 1 || index > bound) throw std::runtime_error("Invalid index " + std::to_string(index));
  return static_cast<uint32_t>(index - 1);
}

struct Header {
  int64_t m = 0;
  int64_t n = 0;
  bool maximize = false;
  char constraint_kind = 'N';
  char objective_kind = 'L';
};

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

Header ReadHeader(LineReader &r, const QplibLimits &limits) {
  Header h;
  r.Next(false);
  r.Word("problem name");
  r.Next(false);
  const std::string_view type = r.Word("problem type");
  if (type.size() != 3) throw std::runtime_error("Invalid problem type");
  const char o = Upper(type[0]), v = Upper(type[1]), c = Upper(type[2]);
  if (std::string_view("CDLQ").find(o) == std::string_view::npos || v != 'B' ||
      std::string_view("BCDLNQ").find(c) == std::string_view::npos) {
    throw std::runtime_error("Invalid problem type");
  }
  h.objective_kind = o == 'L' ? 'L' : 'Q';
  h.constraint_kind = c == 'L' ? 'L' : (c == 'N' || c == 'B') ? 'N' : 'Q';

  r.Next(false);
  std::string sense(r.Word("problem sense"));
  for (char &ch : sense) ch = Upper(ch);
  if (sense != "MINIMIZE" && sense != "MAXIMIZE") throw std::runtime_error("Invalid problem sense");
  h.maximize = sense == "MAXIMIZE";

  r.Next(false);
  h.n = r.Count("number of variables", limits.max_variables);
  if (h.constraint_kind != 'N') {
    r.Next(false);
    h.m = r.Count("number of constraints", limits.max_constraints);
  }
  return h;
}

// What the counts of the header make the reader hold before any entry is
// read: per variable a linear coefficient with its line, an objective term
// and a name (the one read, its line and its entry in the table); per
// constraint a polynomial with its sum check, two bounds with their lines, a
// name and a constraint term. Refused (MemoryError) when it does not fit.
void RequireHeaderMemory(const Header &h) {
  using utility::SaturatingAdd;
  using utility::SaturatingMul;
  constexpr std::size_t kPerVariable = sizeof(double) + sizeof(uint64_t) + sizeof(P::value_type) +
                                       2 * (sizeof(std::string) + sizeof(uint64_t)) +
                                       sizeof(VariableIndexMap::value_type) + 4 * sizeof(void *);
  constexpr std::size_t kPerConstraint = sizeof(P) + sizeof(LikeTerms<uint64_t>) + 2 * (sizeof(double) + sizeof(uint64_t)) +
                                         sizeof(std::string) + sizeof(TermList::Term) + sizeof(TermList::Slot) +
                                         2 * sizeof(void *);
  const auto n = static_cast<std::size_t>(h.n), m = static_cast<std::size_t>(h.m);
  utility::RequireMemoryFor(SaturatingAdd(SaturatingMul(n, kPerVariable), SaturatingMul(m, kPerConstraint)), [&] {
    return "a QPLIB file of " + std::to_string(n) + " variables and " + std::to_string(m) + " constraints";
  });
}

// The exact sums of a polynomial's entries into it, refusing one beyond the
// double range with the line of its last entry.
P Summed(LikeTerms<uint64_t> &terms) {
  P p;
  terms.Into(p, [](uint64_t line) { throw std::runtime_error(SumBeyondRangeMessage(line)); });
  return p;
}

// The objective: its quadratic entries, its linear coefficients (the
// default for every variable without an entry of its own; the entries of
// one variable add up) and its constant, like terms (a diagonal entry and
// its variable's linear coefficient too) by their exact sum.
P ReadObjective(LineReader &r, const Header &h, const QplibLimits &limits) {
  LikeTerms<uint64_t> terms;
  const double sense = h.maximize ? -1.0 : 1.0;
  if (h.objective_kind == 'Q') {
    r.Next(false);
    const int64_t count = r.Count("number of quadratic terms", limits.max_entries);
    for (int64_t e = 0; e < count; ++e) {
      r.Next(true);
      const int64_t i = r.Integer("variable index"), j = r.Integer("variable index");
      const double v = r.Real("coefficient");
      const Index a = CheckIndex(i, h.n), b = CheckIndex(j, h.n);
      r.Add(terms, Binary{a, b}, sense * 0.5 * v);
    }
  }
  r.Next(true);
  const double linear = r.Real("default linear coefficient");
  const uint64_t default_line = r.LineNumber();
  std::vector<bool> given(static_cast<std::size_t>(h.n), false);
  r.Next(false);
  const int64_t count = r.Count("number of linear terms", limits.max_entries);
  for (int64_t e = 0; e < count; ++e) {
    r.Next(true);
    const int64_t i = r.Integer("variable index");
    const double v = r.Real("coefficient");
    const uint32_t at = CheckIndex(i, h.n);
    given[at] = true;
    r.Add(terms, Binary::Single(at), sense * v);
  }
  utility::InterruptPoll poll;
  for (std::size_t i = 0; i < given.size() && linear != 0.0; ++i) {
    poll.Step();
    if (!given[i]) terms.Add(Binary::Single(static_cast<Index>(i)), sense * linear, default_line);
  }
  r.Next(true);
  r.Add(terms, Binary(), sense * r.Real("objective constant"));
  return Summed(terms);
}

// Each row's entries, summed term by term exactly as they come (LikeTerms).
std::vector<P> ReadConstraintPolys(LineReader &r, const Header &h, const QplibLimits &limits) {
  if (h.constraint_kind == 'N') return {};
  std::vector<LikeTerms<uint64_t>> terms(static_cast<std::size_t>(h.m));
  if (h.constraint_kind == 'Q') {
    r.Next(false);
    const int64_t count = r.Count("number of quadratic constraint terms", limits.max_entries);
    for (int64_t e = 0; e < count; ++e) {
      r.Next(true);
      const int64_t k = r.Integer("constraint index"), i = r.Integer("variable index"), j = r.Integer("variable index");
      const double v = r.Real("coefficient");
      const uint32_t row = CheckIndex(k, h.m);
      const Index a = CheckIndex(i, h.n), b = CheckIndex(j, h.n);
      r.Add(terms[row], Binary{a, b}, 0.5 * v);
    }
  }
  r.Next(false);
  const int64_t count = r.Count("number of linear constraint terms", limits.max_entries);
  for (int64_t e = 0; e < count; ++e) {
    r.Next(true);
    const int64_t k = r.Integer("constraint index"), i = r.Integer("variable index");
    const double v = r.Real("coefficient");
    const uint32_t row = CheckIndex(k, h.m);
    r.Add(terms[row], Binary::Single(CheckIndex(i, h.n)), v);
  }
  std::vector<P> polys(terms.size());
  utility::InterruptPoll poll;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    poll.Step();
    polys[k] = Summed(terms[k]);
  }
  return polys;
}

// A default followed by exceptions (k, value), k checked against `bound`;
// `lines` gets the line each value was given on.
std::vector<double> ReadDefaultAndExceptions(LineReader &r, int64_t size, int64_t bound, const char *what,
                                             const QplibLimits &limits, std::vector<uint64_t> &lines) {
  r.Next(true);
  std::vector<double> values(static_cast<std::size_t>(size), r.Real(what, LineReader::Beyond::kEnd));
  lines.assign(static_cast<std::size_t>(size), r.LineNumber());
  r.Next(false);
  const int64_t count = r.Count("number of exceptions", limits.max_entries);
  for (int64_t e = 0; e < count; ++e) {
    r.Next(true);
    const int64_t k = r.Integer("index");
    const double v = r.Real(what, LineReader::Beyond::kEnd);
    const uint32_t at = CheckIndex(k, bound);
    values[at] = v;
    lines[at] = r.LineNumber();
  }
  return values;
}

// Read and dropped; the indices are not checked.
void SkipStartingPoint(LineReader &r, const QplibLimits &limits) {
  r.Next(true);
  r.Real("starting point", LineReader::Beyond::kEnd);
  r.Next(false);
  const int64_t count = r.Count("number of exceptions", limits.max_entries);
  for (int64_t e = 0; e < count; ++e) {
    r.Next(true);
    r.Integer("index");
    r.Real("starting point", LineReader::Beyond::kEnd);
  }
}

struct Names {
  VariableIndexMap variables;
  std::vector<std::string> constraints;
};

// A variable is named by its name line (a later line for the same variable
// replaces an earlier one) or else by its 0-based index in decimal. Two
// variables of one name are refused, naming the name, the two variables (as
// the file numbers them) and the line that gave the later of the two names.
void ReadNames(LineReader &r, const Header &h, const QplibLimits &limits, Names &names) {
  const auto n = static_cast<std::size_t>(h.n);
  std::vector<std::string> given(n);  // empty: no name line
  std::vector<uint64_t> lines(n, 0);
  r.Next(false);
  int64_t count = r.Count("number of variable names", limits.max_entries);
  for (int64_t e = 0; e < count; ++e) {
    r.Next(false);
    const uint32_t i = CheckIndex(r.Integer("variable index"), h.n);
    given[i] = std::string(r.Word("variable name"));
    lines[i] = r.LineNumber();
  }
  names.variables.reserve(n);
  utility::InterruptPoll poll;
  for (std::size_t d = 0; d < n; ++d) {
    poll.Step();
    std::string name = given[d].empty() ? std::to_string(d) : std::move(given[d]);
    const auto [at, inserted] = names.variables.try_emplace(std::move(name), static_cast<uint32_t>(d));
    if (inserted) continue;
    const uint32_t first = at->second;
    throw std::runtime_error("Variable name " + at->first + " given to variables " + std::to_string(first + 1) +
                             " and " + std::to_string(d + 1) + " on line " +
                             std::to_string(std::max(lines[first], lines[d])));
  }
  names.constraints.resize(static_cast<std::size_t>(h.m));
  r.Next(false);
  count = r.Count("number of constraint names", limits.max_entries);
  for (int64_t e = 0; e < count; ++e) {
    r.Next(false);
    const uint32_t k = CheckIndex(r.Integer("constraint index"), h.m);
    names.constraints[k] = std::string(r.Word("constraint name"));
  }
}

// "-infinity <= p <= infinity": holds always, zero penalty; its rows state
// p within the ends of its range.
Constraint<Binary, double> Unbounded(const P &p, const std::string &label) {
  Constraint<Binary, double> c = Constraint<Binary, double>::WithTextAndTest(
      P(p), [](const P &, Quadratizer &) { return P(); }, [](double) { return true; },
      [](const P &q) { return "-infinity <= " + ToString(q) + " <= infinity"; }, label);
  std::tie(c.always_lower, c.always_upper) = constraint::KindTraits<Binary>::ValueRange(p);
  return c;
}

// The constraint of a row with the bounds l (none where `no_lower`) and u:
// the one-sided builders for one bound, an equality for bounds closer than
// 1e-10, a range (automatic encoding counted down from the upper end) for
// two; a row that holds no value of p holds nowhere.
Constraint<Binary, double> RowOfBounds(const P &p, bool no_lower, double l, bool no_upper, double u,
                                       const std::string &label, InequalityFormulation formulation) {
  using Cond = Condition<double>;
  if (no_lower && no_upper) return Unbounded(p, label);
  if (no_lower) return OneSidedRow(p, Cond::LE, u, label, formulation);
  if (no_upper) return OneSidedRow(p, Cond::GE, l, label, formulation);
  if (std::abs(l - u) < 1e-10) return OneSidedRow(p, Cond::EQ, l, label, formulation);
  if (!constraint::RangeHoldsValue(p, l, u)) return constraint::HoldingNowhere(p, l, u, label);
  return constraint::Clamp(p, l, u, label, range_poly::AutoSelectedEncoding<true>{});
}

}  // namespace

// One constraint term per row, multiplier 1: the formulation's one-sided
// builders for one finite bound, an equality for bounds closer than 1e-10, a
// two-sided range (automatic encoding counted down from the upper end)
// otherwise; a row that holds no value of its polynomial (a bound past its
// reach, a range between its values) holds nowhere. A builder's error names the constraint: its number (from 1),
// its name when it has one and the lines of the bounds it was built from.
TermList MakeConstraints(const std::vector<P> &polys, double infinity, const std::vector<double> &lower,
                         const std::vector<double> &upper, const std::vector<std::string> &names,
                         InequalityFormulation formulation, const BoundLines &lines) {
  TermList terms;
  terms.reserve(polys.size());
  utility::InterruptPoll poll(256);
  for (std::size_t i = 0; i < polys.size(); ++i) {
    poll.Step();
    const P &p = polys[i];
    const double l = lower[i], u = upper[i];
    if (l >= infinity || u <= -infinity) {
      throw std::runtime_error("Cannot set constraint bound to infinity on constraint " + std::to_string(i + 1));
    }
    const bool no_lower = l <= -infinity, no_upper = u >= infinity;
    const auto where = [&] {
      std::string s = "constraint " + std::to_string(i + 1);
      if (!names[i].empty()) s += " \"" + names[i] + "\"";
      const bool has_lower = i < lines.lower.size() && !no_lower, has_upper = i < lines.upper.size() && !no_upper;
      if (has_lower && has_upper && lines.lower[i] != lines.upper[i])
        s += " (lines " + std::to_string(lines.lower[i]) + " and " + std::to_string(lines.upper[i]) + ")";
      else if (has_lower || has_upper)
        s += " (line " + std::to_string(has_lower ? lines.lower[i] : lines.upper[i]) + ")";
      return s;
    };
    Constraint<Binary, double> c =
        NamingRow(where, [&] { return RowOfBounds(p, no_lower, l, no_upper, u, names[i], formulation); });
    terms.push_back({std::move(c), 1.0});
  }
  return terms;
}

}  // namespace qplib

void QplibReadsRow(const Poly<Binary, double> &p, int kind, double lower, double upper) {
  using Cond = Condition<double>;
  qplib::RowOfBounds(p, kind == Cond::LE, lower, kind == Cond::GE, upper, "", InequalityFormulation::Default);
}

LoadResult ReadQplib(std::istream &in, InequalityFormulation formulation, int method, const QplibLimits &limits) {
  using namespace qplib;
  LineReader r(in);
  const Header h = ReadHeader(r, limits);
  RequireHeaderMemory(h);
  P objective = ReadObjective(r, h, limits);
  std::vector<P> polys = ReadConstraintPolys(r, h, limits);

  r.Next(true);
  const double infinity = r.Real("infinity value", LineReader::Beyond::kEnd);
  std::vector<double> lower, upper;
  BoundLines lines;
  if (h.constraint_kind != 'N') {
    lower = ReadDefaultAndExceptions(r, h.m, h.m, "lower bound", limits, lines.lower);
    upper = ReadDefaultAndExceptions(r, h.m, h.m, "upper bound", limits, lines.upper);
  }

  SkipStartingPoint(r, limits);
  if (h.constraint_kind != 'N') SkipStartingPoint(r, limits);
  SkipStartingPoint(r, limits);

  Names names;
  try {
    ReadNames(r, h, limits, names);
    TermList terms = MakeConstraints(polys, infinity, lower, upper, names.constraints, formulation, lines);
    return {Model(std::move(objective), std::move(terms), method), std::move(names.variables)};
  } catch (...) {
    // Millions of names take a while to free: after an interrupt is reported.
    if (utility::HandlingInterrupt()) ReleaseLater([held = std::move(names.variables)] {});
    throw;
  }
}

LoadResult LoadQplib(const std::string &path, InequalityFormulation formulation, int method,
                     const QplibLimits &limits) {
  CheckPath(path);
  std::ifstream in(path);
  if (!in) throw std::runtime_error("Could not open file " + path);
  return ReadQplib(in, formulation, method, limits);
}

}  // namespace tessel::loader
