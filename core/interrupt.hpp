// Cooperative interruption of long computations.
//
// The core has no notion of the interpreter that may be driving it. An
// embedding application installs a hook that reports whether the user asked
// to stop (for Python: a pending SIGINT, checked with the interpreter lock
// held); loops that can run for seconds consult it at coarse intervals
// through InterruptPoll and end with KeyboardInterrupt. Without a hook the
// checks cost one atomic load and never stop anything.
//
// Work split over threads (core/parallel.hpp) shares one stop request: the
// thread that learns of an interrupt (the one the hook serves) raises it, and
// every other thread of that work ends at its next check with SplitStopped,
// so the whole computation stops about as soon as that thread does.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <stdexcept>

namespace tessel::utility {

// The one exception of an interrupted wait or computation (Ctrl-C).
class KeyboardInterrupt : public std::runtime_error {
 public:
  KeyboardInterrupt() : std::runtime_error("KeyboardInterrupt") {}
};

// Thrown on a thread of split work when another thread of the same work has
// stopped it (because of an interrupt, or of the hook's own error): an echo,
// which gives way to the error of the thread that stopped the work wherever
// errors of several threads are gathered.
class SplitStopped : public KeyboardInterrupt {};

// Returns true when an interrupt is pending; may throw the embedding
// application's own error instead. Called only from the thread that runs the
// check, so a hook must itself decline threads it cannot serve.
using InterruptHook = bool (*)();

void SetInterruptHook(InterruptHook hook) noexcept;
InterruptHook GetInterruptHook() noexcept;

// The stop request of the split work this thread runs a part of, null
// outside split work (set by the thread pool around each part).
inline std::atomic<bool> *&SplitStop() noexcept {
  thread_local std::atomic<bool> *stop = nullptr;
  return stop;
}

// Whether the split work this thread runs a part of has been stopped.
inline bool SplitStopRequested() noexcept {
  const std::atomic<bool> *stop = SplitStop();
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// While one lives on a thread, CheckInterrupt there reports nothing and the
// thread runs outside any split work's stop request: cleanup after a failure
// (freeing what a stopped computation had built, on several threads) runs
// to its end however often Ctrl-C is pressed meanwhile.
class DeferInterrupts {
 public:
  DeferInterrupts() noexcept : saved_(SplitStop()) {
    SplitStop() = nullptr;
    ++Depth();
  }
  ~DeferInterrupts() {
    --Depth();
    SplitStop() = saved_;
  }
  DeferInterrupts(const DeferInterrupts &) = delete;
  DeferInterrupts &operator=(const DeferInterrupts &) = delete;
  static bool Active() noexcept { return Depth() > 0; }

 private:
  static int &Depth() noexcept {
    thread_local int depth = 0;
    return depth;
  }
  std::atomic<bool> *saved_;
};

// Lets the C library's allocator merge the small blocks freed into this
// thread's arena since the last call. glibc keeps freed small blocks (the
// keys of degree three or more, millions of them in a large computation) on
// fast lists and merges them all at the next request above its small-block
// range, or the next free of a large block: merging the backlog a large
// cleanup leaves takes the better part of a second on one thread, and
// whatever runs next (the next computation's first look for an interrupt,
// or the unwinding after one) would pay it. CheckInterrupt calls this at
// every look and cleanup on several threads at the end of each thread's
// part, which keeps each merge to what was freed since the call before; the
// work is the same in all, only spread out. Under another allocator it is a
// malloc and a free.
void TidyFreedBlocks() noexcept;

// Throws SplitStopped when this thread's split work has been stopped, and
// KeyboardInterrupt (or the hook's own error) when the hook reports an
// interrupt, stopping this thread's split work first.
void CheckInterrupt();

// Whether the exception being handled (inside a catch block), or unwinding
// through the destructors running now, is an interrupt or the stop of split
// work: cleanup that runs for it may be left to run after the interrupt is
// reported (ReleaseLater, core/parallel.hpp). An exception that unwinds
// counts when CheckInterrupt threw it, or when its thrower marked it with
// NoteInterruptThrown (split work rethrowing a thread's interrupt).
bool HandlingInterrupt() noexcept;

// Marks the interrupt this thread is about to throw or rethrow, until its
// next CheckInterrupt outside cleanup.
void NoteInterruptThrown() noexcept;

// Counts work and asks the hook once per `interval` units (kInterval unless
// given: loops whose steps are slow ask more often), so a tight loop pays one
// addition per step.
//
// The count goes on across the polls a thread makes one after another: a
// poll takes over what the last one on its thread had counted since its last
// look and hands its own count on when it ends. Work cut into many pieces of
// less than an interval each, with a poll per piece (a task, a chunk, an
// element), thus still asks once per interval of the whole, instead of never.
class InterruptPoll {
 public:
  static constexpr std::size_t kInterval = std::size_t(1) << 16;

  InterruptPoll() : done_(Carried()) {}
  explicit InterruptPoll(std::size_t interval)
      : interval_(interval == 0 ? 1 : interval), done_(Carried() / Scale(interval_)) {}
  InterruptPoll(const InterruptPoll &) = default;
  InterruptPoll &operator=(const InterruptPoll &) = default;
  ~InterruptPoll() { Carried() = std::min(done_ * Scale(interval_), kInterval - 1); }

  void Step(std::size_t work = 1) {
    if (work < interval_ - done_) {
      done_ += work;
      return;
    }
    done_ = 0;
    CheckInterrupt();
  }

  // Counts `work` steps of a poll of kInterval on this thread, for code that
  // has no loop of its own to hold a poll (a reader called once per value).
  static void Count(std::size_t work = 1) {
    InterruptPoll poll;
    poll.Step(work);
  }

 private:
  // What the last poll that ended on this thread had counted since its last
  // look, in steps of a poll of kInterval (a poll of a shorter interval
  // counts each of its steps as kInterval / interval of them).
  static std::size_t &Carried() noexcept {
    thread_local std::size_t carried = 0;
    return carried;
  }
  static std::size_t Scale(std::size_t interval) noexcept { return interval < kInterval ? kInterval / interval : 1; }

  std::size_t interval_ = kInterval;
  std::size_t done_;
};

// An InterruptPoll for a loop whose work is known before it starts (`work`
// units, counted as InterruptPoll counts them) that asks only when the work
// is at least an interval: a loop over a small polynomial neither asks nor
// takes part in the count carried from poll to poll, and pays a comparison
// per step; a loop over millions of terms asks as InterruptPoll does, and
// once more at Done, so that an interrupt that comes during its last
// interval ends the work too instead of waiting for the interpreter.
class SizedPoll {
 public:
  explicit SizedPoll(std::size_t work) {
    if (work >= InterruptPoll::kInterval) poll_.emplace();
  }
  void Step(std::size_t work = 1) {
    if (poll_) poll_->Step(work);
  }
  void Done() {
    if (poll_) CheckInterrupt();
  }

 private:
  std::optional<InterruptPoll> poll_;
};

}  // namespace tessel::utility
