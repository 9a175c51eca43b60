// Einstein summation over polynomial arrays.
//
// The subscripts name one axis of an operand per byte; groups are separated
// by ',' and an optional "->" introduces the output subscripts. Every output
// element is the sum, over all values of the subscripts that are not in the
// output, of the product of the matching operand elements. There is no
// implicit output: without "->" (or with nothing after it) every subscript is
// summed and the result is zero-dimensional. Every byte other than ',' is a
// subscript (no ellipsis); axes sharing a subscript must have the same length
// and an axis of length 0 is refused.
//
// Products are formed left to right, ((A * B) * C), and added straight into
// the output element with the pruning rule of the polynomial sum. The
// summed subscripts are visited in order of first appearance, the last one
// fastest. Integer products and sums are exact (in 64 bits, the sums wider):
// an output element is refused (IntegerOverflow naming the element, the
// coefficient and its term) only when a coefficient of its own does not fit
// 32 bits, never for a product or a partial sum. Every stage looks for
// interrupts (the products, the sums of the elements, the building of a
// large one) and ends with KeyboardInterrupt.
#pragma once

#include <string>
#include <vector>

#include "core/array/poly_array.hpp"

namespace tessel {

// Throws std::invalid_argument with the summation's messages for malformed
// subscripts or operands that do not match them.
template <class K, class C>
PolyArray<K, C> EinsteinSum(std::string subscripts, const std::vector<PolyArrayView<K, C>> &operands);

extern template PolyArray<Binary, double> EinsteinSum(std::string, const std::vector<PolyArrayView<Binary, double>> &);
extern template PolyArray<Binary, int> EinsteinSum(std::string, const std::vector<PolyArrayView<Binary, int>> &);
extern template PolyArray<Ising, double> EinsteinSum(std::string, const std::vector<PolyArrayView<Ising, double>> &);
extern template PolyArray<Ising, int> EinsteinSum(std::string, const std::vector<PolyArrayView<Ising, int>> &);

}  // namespace tessel
