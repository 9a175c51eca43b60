// The definitions behind `Pipeline<Client>` (solver/solve.hpp). Included only
// by the per-client translation units, each of which instantiates
//   template struct tessel::Pipeline<Client>;
// so that every pipeline of a client compiles in exactly one place.
#pragma once

#include "solver/solve.hpp"

namespace tessel {

template <class Client>
client::SolverResult<double> Pipeline<Client>::Run(Solver<Client> &s, BinaryModel &m) {
  return s.Solve(m);
}
template <class Client>
client::SolverResult<int> Pipeline<Client>::Run(Solver<Client> &s, BinaryIntModel &m) {
  return s.Solve(m);
}
template <class Client>
client::SolverResult<double> Pipeline<Client>::Run(Solver<Client> &s, IsingModel &m) {
  return s.Solve(m);
}
template <class Client>
client::SolverResult<int> Pipeline<Client>::Run(Solver<Client> &s, IsingIntModel &m) {
  return s.Solve(m);
}
template <class Client>
client::SolverResult<double> Pipeline<Client>::Run(Solver<Client> &s, IntConstraintModel &m) {
  return s.Solve(m);
}

}  // namespace tessel
