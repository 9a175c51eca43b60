// Waits that a service's protocol asks for (a pause between health checks,
// between polls of a job, after a deletion), in one place.
//
// Every such wait goes through Pause, which scales it by a process-wide
// factor (1 unless a test sets it) and ends early when the given stop signal
// fires, so a worker abandoned after Ctrl-C stops waiting at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tessel::client {

// A one-way flag that wakes pauses: shared by a worker and whoever may stop it.
class StopSignal {
 public:
  StopSignal() : state_(std::make_shared<State>()) {}

  // Fires the signal; thread-safe, never blocks for long.
  void Stop() const noexcept;
  bool Stopped() const noexcept;
  // Waits up to `d`; true when the signal fired before or during the wait.
  bool WaitFor(std::chrono::duration<double> d) const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool stopped = false;
  };
  std::shared_ptr<State> state_;
};

// Waits `d` scaled by the pause scale, or until `stop` fires. Returns false
// when it ended because of `stop`.
bool Pause(std::chrono::duration<double> d, const StopSignal *stop = nullptr);

// The factor every Pause is scaled by (tests shorten the protocols' long
// waits with it). A negative or NaN scale counts as 0.
void SetPauseScale(double scale) noexcept;
double PauseScale() noexcept;

// The total of the waits asked of Pause so far in this process, in seconds
// before scaling (tests check a protocol's pacing with it).
double PausedSeconds() noexcept;

}  // namespace tessel::client
