// The docstring table of the four quadratic model classes: one template per
// member, formatted once per kind with that kind's fifteen values and stored
// under the kind's key.
#include <array>
#include <iostream>
#include <string>

#include <boost/format.hpp>

#include "core/monomial.hpp"
#include "python/model/model_binding.hpp"

namespace ostrel {

namespace {

using Values = std::array<const char *, 15>;

// The fifteen values of each kind, %1% to %15%: kind word, integer suffix,
// coefficient type, the examples' shown logical/input matrix, logical
// polynomial, violating value, symbol, model word, logical model polynomial
// and logical model matrix, coefficient word, and the integer twin's
// polynomial, matrix and constraint classes and a real constant (empty for
// the integer kinds).
const Values kBinary = {
    "Binary", "", "float", "([[0, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]], 4.0)",
    "q_0 q_1 + q_0 q_2 - q_0 q_3 + q_1 q_2 - q_1 q_3 - q_2 q_3 + q_3", "0", "q", "QUBO", "q_0 + q_1 + 1.000000",
    "([[-1, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]], 5.0)", "real", " or :class:`BinaryIntPoly`",
    " or :class:`BinaryIntMatrix`", ", :class:`BinaryIntConstraint`, or :class:`BinaryIntConstraints`",
    ", :obj:`float`"};
// Every string here is fixed text, not computed, so a change in how the models reduce, number or
// print must be carried over by hand. The matrix 0, 1, 2 / 0, 0, 3 with constant 4 plus
// equal_to(q[0], 1) gives -1 on the diagonal and 5, as (q_0 - 1)^2 = 1 - q_0 when q_0 is 0 or 1.
// Matrix continuation lines start with five spaces to stay inside the indented Examples block.
const Values kBinaryInt = {
    "Binary", "Int", "int", "([[0, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]], 4)",
    "q_0 q_1 + q_0 q_2 - q_0 q_3 + q_1 q_2 - q_1 q_3 - q_2 q_3 + q_3", "0", "q", "QUBO", "q_0 + q_1 + 1",
    "([[-1, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]], 5)", "integer", "", "", "", ""};
// The logical polynomial is two adjacent literals joined into one value; only commas separate
// values, so a lost comma would shift the later placeholders. For spins the same constraint gives
// (s_0 - 1)^2 = 2 - 2 s_0, hence -2 on the diagonal and 4 + 2 = 6. In the model polynomial the
// negative term is s_2, although the constraint is on input variable 0: logical numbers differ
// from input numbers there.
const Values kIsing = {
    "Ising", "", "float", "([[0, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]], 4.0)",
    "s_0 s_1 + s_0 s_2 - 2.000000 s_0 s_3 + s_1 s_2 - 2.000000 s_1 s_3 - 2.000000 s_2 s_3 + s_0 + s_1 + s_2 - "
    "2.000000 s_3 + 3.000000",
    "-1", "s", "Ising", "s_0 + s_1 - s_2 + 2.000000", "([[-2, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]], 6.0)",
    "real", " or :class:`IsingIntPoly`", " or :class:`IsingIntMatrix`",
    ", :class:`IsingIntConstraint`, or :class:`IsingIntConstraints`", ", :obj:`float`"};
// The cubic s_0 s_1 s_2 is matched by minimizing the logical polynomial over the extra variable
// s_3. With all three spins at 1 it is 9 - 8 s_3, so s_3 = 1 gives 1; with all three at -1 it is 3
// + 4 s_3, so s_3 = -1 gives -1.
const Values kIsingInt = {
    "Ising", "Int", "int", "([[0, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]], 4)",
    "s_0 s_1 + s_0 s_2 - 2 s_0 s_3 + s_1 s_2 - 2 s_1 s_3 - 2 s_2 s_3 + s_0 + s_1 + s_2 - 2 s_3 + 3", "-1", "s",
    "Ising", "s_0 + s_1 - s_2 + 2", "([[-2, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]], 6)", "integer", "", "", "", ""};

// One documented member. The pointers refer to string literals, so an entry owns nothing.
struct Entry {
  // The key that ModelClassBinder passes to Doc; renaming it on one side only breaks the link
  // between the member and its text.
  const char *name;
  // Parsed by boost::format but fed no values, so it must hold no placeholders. The binder turns
  // off pybind11's generated signatures while it registers the constructors, which is why __init__
  // brings its own.
  const char *signature;  // nullptr: none
  // Placeholders are numbered, so a value can be repeated or skipped: %1%%2%Poly becomes
  // BinaryPoly or BinaryIntPoly. A literal percent sign has to be written twice.
  const char *text;
};

// Only texts that vary with the kind belong here; input_matrix is added separately.
const Entry kEntries[] = {
    {"__class__", nullptr,
     R"(Is the quadratic model which represents the %8% model with %11% coefficients.

It derives the "logical model", the formulation that is input to Ising
machines, from a multivariate polynomial, a matrix and constraints: the order
of the polynomial is reduced to quadratic and the variables are renumbered.

It accepts as input

* polynomials, also of order three and more,
* matrices,
* constraints, also several of them.

See :func:`__init__` and its examples for the details. Its attributes give the
raw input, the logical model and the mapping between the two.

Addition (``a + b``, with ``__add__``, ``__radd__`` and ``__iadd__``) is
defined for this class.)"},
    {"__init__", "__init__(*args, **kwargs)",
     R"(Returns the %8% quadratic model initialized by input and constraints.

.. rubric:: Overloads

* ``__init__(poly, constraints)``
* ``__init__(matrix, constant, constraints)``

Args:
    poly (:class:`%1%%2%Poly`%12%): The input polynomial.
    matrix (:class:`%1%%2%Matrix`%13%): The input matrix.
    constant (:obj:`int`%15%, optional): The constant term that goes with the matrix.
    constraints (:class:`%1%%2%Constraint` or :class:`%1%%2%Constraints`%14%, optional): The constraints.

Examples:
    >>> from ostrel import %1%%2%QuadraticModel, %1%%2%Poly, gen_symbols
    >>> from ostrel.constraint import equal_to
    >>> %7% = gen_symbols(%1%%2%Poly, 3)
    >>> model = %1%%2%QuadraticModel(%7%[0] + %7%[1] + %7%[2], equal_to(%7%[0], 1))
    >>> model.input_poly
    %7%_0 + %7%_1 + %7%_2

    >>> from ostrel import %1%%2%Matrix
    >>> m = %1%%2%Matrix([[0, 1, 2], [0, 0, 3], [0, 0, 0]])
    >>> model = %1%%2%QuadraticModel(m, 4)
    >>> model.input_matrix
    %4%)"},
    {"input_constraints", nullptr,
     R"(Returns the constraints of the %8% quadratic model.

Examples:
    >>> from ostrel import %1%%2%QuadraticModel, %1%%2%Poly, gen_symbols
    >>> from ostrel.constraint import equal_to
    >>> %7% = gen_symbols(%1%%2%Poly, 1)
    >>> model = %1%%2%QuadraticModel(equal_to(%7%[0], 1))
    >>> term = model.input_constraints[0]
    >>> term[0].is_satisfied([%6%])
    False
    >>> term[0].is_satisfied([1])
    True)"},
    {"input_poly", nullptr,
     R"(Returns the input :class:`%1%%2%Poly`.

Examples:
    >>> from ostrel import %1%%2%QuadraticModel, %1%%2%Poly
    >>> model = %1%%2%QuadraticModel(%1%%2%Poly({(0, 1, 2): 1}))
    >>> model.input_poly
    %7%_0 %7%_1 %7%_2)"},
    {"logical_mapping", nullptr,
     R"(Returns the mapping from input varieties to logical varieties.

Examples:
    >>> from ostrel import %1%%2%QuadraticModel, %1%%2%Matrix
    >>> model = %1%%2%QuadraticModel(%1%%2%Matrix([[0, 1, 2], [0, 0, 3], [0, 0, 0]]))
    >>> model.logical_mapping
    {2: 2, 0: 0, 1: 1})"},
    {"logical_matrix", nullptr,
     R"(Returns the pair of :class:`%1%%2%Matrix` and the constant term of the %8% quadratic model.

Examples:
    >>> from ostrel import %1%%2%QuadraticModel, %1%%2%Poly
    >>> poly = %1%%2%Poly({(0, 1): 1, (0, 2): 2, (1, 2): 3}) + 4
    >>> model = %1%%2%QuadraticModel(poly)
    >>> model.logical_matrix
    %4%)"},
    {"logical_model_matrix", nullptr,
     R"(Is almost same as :class:`logical_matrix`, but includes the constraint terms.

Examples:
    >>> from ostrel import %1%%2%QuadraticModel, %1%%2%Poly, gen_symbols
    >>> from ostrel.constraint import equal_to
    >>> %7% = gen_symbols(%1%%2%Poly, 3)
    >>> poly = %1%%2%Poly({(0, 1): 1, (0, 2): 2, (1, 2): 3}) + 4
    >>> model = %1%%2%QuadraticModel(poly, equal_to(%7%[0], 1))
    >>> model.logical_model_matrix
    %10%)"},
    {"logical_model_poly", nullptr,
     R"(Is almost same as :class:`logical_poly`, but includes the constraint terms.

Examples:
    >>> from ostrel import %1%%2%QuadraticModel, %1%%2%Poly, gen_symbols
    >>> from ostrel.constraint import equal_to
    >>> %7% = gen_symbols(%1%%2%Poly, 3)
    >>> model = %1%%2%QuadraticModel(%7%[0] + %7%[1] + %7%[2], equal_to(%7%[0], 1))
    >>> model.logical_model_poly
    %9%)"},
    {"logical_poly", nullptr,
     R"(Returns :class:`%1%%2%Poly`, which represents the %8% quadratic model.

The variables of ``logical_poly`` need not correspond to those of
``input_poly``, even when ``input_poly`` is quadratic: see
:class:`logical_mapping`.

Examples:
    >>> from ostrel import %1%%2%QuadraticModel, %1%%2%Poly
    >>> model = %1%%2%QuadraticModel(%1%%2%Poly({(0, 1, 2): 1}))
    >>> model.logical_poly
    %5%)"},
    {"num_input_vars", nullptr,
     R"(Returns the number of variables in the input %8% quadratic model.

Examples:
    >>> from ostrel import %1%%2%QuadraticModel, %1%%2%Poly
    >>> model = %1%%2%QuadraticModel(%1%%2%Poly({(0, 1, 2): 1}))
    >>> model.num_input_vars
    3)"},
    {"num_logical_vars", nullptr,
     R"(Returns the number of variables in the converted %8% quadratic model.

Examples:
    >>> from ostrel import %1%%2%QuadraticModel, %1%%2%Poly
    >>> model = %1%%2%QuadraticModel(%1%%2%Poly({(0, 1, 2): 1}))
    >>> model.num_logical_vars
    4)"},
};

// One template fed with one kind's values. Values beyond the template's
// highest placeholder are ignored; any other failure while feeding is
// reported on standard error with the template, and the formatter is
// returned as far as it got.
boost::format FormatModelDocstring(const char *text, const Values &values) {
  // Parsing happens here, outside the try block and with all error bits still on, so a malformed
  // template throws to the caller.
  boost::format f(text);
  // The XOR clears one bit from the full set. Without it the input_poly template, whose highest
  // placeholder is %7%, would throw on the eighth of the fifteen values.
  f.exceptions(boost::io::all_error_bits ^ boost::io::too_many_args_bit);
  try {
    // Each step fills every placeholder with the next number, so array order is what ties a value
    // to its number. The first failure ends the loop and leaves the later values unfed.
    for (const char *v : values) f % v;
  } catch (const boost::io::format_error &) {
    std::cerr << "too many arguments: format-string referred to fewer arguments than were passed" << '\n'
              << text << '\n';
  }
  // Nothing is rendered yet. The too-few-arguments check stays on, so a placeholder left unfilled,
  // such as a %16%, throws only when the result is turned into text.
  return f;
}

// K and C form the key that the binder's LookupFor uses; nothing checks that the values passed
// belong to the same kind.
template <class K, class C>
void AddKind(DocstringRegistry &docs, const Entry &e, const Values &values) {
  // A null signature must not reach boost::format, which would read through the pointer.
  if (e.signature != nullptr) {
    docs.AddFor<K, C>(e.name, boost::format(e.signature), FormatModelDocstring(e.text, values));
  } else {
    docs.AddFor<K, C>(e.name, FormatModelDocstring(e.text, values));
  }
}

}  // namespace

// Has to run before the registration's second pass, when the binders look up their texts;
// DeclareQuadraticModel calls it before declaring any class.
void MakeQuadraticModelDocstrings(DocstringRegistry &docs) {
  for (const Entry &e : kEntries) {
    // Each template argument pair must go with its own table: swapping two would still compile and
    // show one kind's examples under another.
    AddKind<tessel::Binary, double>(docs, e, kBinary);
    AddKind<tessel::Binary, int>(docs, e, kBinaryInt);
    AddKind<tessel::Ising, double>(docs, e, kIsing);
    AddKind<tessel::Ising, int>(docs, e, kIsingInt);
  }
  // Needs no kind's values, because input_matrix and logical_matrix are both served by MatrixPair
  // and return the same pair.
  docs.Add("input_matrix", boost::format("Equivalent to :class:`logical_matrix`."));
}

}  // namespace ostrel
