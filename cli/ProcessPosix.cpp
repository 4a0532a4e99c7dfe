#include "cli/Process.h"

#include "files/FileApi.h"

#include <csignal>

namespace Process {

namespace {

extern "C" void EndOnSignal(int sig) {
  FileApi::RemovePendingReplacements();
  // The handler was reset to the default action on entry (SA_RESETHAND):
  // the signal raised again ends the program as it would have.
  ::raise(sig);
}

} // namespace

void Prepare() {
  FileApi::OpenClosedStandardDescriptors();

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction end {};
  end.sa_handler = EndOnSignal;
  ::sigemptyset(&end.sa_mask);
  end.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the caller ignores (nohup, a background job) stays ignored.
    struct sigaction previous {};
    if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    ::sigaction(sig, &end, nullptr);
  }
}

} // namespace Process
