// Interruptible waits for long operations.
//
// A solver call from Python can wait for minutes on a remote service while
// the calling thread holds the interpreter lock, so the interpreter cannot
// react to Ctrl-C by itself. Polling runs the operation on a worker thread
// and waits for it in 100 ms steps; a SIGINT during the wait ends the wait
// with tessel::utility::KeyboardInterrupt (a std::runtime_error whose text
// is "KeyboardInterrupt").
//
// The worker is never killed: it owns everything it uses (the callable is
// moved into it), and the caller's `cancel` callable asks it to stop (for a
// remote request, by closing the request's socket). After an interrupt the
// worker is detached and ends on its own.
#pragma once

#include <csignal>
#include <chrono>
#include <exception>
#include <future>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/interrupt.hpp"
#include "core/parallel.hpp"

namespace tessel::utility {

// Whether the waits may take SIGINT over from the disposition in place: set
// by an embedding application that knows which of its handlers are its own
// (for Python: the interpreter's default handler, not one the program chose).
// Asked on the thread that starts a wait, when no other wait is under way.
using SigintPolicy = bool (*)();
void SetSigintPolicy(SigintPolicy policy) noexcept;

// The process-wide SIGINT hook. While at least one guard lives, SIGINT only
// sets the interrupted flag; the first guard saves the previous disposition
// and the last one restores it and clears the flag. A SIGINT that no wait
// claimed (by ending with KeyboardInterrupt: it came as a result was ready)
// is sent again once the disposition is back, so the program's handler
// gets it (for Python: a KeyboardInterrupt at the next look), and Ctrl-C
// at the moment an answer arrives is not lost. The first guard takes
// SIGINT over only from a disposition it may replace: never from SIG_IGN
// (the program asked that Ctrl-C be ignored), and where a SigintPolicy is
// set, only where it agrees. Otherwise the disposition stays as it is, the
// flag is never set, and a wait ends only through the interrupt hook
// (core/interrupt.hpp), which the waits also ask.
class SigintGuard {
 public:
  SigintGuard();
  ~SigintGuard();
  SigintGuard(const SigintGuard &) = delete;
  SigintGuard &operator=(const SigintGuard &) = delete;

  // The handler: sets the interrupted flag and nothing else.
  static void OnSignal(int);
  static bool Interrupted() noexcept;
  // A wait ends with KeyboardInterrupt for the SIGINTs so far: they are not
  // sent again.
  static void Claim() noexcept;
};

// Cancels nothing.
struct NoCancel {
  void operator()() const noexcept {}
};

namespace detail {
// Keeps SIGINT away from the calling worker thread.
void BlockSigintInThisThread() noexcept;
// Names the calling thread "ostrel-wait" (as `top -H`, a debugger and
// /proc/<pid>/task/<tid>/comm show it): the thread of a wait on a service.
void NameWaitThread() noexcept;
}  // namespace detail

// Runs `f` on a worker thread and returns its result (or rethrows its
// exception) on the calling thread. SIGINT before the result is ready calls
// `cancel` (which must not block), abandons the worker and throws
// KeyboardInterrupt; so does an interrupt that the interrupt hook reports,
// asked at every step of the wait (where the guard has not taken SIGINT, a
// handler of the program's own runs there, and an error it raises ends the
// wait as that error). A result that is ready when the interrupt is noticed
// is still returned.
template <class F, class Cancel = NoCancel>
std::invoke_result_t<F &> Polling(F f, Cancel cancel = {}) {
  using R = std::invoke_result_t<F &>;
  SigintGuard guard;
  std::promise<R> promise;
  std::future<R> future = promise.get_future();
  std::thread worker([f = std::move(f), promise = std::move(promise)]() mutable {
    tessel::PrepareThread();
    detail::NameWaitThread();
    detail::BlockSigintInThisThread();
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        promise.set_value();
      } else {
        promise.set_value(f());
      }
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
  });
  std::exception_ptr stopped;
  while (!SigintGuard::Interrupted()) {
    if (future.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
    try {
      CheckInterrupt();
    } catch (...) {
      stopped = std::current_exception();
      break;
    }
  }
  if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    cancel();
    worker.detach();
    SigintGuard::Claim();
    if (stopped) std::rethrow_exception(stopped);
    throw KeyboardInterrupt();
  }
  worker.join();
  return future.get();
}

}  // namespace tessel::utility
