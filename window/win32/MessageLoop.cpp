#include "window/win32/MessageLoop.h"

#include <utility>

namespace {

HWND DialogWindow = nullptr;
HACCEL Accelerators = nullptr;
std::function<void(const MSG&)> HeldInput;

constexpr UINT InputRanges[][2] = {
    {WM_KEYFIRST, WM_KEYLAST},
    {WM_MOUSEFIRST, WM_MOUSELAST},
    {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK},
};

bool IsInput(UINT Message) {
  for (const auto& range : InputRanges)
    if (Message >= range[0] && Message <= range[1])
      return true;
  return false;
}

/// A quit request ends the pump it reaches and the loop after it.
bool Quit(const MSG& Msg) {
  if (Msg.message != WM_QUIT)
    return false;
  PostQuitMessage(static_cast<int>(Msg.wParam));
  return true;
}

} // namespace

void MessageLoop::SetDialogWindow(HWND Window) { DialogWindow = Window; }

void MessageLoop::ForgetDialogWindow(HWND Window) {
  if (DialogWindow == Window)
    DialogWindow = nullptr;
}

void MessageLoop::SetAccelerators(HACCEL Table) { Accelerators = Table; }

void MessageLoop::SetHeldInput(std::function<void(const MSG&)> Held) {
  HeldInput = std::move(Held);
}

void MessageLoop::Dispatch(MSG& Msg) {
  if (DialogWindow && Accelerators &&
      (Msg.hwnd == DialogWindow || IsChild(DialogWindow, Msg.hwnd)) &&
      TranslateAcceleratorW(DialogWindow, Accelerators, &Msg))
    return;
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
  const UINT kinds = PM_QS_PAINT | PM_QS_SENDMESSAGE | PM_QS_POSTMESSAGE |
                     (HeldInput ? PM_QS_INPUT : 0u);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | kinds)) {
    if (Quit(msg))
      return;
    if (IsInput(msg.message)) {
      if (HeldInput)
        HeldInput(msg);
      continue;
    }
    // No keyboard message comes this way: the dialog manager has nothing
    // to do.
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void MessageLoop::DropInput() {
  // Sent messages waiting meanwhile are handled inside PeekMessage.
  MSG msg;
  for (const auto& range : InputRanges)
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
