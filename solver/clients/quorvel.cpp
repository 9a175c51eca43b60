// Every solve pipeline of the maker's annealing engine.
#include "solver/clients/quorvel.hpp"
#include "solver/pipeline.hpp"

template struct tessel::Pipeline<tessel::client::QuorvelClient>;
