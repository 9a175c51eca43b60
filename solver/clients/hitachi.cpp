// Every solve pipeline of the Hitachi CMOS annealing machine.
#include "solver/clients/hitachi.hpp"
#include "solver/pipeline.hpp"

template struct tessel::Pipeline<tessel::client::HitachiClient>;
