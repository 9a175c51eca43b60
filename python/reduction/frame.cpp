// The non-template parts of the reduction frame and the registration.
#include "python/reduction/frame.hpp"

#include <string>

#include "core/interrupt.hpp"
#include "core/memory.hpp"
#include "python/poly/convert.hpp"
#include "python/reduction/reduction.hpp"

namespace ostrel::reduction {

Elements Elements::Range(int start, int stop, int step) {
  if (step == 0) throw py::value_error("range() arg 3 must not be zero");
  Elements e;
  e.start_ = start;
  e.step_ = step;
  // In 64 bits, so that no distance or value of the 32-bit range overflows.
  const int64_t distance = step > 0 ? int64_t(stop) - start : int64_t(start) - stop;
  const int64_t size = step > 0 ? step : -int64_t(step);
  e.n_ = distance <= 0 ? 0 : static_cast<std::size_t>((distance + size - 1) / size);
  return e;
}

Elements Elements::Items(py::handle iterable) {
  Elements e;
  // The walk runs in native code, where Python looks for neither signals nor
  // memory: an iterable without end must still end, with KeyboardInterrupt
  // on Ctrl-C or with MemoryError before the system's memory is gone.
  tessel::utility::InterruptPoll poll(256);
  for (py::handle item : py::iter(iterable)) {
    poll.Step();
    tessel::utility::RoomForOneMore(e.items_, 0, [](std::size_t n) {
      return "a sequence of " + std::to_string(n) + " elements of an iterable";
    });
    e.items_.push_back(poly::ReadIndex(item));
  }
  e.n_ = e.items_.size();
  return e;
}

namespace {

struct KindRow {
  KindId id;
  const char *prefix;
  bool binary;
  bool (*is_instance)(py::handle);
};

template <class K, class C>
bool IsInstance(py::handle h) {
  return py::isinstance<tessel::Poly<K, C>>(h);
}

// Name prefixes in the order they are tested (the longer prefix first).
const KindRow kByName[] = {
    {KindId::kBinaryInt, "BinaryInt", true, nullptr},
    {KindId::kBinary, "Binary", true, nullptr},
    {KindId::kIsingInt, "IsingInt", false, nullptr},
    {KindId::kIsing, "Ising", false, nullptr},
};
// Classes in the order a first result is tested.
const KindRow kByResult[] = {
    {KindId::kBinary, nullptr, true, &IsInstance<tessel::Binary, double>},
    {KindId::kIsing, nullptr, false, &IsInstance<tessel::Ising, double>},
    {KindId::kBinaryInt, nullptr, true, &IsInstance<tessel::Binary, int>},
    {KindId::kIsingInt, nullptr, false, &IsInstance<tessel::Ising, int>},
};

std::string NameOf(const py::function &func) {
  py::object name = func.attr("__name__");
  if (PyBytes_Check(name.ptr())) return std::string(PyBytes_AS_STRING(name.ptr()), PyBytes_GET_SIZE(name.ptr()));
  if (!PyUnicode_Check(name.ptr())) ThrowCastError(name, "std::string");
  return name.cast<std::string>();
}

}  // namespace

std::optional<KindId> KindFromName(const py::function &func, bool all_kinds) {
  const std::string name = NameOf(func);
  for (const KindRow &row : kByName)
    if ((all_kinds || row.binary) && name.rfind(row.prefix, 0) == 0) return row.id;
  return std::nullopt;
}

KindId KindFromResult(py::handle result, bool all_kinds) {
  for (const KindRow &row : kByResult)
    if ((all_kinds || row.binary) && row.is_instance(result)) return row.id;
  throw std::invalid_argument("Invalid argument");
}

py::object Call(const py::function &func, int64_t value) { return func(py::int_(value)); }
py::object Call(const py::function &func, int64_t a, int64_t b) { return func(py::int_(a), py::int_(b)); }

std::size_t ParameterCount(const py::function &func) {
  return py::len(py::module_::import("inspect").attr("signature")(func).attr("parameters"));
}

void DeclareReductions(py::module_ &m) {
  DefFold<tessel::SumReducer>(m, "sum_poly");
  DefReduction(m, "pair_sum", &PairSum, 2);
  DefFold<tessel::ProductReducer>(m, "product");
  DefFold<tessel::UnionReducer>(m, "union");
  DefFold<tessel::IntersectionReducer>(m, "intersection");
  DefFold<tessel::SymmetricDifferenceReducer>(m, "symmetric_difference");
}

}  // namespace ostrel::reduction
