// The LP writer.
//
// The objective to minimise is the model's logical polynomial (its quadratic
// part in brackets, each coefficient doubled, followed by "/ 2"); each
// constraint term is one row: its recorded comparison on its logical
// polynomial (for a constraint that every assignment meets, the bounds it
// keeps for its rows), or else its penalty polynomial "= 0", the constant
// moved to the right-hand side and the bound put on the left side's lattice
// (a strict comparison written "<=" or ">=" with its bound moved past the
// value, and coefficients that like terms which cancelled left off the
// left side's step written as their lattice values: see FileRowOf in
// loader/expression.hpp); a range lo <= p <= hi is two rows, p >= lo and
// then p <= hi (StatementOf, core/constraint/row.hpp).
// Then, under "Binaries", the variables that the objective and the rows
// name, and no other: the slack of a constraint written as its comparison
// appears nowhere, and CBC refuses a file that lists a few times more unused
// names than it has terms. Variables are written x_0, x_1, ... (the model's
// logical numbering); numbers in their shortest exact form, and a bound at
// an extreme of its row as the exact sum of the texts of that extreme's
// coefficients (AppendBound, loader/expression.hpp). Tokens go through
// a line writer that wraps lines at 80 characters between tokens.
//
// Row names are unique, as readers such as GLPK require: a row takes its
// constraint's label, and a label that a row has already taken (several
// constraints sharing one, or the second row of a range) gets "_2", "_3",
// ... appended, the first of them that is neither a label of the model nor
// a name written before. A row of a constraint without a label has no name.
// A name longer than 255 characters, which GLPK and CBC do not read, is
// refused, naming its label.
//
// So that every reader takes back every file (this module's, GLPK's and
// CBC's): a lone negative objective constant is written "- 3" (a sign needs
// a blank after it); an objective without terms is "0 x_0" (GLPK and CBC
// need a variable there); a constraint whose left side has no variable gets
// "0 x_0" (a row needs a term); every row starts one blank in, since GLPK
// takes a name at the start of a line for a section keyword when it is one
// or begins one ("st", "E", "min"); a name is written together with its
// colon; and a label is refused unless every reader reads it back as the
// same row name (LpRowNameError).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/interrupt.hpp"
#include "loader/expression.hpp"
#include "loader/file_output.hpp"
#include "loader/loader.hpp"
#include "core/poly_text.hpp"

namespace tessel::loader {

namespace {

using P = Poly<Binary, double>;

class LineWriter {
 public:
  static constexpr std::size_t kWidth = 80;

  explicit LineWriter(std::string &out) : out_(out) {}

  // A token stays on the current line when the line then holds at most 80
  // characters; otherwise the line ends before it. A token longer than the
  // width stands on a line of its own. Every token counts for Ctrl-C.
  LineWriter &operator<<(std::string_view token) {
    poll_.Step();
    const std::size_t before = line_.size();
    line_.append(token);
    if (line_.size() <= kWidth) return *this;
    out_.append(line_, 0, before);
    out_ += '\n';
    line_.assign(token);
    if (line_.size() > kWidth) {
      out_ += line_;
      out_ += '\n';
      line_.clear();
    }
    return *this;
  }
  LineWriter &operator<<(double v) {
    number_.clear();
    AppendNumber(number_, v);
    return *this << std::string_view(number_);
  }

  void Space() {
    if (line_.size() < kWidth) {
      line_ += ' ';
    } else {
      EndLine();
    }
  }
  void EndLine() {
    out_ += line_;
    out_ += '\n';
    line_.clear();
  }

