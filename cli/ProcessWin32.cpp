#include "cli/Process.h"

#include "files/FileApi.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace Process {

namespace {

// Runs on a thread of its own while the run goes on.
BOOL WINAPI EndOnConsoleEvent(DWORD) {
  FileApi::RemovePendingReplacements();
  // Not handled here: the system's own handler ends the program as it
  // would have without this one.
  return FALSE;
}

} // namespace

void Prepare() { ::SetConsoleCtrlHandler(EndOnConsoleEvent, TRUE); }

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info))
    return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// A pipe whose reader ended fails the write with 232 (or 109); the run has
// stopped in silence and dropped its files by now.
void EndAsReaderGone() {
  FileApi::RemovePendingReplacements();
  ::ExitProcess(141);
}

} // namespace Process
