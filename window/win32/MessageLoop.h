#pragma once

// The program's message loop and the pumps a run uses, in one place so that
// every message takes the same road: the dialog manager first (Tab, Alt
// letters, Enter), then the window.

#include <windows.h>

namespace MessageLoop {

/// The window whose keyboard messages the dialog manager handles first (the
/// main window; null for none).
void SetDialogWindow(HWND Window);

/// Forgets Window as the dialog window, if it is that one.
void ForgetDialogWindow(HWND Window);

/// One message as the loop handles it.
void Dispatch(MSG& Msg);

/// Handles every pending message, then returns. A WM_QUIT met on the way is
/// posted again, so that the loop still ends.
void ProcessPending();

/// Handles the pending paint, sent and posted messages, and only those:
/// keyboard and mouse input waits in the queue (DropInput discards it), and
/// a keyboard or mouse message posted meanwhile is dropped.
void ProcessNonInput();

/// Discards the keyboard and mouse messages waiting in this thread's queue.
void DropInput();

/// Runs until WM_QUIT and returns its exit code.
int Run();

} // namespace MessageLoop
