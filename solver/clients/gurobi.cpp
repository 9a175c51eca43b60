// Every solve pipeline of the Gurobi optimiser.
#include "solver/clients/gurobi.hpp"
#include "solver/pipeline.hpp"

template struct tessel::Pipeline<tessel::client::GurobiClient>;
