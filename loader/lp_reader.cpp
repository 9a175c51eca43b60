// The LP reader: parse tree to polynomials, constraints and the model.
//
// Variables are numbered in order of first appearance: the objective's names
// in text order, then the new names of each constraint in file order. The
// objective of a maximisation is negated; its bracketed quadratic part counts
// half (the file writes "[ ... ] / 2"). A strict relation is read as the
// non-strict one. Every variable must be listed in the first binary section.
// Like terms count by their exact sum, wherever they stand. A number beyond
// the double range (a coefficient, constant or bound), or like terms whose
// exact sum lies beyond it, are refused (std::runtime_error naming the
// line), since no other reader takes them either.
//
// The tree refers into the input (numbers and names are read where they
// stand), and names are looked up by that text; a name is copied once, into
// the table returned, however often it occurs. Nodes keep their offsets;
// the line a message names is counted when the message is made, so reading
// costs the length of the text whatever stands before a row.
#include <iomanip>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/interrupt.hpp"
#include "core/memory.hpp"
#include "core/parallel.hpp"
#include "loader/loader.hpp"
#include "loader/lp_grammar.hpp"
#include "loader/numbers.hpp"
#include "loader/row_building.hpp"
#include "loader/row_errors.hpp"

namespace tessel::loader {

namespace lpparser {

namespace {

using Id = Tree::Id;
using P = Poly<Binary, double>;

// Variable names in order of first appearance, keyed by their text in the
// input.
class Names {
 public:
  explicit Names(std::size_t expected) { index_.reserve(expected); }

  uint32_t IndexOf(std::string_view name) {
    const auto [it, inserted] = index_.try_emplace(name, static_cast<uint32_t>(order_.size()));
    if (inserted) order_.push_back(name);
    return it->second;
  }
  const std::vector<std::string_view> &InOrder() const { return order_; }

 private:
  absl::flat_hash_map<std::string_view, uint32_t> index_;
  std::vector<std::string_view> order_;
};

// A row as the file states it: label, left side, relation (a strict one
// read as the non-strict one), right-hand value and its node (whose line a
// message counts).
struct RowText {
  std::string label;
  P left;
  NodeType relation = NodeType::eq;
  double value = 0.0;
  Id node = 0;

  Condition<double>::Kind Kind() const {
    using Cond = Condition<double>;
    if (relation == NodeType::le || relation == NodeType::lt) return Cond::LE;
    if (relation == NodeType::ge || relation == NodeType::gt) return Cond::GE;
    return Cond::EQ;
  }
};

// `name` without the "_<digits>" at its end, or nothing when it has none.
std::string_view Stem(std::string_view name) {
  const std::size_t underscore = name.rfind('_');
  if (underscore == std::string_view::npos || underscore == 0 || underscore + 1 == name.size()) return {};
  for (char c : name.substr(underscore + 1))
    if (c < '0' || c > '9') return {};
  return name.substr(0, underscore);
}

// Whether two row names are those the writers give the two rows of one
// clamp: both none; or the second the first, or it with "_<digits>"
// appended; or both one label with "_<digits>" appended. The writers name
// the rows after a label L as L, then L_2, L_3, ... (skipping names taken),
// so a clamp's rows are L and L_k, or L_j and L_k where other rows share L.
bool NamedAsOneRange(std::string_view first, std::string_view second) {
  if (first == second) return true;
  if (first.empty() || second.empty()) return false;
  const std::string_view stem = Stem(second);
  return !stem.empty() && (stem == first || stem == Stem(first));
}

// Whether the row `low` and the row `high` after it are the two rows of one
// range lower <= p <= upper, which the writers state for a clamp: `p >=
// lower` then `p <= upper` on the same left side, term for term, with a value
// of p between the bounds, named as the writers name a clamp's rows
// (NamedAsOneRange). Read as one clamp, such a pair holds the same
// assignments as its two rows, and its slack spans the range alone, where
// each row alone reaches the polynomial's far end.
bool RangeOf(const RowText &low, const RowText &high) {
  using Cond = Condition<double>;
  if (low.Kind() != Cond::GE || high.Kind() != Cond::LE) return false;
  if (!NamedAsOneRange(low.label, high.label)) return false;
  if (!P::SameTerms(low.left, high.left, [](double a, double b) { return a == b; })) return false;
  return tessel::constraint::RangeHoldsValue(low.left, low.value, high.value);
}

// "row 3 (line 7)", "row "c" (lines 7 and 8)": a row's label or position
// (from 0), and where it stands (`where()`, made only for a message).
template <class Where>
auto RowName(const RowText &r, std::size_t position, Where where) {
  return [&r, position, where] {
    if (r.label.empty()) return "row " + std::to_string(position + 1) + " " + where();
    return "row \"" + r.label + "\" " + where();
  };
}

// Builds polynomials and constraints from the tree. The variables are
// numbered first, in one pass over the objective and the rows in text order
// (Number); the rows can then be built in any order, each reading the indices
// of its variables from where its own occurrences start.
class Reader {
 public:
  Reader(const Tree &tree, Names &names) : t_(tree), names_(names) {}

