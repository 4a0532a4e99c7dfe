#pragma once

namespace Cli {

/// Notes which standard streams were closed when the program started.
/// main calls it first, before anything opens a file (which would take the
/// lowest free descriptor).
void NoteClosedStandardStreams();

/// Whether standard output was closed when the program started: writing to
/// it must then fail, whatever the descriptor holds by now.
bool StandardOutputClosedAtStart();

} // namespace Cli
