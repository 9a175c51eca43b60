// The QPLIB writer: every model as a binary minimisation problem.
//
// The sections come in the format's order, each value on a line of its own
// under a comment line that names it. Quadratic terms are listed once per
// pair with twice their coefficient (the file states half the sum), indices
// are 1-based, numbers have their shortest exact form (a bound at an extreme
// of its row: the exact sum of the texts of that extreme's coefficients, a
// pair's as half its listed value; AppendBound). A constraint is its
// recorded comparison on its logical polynomial, a range lo <= p <= hi one
// row with both bounds, or else its penalty "= 0" (StatementOf,
// core/constraint/row.hpp); its constant moves into the bounds, which lie on
// the left side's lattice (a strict comparison as a non-strict bound moved
// past the value, and coefficients that like terms which cancelled left off
// the left side's step written as their lattice values: see FileRowOf in
// loader/expression.hpp).
// Variables get no names, so they read back as "0", "1", ...; labels are
// written as constraint names, and a label that is not one word (white space
// would cut it on reading) or longer than the row names of other formats
// (CheckRowName) is refused.
#include <stdexcept>
#include <string>
#include <vector>

#include "core/interrupt.hpp"
#include "loader/expression.hpp"
#include "loader/file_output.hpp"
#include "loader/loader.hpp"

namespace tessel::loader {

namespace {

using P = Poly<Binary, double>;

// The file's text; every value written counts for Ctrl-C.
class Text {
 public:
  Text &operator<<(std::string_view s) {
    poll_.Step();
    out_.append(s);
    return *this;
  }
  Text &operator<<(uint64_t v) {
    poll_.Step();
    out_ += std::to_string(v);
    return *this;
  }
  Text &operator<<(double v) {
    poll_.Step();
    AppendNumber(out_, v);
    return *this;
  }
  Text &operator<<(char c) {
    poll_.Step();
    out_ += c;
    return *this;
  }
  std::string &str() { return out_; }

