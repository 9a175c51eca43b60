// The quantum processor's graph and a clique embedding on it, asked of the
// Ocean packages for a solver the graph cache does not hold.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/common/python_handle.hpp"
#include "client/dwave/dwave_client.hpp"

namespace tessel::client::dwave {

// The processor graph of a solver (a networkx graph whose nodes are qubit
// indices), held through the interpreter.
class ProcessorGraph {
 public:
  explicit ProcessorGraph(PythonHandle graph) : graph_(std::move(graph)) {}
  bool HasEdge(uint32_t u, uint32_t v) const;
  // The edges of a minimum spanning tree of the subgraph on `qubits`.
  std::vector<std::pair<uint32_t, uint32_t>> SpanningTree(const std::vector<uint32_t> &qubits) const;
  // A clique embedding of n variables on the graph: chains by variable
  // label, as the packages give them.
  std::map<uint32_t, std::vector<uint32_t>> FindCliqueEmbedding(uint64_t n) const;

 private:
  PythonHandle graph_;
};

// The graph of the solver named `solver` (its sampler's graph) and its
// qubit count, with the client's connection settings.
ProcessorGraph FetchProcessorGraph(const DWaveSamplerClient &client, const std::optional<std::string> &solver);
uint64_t FetchNumQubits(const DWaveSamplerClient &client, const std::optional<std::string> &solver);

}  // namespace tessel::client::dwave
