// The LP reader: parse tree to polynomials, constraints and the model.
//
// Variables are numbered in order of first appearance: the objective's names
// in text order, then the new names of each constraint in file order. The
// objective of a maximisation is negated; its bracketed quadratic part counts
// half (the file writes "[ ... ] / 2"). A strict relation is read as the
// non-strict one. Every variable must be listed in the first binary section.
#include <charconv>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

#include "loader/loader.hpp"
#include "loader/lp_grammar.hpp"

namespace tessel::loader {

namespace lpparser {

namespace {

using Node = pegtl::parse_tree::node;
using P = Poly<Binary, double>;

// The value of a `floating_point` node. A number too large for a double reads
// as the largest finite double.
double ReadNumber(const Node &n) {
  const std::string_view text = n.string_view();
  double v = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    v = std::strtod(std::string(text).c_str(), nullptr);
    if (std::isinf(v)) v = std::numeric_limits<double>::max();
  }
  return v;
}

Index VariableIndex(VariableIndexMap &names, const Node &n) {
  const auto [it, inserted] = names.try_emplace(std::string(n.string_view()), static_cast<uint32_t>(names.size()));
  return it->second;
}

// One `linterm`, `quadterm_mult` or `quadterm_pow`: its coefficient (halved
// for a quadratic term of the objective, negated for a maximisation) and its
// monomial. Every variable is numbered, whatever the coefficient.
std::pair<Binary, double> MakeTerm(VariableIndexMap &names, const Node &term, bool constraint, bool minimize) {
  double coef = 1.0;
  IndexList indices;
  for (const auto &child : term.children) {
    if (child->is_type<floating_point>()) {
      coef = ReadNumber(*child);
    } else {
      indices.push_back(VariableIndex(names, *child));
    }
  }
  if (!constraint && !term.is_type<linterm>()) coef *= 0.5;
  if (!minimize) coef = -coef;
  return {Binary(indices.begin(), indices.end()), coef};
}

// A `poly_obj` or `constraint_left` node as a polynomial.
P MakePoly(VariableIndexMap &names, const Node &node, bool constraint, bool minimize) {
  P p;
  double sign = 1.0;
  for (const auto &child : node.children) {
    if (child->is_type<add>()) {
      sign = 1.0;
    } else if (child->is_type<sub>()) {
      sign = -1.0;
    } else if (child->is_type<linterm>()) {
      auto [mono, c] = MakeTerm(names, *child, constraint, minimize);
      p.AddTerm(std::move(mono), sign * c);
    } else if (child->is_type<quadpart_obj>() || child->is_type<quadpart_constraint>()) {
      double inner = 1.0;
      for (const auto &q : child->children) {
        if (q->is_type<add>()) {
          inner = 1.0;
        } else if (q->is_type<sub>()) {
          inner = -1.0;
        } else {
          auto [mono, c] = MakeTerm(names, *q, constraint, minimize);
          p.AddTerm(std::move(mono), sign * inner * c);
        }
      }
    } else if (child->is_type<floating_point>()) {
      const double v = sign * ReadNumber(*child);
      p.AddTerm(Binary(), minimize ? v : -v);
    }
  }
  return p;
}

// One row: label, left polynomial, relation, right-hand value.
Constraint<Binary, double> MakeConstraint(VariableIndexMap &names, const Node &row, InequalityFormulation formulation) {
  std::size_t k = 0;
  std::string label;
  if (row.children[k]->is_type<constraint_name>()) label = std::string(row.children[k++]->string_view());
  const P left = MakePoly(names, *row.children[k++], true, true);
  const Node &relation = *row.children[k++];
  double sign = 1.0;
  if (row.children[k]->is_type<sub>()) {
    sign = -1.0;
    ++k;
  } else if (row.children[k]->is_type<add>()) {
    ++k;
  }
  const double value = sign * ReadNumber(*row.children[k]);
  if (relation.is_type<eq>()) return tessel::constraint::EqualTo(left, value, label);
  if (relation.is_type<le>() || relation.is_type<lt>())
    return tessel::constraint::LessEqual(left, value, label, formulation, 0.5);
  return tessel::constraint::GreaterEqual(left, value, label, formulation, 0.5);
}

template <class Input>
LoadResult ReadModel(Input &in, InequalityFormulation formulation, int method) {
  std::unique_ptr<Node> root;
  try {
    root = pegtl::parse_tree::parse<grammar, selector, pegtl::nothing, control>(in);
  } catch (const pegtl::parse_error &e) {
    // The error, the line that holds it and a caret under its column.
    const auto &pos = e.positions().front();
    std::cerr << e.what() << '\n' << in.line_at(pos) << '\n' << std::setw(static_cast<int>(pos.column)) << '^' << std::endl;
    throw;
  }
  const Node &top = *root->children.front();
  const Node &objective = *top.children[0];
  const Node &rows = *top.children[1];

  VariableIndexMap names;
  const bool minimize = objective.children[0]->is_type<lpparser::minimize>();
  P objective_poly = MakePoly(names, *objective.children[1], false, minimize);
  TermList terms;
  terms.reserve(rows.children.size());
  for (const auto &row : rows.children) terms.push_back({MakeConstraint(names, *row, formulation), 1.0});

  // Only the first binary section counts; a file without one has no binary
  // variable. The names point into the input, so the tree can go now.
  std::set<std::string_view> binaries;
  if (top.children.size() > 2) {
    for (const auto &v : top.children[2]->children) binaries.insert(v->string_view());
  }
  root.reset();

  Model model(std::move(objective_poly), std::move(terms), method);
  for (const auto &entry : names) {
    if (!binaries.contains(entry.first)) throw std::runtime_error("Cannot treat not-binary variables");
  }
  return {std::move(model), std::move(names)};
}

}  // namespace

}  // namespace lpparser

LoadResult LoadLp(const std::string &path, InequalityFormulation formulation, int method) {
  tao::pegtl::mmap_input<> in(path);
  return lpparser::ReadModel(in, formulation, method);
}

LoadResult ReadLp(std::string_view text, const std::string &source, InequalityFormulation formulation, int method) {
  tao::pegtl::memory_input<> in(text.data(), text.size(), source);
  return lpparser::ReadModel(in, formulation, method);
}

}  // namespace tessel::loader
