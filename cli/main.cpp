#include "Cli.h"
#include "StandardStreams.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv) {
  Cli::NoteClosedStandardStreams();
  // A decode holds every source open for the whole run: let it hold as
  // many as the system allows.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  std::ios::sync_with_stdio(false);
  const char* term = std::getenv("TERM");
  const bool tty =
      ::isatty(STDERR_FILENO) && !(term && std::strcmp(term, "dumb") == 0);
  return Cli::Run({argv + 1, argv + argc}, std::cout, std::cerr, tty);
}
