// The grammar of the LP files that load_lp accepts, as PEGTL rules.
//
// A subset of the LP format: an objective (linear terms, bracketed quadratic
// parts divided by 2, constants), a constraint section of rows
// "[label:] left-side relation [sign] number", an optional empty bounds
// header, binary variable lists (and header-only general and semi-continuous
// sections) and a closing "end" line. White space is significant: operators
// between terms and the relations need blanks on both sides, and section
// keywords start in column 1. A section keyword alone on its line (blanks or
// a comment may follow) is never read as a name, which is what ends a term
// list or a variable list before the next section.
//
// Only the parts of `grammar` under must<> raise; a failure anywhere else
// backtracks. The parse tree (lp_tree.hpp) keeps one node per rule of
// kNodeOf, with the matched text for numbers, variables and constraint names.
#pragma once

#include <tao/pegtl.hpp>

#include "loader/lp_tree.hpp"

namespace tessel::loader::lpparser {

namespace pegtl = tao::pegtl;

// ---- characters, separators, keyword lines ----------------------------------------------

struct first_char
    : pegtl::sor<pegtl::alpha,
                 pegtl::one<'!', '"', '#', '$', '%', '&', '\'', '.', '/', ';', '?', '@', '_', '`', '|', '~'>> {};
struct following_char : pegtl::sor<first_char, pegtl::digit, pegtl::one<'(', ')', ',', '<', '=', '>', '[', ']'>> {};

struct comment : pegtl::seq<pegtl::one<'\\'>, pegtl::until<pegtl::eolf>> {};
struct sep : pegtl::sor<pegtl::space, comment> {};
struct line_end : pegtl::sor<pegtl::eof, pegtl::eol, comment> {};
struct keyword_line_end : pegtl::sor<pegtl::eol, comment> {};

struct minimize : pegtl::sor<TAO_PEGTL_ISTRING("minimize"), TAO_PEGTL_ISTRING("minimum"), TAO_PEGTL_ISTRING("min")> {};
struct maximize : pegtl::sor<TAO_PEGTL_ISTRING("maximize"), TAO_PEGTL_ISTRING("maximum"), TAO_PEGTL_ISTRING("max")> {};
struct constraint_keyword
    : pegtl::sor<TAO_PEGTL_ISTRING("subject to"), TAO_PEGTL_ISTRING("such that"), TAO_PEGTL_ISTRING("s.t."),
                 TAO_PEGTL_ISTRING("st."), TAO_PEGTL_ISTRING("st")> {};
struct binary_keyword : pegtl::sor<TAO_PEGTL_ISTRING("binary"), TAO_PEGTL_ISTRING("binaries"), TAO_PEGTL_ISTRING("bin")> {};
struct general_keyword
    : pegtl::sor<TAO_PEGTL_ISTRING("generals"), TAO_PEGTL_ISTRING("general"), TAO_PEGTL_ISTRING("gen")> {};
struct semi_keyword
    : pegtl::sor<TAO_PEGTL_ISTRING("semi-continuous"), TAO_PEGTL_ISTRING("semis"), TAO_PEGTL_ISTRING("semi")> {};
struct bounds_keyword : TAO_PEGTL_ISTRING("bounds") {};
struct end_keyword : TAO_PEGTL_ISTRING("end") {};
struct section_keyword
    : pegtl::sor<constraint_keyword, bounds_keyword, binary_keyword, general_keyword, semi_keyword, end_keyword> {};

struct keyword_line : pegtl::seq<pegtl::bol, section_keyword, pegtl::star<pegtl::blank>, keyword_line_end> {};
struct name : pegtl::seq<pegtl::not_at<keyword_line>, first_char, pegtl::star<following_char>> {};

// ---- numbers, terms, polynomials ----------------------------------------------------------

struct add : pegtl::one<'+'> {};
struct sub : pegtl::one<'-'> {};
struct exponent : pegtl::seq<pegtl::one<'e', 'E'>, pegtl::opt<pegtl::sor<add, sub>>, pegtl::plus<pegtl::digit>> {};
struct floating_point
    : pegtl::sor<pegtl::seq<pegtl::one<'.'>, pegtl::plus<pegtl::digit>, pegtl::opt<exponent>>,
                 pegtl::seq<pegtl::plus<pegtl::digit>, pegtl::one<'.'>, pegtl::star<pegtl::digit>, pegtl::opt<exponent>>,
                 pegtl::seq<pegtl::plus<pegtl::digit>, pegtl::opt<exponent>>> {};

struct sign : pegtl::seq<pegtl::sor<add, sub>, pegtl::plus<sep>> {};
struct term_op : pegtl::seq<pegtl::plus<sep>, pegtl::sor<add, sub>, pegtl::plus<sep>> {};
struct coefficient : pegtl::seq<floating_point, pegtl::plus<sep>> {};
struct variable : name {};
struct linterm : pegtl::seq<pegtl::opt<coefficient>, variable> {};
struct linear_expr : pegtl::seq<linterm, pegtl::star<term_op, linterm>> {};

struct quadterm_mult
    : pegtl::seq<pegtl::opt<coefficient>, variable, pegtl::plus<sep>, pegtl::one<'*'>, pegtl::plus<sep>, variable> {};
struct quadterm_pow : pegtl::seq<pegtl::opt<coefficient>, variable, pegtl::star<sep>, pegtl::one<'^'>,
                                 pegtl::star<sep>, pegtl::one<'2'>> {};
struct quadterm : pegtl::sor<quadterm_mult, quadterm_pow> {};
struct quad_expr : pegtl::seq<pegtl::opt<sign>, quadterm, pegtl::star<term_op, quadterm>> {};
struct quadpart_obj : pegtl::seq<pegtl::one<'['>, pegtl::plus<sep>, quad_expr, pegtl::plus<sep>, pegtl::one<']'>,
                                 pegtl::star<sep>, pegtl::one<'/'>, pegtl::star<sep>, pegtl::one<'2'>> {};
struct quadpart_constraint
    : pegtl::seq<pegtl::one<'['>, pegtl::plus<sep>, quad_expr, pegtl::plus<sep>, pegtl::one<']'>> {};

struct objective_item : pegtl::sor<linear_expr, quadpart_obj, floating_point> {};
struct poly_obj : pegtl::seq<pegtl::opt<sign>, objective_item, pegtl::star<term_op, objective_item>> {};
struct constraint_item : pegtl::sor<linear_expr, quadpart_constraint> {};
struct constraint_left : pegtl::seq<pegtl::opt<sign>, constraint_item, pegtl::star<term_op, constraint_item>> {};

// ---- sections ----------------------------------------------------------------------------

struct objective_label : pegtl::seq<name, pegtl::opt<pegtl::blank>, pegtl::one<':'>> {};
struct objective_section : pegtl::seq<pegtl::bol, pegtl::sor<minimize, maximize>, pegtl::plus<sep>,
                                      pegtl::opt<objective_label, pegtl::plus<sep>>, poly_obj> {};

struct constraint_name : name {};
struct constraint_label : pegtl::seq<constraint_name, pegtl::opt<pegtl::blank>, pegtl::one<':'>> {};
struct eq : pegtl::one<'='> {};
struct le : pegtl::string<'<', '='> {};
struct ge : pegtl::string<'>', '='> {};
struct gt : pegtl::one<'>'> {};
struct lt : pegtl::one<'<'> {};
struct rhs_sign : pegtl::seq<pegtl::sor<add, sub>, pegtl::star<sep>> {};
struct constraint
    : pegtl::seq<pegtl::opt<constraint_label, pegtl::plus<sep>>, constraint_left, pegtl::plus<sep>,
                 pegtl::sor<eq, le, ge, gt, lt>, pegtl::plus<sep>, pegtl::opt<rhs_sign>, floating_point> {};
struct next_row : pegtl::seq<pegtl::star<pegtl::blank>, line_end, pegtl::star<sep>, constraint> {};
struct constraint_section : pegtl::seq<pegtl::bol, constraint_keyword, pegtl::opt<next_row, pegtl::star<next_row>>> {};

struct bounds_header : pegtl::seq<pegtl::bol, bounds_keyword, pegtl::plus<sep>> {};
struct binary_section
    : pegtl::seq<pegtl::bol, binary_keyword,
                 pegtl::opt<pegtl::star<pegtl::blank>, line_end, pegtl::star<sep>, variable,
                            pegtl::star<pegtl::plus<sep>, variable>>> {};
struct general_header : pegtl::seq<pegtl::bol, general_keyword> {};
struct semi_header : pegtl::seq<pegtl::bol, semi_keyword> {};
struct extra_section : pegtl::sor<binary_section, general_header, semi_header> {};
struct extra_sections
    : pegtl::seq<extra_section,
                 pegtl::star<pegtl::star<pegtl::blank>, line_end, pegtl::star<sep>, extra_section>> {};
struct end_line : pegtl::seq<pegtl::bol, end_keyword> {};

struct grammar
    : pegtl::seq<pegtl::star<sep>, pegtl::must<objective_section>, pegtl::must<pegtl::plus<sep>>,
                 pegtl::must<constraint_section>, pegtl::must<pegtl::plus<sep>>, pegtl::opt<bounds_header>,
                 pegtl::must<extra_sections>, pegtl::must<pegtl::plus<sep>>, pegtl::must<end_line>,
                 pegtl::star<sep>, pegtl::must<pegtl::eof>> {};

// ---- the parse tree ------------------------------------------------------------------------

// The rules that make nodes, and the type of their node.
template <class Rule>
inline constexpr NodeType kNodeOf = NodeType::none;
#define OSTREL_LP_NODE(rule) \
  template <>                \
  inline constexpr NodeType kNodeOf<rule> = NodeType::rule;
OSTREL_LP_NODE(grammar)
OSTREL_LP_NODE(objective_section)
OSTREL_LP_NODE(minimize)
OSTREL_LP_NODE(maximize)
OSTREL_LP_NODE(poly_obj)
OSTREL_LP_NODE(add)
OSTREL_LP_NODE(sub)
OSTREL_LP_NODE(linterm)
OSTREL_LP_NODE(quadpart_obj)
OSTREL_LP_NODE(quadterm_mult)
OSTREL_LP_NODE(quadterm_pow)
OSTREL_LP_NODE(constraint_section)
OSTREL_LP_NODE(constraint)
OSTREL_LP_NODE(constraint_left)
OSTREL_LP_NODE(quadpart_constraint)
OSTREL_LP_NODE(eq)
OSTREL_LP_NODE(le)
OSTREL_LP_NODE(ge)
OSTREL_LP_NODE(gt)
OSTREL_LP_NODE(lt)
OSTREL_LP_NODE(binary_section)
OSTREL_LP_NODE(floating_point)
OSTREL_LP_NODE(variable)
OSTREL_LP_NODE(constraint_name)
#undef OSTREL_LP_NODE

// Builds the tree while the rules match: a rule of kNodeOf opens a node
// before it is tried and closes it when it matched. Wherever the parser
// rewinds the input after a failed rule (the rules tried with
// rewind_mode::required: optional parts, repetitions, all but the last
// alternative of a choice), the tree is cut back to what it held before that
// rule, so a failed attempt leaves no node behind. Every mandatory part that
// fails raises the one message "parse error" at the position where matching
// stopped.
template <class Rule>
struct control : pegtl::normal<Rule> {
  template <pegtl::apply_mode A, pegtl::rewind_mode M, template <class...> class Action,
            template <class...> class Control, class Input>
  [[nodiscard]] static bool match(Input &in, Tree &tree) {
    constexpr NodeType type = kNodeOf<Rule>;
    if constexpr (type != NodeType::none) {
      const Tree::Id at = tree.Open(type, in.byte());
      if (!pegtl::normal<Rule>::template match<A, M, Action, Control>(in, tree)) {
        tree.Cut(at);
        return false;
      }
      tree.Close(at, in.byte());
      return true;
    } else if constexpr (M == pegtl::rewind_mode::required) {
      const Tree::Id size = tree.Size();
      if (pegtl::normal<Rule>::template match<A, M, Action, Control>(in, tree)) return true;
      tree.Cut(size);
      return false;
    } else {
      return pegtl::normal<Rule>::template match<A, M, Action, Control>(in, tree);
    }
  }

  template <class Input, class... States>
  [[noreturn]] static void raise(const Input &in, States &&...) {
    throw pegtl::parse_error("parse error", in);
  }
};

// Parses a whole input (positions counted from its first byte) into `tree`;
// a syntax error throws tao::pegtl::parse_error.
template <class Input>
void Parse(Input &in, Tree &tree) {
  (void)pegtl::parse<grammar, pegtl::nothing, control>(in, tree);
}

}  // namespace tessel::loader::lpparser
