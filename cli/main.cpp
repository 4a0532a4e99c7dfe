#include "Cli.h"
#include "Process.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
  Process::Prepare();
  std::ios::sync_with_stdio(false);
  const char* term = std::getenv("TERM");
  const bool tty =
      ::isatty(STDERR_FILENO) && !(term && std::strcmp(term, "dumb") == 0);
  return Cli::Run({argv + 1, argv + argc}, std::cout, std::cerr, tty);
}