  // Numbers the variables of the subtree of `node` (in text order) and
  // returns where its occurrences start.
  std::size_t Number(Id node) {
    const std::size_t first = occurrences_.size();
    for (Id i = node; i < t_[node].next; ++i) {
      poll_.Step();
      if (t_.Type(i) == NodeType::variable) occurrences_.push_back(names_.IndexOf(t_.Text(i)));
    }
    return first;
  }

  // A `poly_obj` or `constraint_left` node as a polynomial; its variables'
  // indices are read from occurrence `first` on. Like terms count by their
  // exact sum (LikeTerms). A number beyond the double range, or terms of one
  // monomial whose exact sum lies beyond it, are refused, naming their line.
  P MakePoly(Id node, bool constraint, bool minimize, std::size_t first) const {
    const uint32_t *next = occurrences_.data() + first;
    LikeTerms<Id> terms;
    const auto add = [&](Binary mono, double c, Id at) { terms.Add(std::move(mono), c, at); };
    double sign = 1.0;
    utility::InterruptPoll poll;
    for (Id child : t_.ChildrenOf(node)) {
      poll.Step();
      switch (t_.Type(child)) {
        case NodeType::add: sign = 1.0; break;
        case NodeType::sub: sign = -1.0; break;
        case NodeType::linterm: {
          auto [mono, c] = MakeTerm(child, constraint, minimize, next);
          add(std::move(mono), sign * c, child);
          break;
        }
        case NodeType::quadpart_obj:
        case NodeType::quadpart_constraint: {
          double inner = 1.0;
          for (Id q : t_.ChildrenOf(child)) {
            const NodeType type = t_.Type(q);
            poll.Step();
            if (type == NodeType::add) {
              inner = 1.0;
            } else if (type == NodeType::sub) {
              inner = -1.0;
            } else {
              auto [mono, c] = MakeTerm(q, constraint, minimize, next);
              add(std::move(mono), sign * inner * c, q);
            }
          }
          break;
        }
        case NodeType::floating_point: {
          const double v = sign * Number(child, "constant");
          add(Binary(), minimize ? v : -v, child);
          break;
        }
        default: break;
      }
    }
    P p;
    terms.Into(p, [&](Id at) { throw std::runtime_error(SumBeyondRangeMessage(t_.Line(at))); });
    return p;
  }

  // One row (numbered from `first` on) as the file states it: label, left
  // polynomial, relation, right-hand value.
  RowText ReadRow(Id row, std::size_t first) const {
    RowText r;
    r.node = row;
    auto children = t_.ChildrenOf(row).begin();
    if (t_.Type(*children) == NodeType::constraint_name) {
      r.label = t_.Text(*children);
      ++children;
    }
    r.left = MakePoly(*children, true, true, first);
    r.relation = t_.Type(*++children);
    double sign = 1.0;
    const NodeType next = t_.Type(*++children);
    if (next == NodeType::sub || next == NodeType::add) {
      if (next == NodeType::sub) sign = -1.0;
      ++children;
    }
    r.value = sign * Number(*children, "bound");
    return r;
  }

  // The constraint of a row, the `position`-th of the section (from 0); a
  // row that no value of its left side meets holds nowhere. An error of the
  // builder names the row: its label or position, and its line.
  Constraint<Binary, double> MakeConstraint(const RowText &r, std::size_t position,
                                            InequalityFormulation formulation) const {
    using Cond = Condition<double>;
    const Cond::Kind kind = r.Kind();
    const auto where = [&] { return "(line " + std::to_string(t_.Line(r.node)) + ")"; };
    return NamingRow(RowName(r, position, where),
                     [&] { return OneSidedRow(r.left, kind, r.value, r.label, formulation); });
  }

