#include "files/Background.h"

#include <memory>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

namespace {

/// Threads whose object went, each waiting for its next job. A few are
/// kept (a run rarely has more than a text read ahead and a file written
/// behind at once); they are never joined: the process ends them at its
/// exit, where they wait with nothing to do.
class TParked {
public:
  static constexpr size_t Kept = 4;

  static TBackground::TWorker* Take() {
    TParked& parked = Get();
    std::lock_guard lock(parked.FMutex);
    if (parked.FWorkers.empty())
      return nullptr;
    TBackground::TWorker* worker = parked.FWorkers.back();
    parked.FWorkers.pop_back();
    return worker;
  }
  /// False when enough are kept: the caller ends this one.
  static bool Give(TBackground::TWorker* worker) noexcept {
    TParked& parked = Get();
    std::lock_guard lock(parked.FMutex);
    if (parked.FWorkers.size() >= Kept)
      return false;
    parked.FWorkers.push_back(worker); // within the room reserved
    return true;
  }

private:
  TParked() {
    FWorkers.reserve(Kept);
#ifndef _WIN32
    // A child of fork has none of these threads: it starts with none kept
    // (the list held when fork copied it, so that no other thread had it).
    pthread_atfork([] { Get().FMutex.lock(); }, [] { Get().FMutex.unlock(); },
                   [] {
                     TParked& parked = Get();
                     parked.FWorkers.clear();
                     parked.FMutex.unlock(); // the child's one thread locked it
                   });
#endif
  }
  // Never destroyed: the threads it keeps wait on their workers.
  static TParked& Get() {
    static TParked* const parked = new TParked;
    return *parked;
  }

  std::mutex FMutex;
  std::vector<TBackground::TWorker*> FWorkers;
};

} // namespace

TBackground::~TBackground() {
  if (!FWorker)
    return;
  Wait();
  if (TParked::Give(FWorker))
    return;
  {
    std::lock_guard lock(FWorker->Mutex);
    FWorker->Job = nullptr;
    FWorker->Busy = true; // an empty job: the thread ends
  }
  FWorker->Changed.notify_all();
  FWorker->Thread.join();
  delete FWorker;
}

void TBackground::Start(std::function<void()> job) {
  if (!FWorker) {
    FWorker = TParked::Take();
    if (!FWorker) {
      auto worker = std::make_unique<TWorker>();
      try {
        worker->Thread = std::thread([w = worker.get()] { w->Run(); });
      } catch (const std::system_error&) {
        job(); // no thread to be had: the same work, only not overlapped
        return;
      }
      FWorker = worker.release();
    }
  }
  {
    std::unique_lock lock(FWorker->Mutex);
    FWorker->Changed.wait(lock, [this] { return !FWorker->Busy; });
    FWorker->Job = std::move(job);
    FWorker->Busy = true;
  }
  FWorker->Changed.notify_all();
}

void TBackground::Wait() noexcept {
  if (!FWorker)
    return;
  std::unique_lock lock(FWorker->Mutex);
  FWorker->Changed.wait(lock, [this] { return !FWorker->Busy; });
}

void TBackground::TWorker::Run() noexcept {
#ifndef _WIN32
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
#endif
  std::unique_lock lock(Mutex);
  for (;;) {
    Changed.wait(lock, [this] { return Busy; });
    if (!Job)
      return;
    std::function<void()> job = std::move(Job);
    Job = nullptr;
    lock.unlock();
    job();
    lock.lock();
    Busy = false;
    Changed.notify_all();
  }
}
