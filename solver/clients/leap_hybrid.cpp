// Every solve pipeline of the Leap hybrid solver.
#include "solver/clients/dwave.hpp"
#include "solver/pipeline.hpp"

template struct tessel::Pipeline<tessel::client::LeapHybridSamplerClient>;
