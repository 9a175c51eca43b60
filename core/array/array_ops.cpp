// Shape rules of the element-wise array operations.
#include "core/array/array_ops.hpp"

#include <stdexcept>
#include <string>

namespace tessel {

std::string ShapeText(const ArrayShape &shape) {
  std::string s = "(";
  for (std::size_t a = 0; a < shape.size(); ++a) {
    if (a > 0) s += ", ";
    s += std::to_string(shape[a]);
  }
  if (shape.size() == 1) s += ",";
  return s + ")";
}

ArrayShape BroadcastShapes(const ArrayShape &a, const ArrayShape &b) {
  const ArrayShape &longer = a.size() >= b.size() ? a : b;
  const ArrayShape &shorter = a.size() >= b.size() ? b : a;
  ArrayShape out(longer);
  // Axes of the longer shape before this index have no partner and keep their extent. For (4, 1,
  // 3) with (2, 3), lead is 1, so 2 meets the 1, 3 meets 3, and the result is (4, 2, 3).
  const std::size_t lead = longer.size() - shorter.size();
  for (std::size_t j = 0; j < shorter.size(); ++j) {
    std::size_t &e = out[lead + j];
    const std::size_t n = shorter[j];
    // An extent 0 in e survives a 1 here, and an e of 1 takes a 0 below, so 0 pairs only with 0 or
    // 1.
    if (e == n || n == 1) continue;
    if (e == 1) {
      e = n;
      continue;
    }
    throw xt::broadcast_error("Incompatible dimension of arrays, compile in DEBUG for more info");
  }
  return out;
}

bool FitsIntoShape(const ArrayShape &target, const ArrayShape &operand) {
  const ArrayShape s = BroadcastShapes(target, operand);
  if (s.size() > target.size()) throw xt::broadcast_error("Broadcast shape has fewer elements than original expression.");
  // A target that already has an extent 0 can also return here; walking it visits no element.
  if (s == target) return true;
  // s differs from the target only where the target has extent 1.
  for (std::size_t e : s)
    if (e == 0) return false;
  throw std::invalid_argument("an operand of shape " + ShapeText(operand) + " cannot be broadcast into a view of shape " +
                              ShapeText(target) + ": only the view's own elements can be written");
}

}  // namespace tessel
