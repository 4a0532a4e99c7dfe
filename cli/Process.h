#pragma once

/// What ombrel-cli sets up about its process before it runs a command.
namespace Process {

/// Call first thing in main: opens the null device on standard descriptors
/// that were closed, ignores SIGPIPE (a write to a closed pipe then fails
/// like any other write) and, on SIGINT, SIGTERM and SIGHUP, removes a file
/// being written beside a destination before the signal ends the program
/// as it would have without a handler (so a shell loop stops on Ctrl-C).
void Prepare();

/// Whether standard output was closed when the program started (Prepare
/// put the null device there): output meant for it must fail, not vanish.
bool StdoutClosedAtStart();

} // namespace Process