  // The clamp of a row `p >= lower` and the row `p <= upper` after it
  // (RangeOf), named by the first.
  Constraint<Binary, double> MakeRange(const RowText &low, const RowText &high, std::size_t position,
                                       InequalityFormulation formulation) const {
    const auto lines = [&] {
      return "(lines " + std::to_string(t_.Line(low.node)) + " and " + std::to_string(t_.Line(high.node)) + ")";
    };
    return NamingRow(RowName(low, position, lines), [&] {
      return tessel::constraint::Clamp(low.left, low.value, high.value, low.label, formulation);
    });
  }

 private:
  // The value of a number node as the grammar matched it (digits, fraction,
  // exponent; never a sign). One beyond the double range is refused, naming
  // what it is and its line.
  double Number(Id node, const char *what) const {
    double v = 0.0;
    if (ReadReal(t_.Text(node), v) == RealText::kBeyondRange)
      throw std::runtime_error(BeyondRangeMessage(what, t_.Text(node), t_.Line(node)));
    return v;
  }

  // One `linterm`, `quadterm_mult` or `quadterm_pow`: its monomial and its
  // coefficient (halved for a quadratic term of the objective, negated for a
  // maximisation); `next` walks the occurrences.
  std::pair<Binary, double> MakeTerm(Id term, bool constraint, bool minimize, const uint32_t *&next) const {
    double coef = 1.0;
    Index v[2];
    int n = 0;
    for (Id c : t_.ChildrenOf(term)) {
      if (t_.Type(c) == NodeType::floating_point)
        coef = Number(c, "coefficient");
      else
        v[n++] = *next++;
    }
    if (!constraint && t_.Type(term) != NodeType::linterm) coef *= 0.5;
    if (!minimize) coef = -coef;
    // x * x and x ^ 2 are x.
    if (n == 1 || v[0] == v[1]) return {Binary::Single(v[0]), coef};
    return {Binary::Pair(std::min(v[0], v[1]), std::max(v[0], v[1])), coef};
  }

