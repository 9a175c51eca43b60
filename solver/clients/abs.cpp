// Every solve pipeline of the ABS QUBO solver.
#include "solver/clients/abs.hpp"
#include "solver/pipeline.hpp"

template struct tessel::Pipeline<tessel::client::ABSClient>;
