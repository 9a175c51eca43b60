/*
 * Runs the network exchange of a solve on a worker and turns the parsed answer into a V2Response.
 * Both exchange functions go through one helper, which builds the protocol object inside the
 * worker and differs only in the call made on it: a single post, or a whole job. The reader works
 * separately on the document that comes back, so it touches neither the network nor the settings.
 */
#include "client/fujitsu/fujitsu_client.hpp"

#include "client/common/errors.hpp"
#include "client/common/json_reader.hpp"
#include "client/common/polling.hpp"
#include "client/fujitsu/generations.hpp"

namespace tessel::client::fujitsu {

namespace json = utility::json;

namespace {

// Runs `exchange(protocol)` on a Polling worker that owns the settings and
// the request; Ctrl-C stops every request and pause of it.
template <class Gen, class Exchange>
json::Document RunExchange(Endpoint endpoint, std::string request, Exchange exchange) {
  // The protocol and Polling are both given this stop, so requests and the wait for the worker end
  // on the same signal.
  const ExchangeStop stop;
  return tessel::utility::Polling(
      [endpoint = std::move(endpoint), request = std::move(request), stop, exchange]() mutable {
        // The settings are moved out of the closure, which is why it is mutable and good for one
        // call only.
        Protocol<Gen> protocol(std::move(endpoint), stop);
        return exchange(protocol, request);
      },
      stop);
}

}  // namespace

json::Document ExchangeV1(Endpoint endpoint, std::string request) {
  return RunExchange<V1Generation>(std::move(endpoint), std::move(request),
                                   [](Protocol<V1Generation> &p, const std::string &r) { return p.PostSync(r); });
}

json::Document ExchangeV2(Endpoint endpoint, std::string request) {
  return RunExchange<V2Generation>(std::move(endpoint), std::move(request),
                                   [](Protocol<V2Generation> &p, const std::string &r) { return p.RunJob(r); });
}

V2Response ReadV2Response(const json::Value &response, double constant, std::size_t variables) {
  if (!response.IsObject()) throw FujitsuDAError("response json is not in the object form.", 0);
  V2Response r;
  const AnswerReader read("The service", [](const std::string &message) { throw FujitsuDAError(message, 0); });
  r.solutions = ReadSolutions(response, constant, variables, read);
  // ReadSolutions gives an empty list when "qubo_solution" is missing, but this call throws, so
  // such a response is still refused. The reference extends the life of the returned value.
  const json::Value &solution = QuboSolution(response);
  const json::ValuePtr timing = json::FindMember(solution, "timing");
  // Without a timing object every time stays 0; that is not an error.
  if (timing != nullptr && timing->IsObject()) {
    r.timing.cpu_time = TimingValue(*timing, "cpu_time");
    r.timing.queue_time = TimingValue(*timing, "queue_time");
    r.timing.solve_time = TimingValue(*timing, "solve_time");
    r.timing.total_elapsed_time = TimingValue(*timing, "total_elapsed_time");
    const json::ValuePtr detailed = json::FindMember(*timing, "detailed");
    if (detailed != nullptr && detailed->IsObject()) r.timing.anneal_time = TimingValue(*detailed, "anneal_time");
  }
  r.status = ReadStatus(response, "QuboResponse does not have \"status\" key.",
                        "QuboResponse[\"status\"] has neither Done nor Delete; ");
  r.solver_input_parameters = ReadSolverInputParameters(response);
  return r;
}

// Instantiates all members of the protocol for both generations in this translation unit.
template class Protocol<V1Generation>;
template class Protocol<V2Generation>;

}  // namespace tessel::client::fujitsu
