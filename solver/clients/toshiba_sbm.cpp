// Every solve pipeline of the Toshiba SBM client.
#include "solver/clients/toshiba.hpp"
#include "solver/pipeline.hpp"

template struct tessel::Pipeline<tessel::client::ToshibaSbmClient>;
