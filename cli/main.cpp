#include "cli/Cli.h"
#include "cli/Process.h"
#include "cli/StandardStreams.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#ifdef _WIN32

#include "cli/ConsoleWin32.h"
#include "files/WinText.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The arguments come as UTF-16 and go on as UTF-8, the program's own form.
int wmain(int argc, wchar_t** argv) {
  Cli::NoteClosedStandardStreams();
  Process::Prepare();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(WinText::Utf8FromWide(argv[i]));
  Console::TStdHandleBuf outBuf(STD_OUTPUT_HANDLE), errBuf(STD_ERROR_HANDLE);
  std::ostream out(&outBuf), err(&errBuf);
  // The bar redraws its line, which only a console that takes escape
  // sequences shows right.
  const bool bar = errBuf.IsConsole() && errBuf.EnableEscapes();
  const int status = Cli::Run(args, out, err, bar, Process::TerminalColumns);
  err.flush();
  if (status == Cli::ExitReaderGone)
    Process::EndAsReaderGone();
  out.flush();
  return status;
}

#else

#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv) {
  Cli::NoteClosedStandardStreams();
  Process::Prepare();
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
  const int status =
      Cli::Run({argv + 1, argv + argc}, std::cout, std::cerr, tty, Process::TerminalColumns);
  if (status == Cli::ExitReaderGone) {
    std::cerr.flush();
    Process::EndAsReaderGone();
  }
  return status;
}

#endif
