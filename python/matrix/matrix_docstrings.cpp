// Docstrings of the matrix part: the class texts and the method templates of
// the four matrix classes, filled per kind, and the text of convert_to_matrix.
#include <iostream>
#include <string>
#include <type_traits>

#include "python/kinds.hpp"
#include "python/matrix/matrix_declare.hpp"

namespace ostrel {

namespace {

// For spins of +1 or -1 each square is 1, so the diagonal part of the first term equals the trace
// and cancels, and the diagonal cells act as linear coefficients. With J = [[2, 3], [0, 4]] and s
// = (1, -1) the terms are 3 - 6 - 2 = -5, the same as 3 * (1 * -1) + 2 - 4.
constexpr const char *kIsingFormula = ":math:`s^{\\mathrm{T}} J s  - \\mathrm{Tr}J + s^{\\mathrm{T}} \\cdot \\operatorname{diag} J`";
// Worked from the example matrix with cells 1, 2 and 3 by putting q = (s + 1) / 2: each
// off-diagonal cell is divided by 4, each diagonal cell is a quarter of the sum of the cells its
// variable takes part in, such as (1 + 2) / 4 = 0.75 for variable 0, and the constant is (1 + 2 +
// 3) / 4 = 1.5.
constexpr const char *kToIsingReal = "([[0.75, 0.25, 0.5],\n     [0, 1, 0.75],\n     [0, 0, 1.25]], 1.5)";
// The same example matrix has no integer Ising form, since cell (0, 0) becomes (1 + 2) / 4, so the
// integer docstring shows the exception in place of a result.
constexpr const char *kToIsingInt =
    "Traceback (most recent call last):\n        ...\n    ValueError: the Ising coefficient of cell (0, 0) is 0.75, "
    "not an integer";
// Result of converting to the kind the matrix already has: the cells stay as they are and the
// constant is zero. The real and integer texts differ only in how that constant prints.
constexpr const char *kOwnReal = "([[0, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]], 0.0)";
constexpr const char *kOwnInt = "([[0, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]], 0)";
// The opposite substitution, s = 2q - 1, turns a cell c into 4c off the diagonal, takes 2c from
// both diagonal cells of its row and column, and adds c to the constant. Variable 0 gets -2 * (1 +
// 2) = -6 and the constant is 1 + 2 + 3 = 6. All of these are whole numbers, so the integer class
// can show a result too.
constexpr const char *kToBinaryReal = "([[-6, 4, 8],\n     [0, -8, 12],\n     [0, 0, -10]], 6.0)";
constexpr const char *kToBinaryInt = "([[-6, 4, 8],\n     [0, -8, 12],\n     [0, 0, -10]], 6)";
constexpr const char *kToIsingParagraph = "By this function, the QUBO formulation :math:`q^T Q q` would be transformed to the Ising model formulation :math:s^{\\mathrm{T}} J s  - \\mathrm{Tr}J + s^{\\mathrm{T}} \\cdot \\operatorname{diag} J`, where :math:`s` is a vector of variables and :math:`J` is an upper triangular square matrix. The conversion is along :math:`s = 2q - \\left\\{1 \\right\\}`.";
// The integer matrix's Ising form has quarters of its cells in general.
const std::string kToIsingIntParagraph =
    std::string(kToIsingParagraph) +
    " An integer matrix converts only when every coefficient of its Ising form is an integer; otherwise the call "
    "raises ValueError naming a cell whose coefficient is not.";
constexpr const char *kToBinaryParagraph = "By this function, the Ising model formulation :math:`s^{\\mathrm{T}} J s  - \\mathrm{Tr}J + s^{\\mathrm{T}} \\cdot \\operatorname{diag} J` would be transformed to the QUBO formulation :math:`q^T Q q`, where :math:`q` is a vector of variables and :math:`Q` is an upper triangular square matrix. The conversion is along :math:`s = 2q - \\left\\{1 \\right\\}`.";
// Head and tail enclose the word "integer" or "real". The joined text is parsed as a format
// string, so a literal percent sign in it would have to be doubled.
constexpr const char *kBinaryClassHead = "Upper triangular matrix representation of QUBO model with ";
constexpr const char *kBinaryClassTail = " coefficients.\n\n    The QUBO model will be the form of :math:`y = \\min_q q^{T} Q q`, where :math:`q` is a vector of\n    variables and :math:`Q` is a square matrix.\n\n    This class denotes the upper triangular matrix representation of :math:`Q`.\n\n    Note:\n        In the descriptions of class methods, :math:`Q` and :math:`q` are the matrix and the vector this class represents, respectively.\n\n    Note:\n        The following operators are defined for the class.\n            * Indexing: ``a[slices]`` (:func:`__getitem__`, :func:`__setitem__`)\n            * Equality: ``a == b`` (:func:`__eq__`)\n            * Inequality: ``a != b`` (:func:`__ne__`)\n            * Addition: ``a + b`` (:func:`__add__`, :func:`__radd__`, :func:`__iadd__`)\n            * Subtraction: ``a - b`` (:func:`__sub__`, :func:`__rsub__`, :func:`__isub__`)\n            * Multiplication: ``a * b`` (:func:`__mul__`, :func:`__rmul__`, :func:`__imul__`)\n            * Division: ``a / b`` (:func:`__truediv__`, :func:`__rtruediv__`, :func:`__itruediv__`)\n            * Floor Division: ``a // b`` (:func:`__floordiv__`, :func:`__rfloordiv__`, :func:`__ifloordiv__`)\n";
constexpr const char *kIsingClassHead = "Upper triangular matrix representation of the Ising model with ";
constexpr const char *kIsingClassTail = " coefficients.\n\n    The Ising model will be the form of :math:`H = s^{\\mathrm{T}} J s  - \\mathrm{Tr}J + s^{\\mathrm{T}} \\cdot \\operatorname{diag} J`, where :math:`s` is a vector of\n    variables and :math:`J` is a square matrix.\n\n    This class denotes the upper triangular matrix representation of :math:`J`.\n\n    Note:\n        In the descriptions of class methods, :math:`J` and :math:`s` are the matrix and the vector this class represents, respectively.\n\n    Note:\n        The following operators are defined for the class.\n            * Indexing: ``a[slices]`` (:func:`__getitem__`, :func:`__setitem__`)\n            * Equality: ``a == b`` (:func:`__eq__`)\n            * Inequality: ``a != b`` (:func:`__ne__`)\n            * Addition: ``a + b`` (:func:`__add__`, :func:`__radd__`, :func:`__iadd__`)\n            * Subtraction: ``a - b`` (:func:`__sub__`, :func:`__rsub__`, :func:`__isub__`)\n            * Multiplication: ``a * b`` (:func:`__mul__`, :func:`__rmul__`, :func:`__imul__`)\n            * Division: ``a / b`` (:func:`__truediv__`, :func:`__rtruediv__`, :func:`__itruediv__`)\n            * Floor Division: ``a // b`` (:func:`__floordiv__`, :func:`__rfloordiv__`, :func:`__ifloordiv__`)\n";
// The numbered placeholders in this and the following templates are positions in the array from
// FillValues, counted from 1. A template may use a position several times or not at all, and a
// literal percent sign must be written twice.
constexpr const char *kInit = "Returns a zero-matirx with specified size.\n\nArgs:\n    size (:obj:`int`): Size of the matrix.\n\n.. admonition:: Example\n\n    >>> from ostrel import %1%%2%Matrix\n    >>> m = %1%%2%Matrix(3)\n    >>> m[0, 1] = 1\n    >>> m[0, 2] = 2\n    >>> m[1, 2] = 3\n    >>> m\n    [[0, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]]\n";
// The example holds for both kinds: with values 0, 1, 1 the cells 1 and 2 are multiplied by zero
// and cell (1, 2) leaves 3, printed as 3.0 for real cells and 3 for integer ones.
constexpr const char *kEvaluate = "Evaluates the matrix with array `%3%`.\n\nArgs:\n    object: array-like.\n        The size of arary `object` should be equal to the matrix size.\n\nReturns:\n    %5%\n\n.. admonition:: Example\n\n    >>> from ostrel import %1%%2%Matrix\n    >>> m = %1%%2%Matrix(3)\n    >>> m[0, 1] = 1\n    >>> m[0, 2] = 2\n    >>> m[1, 2] = 3\n    >>> m\n    [[0, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]]\n    >>> m.evaluate([0, 1, 1])\n    3%6%\n";
constexpr const char *kToIsingMatrix = "Converts the matrix to :class:`Ising%2%Matrix`.\n\n%11%\n\nThis function returns the pair of the converted :class:`Ising%2%Matrix` :math:`J` and the constant term :math:`c` in the converted Ising model formulation.\n\nReturns:\n    :math:`(J, c)`\n\n.. admonition:: Example\n\n    >>> from ostrel import %1%%2%Matrix\n    >>> m = %1%%2%Matrix(3)\n    >>> m[0, 1] = 1\n    >>> m[0, 2] = 2\n    >>> m[1, 2] = 3\n    >>> m\n    [[0, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]]\n    >>> m.to_IsingMatrix()\n    %7%\n";
// For real binary cells the last line becomes q_0 q_1 + 2.000000 q_0 q_2 + 3.000000 q_1 q_2; the
// coefficient 1 is not printed, so the first term takes no suffix.
constexpr const char *kToPoly = "Converts the matrix to :class:`%1%%2%Poly`.\n\nReturns:\n    :class:`%1%%2%Poly`: polynomial expression of the matrix\n\n.. admonition:: Example\n\n    >>> from ostrel import %1%%2%Matrix\n    >>> m = %1%%2%Matrix(3)\n    >>> m[0, 1] = 1\n    >>> m[0, 2] = 2\n    >>> m[1, 2] = 3\n    >>> m\n    [[0, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]]\n    >>> m.to_Poly()\n    %3%_0 %3%_1 + 2%4% %3%_0 %3%_2 + 3%4% %3%_1 %3%_2\n";
constexpr const char *kToBinaryMatrix = "Converts the matrix to :class:`Binary%2%Matrix`.\n\n%12%\n\nThis function returns the pair of the converted :class:`Binary%2%Matrix` :math:`Q` and the constant term :math:`c` in the converted QUBO formulation.\n\nReturns:\n    :math:`(Q, c)`\n\n.. admonition:: Example\n\n    >>> from ostrel import %1%%2%Matrix\n    >>> m = %1%%2%Matrix(3)\n    >>> m[0, 1] = 1\n    >>> m[0, 2] = 2\n    >>> m[1, 2] = 3\n    >>> m\n    [[0, 1, 2],\n     [0, 0, 3],\n     [0, 0, 0]]\n    >>> m.to_BinaryMatrix()\n    %8%\n";
constexpr const char *kResize = "Resizes the matrix.\n\n.. admonition:: Example\n\n    >>> from ostrel import %1%%2%Matrix\n    >>> m = %1%%2%Matrix(2)\n    >>> m[0, 1] = 1\n    >>> m\n    [[0, 1],\n     [0, 0]]\n    >>> m.resize(3)\n    >>> m\n    [[0, 1, 0],\n     [0, 0, 0],\n     [0, 0, 0]]\n";
constexpr const char *kSize = "Returns the matrix size.\n\nReturns:\n    :obj:`int`: size of the matrix\n\n.. admonition:: Example\n\n    >>> from ostrel import %1%%2%Matrix\n    >>> m = %1%%2%Matrix(3)\n    >>> m.size()\n    3\n";
constexpr const char *kConvertToMatrix = "Converts Poly class to Matrix class.\n\n    Args:\n        poly: Poly class.\n        size (:obj:`int`, optional): matrix size.\n\n    Returns:\n        matrix class\n\n    Note:\n        The correspondence between Poly class and Matrix class is described as follows.\n\n        ===================== =====================\n        poly                   matrix\n        ===================== =====================\n        :obj:`BinaryPoly`      :obj:`BinaryMatrix`\n        :obj:`BinaryIntPoly`   :obj:`BinaryIntMatrix`\n        :obj:`IsingPoly`       :obj:`IsingMatrix`\n        :obj:`IsingIntPoly`    :obj:`IsingIntMatrix`\n        ===================== =====================\n\n";
constexpr const char *kQuboFormula = ":math:`q^{T} Q q`";

// A formatter of a text that takes no values.
boost::format Plain(const std::string &text) {
  // The constructor parses the text while the default error mask is still in force, so a malformed
  // template throws here, before the mask below is set.
  boost::format f(text);
  // Clears just the bit for surplus arguments, which lets all twelve values be fed to a template
  // that refers to two of them. The other errors still throw, among them rendering a text whose
  // placeholders were not all fed.
  f.exceptions(boost::io::all_error_bits ^ boost::io::too_many_args_bit);
  return f;
}

// The twelve values that fill the method templates of one kind: kind word,
// coefficient word, variable letter, coefficient suffix of the to_Poly
// example, energy formula, value suffix of the evaluate example, printed
// results of the two conversions, two unused positions, and the paragraphs
// on the conversions to the Ising and binary forms.
template <class K, class C>
std::array<std::string, 12> FillValues() {
  constexpr bool kBinary = K::kIsBinary;
  constexpr bool kInteger = std::is_same_v<C, int>;
  using Names = KindNames<K, C>;
  // The order is a contract with the placeholders: inserting or removing an entry renumbers the
  // later ones in every template. The two empty entries keep the paragraphs at positions 11 and
  // 12. A conversion to the matrix's own kind gets an empty paragraph and the unchanged example
  // matrix.
  return {Names::KindWord(),
          Names::CoefWord(),
          kBinary ? "q" : "s",
          kInteger ? "" : ".000000",
          kBinary ? kQuboFormula : kIsingFormula,
          kInteger ? "" : ".0",
          kBinary ? (kInteger ? kToIsingInt : kToIsingReal) : (kInteger ? kOwnInt : kOwnReal),
          kBinary ? (kInteger ? kOwnInt : kOwnReal) : (kInteger ? kToBinaryInt : kToBinaryReal),
          "",
          "",
          kBinary ? (kInteger ? kToIsingIntParagraph : kToIsingParagraph) : "",
          kBinary ? "" : kToBinaryParagraph};
}

// One row per documented method. The name is the key that DeclareMatrixClass passes to its doc
// lookup, so the two spellings must match.
struct Item {
  const char *name;
  // Set for methods that DeclareMatrixClass registers with pybind11's generated signatures
  // switched off; adding one elsewhere would show a second signature beside the generated one.
  const char *signature;  // nullptr: none
  const char *text;
};
constexpr Item kItems[] = {
    {"__init__", "__init__(size)", kInit},
    {"evaluate", "evaluate(self , object)", kEvaluate},
    {"to_IsingMatrix", nullptr, kToIsingMatrix},
    {"to_Poly", nullptr, kToPoly},
    {"to_BinaryMatrix", nullptr, kToBinaryMatrix},
    {"resize", nullptr, kResize},
    {"size", nullptr, kSize},
};

}  // namespace

// Feeds one template and returns the formatter unrendered, so the registry receives formatters
// rather than finished strings.
boost::format FormatDocstring(const std::string &tmpl, const std::array<std::string, 12> &values) {
  // Stands outside the try block, so a template that fails to parse throws to the caller instead
  // of being reported.
  boost::format f = Plain(tmpl);
  try {
    // Values are inserted as plain text and not parsed again, so a percent sign inside a value
    // needs no doubling. The first exception ends the loop and the remaining values are not fed.
    for (const std::string &v : values) f % v;
  } catch (const std::exception &) {
    std::cerr << "too many arguments: format-string referred to fewer arguments than were passed\n" << tmpl << std::endl;
  }
  return f;
}

// Must run after this file's static initialisation, because FillValues reads kToIsingIntParagraph,
// a std::string built at start-up and not a compile-time constant.
DocstringRegistry MakeMatrixDocstrings() {
  DocstringRegistry reg;
  ForEachKind([&]<class K, class C>() {
    const bool integer = std::is_same_v<C, int>;
    const std::string text = std::string(K::kIsBinary ? kBinaryClassHead : kIsingClassHead) + (integer ? "integer" : "real") +
                             (K::kIsBinary ? kBinaryClassTail : kIsingClassTail);
    // This key has no method behind it; DeclareMatrixClass looks it up to set the class's __doc__
    // attribute.
    reg.AddFor<K, C>("__class__", Plain(text));
  });
  // Each row is expanded once per kind, because the class names, variable letters and example
  // results differ between the four classes.
  for (const Item &item : kItems) {
    ForEachKind([&]<class K, class C>() {
      const boost::format filled = FormatDocstring(item.text, FillValues<K, C>());
      if (item.signature != nullptr) {
        // The signature is a formatter of its own and takes no values, so it must not contain
        // placeholders.
        reg.AddFor<K, C>(item.name, Plain(item.signature), filled);
      } else {
        reg.AddFor<K, C>(item.name, filled);
      }
    });
  }
  return reg;
}

DocstringRegistry MakeConvertToMatrixDocstrings() {
  DocstringRegistry reg;
  // Stored under the plain key, without a kind, because one module function serves all four
  // polynomial kinds and DeclareConvertToMatrix reads it with Lookup rather than LookupFor. The
  // single signature line covers both overloads, with and without size, whose generated signatures
  // are switched off.
  reg.Add("convert_to_matrix", Plain("convert_to_matrix(poly, size = None)"), Plain(kConvertToMatrix));
  return reg;
}

}  // namespace ostrel
