#include "cli/Process.h"

#include "files/FileApi.h"

#include <atomic>
#include <csignal>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace Process {

namespace {

/// Whether the caller ignored SIGPIPE.
bool GPipeIgnored = false;

extern "C" void EndOnSignal(int sig) {
  FileApi::RemovePendingReplacements();
  // The handler was reset to the default action on entry (SA_RESETHAND):
  // the signal raised again ends the program as it would have.
  ::raise(sig);
}

} // namespace

void Prepare() {
  FileApi::OpenClosedStandardDescriptors();

  // A write past the file size limit (ulimit -f) then fails with EFBIG
  // and its message, like a write to a closed pipe, instead of ending the
  // program without a word.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  struct sigaction pipe {};
  GPipeIgnored = ::sigaction(SIGPIPE, &ignore, &pipe) == 0 && pipe.sa_handler == SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, nullptr);

  // Every signal from outside that can be caught and would end the
  // program, the real-time ones too. The program's own faults (SEGV, BUS,
  // FPE, ILL, ABRT, TRAP, SYS) are left to the system and to sanitizers.
  std::vector<int> ending = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  ending.push_back(SIGSTKFLT);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    ending.push_back(sig);
  struct sigaction end {};
  end.sa_handler = EndOnSignal;
  ::sigemptyset(&end.sa_mask);
  end.sa_flags = SA_RESETHAND | SA_NODEFER;
  // One call per signal sets the handler and returns the one before; a
  // signal the caller ignores (nohup, a background job) gets its SIG_IGN
  // back. They are blocked meanwhile, so none is taken in between: one
  // that comes is held, and dropped where SIG_IGN comes back.
  sigset_t all, before;
  ::sigemptyset(&all);
  for (const int sig : ending)
    ::sigaddset(&all, sig);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  for (const int sig : ending) {
    struct sigaction previous {};
    if (::sigaction(sig, &end, &previous) == 0 && previous.sa_handler == SIG_IGN)
      ::sigaction(sig, &previous, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

namespace {

std::atomic<bool> GResized{true};

extern "C" void NoteResize(int) { GResized = true; }

} // namespace

int TerminalColumns() {
  static int columns = 0;
  static const bool watched = [] {
    struct sigaction resize {};
    resize.sa_handler = NoteResize;
    ::sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    return ::sigaction(SIGWINCH, &resize, nullptr) == 0;
  }();
  if (GResized.exchange(false) || !watched) {
    winsize size{};
    columns = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  }
  return columns;
}

void EndAsReaderGone() {
  FileApi::RemovePendingReplacements();
  if (!GPipeIgnored) {
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGPIPE);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGPIPE);
  }
  ::_exit(141);
}

} // namespace Process
