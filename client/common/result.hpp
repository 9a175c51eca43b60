// Result and solution records of the solver clients.
//
// A result is an ordered sequence of solutions; a solution is an assignment
// of values with its energy and the number of times it was found. The client
// level uses ClientSolution<double> (values in the order of the variables of
// the problem handed to the client, energy NaN when the client gave none).
// Each client specialises ClientResult and Timing with its own extras. The
// loops over the solutions below look for interrupts (Ctrl-C).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/interrupt.hpp"

namespace tessel::client {

template <class Values, class E>
struct SolutionBase {
  Values values{};
  E energy{};
  uint64_t frequency = 1;
};

template <class E = double>
struct ClientSolution : SolutionBase<std::vector<int>, E> {};

template <class S>
struct ResultBase {
  std::vector<S> solutions;
};

template <class Client>
struct ClientResultBase : ResultBase<ClientSolution<double>> {};

// One result type per client type; each client defines its specialisation
// (the solutions from ClientResultBase, then its timing and extras).
template <class Client, class = std::nullptr_t>
struct ClientResult;

// The timing record of each client; its call operator gives the execution
// time in the unit the client documents.
template <class Derived>
struct TimingBase {};

template <class Client, class = std::nullptr_t>
struct Timing;

// Turns the bits of every solution into spins (each 0 becomes -1): clients
// solve Ising problems in binary form under s = 2q - 1.
template <class Result>
Result BitsToSpins(Result result) {
  tessel::utility::InterruptPoll poll;
  for (auto &s : result.solutions) {
    poll.Step(1 + s.values.size());
    for (int &v : s.values)
      if (v == 0) v = -1;
  }
  return result;
}

// "<who> returned the value <value> for variable <variable>, which is neither
// <low> nor <high> (solution <solution>)": a returned value outside the kind's
// domain.
inline std::string ValueFaultText(const char *who, int value, std::size_t variable, int low, int high,
                                  std::size_t solution) {
  return std::string(who) + " returned the value " + std::to_string(value) + " for variable " +
         std::to_string(variable) + ", which is neither " + std::to_string(low) + " nor " + std::to_string(high) +
         " (solution " + std::to_string(solution) + ")";
}

// "<who> returned a solution of <count> values for a problem of <variables>
// variables (solution <solution>)": a solution that does not hold one value
// per variable.
inline std::string RowSizeFaultText(const char *who, std::size_t count, std::size_t variables, std::size_t solution) {
  return std::string(who) + " returned a solution of " + std::to_string(count) + " values for a problem of " +
         std::to_string(variables) + " variables (solution " + std::to_string(solution) + ")";
}

// Checks the values of solutions that a service returned, before anything
// indexes into them: a solution with values holds exactly one per variable of
// the problem (`variables`), each `low` or `high`. A solution without values
// (a service may send energies alone) is not checked. The first fault is
// handed to `fail` as a message naming the solution's position; `fail` throws.
template <class Solutions, class Fail>
void CheckSolutionValues(const Solutions &solutions, std::size_t variables, int low, int high, const char *who,
                         Fail &&fail) {
  tessel::utility::InterruptPoll poll;
  for (std::size_t i = 0; i < solutions.size(); ++i) {
    const auto &values = solutions[i].values;
    poll.Step(1 + values.size());
    if (values.empty()) continue;
    if (values.size() != variables) fail(RowSizeFaultText(who, values.size(), variables, i));
    for (std::size_t v = 0; v < values.size(); ++v)
      if (values[v] != low && values[v] != high) fail(ValueFaultText(who, values[v], v, low, high, i));
  }
}

// The common base of every solver client. It has no virtual functions: the
// solver reaches its client through a variant over the client types.
template <class Client>
class IClient {};

}  // namespace tessel::client
