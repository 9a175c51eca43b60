/*
 * Ends a series of requests and pauses from another thread.
 */
#include "client/common/exchange_stop.hpp"

#include "core/interrupt.hpp"

namespace tessel::client {

void ExchangeStop::Stop() const noexcept {
  // The signal is set before the handle is read, and Watch stores its handle before testing the
  // signal, so whichever runs second sees the other.
  signal_.Stop();
  std::optional<HttpClient::StopHandle> current;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    current = state_->current;
  }
  if (current) (*current)();
}

void ExchangeStop::Watch(const HttpClient &http) const {
  HttpClient::StopHandle handle = http.GetStopHandle();
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->current = handle;
  }
  // A Stop() that came before the registration has not seen this client.
  if (signal_.Stopped()) handle();
}

void ExchangeStop::Pause(std::chrono::duration<double> d) const {
  if (!client::Pause(d, &signal_)) throw utility::KeyboardInterrupt();
}

}  // namespace tessel::client
