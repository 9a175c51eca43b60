// Every solve pipeline of the NEC vector annealing service.
#include "solver/clients/nec.hpp"
#include "solver/pipeline.hpp"

template struct tessel::Pipeline<tessel::client::NECClient>;
