// Docstrings of `Solver`.
#include <string>

#include <boost/format.hpp>

#include "python/solver/solver_binding.hpp"

namespace ostrel::solver_binding {

namespace {

using boost::format;

// Builds the documentation table for the Python `Solver` class. The constants hold plain text, and
// MakeSolverDocstrings parses each one as a boost::format, files it under a Python member name and
// hands the finished registry back by value. Registration code then fetches a text by that same
// name, as DefPolySolves does with Lookup("solve"), so a key and its lookup must change together.
// Because the texts are parsed as format strings, a literal percent sign in one must be doubled.
const char *kClass =
    "A class that provides an interface for solving input and logical models with a specified client.\n"
    "The ``solver`` class abstracts the hardware specifications of the Ising machines and provides an interface "
    "that integrates the differences among various Ising machine clients.\n"
    "\n"
    "Note:\n"
    "    Acceptable clients are described in the :ref:`references<client-top>`\n";

// A raw literal, so quotes, line breaks and indentation reach Python exactly as typed; a closing
// parenthesis directly followed by a double quote would end the text early. The sample output can
// be checked by hand: at q = (1, 1, 0), f = 2*1*1*0 - 1*1 + 0 + 1 = 0, the lowest value f takes
// over the eight bit patterns.
const char *kInit = R"(Constructor

Args:
    client (Client class, optional): A client class for a specific Ising machine or optimizer. Defaults to None.
    chain_strength (float, optional): A parameter for controlling the quadratic interactions within the connected physical bits of a given solver for forming chains. It is set to 1.0 by default.

.. admonition:: Example

    .. code-block:: python

        from ostrel import BinarySymbolGenerator, Solver
        from ostrel.client import QuorvelClient

        gen = BinarySymbolGenerator()
        q = gen.array(3)
        f = 2 * q[0] * q[1] * q[2] - q[0] * q[1] + q[2] + 1

        client = QuorvelClient()
        client.token = "xxxxxxxx"
        client.parameters.timeout = 1000
        solver = Solver(client)
        result = solver.solve(f)

    >>> f
    2 q_0 q_1 q_2 - q_0 q_1 + q_2 + 1
    >>> [(solution.energy, q.decode(solution.values)) for solution in result]
    [(0.0, array([1., 1., 0.]))]
)";

// One text covers the whole overload family. DefPolySolves attaches it to the real-coefficient
// binary polynomial overload, which it registers first, and gives the other polynomial overloads
// an empty string, so the text isn't repeated for each of them.
const char *kSolve = R"(Solve a given input or logical model.

    .. rubric:: Overloads:

    * solve(*model*)
    * solve(*poly*)
    * solve(*matrix*, *constant*)
    * solve(*constraint*)

Args:
    model (:class:`~ostrel.BinaryQuadraticModel`, :class:`~ostrel.BinaryIntQuadraticModel`, :class:`~ostrel.IsingQuadraticModel` or :class:`~ostrel.IsingIntQuadraticModel`): Input quadratic model.
    poly (:class:`~ostrel.BinaryPoly`, :class:`~ostrel.BinaryIntPoly`, :class:`~ostrel.IsingPoly` or :class:`~ostrel.IsingIntPoly`): Input polynomial. It is internally converted to a Quadratic Model.
    matrix (:class:`~ostrel.BinaryMatrix`, :class:`~ostrel.BinaryIntMatrix`, :class:`~ostrel.IsingMatrix` or :class:`~ostrel.IsingIntMatrix`): Input matrix. It is internally converted to a Quadratic Model.
    constant (:obj:`int` or :obj:`float`, optional): A constant value added to the above matrix. The type is according to the coefficients of the matrix.
    constraint (:class:`~ostrel.constraint.BinaryConstraint`, :class:`~ostrel.constraint.BinaryConstraintTerm`, :class:`~ostrel.constraint.BinaryConstraints`, :class:`~ostrel.constraint.BinaryIntConstraint`, :class:`~ostrel.constraint.BinaryIntConstraintTerm` or :class:`~ostrel.constraint.BinaryIntConstraints`): Input constraint(s).

Returns:
    :class:`~ostrel.SolverResult` or :class:`~ostrel.SolverResultInt`: Solver's result class whose type is depending on the client.
)";

