// One HTTP request run so that Ctrl-C ends the wait for its answer.
#pragma once

#include <string>
#include <utility>

#include "client/common/http_client.hpp"
#include "client/common/polling.hpp"

namespace tessel::client {

// Runs `request(client)` on a Polling worker, so that Ctrl-C ends the wait
// for any answer (a silent server keeps a request waiting for the one-day
// read time-out). The worker owns the HTTP client and the request (which
// holds copies of what it sends) and hands the client back with the answer;
// a worker abandoned after Ctrl-C never touches the caller's objects, and its
// request in flight is stopped.
template <class Request>
std::string Interruptible(HttpClient &http, Request request) {
  const HttpClient::StopHandle stop = http.GetStopHandle();
  auto [answer, client] = tessel::utility::Polling(
      [client = std::move(http), request = std::move(request)]() mutable {
        std::string answer = request(client);
        return std::pair<std::string, HttpClient>(std::move(answer), std::move(client));
      },
      stop);
  http = std::move(client);
  return std::move(answer);
}

}  // namespace tessel::client
