#include "files/Background.h"

#include <system_error>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

TBackground::~TBackground() {
  if (!FStarted)
    return;
  {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return !FBusy; });
    FQuit = true;
  }
  FChanged.notify_all();
  FThread.join();
}

void TBackground::Start(std::function<void()> job) {
  if (!FStarted) {
    try {
      FThread = std::thread([this] { Run(); });
      FStarted = true;
    } catch (const std::system_error&) {
      job(); // no thread to be had: the same work, only not overlapped
      return;
    }
  }
  {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return !FBusy; });
    FJob = std::move(job);
    FBusy = true;
  }
  FChanged.notify_all();
}

void TBackground::Wait() noexcept {
  if (!FStarted)
    return;
  std::unique_lock lock(FMutex);
  FChanged.wait(lock, [this] { return !FBusy; });
}

void TBackground::Run() noexcept {
#ifndef _WIN32
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
#endif
  std::unique_lock lock(FMutex);
  for (;;) {
    FChanged.wait(lock, [this] { return FBusy || FQuit; });
    if (FQuit)
      return;
    std::function<void()> job = std::move(FJob);
    lock.unlock();
    job();
    lock.lock();
    FBusy = false;
    FChanged.notify_all();
  }
}