  const Tree &t_;
  Names &names_;
  // The index of every variable of the objective and the rows, in text order.
  std::vector<uint32_t> occurrences_;
  utility::InterruptPoll poll_;
};

// What the tree gives the model: the objective, the constraint terms, the
// names in order of first appearance and the first binary section's names
// (texts in the input).
struct Parts {
  P objective;
  TermList terms;
  std::vector<std::string_view> names;
  absl::flat_hash_set<std::string_view> binaries;
};

template <class Input>
Parts ReadParts(Input &in, std::string_view text, InequalityFormulation formulation) {
  Tree tree(text);
  // A generated file of short rows makes about one node per two and a half
  // bytes.
  tree.Reserve(text.size() / 2 + 16);
  try {
    Parse(in, tree);
  } catch (const pegtl::parse_error &e) {
    // The error, the line that holds it and a caret under its column.
    const auto &pos = e.positions().front();
    std::cerr << e.what() << '\n' << in.line_at(pos) << '\n' << std::setw(static_cast<int>(pos.column)) << '^' << std::endl;
    throw;
  }
  // The tree is grammar (node 0): objective section, constraint section,
  // binary sections.
  const Id objective = tree.Child(0, 0);
  const Id section = tree.Child(0, 1);
  std::vector<Id> rows;
  for (Id row : tree.ChildrenOf(section)) rows.push_back(row);
  // The constraint list and the rows' polynomials (one term at least).
  utility::RequireMemoryFor(
      utility::SaturatingMul(rows.size(), sizeof(TermList::Term) + sizeof(TermList::Slot) + 2 * sizeof(P::value_type)),
      [&] { return "the constraints of an LP file (" + std::to_string(rows.size()) + " rows)"; });

  Names names(1024);
  Reader reader(tree, names);
  const std::size_t objective_first = reader.Number(objective);
  std::vector<std::size_t> row_first(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) row_first[r] = reader.Number(rows[r]);

  Parts parts;
  const bool minimize = tree.Type(tree.Child(objective, 0)) == NodeType::minimize;
  parts.objective = reader.MakePoly(tree.Child(objective, 1), false, minimize, objective_first);
  // The rows on several threads; a failure is the first failing row's. A
  // row `p >= lower` and the row `p <= upper` after it that state one range
  // (RangeOf) are one clamp, in the place of the first.
  std::vector<RowText> texts(rows.size());
  ParallelFor(rows.size(), 256, [&](std::size_t r) { texts[r] = reader.ReadRow(rows[r], row_first[r]); });
  std::vector<char> range(rows.size(), 0);  // rows r and r + 1 are one range
  ParallelFor(rows.size() == 0 ? 0 : rows.size() - 1, 256,
              [&](std::size_t r) { range[r] = RangeOf(texts[r], texts[r + 1]); });
  std::vector<Constraint<Binary, double>> built(rows.size());
  ParallelFor(rows.size(), 256, [&](std::size_t r) {
    if (r > 0 && range[r - 1]) return;
    if (range[r]) {
      built[r] = reader.MakeRange(texts[r], texts[r + 1], r, formulation);
    } else {
      built[r] = reader.MakeConstraint(texts[r], r, formulation);
    }
  });
  texts = {};
  parts.terms.reserve(rows.size());
  for (std::size_t r = 0; r < built.size(); ++r)
    if (r == 0 || !range[r - 1]) parts.terms.push_back({std::move(built[r]), 1.0});

  // Only the first binary section counts; a file without one has no binary
  // variable.
  utility::InterruptPoll poll;
  if (tree[section].next < tree.size()) {
    for (Id v : tree.ChildrenOf(tree[section].next)) {
      poll.Step();
      parts.binaries.insert(tree.Text(v));
    }
  }
  parts.names = names.InOrder();
  return parts;
}

// The tree is gone before the model is built, which takes the most memory.
template <class Input>
LoadResult ReadModel(Input &in, InequalityFormulation formulation, int method) {
  const std::string_view text(in.begin(), static_cast<std::size_t>(in.end() - in.begin()));
  Parts parts = ReadParts(in, text, formulation);
  Model model(std::move(parts.objective), std::move(parts.terms), method);
  utility::InterruptPoll poll;
  for (std::string_view name : parts.names) {
    poll.Step();
    if (!parts.binaries.contains(name)) throw std::runtime_error("Cannot treat not-binary variables");
  }
  VariableIndexMap map;
  map.reserve(parts.names.size());
  for (std::size_t i = 0; i < parts.names.size(); ++i) {
    poll.Step();
    map.emplace(std::string(parts.names[i]), static_cast<uint32_t>(i));
  }
  return {std::move(model), std::move(map)};
}

}  // namespace

}  // namespace lpparser

LoadResult LoadLp(const std::string &path, InequalityFormulation formulation, int method) {
  CheckPath(path);
  // The file is read through a mapping of it. A mapping refused for want of
  // memory (ENOMEM, or EAGAIN for locked memory) is running out of memory,
  // as it is where any other read allocates; other failures to open or map
  // the file keep their file errors.
  std::optional<tao::pegtl::mmap_input<>> in;
  try {
    in.emplace(path);
  } catch (const std::system_error &e) {
    if (e.code() == std::errc::not_enough_memory || e.code() == std::errc::resource_unavailable_try_again)
      throw utility::MemoryRefused("mapping the file " + path + " into memory was refused: " + e.code().message());
    throw;
  }
  return lpparser::ReadModel(*in, formulation, method);
}

LoadResult ReadLp(std::string_view text, const std::string &source, InequalityFormulation formulation, int method) {
  tao::pegtl::memory_input<> in(text.data(), text.size(), source);
  return lpparser::ReadModel(in, formulation, method);
}

// A range's two rows, named as one and on one left side, are one clamp where
// a value of p lies between them (RangeOf), else two rows.
void LpReadsRow(const Poly<Binary, double> &p, int kind, double lower, double upper) {
  using Cond = Condition<double>;
  constexpr InequalityFormulation f = InequalityFormulation::Default;
  if (kind != Row::kRange) {
    OneSidedRow(p, static_cast<Cond::Kind>(kind), kind == Cond::GE ? lower : upper, "", f);
  } else if (constraint::RangeHoldsValue(p, lower, upper)) {
    constraint::Clamp(p, lower, upper, "", f);
  } else {
    OneSidedRow(p, Cond::GE, lower, "", f);
    OneSidedRow(p, Cond::LE, upper, "", f);
  }
}

}  // namespace tessel::loader