 private:
  std::string &out_;
  std::string line_;
  std::string number_;
  utility::InterruptPoll poll_;
};

std::string Variable(Index i) { return SymbolText(Binary::PrintSymbol()) + '_' + std::to_string(i); }

// One term as the polynomial text writes it: coefficients within 1e-10 of 1
// or -1 left out, "- " in front of a negative one, the whole a single token.
std::string TermText(const Index *var, double c) {
  using T = CoefTraits<double>;
  std::string s;
  if (T::IsZero(c)) return s;
  const bool constant = var == nullptr;
  if (T::IsOne(c) && !constant) return Variable(*var);
  if (c < 0) s = "- ";
  if (T::IsOne(c) || T::IsMinusOne(c)) {
    if (!constant) return s + Variable(*var);
    AppendNumber(s, std::abs(c));
    return s;
  }
  AppendNumber(s, std::abs(c));
  if (!constant) s += ' ' + Variable(*var);
  return s;
}

void WriteQuadTerm(LineWriter &w, const Expression::Quadratic &t, double c) {
  if (c < 0) {
    w << "-";
    w.Space();
  }
  w << std::abs(c);
  w.Space();
  w << Variable(t.i);
  w.Space();
  w << "*";
  w.Space();
  w << Variable(t.j);
}

// The terms of p: linear ones, then the quadratic block, then (objective
// only) the constant.
void WritePoly(LineWriter &w, const Expression &e, bool objective) {
  bool first = true;
  for (const auto &t : e.linear) {
    if (!first) {
      if (t.c > 0) {
        w.Space();
        w << "+";
      }
      w.Space();
    }
    w << TermText(&t.i, t.c);
    first = false;
  }
  if (!e.quadratic.empty()) {
    if (!first) {
      w.Space();
      w << "+";
    }
    w.Space();
    w << "[";
    w.Space();
    const double scale = objective ? 2.0 : 1.0;
    bool first_quad = true;
    for (const auto &t : e.quadratic) {
      if (!first_quad) {
        if (t.c > 0) {
          w.Space();
          w << "+";
        }
        w.Space();
      }
      WriteQuadTerm(w, t, scale * t.c);
      first_quad = false;
    }
    w.Space();
    w << "]";
    if (objective) {
      w.Space();
      w << "/";
      w.Space();
      w << "2";
    }
  }
}

// The variables a file names, listed under "Binaries" in ascending order.
class NamedVariables {
 public:
  explicit NamedVariables(uint32_t n) : named_(n, false) {}
  void Add(Index i) {
    if (i >= named_.size()) named_.resize(std::size_t(i) + 1, false);
    named_[i] = true;
  }
  void Add(const Expression &e) {
    for (const auto &t : e.linear) Add(t.i);
    for (const auto &t : e.quadratic) Add(t.i), Add(t.j);
  }
  // "0 x_0", the term that stands where an objective or a row has none (GLPK
  // and CBC need a variable there); x_0 is then a variable the file names.
  std::string ZeroTerm() {
    Add(0);
    return "0 " + Variable(0);
  }
  template <class F>
  void ForEach(F &&f) const {
    utility::InterruptPoll poll;
    for (std::size_t i = 0; i < named_.size(); ++i) {
      poll.Step();
      if (named_[i]) f(static_cast<Index>(i));
    }
  }

 private:
  std::vector<bool> named_;
};

// The objective; one without terms is "0 x_0" (GLPK and CBC need a
// variable there), or "0" in a model without variables.
void WriteObjective(LineWriter &w, const P &p, const Expression &e, uint32_t n, NamedVariables &named) {
  named.Add(e);
  if (e.empty()) {
    // A constant alone, with a blank after its sign.
    if (p.empty()) {
      if (n != 0) {
        w << named.ZeroTerm();
      } else {
        w << "0";
        w.EndLine();
      }
    } else if (e.constant < 0) {
      w << "-";
      w.Space();
      w << -e.constant;
    } else {
      w << e.constant;
    }
    return;
  }
  WritePoly(w, e, true);
  if (e.constant != 0.0) {
    if (e.constant > 0) {
      w.Space();
      w << "+";
    }
    w.Space();
    w << TermText(nullptr, e.constant);
  }
}

// Why a label cannot name a row of an LP file, or nothing when it can. A
// row name is one of this module's reader (lp_grammar.hpp) that GLPK and CBC
// also read back as it is: a letter or one of !"#$%&';?@_`~ first, then also
// digits and ().,; the reader's names may also start with a period (GLPK
// refuses it) and hold /<=>[]| (GLPK refuses some, CBC renames a row named
// with any, or drops it when the name starts with "/"). Nor is it one of the
// words CBC takes for keywords in any case, or "obj", the name CBC gives the
// objective: CBC renames such a row.
const char *LpRowNameError(std::string_view s) {
  const auto first = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || std::string_view("!\"#$%&';?@_`~").find(c) != std::string_view::npos;
  };
  const auto following = [&](unsigned char c) {
    return first(c) || (c >= '0' && c <= '9') || std::string_view("().,").find(c) != std::string_view::npos;
  };
  if (s.empty() || !first(static_cast<unsigned char>(s[0]))) return "not an LP name";
  for (char c : s.substr(1))
    if (!following(static_cast<unsigned char>(c))) return "not an LP name";
  static constexpr std::string_view kKeywords[] = {"binaries", "binary",  "bound",    "bounds",  "end",
                                                   "free",     "general", "generals", "inf",     "integer",
                                                   "integers", "semi",    "semis",    "sos"};
  for (std::string_view word : kKeywords) {
    if (s.size() == word.size() && std::equal(s.begin(), s.end(), word.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
      return "an LP keyword";
  }
  return s == "obj" ? "an LP keyword" : nullptr;
}

// The names of a file's rows: each label the first time, then the label
// with "_<k>" appended, k = 2, 3, ... the first that no label of the model
// and no name written so far holds (see the top of this file).
class RowNames {
 public:
  explicit RowNames(const TermList &terms) {
    labels_.reserve(terms.size());
    for (std::size_t k = 0; k < terms.size(); ++k)
      if (!terms[k].first.label.empty()) labels_.insert(terms[k].first.label);
  }

  // The next row's name for `label` (empty for no label); a name longer
  // than readers take is refused (CheckRowName). The label's text must
  // outlive this object (the model's labels do).
  std::string Next(const std::string &label) {
    std::string name = Make(label);
    CheckRowName(name, label);
    return name;
  }

 private:
  std::string Make(std::string_view label) {
    if (label.empty()) return {};
    if (taken_.insert(label).second) return std::string(label);
    uint64_t &k = next_.try_emplace(label, 2).first->second;
    for (;; ++k) {
      std::string name = std::string(label) + '_' + std::to_string(k);
      if (labels_.contains(name) || !written_.insert(name).second) continue;
      ++k;
      return name;
    }
  }

  absl::flat_hash_set<std::string_view> labels_;  // every label of the model
  absl::flat_hash_set<std::string_view> taken_;   // the labels written as they are
  absl::flat_hash_set<std::string> written_;      // the names made from labels
  absl::flat_hash_map<std::string_view, uint64_t> next_;
};

const char *RelationText(int kind) {
  switch (kind) {
    case Condition<double>::LE: return "<=";
    case Condition<double>::GE: return ">=";
    default: return "=";
  }
}

}  // namespace

std::string WriteLp(Model &model) {
  const TermList &terms = model.Constraints();
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const std::string &label = terms[k].first.label;
    if (label.empty()) continue;
    if (const char *why = LpRowNameError(label))
      throw std::invalid_argument(std::string("Constraint label is ") + why + ": " + label);
  }
  const uint32_t n = model.NumLogicalVars();

