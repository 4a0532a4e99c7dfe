#pragma once

// Small file helpers for the desktop settings Ombrel keeps: where the user's
// configuration and data folders are, and whole-file reads and atomic
// rewrites. Failures are Exceptions naming the file and the cause.

#include <optional>
#include <string>

namespace DesktopFiles {

/// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or relative.
std::string ConfigHome();
/// $XDG_DATA_HOME, or ~/.local/share when it is unset, empty or relative.
std::string DataHome();

/// The whole file, or nothing when no file is at the path. Any other failure
/// (a folder in its place, no read permission, an I/O error) raises.
std::optional<std::string> ReadWholeFile(const std::string& path);

/// Replaces the file's contents with bytes so that a crash leaves either the
/// old file or the new one, never half of it: the bytes go to a temporary
/// file in the same folder, are flushed to disk, and the temporary file is
/// renamed over the old one. Missing parent folders are created. A symlink at
/// the path is followed, so a linked settings file stays linked. An existing
/// file keeps its permission bits.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

} // namespace DesktopFiles
