// The QAOA clients' bridge to the runner package: the runner set-up, the
// runner call and the decoding of its answer. Every entry takes the
// interpreter lock and runs on the calling thread.
#include "client/qaoa/qaoa_bridge.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/common/finite.hpp"
#include "client/common/python_bridge.hpp"
#include "client/qaoa/qaoa_client.hpp"
#include "core/coef.hpp"
#include "core/interrupt.hpp"

namespace py = pybind11;

namespace tessel::client::qaoa {

namespace {

// Returns the same Python object when it is already a list; any other iterable, such as a tuple,
// is copied into a new list, and an object that cannot be iterated raises.
py::list AsList(const py::handle &object) {
  if (py::isinstance<py::list>(object)) return py::reinterpret_borrow<py::list>(object);
  return py::list(py::reinterpret_borrow<py::object>(object));
}

// The runner's `run` with the terms and the groups; its answer as a list.
py::list CallRunnerRun(const PythonHandle &runner, const py::dict &terms, const Groups &groups) {
  // An empty handle has no object to look `run` up on, so `InitializeRunner` must have filled it
  // before a job starts.
  if (!runner) throw std::runtime_error("client object must be initialized.");
  py::list group_list;
  for (const auto &g : groups) {
    py::list inner;
    for (uint32_t v : g) inner.append(py::int_(v));
    group_list.append(inner);
  }
  // A Python exception raised inside `run` leaves here as a pybind11 C++ exception, so no partial
  // result is built.
  py::object answer = runner->attr("run")(terms, py::none(), py::arg("parameters") = py::none(),
                                          py::arg("group_list") = group_list, py::arg("init_ones") = py::none());
  return AsList(answer);
}

// (values, count) of each sample: values a sequence (not text) of integers
// of 32 bits (IntegerValueFromPython), the count through Python's int() and
// kept in 64 bits.
std::vector<std::pair<std::vector<int>, uint64_t>> DecodeSamples(const py::handle &samples) {
  const py::list list = AsList(samples);
  std::vector<std::pair<std::vector<int>, uint64_t>> out;
  out.reserve(list.size());
  tessel::utility::InterruptPoll poll;
  for (const auto &item : list) {
    const py::list sample = AsList(item);
    // The elements stay Python objects here so that each can be checked on its own below and a bad
    // one reported with its position and sample number.
    const auto items = py::object(sample[0]).cast<std::vector<py::object>>();  // text is refused here
    py::object count = sample[1];
    // Covers counts that are not Python ints, such as NumPy integers; a float is truncated, so 3.0
    // becomes 3.
    if (!py::isinstance<py::int_>(count)) count = py::int_(count);
    // The added 1 makes a sample without values still count as work.
    poll.Step(1 + items.size());
    std::vector<int> values;
    values.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
      values.push_back(IntegerValueFromPython(items[i], "The QAOA runner", i, out.size()));
    // The cast throws on a negative count or one beyond 64 bits. Until this append, `out.size()`
    // is the index of the sample being decoded, which the loop above relies on for its messages.
    out.emplace_back(std::move(values), count.cast<uint64_t>());
  }
  return out;
}

std::map<std::string, double> ToTimingMap(const py::handle &timing) {
  const py::dict dict = py::isinstance<py::dict>(timing) ? py::reinterpret_borrow<py::dict>(timing)
                                                         : py::dict(py::reinterpret_borrow<py::object>(timing));
  std::map<std::string, double> out;
  // Every entry must convert, to a string key and a double value; a single None among the times
  // fails the whole job.
  for (const auto &[key, value] : dict) out[key.cast<std::string>()] = value.cast<double>();
  return out;
}

// Integer coefficients go over as Python ints, which have no fixed width, so a 64-bit value above
// 2^53 is not rounded as it would be in a float.
template <class C>
py::object Coefficient(C c) {
  if constexpr (CoefTraits<C>::kIsInteger)
    return py::int_(c);
  else
    return py::float_(c);
}

// The job: terms from `fill` (which gives the number of variables they and
// the groups name), then the run, then each sample (its values spins, each
// -1 or 1), brought to the cover's variables, with its energy from `energy`.
template <class Fill, class Energy>
QaoaRunResult Run(const PythonHandle &runner, const Groups &groups, Cover cover, Fill &&fill, Energy &&energy) {
  // Declared before any Python object of the job, so those objects are destroyed first, while the
  // lock is still held.
  py::gil_scoped_acquire gil;
  py::dict terms;
  // `named` is one past the highest index in use. With a term on (0, 2) and a group {3, 4}, `fill`
  // gives 3 and the groups raise it to 5.
  std::size_t named = fill(terms);
  for (const auto &g : groups)
    for (uint32_t v : g) named = std::max<std::size_t>(named, std::size_t{v} + 1);
  const py::list answer = CallRunnerRun(runner, terms, groups);
  QaoaRunResult result;
  auto decoded = DecodeSamples(answer[0]);
  result.samples.reserve(decoded.size());
  tessel::utility::InterruptPoll poll;
  for (std::size_t k = 0; k < decoded.size(); ++k) {
    auto &[values, count] = decoded[k];
    poll.Step(1 + values.size());
    // Checked before any padding, so the reported position is the runner's own. An answer in bits
    // fails at its first 0.
    for (std::size_t i = 0; i < values.size(); ++i)
      if (values[i] != -1 && values[i] != 1)
        throw std::runtime_error(ValueFaultText("The QAOA runner", values[i], i, -1, 1, k));
    if (values.size() < named) throw std::out_of_range("list size is too small");
    // Only lengthens: with 5 values and a cover of 6 variables, the sixth takes `absent`, while a
    // longer sample keeps its extra values. It comes before the energy, which reads the values by
    // variable index.
    if (values.size() < cover.variables) values.resize(cover.variables, cover.absent);
    // Computed before the next line moves `values` away.
    const double e = energy(values);
    result.samples.push_back({std::move(values), e, count});
  }
  result.timing = ToTimingMap(answer[1]);
  return result;
}

template <class C>
QaoaRunResult RunPoly(const PythonHandle &runner, const Poly<Ising, C> &model, const Groups &groups, Cover cover) {
  return Run(
      runner, groups, cover,
      [&](py::dict &terms) {
        std::size_t named = 0;
        for (const auto &[mono, coef] : model) {
          // The empty monomial is the constant. It is left out of the terms but still reaches the
          // energy, which is evaluated on `model` itself.
          if (mono.size() == 0) continue;
          py::tuple key(mono.size());
          for (std::size_t k = 0; k < mono.size(); ++k) key[k] = py::int_(mono[k]);
          CheckFiniteCoefficient(coef);
          terms[key] = Coefficient(coef);
          // Indices in a monomial ascend, so the last is the largest: (1, 4) gives 5.
          named = std::max<std::size_t>(named, std::size_t{mono.back()} + 1);
        }
        return named;
      },
      [&](const std::vector<int> &values) { return static_cast<double>(ProblemEnergy(model, values)); });
}

template <class C>
QaoaRunResult RunMatrix(const PythonHandle &runner, const IsingMatrix<C> &model, WideCoef<C> constant, Cover cover) {
  const std::size_t n = model.size();
  return Run(
      runner, Groups{}, cover,
      [&](py::dict &terms) {
        std::size_t named = 0;
        // Walks the diagonal and the upper triangle, so each pair is sent once with its smaller
        // index first; a diagonal entry becomes a one-index key, the linear term.
        for (std::size_t i = 0; i < n; ++i)
          for (std::size_t k = i; k < n; ++k) {
            const C v = model.at_unchecked(i, k);
            // Zero entries are not sent, so a variable whose entries are all zero may go unnamed.
            // For n = 3 with only (0, 1) nonzero, `named` is 2 and a two-value sample is accepted,
            // then padded from the cover.
            if (CoefTraits<C>::IsZero(v)) continue;
            CheckFiniteCoefficient(v);
            if (k == i)
              terms[py::make_tuple(i)] = Coefficient(v);
            else
              terms[py::make_tuple(i, k)] = Coefficient(v);
            named = std::max(named, k + 1);
          }
        return named;
      },
      [&](const std::vector<int> &values) {
        // Guards the matrix evaluation, which needs a value for each row, in case the cover is
        // smaller than the matrix.
        if (values.size() < n) throw std::out_of_range("list size is too small");
        return static_cast<double>(ProblemEnergy(model, values, constant));
      });
}

}  // namespace

QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &, const Poly<Ising, double> &model,
                      const Groups &groups, Cover cover) {
  return RunPoly(runner, model, groups, cover);
}
QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &, const Poly<Ising, int> &model,
                      const Groups &groups, Cover cover) {
  return RunPoly(runner, model, groups, cover);
}
QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &, const Poly<Ising, int64_t> &model,
                      const Groups &groups, Cover cover) {
  return RunPoly(runner, model, groups, cover);
}
// The constant enters only the energies; the runner sees the matrix entries alone.
QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &, const IsingMatrix<double> &model,
                      double constant, Cover cover) {
  return RunMatrix(runner, model, constant, cover);
}
QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &, const IsingMatrix<int> &model,
                      int64_t constant, Cover cover) {
  return RunMatrix(runner, model, constant, cover);
}

