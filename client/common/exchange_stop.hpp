// Stopping a whole exchange with a service that runs on one worker thread.
//
// A client whose protocol is a series of requests and pauses (a health check
// with retries, a submission, polls of a job) runs the series on one Polling
// worker. The worker registers every HTTP client it makes and waits its
// pauses here; Stop(), called by the waiting thread on Ctrl-C, ends the
// request in flight, every later request and every pause at once, so the
// abandoned worker finishes quickly on its own.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "client/common/http_client.hpp"
#include "client/common/pause.hpp"

namespace tessel::client {

class ExchangeStop {
 public:
  ExchangeStop() : state_(std::make_shared<State>()) {}

  // Thread-safe; never blocks for long.
  void Stop() const noexcept;
  void operator()() const noexcept { Stop(); }
  bool Stopped() const noexcept { return signal_.Stopped(); }

  // Makes Stop() end `http`'s requests (at once when the exchange is stopped
  // already). One client at a time: a new one replaces the last.
  void Watch(const HttpClient &http) const;

  // A protocol pause of `d` (scaled by the pause scale). Throws
  // KeyboardInterrupt when the exchange is stopped before or during it.
  void Pause(std::chrono::duration<double> d) const;

 private:
  struct State {
    std::mutex mutex;
    std::optional<HttpClient::StopHandle> current;
  };
  std::shared_ptr<State> state_;
  StopSignal signal_;
};

}  // namespace tessel::client
