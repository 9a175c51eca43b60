// Every solve pipeline of the D-Wave quantum sampler.
#include "solver/clients/dwave.hpp"
#include "solver/pipeline.hpp"

template struct tessel::Pipeline<tessel::client::DWaveSamplerClient>;
