// The name tables of the Toshiba clients' enumerations.
#include "python/client/toshiba_bindings.hpp"

namespace ostrel::toshiba {

// Pairs the numbers of the Toshiba enumerations with their Python-side names, one function per
// table. Each table is a function-local static, built on the first call and shared afterwards, so
// callers may keep the reference and no start-up order matters.
const NameTable &PreferNames() {
  static const NameTable table = MakeNameTable({{0, "auto"}, {1, "speed"}});
  return table;
}
const NameTable &StatsNames() {
  static const NameTable table = MakeNameTable({{0, "none"}, {1, "summary"}, {2, "full"}});
  return table;
}
const NameTable &SbmMessageNames() {
  static const NameTable table = MakeNameTable({{0, "finished"}, {1, "timeout"}, {2, "reached"}});
  return table;
}
// Repeats the entries 0 to 2 of SbmMessageNames and adds 3 and 4.
const NameTable &ResultMessageNames() {
  static const NameTable table = MakeNameTable(
      {{0, "finished"}, {1, "timeout"}, {2, "reached"}, {3, "max results"}, {4, "saturated"}});
  return table;
}
const NameTable &RequestDataTypeNames() {
  static const NameTable table = MakeNameTable({{0, "hdf5"}, {1, "matrixmarket"}});
  return table;
}
const NameTable &SolverTypeNames() {
  static const NameTable table = MakeNameTable({{0, "auto"}, {1, "qubo"}, {2, "qplib"}});
  return table;
}

}  // namespace ostrel::toshiba
