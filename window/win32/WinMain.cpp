// ombrel.exe: the window on Windows. A GUI program has no console, so
// --help and --version answer in a box.

#include "window/core/CommandLine.h"
#include "window/win32/GuiServicesWin32.h"
#include "window/win32/MainWin32.h"
#include "window/win32/MessageLoop.h"

#include "files/WinText.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int ShowCommand) {
  // The arguments as the system splits the command line, in UTF-8.
  std::vector<std::string> arguments;
  for (int i = 1; i < __argc; ++i)
    arguments.push_back(WinText::Utf8FromWide(__wargv[i]));

  if (const auto info = CommandLine::InfoRequest(arguments)) {
    MessageBoxW(nullptr, WinText::WideFromUtf8(*info).c_str(), TGuiServicesWin32::Title,
                MB_OK | MB_ICONINFORMATION);
    return 0;
  }

  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                      ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  TGuiServicesWin32 services;
  try {
    TMainFormOmbrelWin32 MainFormOmbrel(services, arguments);
    MainFormOmbrel.Show(ShowCommand);
    MessageLoop::Run();
  } catch (const std::exception& e) {
    // The window could not be made: nothing else shows why.
    services.FailureBox(e.what(), {});
    return 1;
  }
  return 0;
}
