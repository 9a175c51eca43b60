// Python values to arrays of numbers: the divisors of a division by a list.
#pragma once

#include <pybind11/pybind11.h>

#include "core/array/array_ops.hpp"

namespace ostrel {

namespace py = pybind11;

// The numbers of an iterable Python value as a row-major array of T (double
// or int). A numpy array of a real or integer type (bool included) keeps its
// shape. Anything else is walked as nested iterables; every other item is
// converted as a Python number argument is: a double divisor from a float,
// an int, a bool or an object with __float__ or __index__; an int divisor
// from an integer by the module's rule (python/integer_arg.hpp: Python and
// NumPy integers and bools, objects with __index__). The walk keeps the
// nested shape when its values fill it (the item count of the last iterable
// walked at each depth), and is one-dimensional otherwise. Refuses a text
// string anywhere in the value (TypeError) and any other item that is no
// number (ValueError "Cannot cast an element of list to double: " or "... to
// int: " with the item's str()). An int divisor (item or numpy element)
// outside the 32-bit range raises OverflowError naming it; it is never
// wrapped.
template <class T>
tessel::NumberArray<T> CastToNumberArray(py::handle value);

extern template tessel::NumberArray<double> CastToNumberArray<double>(py::handle);
extern template tessel::NumberArray<int> CastToNumberArray<int>(py::handle);

}  // namespace ostrel
