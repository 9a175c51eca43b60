// Readers of the Python arguments of the matrix methods: one- and
// two-dimensional numpy arrays, Python sequences read item by item, and single
// values converted with the binding library's conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core/coef.hpp"
#include "python/integer_arg.hpp"

namespace ostrel {

namespace py = pybind11;

// Calls f.template operator()<E>() for the numpy element types the matrix
// methods take, in their registration order.
template <class F>
void ForEachMatrixDtype(F &&f) {
  f.template operator()<int8_t>();
  f.template operator()<int16_t>();
  f.template operator()<int32_t>();
  f.template operator()<int64_t>();
  f.template operator()<uint8_t>();
  f.template operator()<uint16_t>();
  f.template operator()<uint32_t>();
  f.template operator()<uint64_t>();
  f.template operator()<float>();
  f.template operator()<double>();
}

// The elements of a one-dimensional array in index order, following its
// stride (a view with a step or a reversed view gives its own elements). Valid
// while the array lives.
template <class E>
class StridedElements {
 public:
  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = E;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = E;

    iterator(const char *p, py::ssize_t stride) : p_(p), stride_(stride) {}
    E operator*() const { return Load(p_); }
    iterator &operator++() {
      p_ += stride_;
      return *this;
    }
    difference_type operator-(const iterator &o) const { return stride_ == 0 ? 0 : (p_ - o.p_) / stride_; }
    bool operator==(const iterator &o) const { return p_ == o.p_; }

   private:
    const char *p_;
    py::ssize_t stride_;
  };

  StridedElements(const char *data, std::size_t size, py::ssize_t stride) : data_(data), size_(size), stride_(stride) {}
  std::size_t size() const { return size_; }
  E operator[](std::size_t k) const { return Load(data_ + static_cast<py::ssize_t>(k) * stride_); }
  iterator begin() const { return {data_, stride_}; }
  iterator end() const { return {data_ + static_cast<py::ssize_t>(size_) * stride_, stride_}; }

 private:
  static E Load(const char *p) {
    E v;
    std::memcpy(&v, p, sizeof(E));
    return v;
  }

  const char *data_;
  std::size_t size_;
  py::ssize_t stride_;
};

template <class E, int Flags>
StridedElements<E> NumpyToVector(const py::array_t<E, Flags> &a) {
  if (a.ndim() != 1) throw std::runtime_error("Number of dimensions must be one");
  return {reinterpret_cast<const char *>(a.data()), static_cast<std::size_t>(a.shape(0)), a.strides(0)};
}

// The rows of a two-dimensional C-contiguous array: row i is the run of
// `cols` elements at data + i * row_stride bytes. Valid while the array lives.
template <class E>
struct MatrixBuffer {
  const char *data;
  std::size_t rows;
  std::size_t cols;
  py::ssize_t row_stride;

  E operator()(std::size_t i, std::size_t j) const {
    E v;
    std::memcpy(&v, data + static_cast<py::ssize_t>(i) * row_stride + static_cast<py::ssize_t>(j * sizeof(E)), sizeof(E));
    return v;
  }
};

template <class E, int Flags>
MatrixBuffer<E> GetMatrixBuffer(const py::array_t<E, Flags> &a) {
  if (a.ndim() != 2) throw std::runtime_error("Number of dimensions must be two");
  return {reinterpret_cast<const char *>(a.data()), static_cast<std::size_t>(a.shape(0)), static_cast<std::size_t>(a.shape(1)),
          a.strides(0)};
}

// A cell value read from a Python object: an integer cell takes an integer
// exactly (OverflowError beyond 32 bits) and a real number truncated toward
// zero; a real cell any number, as a double.
template <class C>
C CellValue(const py::handle &h) {
  if constexpr (tessel::CoefTraits<C>::kIsInteger) {
    if (const std::optional<int> v = IntegerValue(h)) return *v;
  }
  return tessel::ToCoef<C>(LoadOrThrow<double>(h));
}

// Any other value numpy reads as an array of numbers, as numpy infers its
// type (no cast to a narrower type, which could change values): taken only
// in the binding library's conversion pass, after every overload that takes
// the value as it is.
struct InferredArray {
  py::array array;
};

// The elements of a one-dimensional array of numbers as E: bools and integers
// (E int64_t, or uint64_t for unsigned 64-bit ones) and reals (E double)
// widen without loss; f gets StridedElements<E>. Any other dimension count
// is refused as NumpyToVector refuses it.
template <class F>
auto WithWidenedElements(const py::array &a, F &&f) {
  if (a.ndim() != 1) throw std::runtime_error("Number of dimensions must be one");
  const char kind = a.dtype().kind();
  if (kind == 'f') return f(NumpyToVector(py::array_t<double, py::array::forcecast>::ensure(a)));
  if (kind == 'u' && a.dtype().itemsize() == 8) return f(NumpyToVector(py::array_t<uint64_t>::ensure(a)));
  return f(NumpyToVector(py::array_t<int64_t, py::array::forcecast>::ensure(a)));
}

// Rows of a Python sequence of rows, fetched on demand: row(i) is item i taken
// as a sequence (an item that is not one raises TypeError), kept until
// another row is asked for.
class LazyRows {
 public:
  explicit LazyRows(py::sequence rows) : rows_(std::move(rows)) {}
  std::size_t size() const { return py::len(rows_); }
  const py::sequence &operator()(std::size_t i) {
    if (i != current_) {
      row_ = py::sequence(py::object(rows_[i]));
      current_ = i;
    }
    return row_;
  }

 private:
  py::sequence rows_;
  py::sequence row_;
  std::size_t current_ = static_cast<std::size_t>(-1);
};

}  // namespace ostrel

namespace pybind11::detail {

template <>
struct type_caster<ostrel::InferredArray> {
  PYBIND11_TYPE_CASTER(ostrel::InferredArray, const_name("numpy.ndarray"));
  bool load(handle src, bool convert) {
    if (!convert || !src) return false;
    PyObject *a = AsArray(src.ptr());
    if (a == nullptr) {
      PyErr_Clear();
      return false;
    }
    value.array = reinterpret_steal<array>(a);
    const char kind = value.array.dtype().kind();
    return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f';
  }
  static handle cast(const ostrel::InferredArray &v, return_value_policy, handle) { return v.array.inc_ref(); }

 private:
  // numpy.asarray(o): the array numpy makes of o with the type it infers.
  static PyObject *AsArray(PyObject *o) { return npy_api::get().PyArray_FromAny_(o, nullptr, 0, 0, 0, nullptr); }
};

}  // namespace pybind11::detail
