// Shape arithmetic shared by every array kind.
#include <limits>
#include <stdexcept>
#include <string>

#include "core/array/poly_array.hpp"

namespace tessel {

std::size_t ElementCount(const ArrayShape &shape) {
  std::size_t nonzero = 1;
  bool has_zero = false;
  for (std::size_t e : shape) {
    if (e == 0) {
      has_zero = true;
      continue;
    }
    if (nonzero > kMaxArrayElements / e) throw std::length_error("array is too big");
    nonzero *= e;
  }
  return has_zero ? 0 : nonzero;
}

ArrayStrides RowMajorStrides(const ArrayShape &shape) {
  ElementCount(shape);  // keeps the running product below inside 64 bits
  ArrayStrides strides(shape.size(), 0);
  std::size_t run = 1;
  for (std::size_t a = shape.size(); a-- > 0;) {
    strides[a] = shape[a] == 1 ? 0 : static_cast<std::ptrdiff_t>(run);
    run *= shape[a];
  }
  return strides;
}

void ThrowAtElement(const IntegerOverflow &e, const ArrayShape &shape, std::size_t flat) {
  if (shape.empty()) throw e;
  ArrayShape index(shape.size(), 0);
  for (std::size_t a = shape.size(); a-- > 0;) {
    index[a] = flat % shape[a];
    flat /= shape[a];
  }
  std::string text = "element [";
  for (std::size_t a = 0; a < index.size(); ++a) text += (a ? ", " : "") + std::to_string(index[a]);
  throw IntegerOverflow(e.value(), e.bits(), text + "]: " + e.what());
}

ArrayShape ResolveReshape(const std::vector<int> &entries, std::size_t n) {
  static const char *const kCannotInfer = "Negative axis size cannot be inferred. Shape mismatch.";
  static const char *const kWrongCount = "Cannot reshape with incorrect number of elements. Do you mean to resize?";

  // Negative entries other than one -1 never describe n elements, even when
  // their product is n.
  std::ptrdiff_t unknown = -1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] < -1 || (entries[i] == -1 && unknown >= 0)) throw std::runtime_error(kWrongCount);
    if (entries[i] == -1) unknown = static_cast<std::ptrdiff_t>(i);
  }

  // Product of the given extents, with overflow noted rather than wrapped.
  std::size_t product = 1;
  bool has_zero = false, overflow = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (static_cast<std::ptrdiff_t>(i) == unknown) continue;
    const auto e = static_cast<std::size_t>(entries[i]);
    if (e == 0) {
      has_zero = true;
    } else if (product > kMaxArrayElements / e) {
      overflow = true;
    } else {
      product *= e;
    }
  }

  ArrayShape shape(entries.size(), 0);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (static_cast<std::ptrdiff_t>(i) != unknown) shape[i] = static_cast<std::size_t>(entries[i]);

  if (unknown >= 0) {
    // The unknown extent is n divided by the others, which must divide n and
    // must not be zero (0 * x = 0 leaves x undetermined).
    if (has_zero || overflow || n % product != 0) throw std::runtime_error(kCannotInfer);
    shape[static_cast<std::size_t>(unknown)] = n / product;
    return shape;
  }
  if (has_zero) {
    if (n != 0) throw std::runtime_error(kWrongCount);
    return shape;
  }
  if (overflow) throw std::runtime_error(n != 0 ? kCannotInfer : kWrongCount);
  if (n % product != 0) throw std::runtime_error(kCannotInfer);
  if (n != product) throw std::runtime_error(kWrongCount);
  return shape;
}

}  // namespace tessel
