// Every solve pipeline of the Qiskit QAOA client.
#include "solver/clients/qaoa.hpp"
#include "solver/pipeline.hpp"

template struct tessel::Pipeline<tessel::client::QiskitClient>;
