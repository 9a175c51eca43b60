// Conversions between Python values and polynomial arrays.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core/array/poly_array.hpp"
#include "core/interrupt.hpp"
#include "core/memory.hpp"
#include "python/array_registry.hpp"

namespace ostrel {

namespace py = pybind11;

// A new array of the kind made from an iterable Python value: an array of the
// kind is copied; a numpy array of a numeric element type is read through its
// strides; a 0-d numpy array of another type gives the 0-d array of its
// element; anything else is walked as nested iterables whose leaves are
// polynomials of the kind, real numbers (floats, NumPy real scalars of every
// precision) or integers (Python ints but bools, NumPy integer and bool
// scalars, other objects with __index__ that are no polynomials), a 0-d numpy
// array standing for its element. A complex number is no leaf. The walk keeps
// the nested shape when its leaves fill it (a NumPy array of any element type
// its own shape), and is one-dimensional otherwise. Numbers
// become constants by the kind's rule (ConstantPoly): every number is a real
// coefficient of the real kinds; the integer kinds take an integer exactly
// (OverflowError naming it beyond 32 bits, as python/integer_arg.hpp's rule
// says), truncate reals and refuse a real without a 32-bit integer value
// (OverflowError, or ValueError for NaN).
// Refuses a text string anywhere in the value (TypeError), a value that
// contains itself or is nested beyond any sensible depth, and every other
// leaf (ValueError "Cannot cast an element of list to Poly: " + str(leaf)).
template <class K, class C>
tessel::PolyArray<K, C> ToPolyArray(py::handle value);

// A value that an array of coefficient type C is compared with, read as an
// array of the real kind: the leaves that ToPolyArray takes for the array's
// kind, each as a real element (its polynomials as their exact real copies,
// a real number as itself, never truncated, an integer of any size as
// IntegerAsReal's number, never refused for its size), and complex numbers
// as ComplexAsCompared reads them (python/integer_arg.hpp).
template <class K, class C>
tessel::PolyArray<K, double> ToComparedPolyArray(py::handle value);

// The leaves of a value walked as nested iterables, in walking order, and the
// shape they take: the item count of the last iterable walked at each depth
// (every extent of an empty NumPy array, which has no items to walk) when
// those counts multiply to the number of leaves, one axis otherwise.
// Every item on which iter() succeeds is walked one level deeper; any other
// item becomes a leaf through to_leaf(item), which throws to refuse it. A
// polynomial array or view of any kind (with at least one axis) is not
// iterated: it gives its extents as the counts of its depths and its
// elements, in row-major order, as items for to_leaf. A text string, which
// iterates to strings without end, is refused anywhere in the value with
// TypeError, and so are a value that contains itself and nesting beyond any
// sensible depth (ValueError); each message is `cannot_cast` followed by the
// reason or the item's str(). A pending Ctrl-C ends the walk within a few
// hundred steps (tessel::utility::KeyboardInterrupt), and the leaves are
// gathered under the memory guard (tessel::utility::RoomForOneMore), so a
// value without end ends too.
template <class Leaf>
struct NestedLeaves {
  tessel::ArrayShape shape;
  std::vector<Leaf> leaves;
};

bool IsIterable(py::handle item);
tessel::ArrayShape NestedShape(const std::vector<std::size_t> &counts, std::size_t leaves);

template <class Leaf, class ToLeaf>
NestedLeaves<Leaf> WalkNested(py::handle value, const std::string &cannot_cast, ToLeaf &&to_leaf) {
  // Deeper than this no array has axes, and the native stack must hold.
  constexpr std::size_t kMaxNesting = 512;
  std::vector<Leaf> leaves;
  std::vector<std::size_t> counts;
  std::vector<PyObject *> open;  // the iterables being walked, outermost first
  // Each step may be a Python iteration step of its own; ask often.
  tessel::utility::InterruptPoll poll(256);
  auto refuse_text = [&](py::handle item) { throw py::type_error(cannot_cast + py::str(item).cast<std::string>()); };
  auto add_leaf = [&](py::handle item) {
    tessel::utility::RoomForOneMore(leaves, 0, [](std::size_t n) { return "an array of " + std::to_string(n) + " elements"; });
    leaves.push_back(to_leaf(item));
  };
  auto walk = [&](auto &self, py::handle v, std::size_t depth) -> void {
    if (depth >= kMaxNesting) throw py::value_error(cannot_cast + "the value is nested too deeply");
    if (const ArrayReader *array = ArrayReaderOf(v.ptr())) {
      const std::vector<std::size_t> extents = array->shape(v);
      if (!extents.empty()) {
        if (counts.size() < depth + extents.size()) counts.resize(depth + extents.size(), 0);
        std::copy(extents.begin(), extents.end(), counts.begin() + static_cast<std::ptrdiff_t>(depth));
        array->elements(v, [&](py::handle element) {
          poll.Step();
          add_leaf(element);
        });
        return;
      }
    }
    // An empty NumPy array has axes that iterating it does not reach (those
    // after its first one of length 0): its shape gives them all.
    if (py::isinstance<py::array>(v)) {
      const auto array = py::reinterpret_borrow<py::array>(v);
      const auto axes = static_cast<std::size_t>(array.ndim());
      if (axes > 0 && array.size() == 0) {
        if (counts.size() < depth + axes) counts.resize(depth + axes, 0);
        for (std::size_t a = 0; a < axes; ++a)
          counts[depth + a] = static_cast<std::size_t>(array.shape(static_cast<py::ssize_t>(a)));
        return;
      }
    }
    if (counts.size() <= depth) counts.resize(depth + 1, 0);
    counts[depth] = 0;
    open.push_back(v.ptr());
    for (py::handle item : py::iter(v)) {
      poll.Step();
      if (PyUnicode_Check(item.ptr())) refuse_text(item);
      if (IsIterable(item)) {
        for (PyObject *o : open)
          if (o == item.ptr()) throw py::value_error(cannot_cast + "a value that contains itself");
        self(self, item, depth + 1);
      } else {
        add_leaf(item);
      }
      ++counts[depth];
    }
    open.pop_back();
  };
  if (PyUnicode_Check(value.ptr())) refuse_text(value);
  walk(walk, value, 0);
  tessel::ArrayShape shape = NestedShape(counts, leaves.size());
  return {std::move(shape), std::move(leaves)};
}

// The shape a tuple of extents stands for; each item is an unsigned 64-bit
// integer, refused as LoadOrThrow refuses it (python/integer_arg.hpp: a real
// with TypeError, anything else with the binding library's cast error).
tessel::ArrayShape ArgsToShape(const py::tuple &items);

// Each item of a tuple as a signed 32-bit integer, refused as above.
std::vector<int> ArgsToIntVector(const py::tuple &items);

// A C-contiguous numpy array of the given shape that takes over `values` as
// its memory (a capsule owning them is its base): no copy.
template <class T>
py::array_t<T> VectorToNumpy(std::vector<T> &&values, const tessel::ArrayShape &shape) {
  std::vector<py::ssize_t> extents(shape.begin(), shape.end());
  if (values.empty()) return py::array_t<T>(extents);
  std::vector<py::ssize_t> strides(shape.size());
  py::ssize_t step = sizeof(T);
  for (std::size_t a = shape.size(); a-- > 0;) {
    strides[a] = step;
    step *= static_cast<py::ssize_t>(shape[a]);
  }
  auto held = std::make_unique<std::vector<T>>(std::move(values));
  const T *data = held->data();
  py::capsule base(held.get(), [](void *p) { delete static_cast<std::vector<T> *>(p); });
  held.release();
  return py::array_t<T>(extents, strides, data, base);
}

extern template tessel::PolyArray<tessel::Binary, double> ToPolyArray<tessel::Binary, double>(py::handle);
extern template tessel::PolyArray<tessel::Binary, int> ToPolyArray<tessel::Binary, int>(py::handle);
extern template tessel::PolyArray<tessel::Ising, double> ToPolyArray<tessel::Ising, double>(py::handle);
extern template tessel::PolyArray<tessel::Ising, int> ToPolyArray<tessel::Ising, int>(py::handle);
extern template tessel::PolyArray<tessel::Binary, double> ToComparedPolyArray<tessel::Binary, double>(py::handle);
extern template tessel::PolyArray<tessel::Binary, double> ToComparedPolyArray<tessel::Binary, int>(py::handle);
extern template tessel::PolyArray<tessel::Ising, double> ToComparedPolyArray<tessel::Ising, double>(py::handle);
extern template tessel::PolyArray<tessel::Ising, double> ToComparedPolyArray<tessel::Ising, int>(py::handle);

}  // namespace ostrel
