// Every solve pipeline of the Toshiba SQBM+ client.
#include "solver/clients/toshiba.hpp"
#include "solver/pipeline.hpp"

template struct tessel::Pipeline<tessel::client::ToshibaSqbm2Client>;
