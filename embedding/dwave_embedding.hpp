// The clique embedding of a model's logical variables into the quantum
// processor named by the sampler client: from the graph cache for the
// processors it holds, else asked of the Ocean packages.
#pragma once

#include <cstdint>
#include <string>

#include "client/dwave/dwave_client.hpp"
#include "embedding/embedding.hpp"

namespace tessel::minor_embedding {

// The embedding of n variables on the solver `solver` (the client's solver
// name). Fails with "The polynomial size is too big to embed." beyond the
// largest cached clique of a cached solver, and with the Ocean packages'
// errors or "Complete embedding not found." otherwise.
Embedding FindEmbedding(const client::DWaveSamplerClient &client, const std::string &solver, uint64_t n);

// Fills `embedding` (for its num_variables) with a clique embedding found by
// the Ocean packages on the solver's graph. An answer that is not a clique
// embedding of n chains (keys other than 0..n-1, qubits outside the
// processor, overlapping or disconnected chains, two chains without a coupler
// between them) fails with std::runtime_error "Complete embedding not found.".
void BuildCliqueEmbedding(Embedding &embedding, const client::DWaveSamplerClient &client, const std::string &solver);

}  // namespace tessel::minor_embedding
