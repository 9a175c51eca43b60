// Definition of EinsteinSum; included by the files that instantiate it.
#pragma once

#include <algorithm>
#include <stdexcept>

#include "core/array/einsum.hpp"

namespace tessel {

template <class K, class C>
PolyArray<K, C> EinsteinSum(std::string subscripts, const std::vector<PolyArrayView<K, C>> &operands) {
  using Value = Poly<K, C>;

  // Input part and output part.
  std::string output;
  if (const auto arrow = subscripts.find("->"); arrow != std::string::npos) {
    output = subscripts.substr(arrow + 2);
    subscripts.resize(arrow);
  }
  const std::string &input = subscripts;

  {
    std::string sorted = output;
    std::sort(sorted.begin(), sorted.end(), [](char a, char b) {
      return static_cast<signed char>(a) < static_cast<signed char>(b);
    });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      if (sorted[i] == sorted[i - 1])
        throw std::invalid_argument(std::string("einstein sum subscripts string includes output subscript '") +
                                    sorted[i] + "' multiple times");
    }
  }

  // Records: the output subscripts in the order written, then the summed
  // ones in order of first appearance. extent 0 means "not bound yet".
  std::string labels = output;
  const std::size_t n_out = output.size();
  for (char ch : input)
    if (ch != ',' && labels.find(ch) == std::string::npos) labels += ch;
  const std::size_t n_rec = labels.size();
  std::vector<std::size_t> extent(n_rec, 0), value(n_rec, 0);

  // Bind every axis of every operand to its record.
  struct Axis {
    std::size_t record;
    std::ptrdiff_t stride;
  };
  std::vector<std::vector<Axis>> axes(operands.size());
  auto dimension_error = [] {
    throw std::invalid_argument("dimension of array does not match the number of indices in equation");
  };
  std::size_t k = 0, l = 0, p = 0;
  for (;;) {
    if (k == operands.size()) {
      if (input.find_first_not_of(',', p) != std::string::npos)
        throw std::invalid_argument(
            "fewer operands provided to einstein sum function than specified in the subscripts string");
      break;
    }
    const auto &op = operands[k];
    if (p == input.size()) {
      if (op.ndim() != l) dimension_error();
      break;
    }
    const char ch = input[p++];
    if (ch == ',') {
      if (op.ndim() != l) dimension_error();
      ++k;
      l = 0;
      continue;
    }
    if (l >= op.ndim()) dimension_error();
    const std::size_t r = labels.find(ch);
    const std::size_t n = op.shape()[l];
    if (n == 0 || (extent[r] != 0 && extent[r] != n))
      throw std::invalid_argument("operands could not be broadcast together with remapped shapes");
    extent[r] = n;
    axes[k].push_back({r, op.strides()[l]});
    ++l;
  }
  if (k + 1 < operands.size())
    throw std::invalid_argument(
        "more operands provided to einstein sum function than specified in the subscripts string");

  ArrayShape out_shape(extent.begin(), extent.begin() + static_cast<std::ptrdiff_t>(n_out));
  PolyArray<K, C> result(out_shape);
  if (result.size() == 0) return result;

  // Advances the odometer over records [from, to): the last one fastest.
  // Returns false once it has wrapped around completely.
  auto advance = [&](std::size_t from, std::size_t to) {
    for (std::size_t r = to; r-- > from;) {
      if (++value[r] < extent[r]) return true;
      value[r] = 0;
    }
    return false;
  };
  auto element = [&](std::size_t op) -> const Value & {
    std::ptrdiff_t pos = operands[op].offset();
    for (const Axis &ax : axes[op]) pos += static_cast<std::ptrdiff_t>(value[ax.record]) * ax.stride;
    return (*operands[op].storage())[static_cast<std::size_t>(pos)];
  };

  const std::size_t n_ops = operands.size();
  for (std::size_t e = 0; e < result.size(); ++e) {
    Value &out = result[e];
    do {
      if (n_ops == 1) {
        out += element(0);
      } else if (n_ops > 1) {
        Value product(element(0));
        for (std::size_t op = 1; op < n_ops; ++op) product *= element(op);
        out += product;
      } else {
        out += C(1);
      }
    } while (advance(n_out, n_rec));
    advance(0, n_out);
  }
  return result;
}

}  // namespace tessel
