#pragma once

/// What ombrel-cli sets up about its process before it runs a command.
namespace Process {

/// Call first thing in main, right after Cli::NoteClosedStandardStreams
/// (which must see the descriptors as they were): opens the null device on standard descriptors
/// that were closed, ignores SIGPIPE (a write to a closed pipe then fails
/// like any other write) and, on SIGINT, SIGTERM and SIGHUP, removes a file
/// being written beside a destination before the signal ends the program
/// as it would have without a handler (so a shell loop stops on Ctrl-C).
/// On Windows: on Ctrl-C, Ctrl-Break, a closed console, logoff or
/// shutdown, marks such files for removal and lets the system's own
/// handler end the program; the standard handles are left as they are.
void Prepare();

} // namespace Process
