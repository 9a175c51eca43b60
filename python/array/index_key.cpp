// Parsing of index keys.
#include "python/array/index_key.hpp"

#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "python/integer_arg.hpp"

namespace ostrel {

namespace {

// Turns Python index keys into the integer positions and slice items of a ParsedIndexKey, checked
// against the shape. ParseTupleKey first counts the items that consume an axis, then walks the key
// again with a running axis number, while ParseSingleKey treats its one item as belonging to axis
// 0. Both send slices through AddSlice and integers through AddInteger, wrapped in Guarded, which
// settles the exception types that reach the caller. NormalizeIndex holds the bounds rule shared
// by keys and plain integer arguments.
std::string TooManyIndices(std::size_t ndim, std::size_t count) {
  return "too many indices for array: array is " + std::to_string(ndim) + "-dimensional, but " +
         std::to_string(count) + " were indexed";
}

// With extent 5, -2 becomes 3 and -5 becomes 0, while -6 ends at -1 and 5 stays 5, so both are
// refused. An axis of extent 0 refuses every index. The message quotes the index as given, not the
// shifted one.
int NormalizeIndex(int given, std::size_t axis, std::size_t extent) {
  std::int64_t i = given;
  if (i < 0) i += static_cast<std::int64_t>(extent);
  if (i < 0 || static_cast<std::size_t>(i) >= extent)
    throw std::out_of_range("index " + std::to_string(given) + " is out of bounds for axis " + std::to_string(axis) +
                            " with size " + std::to_string(extent));
  return static_cast<int>(i);
}

void AddInteger(py::handle item, std::size_t axis, const tessel::ArrayShape &shape, ParsedIndexKey &out) {
  const int i = NormalizeIndex(LoadOrThrow<int>(item), axis, shape[axis]);
  out.indices.push_back(i);
  out.entries.push_back(tessel::SliceItem::Index(i));
}

void AddSlice(py::handle item, ParsedIndexKey &out) {
  auto part = [&](const char *name) -> std::optional<std::int64_t> {
    py::object v = item.attr(name);
    if (v.is_none()) return std::nullopt;
    return LoadOrThrow<int>(v);
  };
  const auto start = part("start");
  const auto stop = part("stop");
  const auto step = part("step");
  // An absent step stays nullopt and passes; only an explicit zero is refused. Start and stop go
  // on as given, with no wrapping or clamping here.
  if (step && *step == 0) throw std::invalid_argument("slice step cannot be zero");
  if (!start && !stop && !step)
    out.entries.push_back(tessel::SliceItem::All());
  else
    out.entries.push_back(tessel::SliceItem::Range(start, stop, step));
}

// Runs one item's parsing: the parser's own refusals pass, and so does the
// TypeError of a real or complex number where an index is taken (as
// everywhere a whole number is); any other failure (an item that does not
// convert, a Python error on the way) becomes "Invalid index/slice".
template <class F>
void Guarded(F &&f) {
  try {
    f();
  } catch (const std::out_of_range &) {
    throw;
  } catch (const std::invalid_argument &) {
    throw;
  } catch (const std::bad_alloc &) {
    throw;
  } catch (const py::type_error &) {
    // Matches only the C++ py::type_error. A TypeError raised by Python code arrives as
    // py::error_already_set and falls to the last handler.
    throw;
  } catch (...) {
    throw std::invalid_argument("Invalid index/slice");
  }
}

}  // namespace

ParsedIndexKey ParseTupleKey(const py::tuple &key, const tessel::ArrayShape &shape) {
  const std::size_t ndim = shape.size();
  std::size_t counted = 0;
  bool ellipsis = false;
  for (py::handle item : key) {
    if (item.ptr() == Py_Ellipsis) {
      if (ellipsis) throw std::out_of_range("an index can only have a single ellipsis ('...')");
      ellipsis = true;
    } else if (!item.is_none()) {
      ++counted;
    }
  }
  // Keeps axis below ndim in the second pass, where AddInteger reads shape[axis] without a bounds
  // check.
  if (counted > ndim) throw std::out_of_range(TooManyIndices(ndim, counted));

  ParsedIndexKey out;
  out.indices.reserve(key.size());
  out.entries.reserve(key.size());
  std::size_t axis = 0;
  for (py::handle item : key) {
    if (PySlice_Check(item.ptr())) {
      Guarded([&] { AddSlice(item, out); });
      ++axis;
    } else if (item.ptr() == Py_Ellipsis) {
      out.entries.push_back(tessel::SliceItem::Ellipsis());
      // Skips the axes that no other item claims, possibly none. With ndim 4 and key (0, ..., 1),
      // counted is 2, so axis goes from 1 to 3 and the final 1 is checked against the last axis.
      axis += ndim - counted;
    } else if (item.is_none()) {
      out.entries.push_back(tessel::SliceItem::NewAxis());
    } else {
      Guarded([&] { AddInteger(item, axis, shape, out); });
      ++axis;
    }
  }
  return out;
}

ParsedIndexKey ParseSingleKey(py::handle key, const tessel::ArrayShape &shape) {
  // None and Ellipsis consume no axis, so they are accepted even for an empty shape; for an
  // integer this check also protects the read of shape[0].
  const bool counts = !key.is_none() && key.ptr() != Py_Ellipsis;
  if (counts && shape.empty()) throw std::out_of_range(TooManyIndices(0, 1));
  ParsedIndexKey out;
  if (PySlice_Check(key.ptr())) {
    Guarded([&] { AddSlice(key, out); });
  } else if (key.ptr() == Py_Ellipsis) {
    out.entries.push_back(tessel::SliceItem::Ellipsis());
  } else if (key.is_none()) {
    out.entries.push_back(tessel::SliceItem::NewAxis());
  } else {
    Guarded([&] { AddInteger(key, 0, shape, out); });
  }
  return out;
}

std::vector<int> NormalizeIntegerArgs(std::initializer_list<int> args, const tessel::ArrayShape &shape) {
  if (shape.size() < args.size())
    throw std::out_of_range("IndexError: " + TooManyIndices(shape.size(), args.size()));
  std::vector<int> out;
  out.reserve(args.size());
  // Both uses of out.size() are evaluated before push_back runs, so they give the number of
  // earlier arguments, which is the current axis.
  for (int given : args) out.push_back(NormalizeIndex(given, out.size(), shape[out.size()]));
  return out;
}

void CheckAssignKeyCount(std::size_t key_items, const tessel::ArrayShape &shape) {
  if (key_items > shape.size()) throw std::out_of_range("the number of arguments exceeds the dimension of array");
}

}  // namespace ostrel
