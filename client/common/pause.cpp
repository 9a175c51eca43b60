/*
 * Pause adds the requested time to a process-wide total, scales it, then waits on the signal's
 * condition variable or, without a signal, sleeps. The total and scale are atomics, so they need
 * no lock. StopSignal copies share one mutex-guarded flag.
 */
#include "client/common/pause.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>

namespace tessel::client {

namespace {
std::atomic<double> pause_scale{1.0};
std::atomic<int64_t> paused_microseconds{0};
}  // namespace

void StopSignal::Stop() const noexcept {
  {
    // Setting the flag under the mutex keeps a waiter from missing the notify between its check
    // and its sleep.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopped = true;
  }
  state_->cv.notify_all();
}

bool StopSignal::Stopped() const noexcept {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->stopped;
}

bool StopSignal::WaitFor(std::chrono::duration<double> d) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(d);
  // The predicate is tested before sleeping, so a signal already fired returns true even when `d`
  // is zero.
  return state_->cv.wait_until(lock, until, [this] { return state_->stopped; });
}

void SetPauseScale(double scale) noexcept {
  // NaN fails every comparison, so `scale < 0` alone would let it through.
  pause_scale.store(std::isnan(scale) || scale < 0 ? 0.0 : scale, std::memory_order_relaxed);
}

double PauseScale() noexcept { return pause_scale.load(std::memory_order_relaxed); }

double PausedSeconds() noexcept { return static_cast<double>(paused_microseconds.load()) / 1e6; }

bool Pause(std::chrono::duration<double> d, const StopSignal *stop) {
  // Counted before scaling: 2 s at scale 0 still adds 2000000.
  if (d.count() > 0)
    paused_microseconds.fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
  const std::chrono::duration<double> scaled = d * PauseScale();
  if (stop != nullptr) return !stop->WaitFor(scaled);
  if (scaled.count() > 0) std::this_thread::sleep_for(scaled);
  return true;
}

}  // namespace tessel::client
