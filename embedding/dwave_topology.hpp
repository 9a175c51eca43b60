// The graphs of the quantum processor families and clique embeddings on them,
// as constant data generated at build time by scripts/gen_dwave_topology.py
// from the families' published definitions (ideal graphs: every qubit and
// coupler of the definition works).
#pragma once

#include <cstdint>
#include <cstddef>
#include <span>
#include <utility>

namespace tessel::minor_embedding::topology {

struct ProcessorTopology {
  uint32_t num_qubits;
  // Clique embeddings are held for every size 1..largest_clique.
  uint32_t largest_clique;
  const uint32_t *neighbour_offsets;    // num_qubits + 1 entries
  const uint32_t *neighbours;           // qubit q: [offsets[q], offsets[q + 1])
  const uint32_t *clique_size_offsets;  // size k: chains [offsets[k - 1], offsets[k])
  const uint32_t *clique_chain_offsets; // chain c: edges [offsets[c], offsets[c + 1])
  const uint32_t *clique_edges;         // edge e: qubits 2e and 2e + 1

  // The working neighbours of qubit q (empty for a qubit that does not work).
  std::span<const uint32_t> Neighbours(uint32_t q) const {
    return {neighbours + neighbour_offsets[q], neighbours + neighbour_offsets[q + 1]};
  }
  // The number of stored edges of chain i of the clique of size k, and its
  // edge e as a pair of qubits.
  std::size_t ChainEdgeCount(uint32_t k, uint32_t i) const {
    const uint32_t c = clique_size_offsets[k - 1] + i;
    return clique_chain_offsets[c + 1] - clique_chain_offsets[c];
  }
  std::pair<uint32_t, uint32_t> ChainEdge(uint32_t k, uint32_t i, std::size_t e) const {
    const uint32_t at = clique_chain_offsets[clique_size_offsets[k - 1] + i] + static_cast<uint32_t>(e);
    return {clique_edges[2 * at], clique_edges[2 * at + 1]};
  }
};

// Pegasus P16 (the Advantage processors) and Zephyr Z4 with 4 tracks per
// tile (the Advantage2 prototype).
const ProcessorTopology &PegasusP16();
const ProcessorTopology &ZephyrZ4();

}  // namespace tessel::minor_embedding::topology