 private:
  std::string out_;
  utility::InterruptPoll poll_;
};

void Banner(Text &t, std::string_view title) {
  const std::string dashes(title.size(), '-');
  t << "! " << dashes << "\n! " << title << "\n! " << dashes << "\n\n";
}

}  // namespace

std::string WriteQplib(const P &logical, const TermList &terms) {
  const Expression objective(logical);
  std::vector<FileRow> rows;  // each on its left side (FileRowOf)
  rows.reserve(terms.size());
  utility::InterruptPoll poll(256);
  for (std::size_t k = 0; k < terms.size(); ++k) {
    poll.Step();
    const Constraint<Binary, double> &original = terms[k].first;
    if (original.label.find_first_of(" \t\n\v\f\r") != std::string::npos) {
      throw std::invalid_argument("Constraint label with white space cannot be a QPLIB name: " + original.label);
    }
    CheckRowName(original.label, original.label);
    const Constraint<Binary, double> *c = &original;
    Constraint<Binary, double> updated;
    if (!c->penalty_cache) {
      updated = *c;
      updated.UpdatePenalty();
      c = &updated;
    }
    rows.push_back(FileRowOf(StatementOf(*c), c->nearest.get(), kQplibCoefficients, QplibReadsRow, [&] { return RowLabel(c->label, k); }));
  }

  Index max = 0;
  bool any = objective.MaxIndex(max);
  for (const FileRow &r : rows) {
    Index m = 0;
    if (r.expression.MaxIndex(m)) max = any ? std::max(max, m) : m, any = true;
  }
  const uint64_t n = uint64_t(max) + 1;
  const uint64_t m = rows.size();
  bool quadratic_rows = false;
  uint64_t quadratic_count = 0, linear_count = 0;
  for (const FileRow &r : rows) {
    quadratic_rows = quadratic_rows || !r.expression.quadratic.empty();
    quadratic_count += r.expression.quadratic.size();
    linear_count += r.expression.linear.size();
  }
  const char objective_letter = objective.quadratic.empty() ? 'L' : 'Q';
  const char constraint_letter = m == 0 ? 'N' : quadratic_rows ? 'Q' : 'L';

  Text t;
  Banner(t, "problem information");
  t << "# problem name\nOstrel\n\n";
  t << "# problem type\n" << objective_letter << 'B' << constraint_letter << "\n\n";
  t << "# problem sense\nminimize\n\n";
  t << "# number of variables\n" << n << "\n\n";
  if (constraint_letter != 'N') t << "# number of constraints\n" << m << "\n\n";

  Banner(t, "objective function");
  if (!objective.quadratic.empty()) {
    t << "# quadratic terms\n" << uint64_t(objective.quadratic.size()) << '\n';
    for (const auto &q : objective.quadratic)
      t << uint64_t(q.i) + 1 << ' ' << uint64_t(q.j) + 1 << ' ' << 2.0 * q.c << '\n';
    t << '\n';
  }
  t << "# linear terms\n0\n" << uint64_t(objective.linear.size()) << '\n';
  for (const auto &l : objective.linear) t << uint64_t(l.i) + 1 << ' ' << l.c << '\n';
  t << '\n';
  t << "# constant\n" << objective.constant << "\n\n";

  Banner(t, "constraints");
  if (constraint_letter == 'Q') {
    t << "# quadratic terms\n" << quadratic_count << '\n';
    for (uint64_t k = 0; k < m; ++k)
      for (const auto &q : rows[k].expression.quadratic)
        t << k + 1 << ' ' << uint64_t(q.i) + 1 << ' ' << uint64_t(q.j) + 1 << ' ' << 2.0 * q.c << '\n';
    t << '\n';
  }
  if (constraint_letter != 'N') {
    t << "# linear terms\n" << linear_count << '\n';
    for (uint64_t k = 0; k < m; ++k)
      for (const auto &l : rows[k].expression.linear) t << k + 1 << ' ' << uint64_t(l.i) + 1 << ' ' << l.c << '\n';
    t << '\n';
  }

  t << "# infinity value\n1.0e+20\n\n";
  if (m != 0) {
    auto has_lower = [](const Row &r) { return r.HasLower(); };
    auto has_upper = [](const Row &r) { return r.HasUpper(); };
    uint64_t lowers = 0, uppers = 0;
    for (const FileRow &r : rows) lowers += has_lower(r.row), uppers += has_upper(r.row);
    std::string bound;
    const auto write = [&](uint64_t k, bool upper) {
      bound.clear();
      AppendBound(bound, rows[k], upper, kQplibCoefficients);
      t << k + 1 << ' ' << std::string_view(bound) << '\n';
    };
    t << "# lower bounds\n-2.0e+20\n" << lowers << '\n';
    for (uint64_t k = 0; k < m; ++k)
      if (has_lower(rows[k].row)) write(k, false);
    t << '\n';
    t << "# upper bounds\n2.0e+20\n" << uppers << '\n';
    for (uint64_t k = 0; k < m; ++k)
      if (has_upper(rows[k].row)) write(k, true);
    t << '\n';
  }

  Banner(t, "starting points");
  t << "# starting point for variables\n0\n0\n\n";
  if (constraint_letter != 'N') t << "# starting point for Lagrange multipliers\n0\n0\n\n";
  t << "# starting point for dual variables\n0\n0\n\n";

  Banner(t, "variable and constraint names");
  t << "# variable names\n0\n\n";
  uint64_t labelled = 0;
  for (std::size_t k = 0; k < terms.size(); ++k) labelled += !terms[k].first.label.empty();
  t << "# constraint names\n" << labelled << '\n';
  for (std::size_t k = 0; k < terms.size(); ++k)
    if (!terms[k].first.label.empty()) t << uint64_t(k) + 1 << ' ' << std::string_view(terms[k].first.label) << '\n';
  return std::move(t.str());
}

void SaveQplib(const P &logical, const TermList &terms, const std::string &path) {
  CheckPath(path);
  const std::string text = WriteQplib(logical, terms);
  WriteWholeFile(path, text, "could not open file " + path, "could not write file " + path);
}

}  // namespace tessel::loader
