#include "cli/StandardStreams.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Cli {

namespace {
bool GStandardOutputClosed = false;
}

void NoteClosedStandardStreams() {
#ifdef _WIN32
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  GStandardOutputClosed = out == nullptr || out == INVALID_HANDLE_VALUE;
#else
  GStandardOutputClosed = ::fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF;
#endif
}

bool StandardOutputClosedAtStart() { return GStandardOutputClosed; }

} // namespace Cli
