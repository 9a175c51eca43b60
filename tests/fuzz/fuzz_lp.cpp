// Fuzz target of the LP reader: any input either loads or fails with an
// exception, and a loaded model written back as LP text reads again without
// a syntax error.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <string_view>

#include "loader/loader.hpp"
#include "tao/pegtl/parse_error.hpp"

using tessel::loader::ReadLp;
using tessel::loader::WriteLp;

// The formulations whose slack grows with the logarithm of a range at most
// (the unary and linear ones can be made to build huge slacks from a short
// file) and the relaxations.
static const InequalityFormulation kFormulations[] = {
    InequalityFormulation::Default,    InequalityFormulation::Binary,           InequalityFormulation::InverseBinary,
    InequalityFormulation::Relaxation, InequalityFormulation::RelaxationLinear, InequalityFormulation::RelaxationQuadra};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool quiet = [] {
    std::cerr.setstate(std::ios::failbit);  // the reader reports syntax errors there
    return true;
  }();
  (void)quiet;
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const auto formulation = kFormulations[size % std::size(kFormulations)];
  const int method = static_cast<int>(size % 4);
  tessel::loader::LoadResult loaded;
  try {
    loaded = ReadLp(text, "fuzz.lp", formulation, method);
  } catch (const std::exception &) {
    return 0;
  }
  std::string written;
  try {
    written = WriteLp(loaded.first);
  } catch (const std::invalid_argument &) {
    return 0;  // a model the LP format cannot hold (a label, a non-finite number)
  }
  try {
    ReadLp(written, "written.lp", formulation, method);
  } catch (const tao::pegtl::parse_error &e) {
    std::cout << "written text does not parse: " << e.what() << "\n" << written;
    __builtin_trap();
  } catch (const std::exception &) {
  }
  return 0;
}
