#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/// One job at a time on a second thread: a channel reads the next block or
/// writes the last one there while the caller decodes or encodes, so that
/// both cores work. The thread comes with the first job (a run that never
/// needs one never pays for it); when the object goes, the thread waits,
/// parked, for the next object that needs one, so that a run writing many
/// files does not make a thread for each. Signals are left to the run's
/// own thread: a signal ends the run there, as without this thread, and a
/// write to a pipe nobody reads fails with its code rather than a signal.
class TBackground {
public:
  TBackground() = default;
  ~TBackground();
  TBackground(const TBackground&) = delete;
  TBackground& operator=(const TBackground&) = delete;

  /// Waits for the job before, then starts this one. Where no thread can
  /// be had, the job runs here and now.
  void Start(std::function<void()> job);
  /// Until the job started last is done; at once when none runs.
  void Wait() noexcept;

  /// A thread and its one job; kept by the parked threads' list between
  /// objects.
  struct TWorker {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::function<void()> Job;
    bool Busy = false;
    std::thread Thread;
    void Run() noexcept;
  };

private:
  TWorker* FWorker = nullptr;
};
