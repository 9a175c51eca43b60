// Every solve pipeline of the Fujitsu Digital Annealer v4 client.
#include "solver/clients/fujitsu_da.hpp"
#include "solver/pipeline.hpp"

template struct tessel::Pipeline<tessel::client::fujitsu::DA4SolverClient>;
