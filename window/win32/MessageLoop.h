#pragma once

// The program's message loop and the pumps a run uses, in one place so that
// every message takes the same road: the dialog manager first (Tab, Alt
// letters, Enter), then the window.

#include <windows.h>

#include <functional>

namespace MessageLoop {

/// The window whose keyboard messages the dialog manager handles first (the
/// main window; null for none).
void SetDialogWindow(HWND Window);

/// Forgets Window as the dialog window, if it is that one.
void ForgetDialogWindow(HWND Window);

/// The dialog window's keys (Ctrl+Shift+V...), turned into its commands
/// before the dialog manager and the controls see them; null for none.
void SetAccelerators(HACCEL Accelerators);

/// While set, ProcessNonInput hands each keyboard and mouse message it
/// takes to Held, instead of leaving the input waiting in the queue; none
/// is dispatched. Empty: input waits as before.
void SetHeldInput(std::function<void(const MSG&)> Held);

/// One message as the loop handles it.
void Dispatch(MSG& Msg);

/// Handles every pending message, then returns. A WM_QUIT met on the way is
/// posted again, so that the loop still ends.
void ProcessPending();

/// Handles the pending paint, sent and posted messages, and only those:
/// keyboard and mouse input waits in the queue (DropInput discards it), or
/// goes to the held input's watcher (SetHeldInput); either way a keyboard
/// or mouse message is never dispatched here.
void ProcessNonInput();

/// Discards the keyboard and mouse messages waiting in this thread's queue.
void DropInput();

/// Runs until WM_QUIT and returns its exit code.
int Run();

} // namespace MessageLoop