  std::string out;
  LineWriter w(out);
  NamedVariables named(n);
  w << "Minimize";
  w.EndLine();
  const P &objective = model.LogicalPoly();
  WriteObjective(w, objective, Expression(objective), n, named);
  w.EndLine();
  w << "Subject To";
  w.EndLine();

  RowNames names(terms);
  std::string bound;
  utility::InterruptPoll poll(256);
  for (std::size_t k = 0; k < terms.size(); ++k) {
    poll.Step();
    const Constraint<Binary, double> *c = &terms[k].first;
    Constraint<Binary, double> updated;
    if (!c->penalty_cache) {
      updated = *c;
      updated.UpdatePenalty();
      c = &updated;
    }
    const FileRow written =
        FileRowOf(StatementOf(*c), c->nearest.get(), kLpCoefficients, LpReadsRow, [&] { return RowLabel(c->label, k); });
    const Row &row = written.row;
    const Expression &e = written.expression;
    if (e.empty() && n == 0)
      throw std::invalid_argument("Cannot write a constraint without variables to an LP file of a model without variables");
    named.Add(e);
    // One line, one blank in: the name, the left side, the relation and the
    // bound.
    const auto line = [&](int kind, bool upper) {
      if (const std::string name = names.Next(c->label); !name.empty()) {
        w << " " + name + ":";
      }
      w.Space();
      if (e.empty()) {
        w << named.ZeroTerm();
      } else {
        WritePoly(w, e, false);
      }
      w.Space();
      w << RelationText(kind);
      w.Space();
      bound.clear();
      AppendBound(bound, written, upper, kLpCoefficients);
      w << std::string_view(bound);
      w.EndLine();
    };
    if (row.kind == Row::kRange) {
      line(Condition<double>::GE, false);
      line(Condition<double>::LE, true);
    } else {
      line(row.kind, row.kind != Condition<double>::GE);
    }
  }

  w << "Binaries";
  w.EndLine();
  bool any = false;
  named.ForEach([&](Index i) {
    if (any) w.Space();
    w << Variable(i);
    any = true;
  });
  if (any) w.EndLine();
  w << "End";
  w.EndLine();
  return out;
}

void SaveLp(Model &model, const std::string &path) {
  CheckPath(path);
  const std::string text = WriteLp(model);
  WriteWholeFile(path, text, "File " + path + " not found", "Could not write file " + path);
}

}  // namespace tessel::loader