void SpinsToBits(std::vector<ClientSolution<double>> &solutions) {
  tessel::utility::InterruptPoll poll;
  for (auto &s : solutions) {
    poll.Step(1 + s.values.size());
    // This is x = (1 - s) / 2, done in place with the energies untouched. It must run once per
    // result: a second pass would turn every 1 into 0.
    for (int &v : s.values) v = v == -1 ? 1 : 0;
  }
}

// Python keeps imported modules, so repeated calls return the same module; a failed import raises.
PythonHandle ImportRunners() {
  py::gil_scoped_acquire gil;
  return MakePythonHandle(py::module_::import("ostrel_qaoa.runners"));
}

std::string RunnerPackageVersion() {
  py::gil_scoped_acquire gil;
  return py::module_::import("ostrel_qaoa").attr("__version__").cast<std::string>();
}

}  // namespace tessel::client::qaoa

namespace tessel::client {

void QiskitClient::InitializeRunner() {
  py::gil_scoped_acquire gil;
  if (!runner_module) runner_module = qaoa::ImportRunners();
  // The token is handed over only at construction, which is why storing a new one has to drop the
  // runner.
  if (!runner) runner = MakePythonHandle(runner_module->attr("QiskitRunner")(py::arg("token") = OptionalStr(token())));
  // Copies of a client share this object, so the settings are assigned on every call; otherwise a
  // run could use those another copy left behind.
  py::object r = *runner;
  r.attr("device") = py::str(device());
  r.attr("backend_name") = OptionalStr(backend());
  r.attr("reps") = parameters.reps();
  r.attr("shots") = parameters.shots();
}

void QulacsClient::InitializeRunner() {
  py::gil_scoped_acquire gil;
  if (!runner_module) runner_module = qaoa::ImportRunners();
  // Built without arguments, so no setting of this client requires a rebuild.
  if (!runner) runner = MakePythonHandle(runner_module->attr("QulacsRunner")());
  py::object r = *runner;
  r.attr("reps") = parameters.reps();
  r.attr("shots") = py::int_(parameters.shots());
}

}  // namespace tessel::client
