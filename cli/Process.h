#pragma once

/// What ombrel-cli sets up about its process before it runs a command.
namespace Process {

/// Call first thing in main, right after Cli::NoteClosedStandardStreams
/// (which must see the descriptors as they were): opens the null device on standard descriptors
/// that were closed, ignores SIGPIPE and SIGXFSZ (a write to a closed pipe
/// or past the file size limit then fails like any other write) and, on
/// every other signal from outside that can be caught and would end the
/// program (INT, TERM, HUP, QUIT, USR1, USR2, ALRM, VTALRM, PROF, XCPU, IO,
/// PWR, STKFLT and the real-time ones), removes a file
/// being written beside a destination or staged before the signal ends the
/// program as it would have without a handler (so a shell loop stops on
/// Ctrl-C). A signal the caller ignores stays ignored.
/// On Windows: on Ctrl-C, Ctrl-Break, a closed console, logoff or
/// shutdown, marks such files for removal and lets the system's own
/// handler end the program; the standard handles are left as they are.
void Prepare();

/// Ends the program as a Unix tool ends when the reader of its standard
/// output went away: by SIGPIPE, after removing any file being written
/// (status 141 in a shell), or with status 141 where the caller ignored
/// SIGPIPE. On Windows, which has no such signal, the status alone.
[[noreturn]] void EndAsReaderGone();

/// The width in columns of the terminal standard error shows on; 0 when it
/// is none or will not say. On POSIX read again after SIGWINCH (a window
/// resized); on Windows the console's window, asked each time.
int TerminalColumns();

} // namespace Process
