// Index keys of the array classes: integers (negative ones count from the
// end), slices, Ellipsis and None (a new axis), alone or in a tuple, parsed
// and checked against the shape of the indexed object before anything is
// read or written.
#pragma once

#include <vector>

#include <pybind11/pybind11.h>

#include "core/array/poly_array.hpp"

namespace ostrel {

namespace py = pybind11;

struct ParsedIndexKey {
  // The integer items in key order, each normalised into its axis.
  std::vector<int> indices;
  // One slice item per key item (integers included), for PolyArrayView::Sliced.
  std::vector<tessel::SliceItem> entries;
};

// A tuple key. Refuses a second Ellipsis and more items than axes (None and
// Ellipsis not counted) with std::out_of_range before any item is read; then,
// item by item, an integer outside its axis (std::out_of_range), a zero slice
// step (std::invalid_argument) and anything that is not a valid item
// (std::invalid_argument "Invalid index/slice").
ParsedIndexKey ParseTupleKey(const py::tuple &key, const tessel::ArrayShape &shape);

// A key that is not a tuple: a slice, Ellipsis, None or an integer.
ParsedIndexKey ParseSingleKey(py::handle key, const tessel::ArrayShape &shape);

// The integer arguments of __getitem__(i), (i, j) and (i, j, k), checked and
// normalised into their axes.
std::vector<int> NormalizeIntegerArgs(std::initializer_list<int> args, const tessel::ArrayShape &shape);

// Assigning an array, view or iterable value: a tuple key may not have more
// items than the target has axes (None and Ellipsis counted), and a single
// key needs at least one axis.
void CheckAssignKeyCount(std::size_t key_items, const tessel::ArrayShape &shape);

}  // namespace ostrel
