// Every solve pipeline of the Fujitsu Digital Annealer v3 client.
#include "solver/clients/fujitsu_da.hpp"
#include "solver/pipeline.hpp"

template struct tessel::Pipeline<tessel::client::fujitsu::DA3SolverClient>;
