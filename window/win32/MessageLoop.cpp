#include "MessageLoop.h"

namespace {

HWND DialogWindow = nullptr;

/// A quit request ends the pump it reaches and the loop after it.
bool Quit(const MSG& Msg) {
  if (Msg.message != WM_QUIT)
    return false;
  PostQuitMessage(static_cast<int>(Msg.wParam));
  return true;
}

} // namespace

void MessageLoop::SetDialogWindow(HWND Window) { DialogWindow = Window; }

void MessageLoop::Dispatch(MSG& Msg) {
  if (DialogWindow && IsDialogMessageW(DialogWindow, &Msg))
    return;
  TranslateMessage(&Msg);
  DispatchMessageW(&Msg);
}

void MessageLoop::ProcessPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (Quit(msg))
      return;
    Dispatch(msg);
  }
}

void MessageLoop::ProcessNonInput() {
  constexpr UINT Kinds = PM_QS_PAINT | PM_QS_SENDMESSAGE | PM_QS_POSTMESSAGE;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | Kinds)) {
    if (Quit(msg))
      return;
    // No keyboard message comes this way: the dialog manager has nothing
    // to do.
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void MessageLoop::DropInput() {
  // Sent messages waiting meanwhile are handled inside PeekMessage.
  static constexpr UINT Ranges[][2] = {
      {WM_KEYFIRST, WM_KEYLAST},
      {WM_MOUSEFIRST, WM_MOUSELAST},
      {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK},
  };
  MSG msg;
  for (const auto& range : Ranges)
    while (PeekMessageW(&msg, nullptr, range[0], range[1], PM_REMOVE)) {
    }
}

int MessageLoop::Run() {
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0)
      return static_cast<int>(msg.wParam);
    if (got == -1)
      return 1;
    Dispatch(msg);
  }
}