// Adjacent literals are joined with nothing between them, so the space ending one piece is what
// separates its last word from the next piece; line breaks come only from the explicit \n.
const char *kClientResult =
    "Gives the result class of the physical model, returned by the client used as the driver for the solver "
    "class.\nFor more details, see the result class of the client used for the driver. For example, "
    ":obj:`~ostrel.client.QuorvelClientResult` if Ostrel Annealing Engine client is used.\n";

// The D-Wave sampler stage shows the order behind this wording: it calls StoreLogicalResult first
// and passes what that returns to ToSolverResult.
const char *kLogicalResult =
    "Gives the result class of the logical model.\nThe result of the logical model is the one before the filtering "
    "based on constraints.\n\n:type: :obj:`~ostrel.LogicalResult`\n";

const char *kClient =
    "A client class of Ostrel SDK.\nSelect one client class from :ref:`reference of clients <client-top>`.\n";

// The D-Wave sampler stage passes this value to AddChainCouplings; for real coefficients it first
// refuses one that makes a chain strength non-finite, before the service is contacted.
const char *kChainStrength =
    "A parameter for controlling the quadratic interactions within the connected physical bits of a given solver "
    "for forming chains.\nSet to 1.0 by default.\n\n:type: :obj:`float`\n";

const char *kFilterSolution =
    "Boolean value that specifies whether the solutions are filtered based on given constraints.\nSet to "
    ":obj:`True` by default.\nIf set to :obj:`False`, the solutions that do not satisfy the constraint condtions "
    "will also be output.\n\n:type: :obj:`bool`\n";

const char *kSortSolution =
    "Boolean value that specify whether the output solutions are sorted in order of best solution first.\nSet to "
    ":obj:`True` by default. If set to :obj:`False`, solutions are output in the order given by the Ising machine "
    "used as the driver.\n\n:type: :obj:`bool`\n";

const char *kDeduplicate =
    "Boolean value that specifies whether to output identical solutions found in the calculation.\nWhen set to "
    ":obj:`True`, only one of multiple identical solutions will be output. When set to :obj:`False`, all of "
    "multiple identical solutions will be output.\nSet to :obj:`True` by default.\n\n:type: :obj:`bool`\n";

// The unit matches ClientTraits::ExecutionTimeMs, whose fractions are dropped, not rounded: a
// D-Wave access time of 15700 microseconds is 15.7 ms and gives 15.
const char *kExecutionTime =
    "The execution time in the most recent job, measured in milliseconds.\n\n:type: :obj:`int`\n";

}  // namespace

DocstringRegistry MakeSolverDocstrings() {
  DocstringRegistry r;
  // A format with no directives renders as an empty string; it fills the signature slot of entries
  // that aren't called with arguments of their own.
  const format empty("");
  r.Add("__class__", empty, format(kClass));
  r.Add("__init__", format("__init__(client=None)"), format(kInit));
  // The generic signature stands for all overloads, whose parameter names differ (poly, model,
  // matrix with constant, constraint).
  r.Add("solve", format("solve(*args, **kwargs)"), format(kSolve));
  r.Add("client_result", empty, format(kClientResult));
  r.Add("logical_result", empty, format(kLogicalResult));
  r.Add("client", empty, format(kClient));
  // Both slots are empty, so the name has an entry but no text.
  r.Add("embedding_time_limit", empty, empty);
  r.Add("chain_strength", empty, format(kChainStrength));
  r.Add("filter_solution", empty, format(kFilterSolution));
  r.Add("sort_solution", empty, format(kSortSolution));
  r.Add("deduplicate", empty, format(kDeduplicate));
  r.Add("execution_time", empty, format(kExecutionTime));
  return r;
}

}  // namespace ostrel::solver_binding
