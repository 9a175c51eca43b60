// Solve pipelines of Fujitsu Digital Annealer variants (one file per two, so they build in parallel).
#include "solver/clients/fujitsu.hpp"
#include "solver/pipeline.hpp"

template struct tessel::Pipeline<tessel::client::fujitsu::DA2PTSolverClient>;
template struct tessel::Pipeline<tessel::client::fujitsu::DA2SolverExpertClient>;
