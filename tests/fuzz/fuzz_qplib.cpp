// Fuzz target of the QPLIB reader: any input either loads or fails with an
// exception, and a loaded model written back as QPLIB text reads again
// without a format error.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "loader/loader.hpp"

using tessel::loader::QplibLimits;
using tessel::loader::ReadQplib;
using tessel::loader::WriteQplib;

static const InequalityFormulation kFormulations[] = {
    InequalityFormulation::Default,    InequalityFormulation::Binary,           InequalityFormulation::InverseBinary,
    InequalityFormulation::Relaxation, InequalityFormulation::RelaxationLinear, InequalityFormulation::RelaxationQuadra};

// Small enough that a short input cannot make the reader allocate much.
static const QplibLimits kLimits{4096, 4096, 1 << 20};

static bool IsFormatError(const std::string &what) {
  return what.find(" on line ") != std::string::npos || what == "File unexpectedly ended" ||
         what.rfind("Invalid ", 0) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto formulation = kFormulations[size % std::size(kFormulations)];
  const int method = static_cast<int>(size % 4);
  tessel::loader::LoadResult loaded;
  try {
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    loaded = ReadQplib(in, formulation, method, kLimits);
  } catch (const std::exception &) {
    return 0;
  }
  std::string written;
  try {
    written = WriteQplib(loaded.first.LogicalPoly(), loaded.first.Constraints());
  } catch (const std::invalid_argument &) {
    return 0;
  }
  try {
    std::istringstream again(written);
    ReadQplib(again, formulation, method);
  } catch (const std::runtime_error &e) {
    if (IsFormatError(e.what())) {
      std::cout << "written text does not read: " << e.what() << "\n" << written;
      __builtin_trap();
    }
  } catch (const std::exception &) {
  }
  return 0;
}
