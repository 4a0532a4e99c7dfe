#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/// One job at a time on a thread of its own: a channel reads the next block
/// or writes the last one there while the caller decodes or encodes, so
/// that both cores work. The thread starts with the first job (a run that
/// never needs one never pays for it) and ends with the object. Signals are
/// left to the run's own thread: a signal ends the run there, as without
/// this thread, and a write to a pipe nobody reads fails with its code
/// rather than a signal.
class TBackground {
public:
  TBackground() = default;
  ~TBackground();
  TBackground(const TBackground&) = delete;
  TBackground& operator=(const TBackground&) = delete;

  /// Waits for the job before, then starts this one. Where no thread can
  /// be made, the job runs here and now.
  void Start(std::function<void()> job);
  /// Until the job started last is done; at once when none runs.
  void Wait() noexcept;

private:
  void Run() noexcept;

  std::mutex FMutex;
  std::condition_variable FChanged;
  std::function<void()> FJob;
  bool FBusy = false;
  bool FQuit = false;
  bool FStarted = false;
  std::thread FThread;
};
