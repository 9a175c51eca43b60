// The solver over every client type: a variant with one alternative per
// client, in the fixed order of `ClientTypes`.
//
// Adding a client is one entry in `ClientTypes` with the include of its
// solver/clients/<service>.hpp (its ClientTraits entry, and its own
// ClientStage when the default one does not fit), and its pipelines'
// translation unit solver/clients/<service>.cpp; every per-client table of the
// Python `Solver` follows this list.
//
// Each alternative holds its `tessel::Solver<Client>` in shared storage with
// value semantics: copying the variant copies the solver, while a view of the
// solver's client (a Python object) can share the storage, so that the view
// stays valid after the variant has moved on to another client type.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "solver/clients/abs.hpp"
#include "solver/clients/dwave.hpp"
#include "solver/clients/fujitsu.hpp"
#include "solver/clients/fujitsu_da.hpp"
#include "solver/clients/gurobi.hpp"
#include "solver/clients/hitachi.hpp"
#include "solver/clients/nec.hpp"
#include "solver/clients/qaoa.hpp"
#include "solver/clients/quorvel.hpp"
#include "solver/clients/toshiba.hpp"
#include "solver/solver.hpp"

namespace tessel {

template <class... Ts>
struct TypeList {};

// The client types, in the solver's fixed order.
using ClientTypes =
    TypeList<client::QuorvelClient, client::ToshibaSbmClient, client::ToshibaSqbm2Client,
             // Fujitsu Digital Annealer v1 (synchronous) and v2 (jobs)
             client::fujitsu::DASolverClient, client::fujitsu::DAMixedModeSolverClient,
             client::fujitsu::DASolverExpertClient, client::fujitsu::DAPTSolverClient, client::fujitsu::DA2SolverClient,
             client::fujitsu::DA2MixedModeSolverClient, client::fujitsu::DA2SolverExpertClient,
             client::fujitsu::DA2PTSolverClient,
             // Fujitsu Digital Annealer v3 and v4
             client::fujitsu::DA3SolverClient, client::fujitsu::DA4SolverClient,
             client::DWaveSamplerClient, client::LeapHybridSamplerClient, client::ABSClient, client::GurobiClient,
             client::HitachiClient, client::QiskitClient, client::QulacsClient, client::NECClient>;

template <class Client>
class SolverHandle {
 public:
  using ClientType = Client;
  using SolverType = Solver<Client>;

  SolverHandle() : solver_(std::make_shared<SolverType>()) {}
  explicit SolverHandle(SolverType s) : solver_(std::make_shared<SolverType>(std::move(s))) {}
  SolverHandle(const SolverHandle &o) : solver_(std::make_shared<SolverType>(*o.solver_)) {}
  SolverHandle(SolverHandle &&) noexcept = default;
  SolverHandle &operator=(const SolverHandle &o) {
    if (this != &o) solver_ = std::make_shared<SolverType>(*o.solver_);
    return *this;
  }
  SolverHandle &operator=(SolverHandle &&) noexcept = default;

  SolverType &operator*() const { return *solver_; }
  SolverType *operator->() const { return solver_.get(); }
  // The storage, for views that must keep the solver alive.
  const std::shared_ptr<SolverType> &shared() const { return solver_; }

 private:
  std::shared_ptr<SolverType> solver_;
};

template <class List>
struct SolverVariantOf;
template <class... Clients>
struct SolverVariantOf<TypeList<Clients...>> {
  using type = std::variant<SolverHandle<Clients>...>;
};

using SolverVariant = SolverVariantOf<ClientTypes>::type;

// The index of a client type in the variant.
template <class Client>
constexpr std::size_t ClientIndex() {
  return [&]<class... Cs>(TypeList<Cs...>) {
    std::size_t i = 0, found = sizeof...(Cs);
    ((std::is_same_v<Client, Cs> ? (found = i, ++i) : ++i), ...);
    return found;
  }(ClientTypes{});
}

// Calls f.template operator()<Client>() for every client type, in order.
template <class F>
void ForEachClient(F &&f) {
  [&]<class... Cs>(TypeList<Cs...>) { (f.template operator()<Cs>(), ...); }(ClientTypes{});
}

// A new solver for `client` with the default options and no results, stored
// in `variant`: assigned in place when the variant holds this client type
// already (the client is copy-assigned, so views of it see the new one), else
// constructed anew. The new solver is complete before anything is replaced.
template <class Client>
void AssignClient(SolverVariant &variant, const Client &client) {
  Solver<Client> fresh(client);
  if (auto *held = std::get_if<SolverHandle<Client>>(&variant)) {
    Solver<Client> &s = **held;
    s.embedding_time_limit = fresh.embedding_time_limit;
    s.chain_strength = fresh.chain_strength;
    s.client = fresh.client;
    s.client_result.reset();
    s.logical_result.reset();
    s.deduplicate = fresh.deduplicate;
    s.filter_solution = fresh.filter_solution;
    s.sort_solution = fresh.sort_solution;
  } else {
    SolverHandle<Client> handle(std::move(fresh));
    variant.template emplace<SolverHandle<Client>>(std::move(handle));
  }
}

}  // namespace tessel
